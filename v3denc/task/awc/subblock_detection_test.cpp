#include "v3denc/task/awc/subblock_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "comp/zu/sasc/sample_conversion.h"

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

// Measured stream by stream, in any order, and combined, the integer
// detection cuts as the whole-block one does: on the edges of its rules
// (a click just above and at five times the peak, an energy jump, a peak
// beyond the exact integer sums) and on a stream missing from the block.
TEST(SubblockDetection, StreamwiseMatchesTheWholeBlock) {
  struct Case {
    const char* name;
    int64_t length;
    int64_t at;     // sample of stream 2 that is raised
    int32_t level;  // its new value
  };
  const Case cases[] = {{"no transient", 2048, 0, 100},          {"click above 5x", 2048, 700, 501},
                        {"click at 5x", 2048, 700, 500},         {"energy jump", 1024, 300, 20000},
                        {"beyond exact", 2048, 1500, INT32_MAX}, {"one short segment", 300, 100, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = block_of<int32_t>(c.length, 100);
    b.table[2].samples[static_cast<size_t>(c.at)] = c.level;
    if (c.level == 20000)
      for (int64_t i = c.at; i < c.length; ++i) b.table[2].samples[static_cast<size_t>(i)] = (i % 2 ? -1 : 1) * 20000;
    SubblockWork<int32_t> work;
    TimeSubblocks whole;
    ASSERT_TRUE(detect_subblocks(b, {2, 0}, work, whole));
    StreamwiseDetection split;
    TimeSubblocks parts;
    ASSERT_TRUE(split.prepare(b.range, 2));
    ASSERT_TRUE(split.measure(b, 0, 1));
    ASSERT_TRUE(split.measure(b, 2, 0));
    ASSERT_TRUE(split.finish(parts));
    EXPECT_EQ(lengths(parts), lengths(whole));
    EXPECT_FALSE(split.measure(b, 1, 0));  // not in the block
    EXPECT_FALSE(split.measure(b, 0, 2));  // no such row
  }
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

// The integer units' peaks and energies are those of the definition:
// magnitudes through single precision, each stream's squares summed in
// doubles in sample order, the streams' means added in stream order. The
// material mixes quiet units, units up to 2^24 (where the float path, fed
// the same values, must agree to the bit), and full-scale 32-bit units with
// INT32_MIN (where sums in doubles round, and the peak saturates).
TEST(SubblockDetection, IntegerUnitsMatchSampleOrderSums) {
  const std::vector<uint64_t> streams = {0, 1, 2, 3, 4};
  const int64_t length = 4096;
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525U + 1013904223U;
    return seed;
  };
  for (const uint32_t bits : {8U, 17U, 25U, 27U, 32U}) {
    ::vimo::v3denc::v1::audio::Block<int32_t> ints;
    ::vimo::v3denc::v1::audio::Block<float> floats;
    ASSERT_TRUE(ints.set_range({0, length, 48000}) && ints.set_streams(streams));
    ASSERT_TRUE(floats.set_range({0, length, 48000}) && floats.set_streams(streams));
    for (uint64_t s : streams)
      for (int64_t i = 0; i < length; ++i) {
        // Louder towards the end, so that some units cut.
        const uint32_t shift = 32 - bits + static_cast<uint32_t>(3 - std::min<int64_t>(3, i / 1024));
        int32_t v = static_cast<int32_t>(next()) >> std::min<uint32_t>(31, shift);
        if (bits == 32 && i == 3000) v = INT32_MIN;
        ints.table[s].samples[i] = v;
        floats.table[s].samples[i] = static_cast<float>(v);
      }
    SubblockWork<int32_t> work;
    TimeSubblocks out;
    ASSERT_TRUE(detect_subblocks(ints, streams, work, out)) << bits;
    const auto& b = work.boundaries;
    ASSERT_EQ(b.size(), work.energies.size() + 1);
    for (size_t u = 0; u + 1 < b.size(); ++u) {
      float peak = 0;
      double energy = 0;
      for (uint64_t s : streams) {
        double squares = 0;
        for (int64_t j = b[u]; j < b[u + 1]; ++j) {
          const int32_t x = ints.table[s].samples[j];
          peak = std::max(peak, std::fabs(static_cast<float>(x)));
          squares += static_cast<double>(x) * static_cast<double>(x);
        }
        energy += squares / static_cast<double>(b[u + 1] - b[u]);
      }
      EXPECT_EQ(work.energies[u], energy) << bits << " unit " << u;
      EXPECT_EQ(work.peaks[u], ::vimo::zu::saturate_to_int32(peak)) << bits << " unit " << u;
    }
    if (bits > 24) continue;
    SubblockWork<float> float_work;
    TimeSubblocks float_out;
    ASSERT_TRUE(detect_subblocks(floats, streams, float_work, float_out));
    EXPECT_EQ(work.energies, float_work.energies) << bits;
    EXPECT_EQ(lengths(out), lengths(float_out)) << bits;
    for (size_t u = 0; u < work.peaks.size(); ++u) EXPECT_EQ(static_cast<float>(work.peaks[u]), float_work.peaks[u]);
  }
}

}  // namespace v3denc_task_awc_subblock_detection_test
}  // namespace vimo::v3denc::v1::task::zu::awc
