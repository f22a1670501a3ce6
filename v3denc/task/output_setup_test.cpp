/*
 * Checks how an output block takes over the range, fill position and bit depths of its input
 * before jobs run. One helper builds an integer input over samples 256 to 512 with streams 0 and
 * 2, and each test passes it to a set-up function with a float output. Tables of cases vary the
 * fill position, the output's earlier range and the bit depth.
 */
#include "v3denc/task/output_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vimo::v3denc::v1::task {
namespace v3denc_task_output_setup_test {

::vimo::v3denc::v1::audio::BlockInt input_block(std::optional<int64_t> content_end, int32_t bit_depth) {
  ::vimo::v3denc::v1::audio::BlockInt in;
  EXPECT_TRUE(in.set_range({256, 512, 48000}));
  EXPECT_TRUE(in.set_streams({0, 2}));
  in.bit_depth = bit_depth;
  // Written straight to the field, so a position before the start, such as 100 in a block starting
  // at 256, reaches the set-up as it is.
  in.content_end = content_end;
  // Stream 0 gets no depth of its own, so the conversion test can tell a copied depth from an
  // absent one.
  in.table[2].stream_bit_depth = 16;
  return in;
}

TEST(OutputSetup, FillPositionFollowsTheInput) {
  struct Case {
    std::optional<int64_t> input_end;
    std::optional<int64_t> expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt},  // the whole input is content
      {300, 300},
      {100, 256},  // never before the output's start
      {512, std::nullopt},
  };
  for (const auto& c : cases) {
    const ::vimo::v3denc::v1::audio::BlockInt in = input_block(c.input_end, 24);
    ::vimo::v3denc::v1::audio::BlockFloat out;
    ASSERT_EQ(set_up_output(in, out, {2}), VIMO_RC_OK);
    EXPECT_EQ(out.range, in.range);
    EXPECT_EQ(out.streams, (std::vector<uint64_t>{2}));
    EXPECT_EQ(out.bit_depth, 24);
    EXPECT_EQ(out.content_end, c.expected) << c.input_end.value_or(-1);
  }
}

// An output its jobs overwrite whole moves to the input's range like any
// other, from a range it shares samples with, another one or another rate,
// but keeps whatever its samples held (no copy, no zeroing).
TEST(OutputSetup, OverwrittenOutputIsOnlySized) {
  struct Case {
    ::vimo::v3denc::v1::time::Range before;
    std::optional<int64_t> input_end;
    std::optional<int64_t> expected_end;
  };
  const std::vector<Case> cases{
      {{0, 256, 48000}, std::nullopt, std::nullopt},  // the previous block
      {{384, 640, 48000}, 300, 300},                  // overlapping
      {{0, 512, 48000}, 100, 256},                    // longer
      {{0, 128, 24000}, 512, std::nullopt},           // another rate
  };
  for (const auto& c : cases) {
    const ::vimo::v3denc::v1::audio::BlockInt in = input_block(c.input_end, 24);
    ::vimo::v3denc::v1::audio::BlockFloat out;
    ASSERT_TRUE(out.set_range(c.before));
    ASSERT_TRUE(out.set_streams({0, 2}));
    // A marker value: a sample that was zeroed or replaced during set-up would no longer read 7.
    for (auto& v : out.table[2].samples) v = 7.0F;
    ASSERT_EQ(set_up_output(in, out, {0, 2}, true), VIMO_RC_OK);
    EXPECT_EQ(out.range, in.range);
    EXPECT_EQ(out.content_end, c.expected_end);
    for (const uint64_t s : {0, 2}) ASSERT_EQ(out.table[s].samples.size(), 256U);
    // Resizing keeps the common front part: 256 samples in the first three cases, but 128 when the
    // earlier range was 0 to 128, so the last kept index is 127 there.
    const size_t kept = std::min<size_t>(256, static_cast<size_t>(c.before.length()));
    EXPECT_EQ(out.table[2].samples[kept - 1], 7.0F) << c.before.start;
  }
}

TEST(OutputSetup, ConversionChecksBitDepths) {
  // The nearest values on either side of the accepted 1..24.
  for (const int32_t depth : {0, 25}) {
    const ::vimo::v3denc::v1::audio::BlockInt in = input_block(std::nullopt, depth);
    ::vimo::v3denc::v1::audio::BlockFloat out;
    ASSERT_TRUE(out.set_streams({0, 2}));
    EXPECT_EQ(set_up_converted_output(in, out), VIMO_RC_ERROR) << depth;
  }

  const ::vimo::v3denc::v1::audio::BlockInt in = input_block(std::nullopt, 20);
  ::vimo::v3denc::v1::audio::BlockFloat out;
  // The conversion set-up reads the output's stream list and does not set it, unlike
  // set_up_output; with an empty list no stream depth would be copied.
  ASSERT_TRUE(out.set_streams({0, 2}));
  ASSERT_EQ(set_up_converted_output(in, out), VIMO_RC_OK);
  EXPECT_EQ(out.bit_depth, 20);
  EXPECT_EQ(out.table[2].stream_bit_depth, 16);
  EXPECT_FALSE(out.table[0].stream_bit_depth.has_value());

  ::vimo::v3denc::v1::audio::BlockInt deep = input_block(std::nullopt, 12);  // stream depth 16 > block depth 12
  // Block depth 12 passes the range check and is already stored in the output when stream 2 is
  // refused.
  EXPECT_EQ(set_up_converted_output(deep, out), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_output_setup_test
}  // namespace vimo::v3denc::v1::task
