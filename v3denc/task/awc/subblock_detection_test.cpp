#include "v3denc/task/awc/subblock_detection.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::task::zu::awc {
namespace v3denc_task_awc_subblock_detection_test {

std::vector<int64_t> lengths(const TimeSubblocks& s) {
  std::vector<int64_t> out;
  for (const time::Range& r : s.subblocks()) out.push_back(r.length());
  return out;
}

template <typename T>
::vimo::v3denc::v1::audio::Block<T> block_of(int64_t length, T level) {
  ::vimo::v3denc::v1::audio::Block<T> b;
  EXPECT_TRUE(b.set_range({0, length, 48000}));
  EXPECT_TRUE(b.set_streams({0, 2}));
  for (uint64_t s : {0U, 2U})
    for (int64_t i = 0; i < length; ++i) b.table[s].samples[i] = static_cast<T>((i % 2 == 0 ? 1 : -1) * level);
  return b;
}

TEST(SubblockDetection, NearestCount) {
  struct Case {
    double x;
    double t;
    uint64_t count;
  };
  const Case cases[] = {{2048, 960, 2}, {1024, 480, 2},  {100, 960, 1},  {3, 2, 2},
                        {0, 10, 1},     {1500, 1000, 2}, {1200, 1000, 1}};
  for (const Case& c : cases) EXPECT_EQ(nearest_count(c.x, c.t), c.count) << c.x << " / " << c.t;
}

TEST(SubblockDetection, TwoSegmentsWithoutTransients) {
  auto b = block_of<int32_t>(2048, 100);
  SubblockWork<int32_t> work;
  TimeSubblocks out;
  ASSERT_TRUE(detect_subblocks(b, {0, 2}, work, out));
  EXPECT_EQ(lengths(out), (std::vector<int64_t>{1024, 1024}));
  EXPECT_EQ(work.boundaries, (std::vector<int64_t>{0, 512, 1024, 1536, 2048}));
}

TEST(SubblockDetection, ClickCutsItsSegment) {
  struct Case {
    int32_t click;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {501, {512, 512, 1024}},  // more than 5 times the first unit's peak
      {500, {1024, 1024}},      // exactly 5 times (and energy far below 30 times) does not cut
  };
  for (const Case& c : cases) {
    auto b = block_of<int32_t>(2048, 100);
    b.table[2].samples[700] = c.click;
    SubblockWork<int32_t> work;
    TimeSubblocks out;
    ASSERT_TRUE(detect_subblocks(b, {0, 2}, work, out));
    EXPECT_EQ(lengths(out), c.expected) << c.click;
  }
}

TEST(SubblockDetection, FloatEnergyJumpCuts) {
  auto b = block_of<float>(2048, 0.01F);
  for (int i = 1536; i < 2048; ++i) b.table[0].samples[i] = (i % 2 == 0 ? 0.04F : -0.04F);  // 16x energy, 4x peak
  SubblockWork<float> work;
  TimeSubblocks out;
  ASSERT_TRUE(detect_subblocks(b, {0}, work, out));
  EXPECT_EQ(lengths(out), (std::vector<int64_t>{1024, 1024}));
  for (int i = 1536; i < 2048; ++i) b.table[0].samples[i] = (i % 2 == 0 ? 0.06F : -0.06F);  // 36x energy
  ASSERT_TRUE(detect_subblocks(b, {0}, work, out));
  EXPECT_EQ(lengths(out), (std::vector<int64_t>{1024, 512, 512}));
}

TEST(SubblockDetection, SilenceAndRefusals) {
  auto silent = block_of<int32_t>(2048, 0);
  SubblockWork<int32_t> work;
  TimeSubblocks out;
  ASSERT_TRUE(detect_subblocks(silent, {0}, work, out));
  EXPECT_EQ(lengths(out), (std::vector<int64_t>{1024, 1024}));

  EXPECT_FALSE(detect_subblocks(silent, {1}, work, out));  // inactive stream
  EXPECT_FALSE(detect_subblocks(silent, {7}, work, out));  // beyond the table

  ::vimo::v3denc::v1::audio::Block<int32_t> empty;
  EXPECT_TRUE(empty.set_range({0, 0, 48000}));
  EXPECT_FALSE(detect_subblocks(empty, {}, work, out));
  auto no_rate = block_of<int32_t>(64, 1);
  no_rate.range.sample_rate = 0;
  EXPECT_FALSE(detect_subblocks(no_rate, {0}, work, out));
}

}  // namespace v3denc_task_awc_subblock_detection_test
}  // namespace vimo::v3denc::v1::task::zu::awc
