/*
 * Checks the two sample conversions against tables of limits, then the frames record that
 * PcmFrames::prepare builds from a block, and finally convert_streams with an index map. The
 * record tests set up their blocks through block_with and write samples straight into the table.
 * Because prepare returns a record living in the block's extras, results of one call have to be
 * read before the next call on the same block.
 */
#include "v3denc/core/audio/pcm_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vimo::v3denc::v1::audio {
namespace v3denc_core_audio_pcm_frames_test {

TEST(PcmFrames, ConversionSaturatesAtTheBitDepth) {
  struct Case {
    float x;
    int32_t depth;
    int32_t expected;
  };
  // Each result is x times 2^(depth - 1), truncated and then limited: 0.25 at 24 bits is 0.25 *
  // 8388608 = 2097152, while 1.0 at 16 bits scales to 32768 and is held at 32767.
  const Case cases[] = {
      {0.0f, 16, 0},
      {0.5f, 16, 16384},
      {-0.5f, 16, -16384},
      {1.0f / 32768.0f * 1.5f, 16, 1},  // truncation toward zero
      {-1.0f / 32768.0f * 1.5f, 16, -1},
      {1.0f, 16, 32767},  // not a wrapped -32768
      {-1.0f, 16, -32768},
      {2.0f, 16, 32767},
      {-3.0f, 16, -32768},
      {1.0f, 24, 8388607},
      {-1.0f, 24, -8388608},
      {0.25f, 24, 2097152},
      {std::numeric_limits<float>::infinity(), 24, 8388607},
      {-std::numeric_limits<float>::infinity(), 16, -32768},
      {std::nanf(""), 16, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(to_pcm(c.x, c.depth), c.expected) << c.x << " @" << c.depth;
}

// The wide conversion keeps a sample beyond full scale as it is, up to the
// 32-bit range: whoever writes the frames caps them and knows which it capped.
TEST(PcmFrames, WideConversionSaturatesOnlyAtThe32BitRange) {
  struct Case {
    float x;
    int32_t depth;
    int32_t expected;
  };
  // Only the scaled value decides: 1.5 at 24 bits gives 12582912, beyond the 24-bit range but
  // kept, whereas 300 * 8388608 is 2516582400 and stops at INT32_MAX. The fraction 8388607 /
  // 8388608 is exact in single precision and marks the last step below full scale.
  const Case cases[] = {
      {0.5f, 16, 16384},
      {-1.0f / 32768.0f * 1.5f, 16, -1},  // truncation toward zero
      {8388607.0f / 8388608.0f, 24, 8388607},
      {1.0f, 24, 8388608},
      {-1.0f, 24, -8388608},
      {1.5f, 24, 12582912},
      {-2.0f, 16, -65536},
      {1.0f, 16, 32768},
      {300.0f, 24, INT32_MAX},
      {-300.0f, 24, INT32_MIN},
      {std::numeric_limits<float>::infinity(), 24, INT32_MAX},
      {-std::numeric_limits<float>::infinity(), 16, INT32_MIN},
      {std::nanf(""), 24, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(to_wide_pcm(c.x, c.depth), c.expected) << c.x << " @" << c.depth;
}

BlockFloat block_with(time::Range r, std::vector<uint64_t> streams, int32_t depth) {
  BlockFloat block;
  EXPECT_TRUE(block.set_range(r));
  EXPECT_TRUE(block.set_streams(streams));
  block.bit_depth = depth;
  return block;
}

// Streams {0, 2} give a table of three entries, so channel_count is 3 although two streams are
// active. The null at slot 1 is how a reader tells an inactive stream from a silent one.
TEST(PcmFrames, InactiveStreamsGetNullPointers) {
  BlockFloat block = block_with({0, 4, 48000}, {0, 2}, 16);
  block.table[2].samples = {0.5f, -0.5f, 1.0f, 0.0f};
  const auto* frames = PcmFrames::prepare(block);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->channel_count, 3u);
  EXPECT_EQ(frames->frame_size, 4u);
  EXPECT_EQ(frames->sample_rate, 48000u);
  EXPECT_EQ(frames->bit_depth, 16u);
  EXPECT_NE(frames->channels[0], nullptr);
  EXPECT_EQ(frames->channels[1], nullptr);
  ASSERT_NE(frames->channels[2], nullptr);
  EXPECT_EQ(frames->channels[2][0], 16384);
  EXPECT_EQ(frames->channels[2][1], -16384);
  EXPECT_EQ(frames->channels[2][2], 32767);
  EXPECT_EQ(frames->channels[3], nullptr);

  // A second read reuses the buffers.
  const int32_t* before = frames->channels[2];
  EXPECT_EQ(PcmFrames::prepare(block)->channels[2], before);
}

TEST(PcmFrames, WideFramesKeepWhatWentOverFullScale) {
  BlockFloat block = block_with({0, 3, 48000}, {0}, 24);
  block.table[0].samples = {1.25f, -1.0f, 0.5f};
  const auto* wide = PcmFrames::prepare(block, PcmReach::wide);
  ASSERT_NE(wide, nullptr);
  // Copied and compared before the second prepare, which rewrites the same record and buffers with
  // capped values. 1.25 * 8388608 is 10485760.
  EXPECT_EQ(std::vector<int32_t>(wide->channels[0], wide->channels[0] + 3),
            (std::vector<int32_t>{10485760, -8388608, 4194304}));
  const auto* capped = PcmFrames::prepare(block);
  ASSERT_NE(capped, nullptr);
  EXPECT_EQ(capped->channels[0][0], 8388607);
}

// The converter itself scales any depth other than 24 as 16, so prepare has to turn these depths
// away before converting.
TEST(PcmFrames, RefusedBlocks) {
  for (int32_t depth : {0, 8, 20, 32}) {
    BlockFloat block = block_with({0, 4, 48000}, {0}, depth);
    EXPECT_EQ(PcmFrames::prepare(block), nullptr) << depth;
  }
  // More streams than a frames record has channel slots.
  BlockFloat wide = block_with({0, 4, 48000}, {31}, 16);
  // One active stream is enough to be refused: id 31 makes the table 32 entries long, and it is
  // the entries that are counted, not the active streams.
  EXPECT_EQ(PcmFrames::prepare(wide), nullptr);
}

// An empty range is not a refusal. The record exists, with a frame size of 0 and its channel still
// counted.
TEST(PcmFrames, EmptyRangeGivesNoFrames) {
  BlockFloat block = block_with({100, 100, 48000}, {0}, 24);
  const auto* frames = PcmFrames::prepare(block);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->frame_size, 0u);
  EXPECT_EQ(frames->channel_count, 1u);
}

TEST(PcmFrames, ConvertStreamsWithAnIndexMap) {
  BlockFloat block = block_with({0, 2, 48000}, {0, 1}, 16);
  block.table[1].samples = {0.5f, 0.25f};
  PcmView view;
  view.buffers.resize(4);
  view.pointers.assign(4, nullptr);
  // Here the map goes from block stream to output buffer, so stream 1 lands in buffer 2 as 0.5 *
  // 32768 = 16384 and 0.25 * 32768 = 8192. Buffer 0 is nobody's target and its pointer stays null.
  StreamMap map = {{0, 3}, {1, 2}};
  ASSERT_EQ(convert_streams(block, view, 16, &map), VIMO_RC_OK);
  EXPECT_EQ(view.buffers[2], (std::vector<int32_t>{16384, 8192}));
  EXPECT_EQ(view.pointers[3], view.buffers[3].data());
  EXPECT_EQ(view.pointers[0], nullptr);
  // Stream 1 is active but has no entry, which fails the call.
  StreamMap partial = {{0, 3}};
  EXPECT_EQ(convert_streams(block, view, 16, &partial), VIMO_RC_ERROR);
}

}  // namespace v3denc_core_audio_pcm_frames_test
}  // namespace vimo::v3denc::v1::audio
