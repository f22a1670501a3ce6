#include "v3denc/task/sasc/downmix_streams.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace vimo::v3denc::v1::task::zu::sasc {
namespace v3denc_task_sasc_downmix_streams_test {

::vimo::v3denc::v1::audio::BlockInt three_streams() {
  ::vimo::v3denc::v1::audio::BlockInt b;
  EXPECT_TRUE(b.set_range({10, 13, 48000}));
  EXPECT_TRUE(b.set_streams({0, 1, 2}));
  b.bit_depth = 24;
  b.content_end = 12;
  b.table[0].samples = {-3, 4, 1000};
  b.table[1].samples = {10, 20, 30};
  b.table[2].samples = {7, 7, 7};
  return b;
}

TEST(Downmix, MixesInListOrderOnACopy) {
  const ::vimo::v3denc::v1::audio::BlockInt in = three_streams();
  ::vimo::v3denc::v1::audio::BlockInt out;
  const StreamIds ids = {{0, 100}, {1, 101}, {2, std::nullopt}};
  const std::vector<DownmixEntry> entries = {
      {100, 101, 0x400000, 0},  // half of stream 0 into stream 1: -3 adds -1
      {101, 101, 0x800000, 0},  // same id: skipped
      {7, 101, 0x800000, 0},    // no stream with that id: skipped
      {101, 100, 0x800000, 0},  // reads stream 1 as already mixed
  };
  ASSERT_TRUE(downmix(in, out, entries, ids));
  EXPECT_EQ(out.table[1].samples, (std::vector<int32_t>{9, 22, 530}));
  EXPECT_EQ(out.table[0].samples, (std::vector<int32_t>{6, 26, 1530}));
  EXPECT_EQ(out.table[2].samples, (std::vector<int32_t>{7, 7, 7}));
  EXPECT_EQ(in.table[0].samples, (std::vector<int32_t>{-3, 4, 1000}));  // the input is untouched
  EXPECT_EQ(out.range, in.range);
  EXPECT_EQ(out.streams, in.streams);
  EXPECT_EQ(out.bit_depth, 24);
  EXPECT_EQ(out.content_end, std::optional<int64_t>(12));
}

// Taking the unchanged streams gives the copy's output over blocks in turn,
// the output's buffers and the input's swapped between them: a stream that
// only feeds a mix (0), takes part in nothing (2) or only in a step into
// itself (3, skipped) is moved; a mixed one (1) is copied, and so is one
// named the destination of a step whose source has no stream (4).
TEST(Downmix, TakingTheUnchangedStreamsGivesTheCopysOutput) {
  const StreamIds ids = {{0, 100}, {1, 101}, {2, std::nullopt}, {3, 103}, {4, 104}};
  const std::vector<DownmixEntry> entries = {{100, 101, 0x400000, 0}, {103, 103, 0x800000, 0}, {7, 104, 0x800000, 0}};
  ::vimo::v3denc::v1::audio::BlockInt in, taken_out, copied_out;
  for (int64_t block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    const int64_t start = block * 4;
    ASSERT_TRUE(in.set_range({start, start + 4, 48000}));
    ASSERT_TRUE(in.set_streams({0, 1, 2, 3, 4}));
    in.bit_depth = 24;
    in.table[2].stream_bit_depth = 16;
    for (uint64_t s : in.streams)
      for (size_t i = 0; i < 4; ++i)
        in.table[s].samples[i] = static_cast<int32_t>(1000 * s + 10 * static_cast<uint64_t>(start) + i);
    const auto before = in;
    ASSERT_TRUE(downmix(in, copied_out, entries, ids));
    const auto* moved = in.table[0].samples.data();
    const auto* kept = in.table[1].samples.data();
    ASSERT_TRUE(downmix(in, taken_out, entries.data(), entries.size(), ids, &in));
    EXPECT_EQ(taken_out.table[0].samples.data(), moved);
    EXPECT_NE(taken_out.table[1].samples.data(), kept);
    for (uint64_t s : {1u, 4u}) EXPECT_EQ(in.table[s].samples, before.table[s].samples) << s;
    EXPECT_EQ(taken_out.range, copied_out.range);
    EXPECT_EQ(taken_out.streams, copied_out.streams);
    EXPECT_EQ(taken_out.bit_depth, copied_out.bit_depth);
    EXPECT_EQ(taken_out.content_end, copied_out.content_end);
    for (uint64_t s = 0; s < 5; ++s) {
      EXPECT_EQ(taken_out.table[s].samples, copied_out.table[s].samples) << s;
      EXPECT_EQ(taken_out.table[s].stream_bit_depth, copied_out.table[s].stream_bit_depth) << s;
    }
  }
  // Only the input itself is taken from.
  ::vimo::v3denc::v1::audio::BlockInt other = three_streams();
  EXPECT_FALSE(downmix(in, taken_out, entries.data(), entries.size(), ids, &other));
}

TEST(Downmix, AlignsTheGainToStreamBitDepths) {
  ::vimo::v3denc::v1::audio::BlockInt in = three_streams();
  in.table[0].stream_bit_depth = 16;  // source of 16 bits into a 24-bit stream: gain x 256
  ::vimo::v3denc::v1::audio::BlockInt out;
  ASSERT_TRUE(downmix(in, out, {{100, 101, 0x8000, 0}}, {{0, 100}, {1, 101}}));
  EXPECT_EQ(out.table[1].samples, (std::vector<int32_t>{7, 24, 1030}));

  ::vimo::v3denc::v1::audio::BlockFloat f;
  EXPECT_TRUE(f.set_range({0, 2, 48000}));
  EXPECT_TRUE(f.set_streams({0, 1}));
  f.bit_depth = 24;
  f.table[0].samples = {1.0F, -2.0F};
  f.table[1].samples = {0.5F, 0.5F};
  ::vimo::v3denc::v1::audio::BlockFloat g;
  ASSERT_TRUE(downmix(f, g, {{1, 2, 0x400000, 0}}, {{0, 1}, {1, 2}}));
  EXPECT_EQ(g.table[1].samples, (std::vector<float>{1.0F, -0.5F}));
}

TEST(Downmix, AlignGain) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (const auto& [gain, from, to, expected] :
       std::vector<std::tuple<int64_t, int32_t, int32_t, std::optional<int64_t>>>{
           {0x800000, 24, 24, 0x800000},
           {0x800000, 16, 24, 0x80000000},
           {0x800000, 24, 16, 0x8000},
           {-3, 24, 23, -1},  // truncates toward zero
           {0x800000, 200, 0, 0},
           {kMax, 0, 1, std::nullopt},
           {1, 0, 100, std::nullopt},
       }) {
    EXPECT_EQ(align_gain(gain, from, to), expected) << gain << " " << from << " " << to;
  }
}

}  // namespace v3denc_task_sasc_downmix_streams_test
}  // namespace vimo::v3denc::v1::task::zu::sasc
