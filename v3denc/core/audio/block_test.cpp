/*
 * Exercises BlockFloat, BlockInt and BlockInt64: choosing a range and streams, copying between
 * blocks, swapping, and handing out sample spans. Positions are absolute, so index i of a stream's
 * samples stands for position range.start + i, and content_end is a position on that same scale.
 * Many tests fill their blocks through ramp_block, whose samples encode stream and position, so
 * that a misplaced sample shows up as a wrong number. Changes of range or streams are checked for
 * what they keep, what they clear and when the storage must stay where it is.
 */
#include "v3denc/core/audio/block.h"

#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "v3denc/core/msg/message_inbox.h"

namespace vimo::v3denc::v1::audio {
namespace v3denc_core_audio_block_test {

// Each sample is its absolute position plus 1000 times its stream id: position 10 of stream 2
// holds 2010. Whole numbers this small are exact in single precision, so the tests can compare
// them with plain equality. Both setters must run before the loop, because it fills as many
// samples as they provided.
BlockFloat ramp_block(time::Range r, std::vector<uint64_t> streams) {
  BlockFloat block;
  EXPECT_TRUE(block.set_range(r));
  EXPECT_TRUE(block.set_streams(streams));
  for (uint64_t s : streams) {
    auto& v = block.table[s].samples;
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<float>(r.start + static_cast<int64_t>(i)) + 1000.0f * s;
  }
  return block;
}

// The table is indexed by stream id, so selecting {3, 1} needs four entries, with 0 and 2 left
// inactive. The streams list keeps the order in which the ids were given.
TEST(Block, SetStreamsGrowsTheTableAndDropsDeselectedSamples) {
  BlockFloat block;
  EXPECT_TRUE(block.set_range({0, 8, 48000}));
  EXPECT_TRUE(block.set_streams({3, 1}));
  ASSERT_EQ(block.table.size(), 4u);
  EXPECT_TRUE(block.table[1].active);
  EXPECT_TRUE(block.table[3].active);
  EXPECT_FALSE(block.table[0].active);
  EXPECT_EQ(block.table[3].samples.size(), 8u);
  EXPECT_EQ(block.streams, (std::vector<uint64_t>{3, 1}));
  // Set here to show that deselecting a stream forgets its own bit depth along with its samples.
  block.table[3].stream_bit_depth = 16;
  // Remembered while stream 3 holds 8 samples. Deselecting has to empty the vector without giving
  // up its storage, so that selecting the stream again at the same range yields the same address.
  const auto* storage = block.table[3].samples.data();
  EXPECT_TRUE(block.set_streams({1}));
  EXPECT_FALSE(block.table[3].active);
  EXPECT_TRUE(block.table[3].samples.empty());
  EXPECT_FALSE(block.table[3].stream_bit_depth);
  EXPECT_TRUE(block.set_streams({3}));
  EXPECT_EQ(block.table[3].samples.data(), storage);  // capacity kept
  // The argument is the member that the call itself rewrites, so the list must not be cleared
  // before it has been read.
  EXPECT_TRUE(block.set_streams(block.streams));      // its own list
  EXPECT_EQ(block.streams, (std::vector<uint64_t>{3}));
}

// A sample belongs to its absolute position: when the start moves, samples inside both ranges
// change index by the difference of the starts, and newly covered positions read zero. Positions
// at another sample rate are not comparable, so nothing is kept then.
TEST(Block, SetRangeKeepsTheSharedSamples) {
  struct Case {
    time::Range to;
    int64_t first_kept_offset;  // offset in the new block of old sample 0..; -1: all zero
    int64_t kept_from;          // first old position kept
    int64_t kept_count;
  };
  const Case cases[] = {
      {{128, 384, 48000}, 0, 128, 128},   // forward: 128-255 become the first half
      {{-128, 128, 48000}, 128, 0, 128},  // back: 0-127 move to offsets 128-255
      {{0, 300, 48000}, 0, 0, 256},       // same start, longer
      {{0, 100, 48000}, 0, 0, 100},       // same start, shorter
      {{1000, 1256, 48000}, -1, 0, 0},    // no overlap
      {{0, 256, 96000}, -1, 0, 0},        // another rate
  };
  for (const auto& c : cases) {
    BlockFloat block = ramp_block({0, 256, 48000}, {0});
    EXPECT_TRUE(block.set_range(c.to));
    const auto& v = block.table[0].samples;
    ASSERT_EQ(static_cast<int64_t>(v.size()), c.to.length());
    for (int64_t i = 0; i < c.to.length(); ++i) {
      float expected = 0.0f;
      // For [128, 384), index 5 expects 128 + 5 - 0 = 133, and from index 128 on zero. For [-128,
      // 128), index 130 expects 0 + 130 - 128 = 2.
      if (c.first_kept_offset >= 0 && i >= c.first_kept_offset && i < c.first_kept_offset + c.kept_count)
        expected = static_cast<float>(c.kept_from + i - c.first_kept_offset);
      ASSERT_EQ(v[static_cast<std::size_t>(i)], expected) << c.to.start << " " << i;
    }
    EXPECT_EQ(block.range, c.to);
  }
}

// content_end starts at 300 in [0, 512). It is dropped when the new stop lies before it (256),
// stays when the new range contains it, and is raised to the new start when that start has passed
// it (400).
TEST(Block, SetRangeMovesContentEnd) {
  struct Case {
    time::Range to;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {{0, 256, 48000}, std::nullopt},
      {{256, 512, 48000}, 300},
      {{400, 656, 48000}, 400},
      {{0, 512, 96000}, std::nullopt},  // another rate clears it
  };
  for (const auto& c : cases) {
    BlockInt block;
    EXPECT_TRUE(block.set_range({0, 512, 48000}));
    block.content_end = 300;
    EXPECT_TRUE(block.set_range(c.to));
    EXPECT_EQ(block.content_end, c.expected) << c.to.start;
  }
}

// Unlike set_range, this call leaves sample values at their old indices, so they no longer match
// their positions until the caller has written the whole range. content_end follows the same rules
// as in set_range.
TEST(Block, SetRangeForOverwriteSizesWithoutMovingAndMovesContentEnd) {
  struct Case {
    time::Range to;
    std::optional<int64_t> content_end;
  };
  const Case cases[] = {
      {{256, 512, 48000}, 300},         // forward, no overlap
      {{128, 384, 48000}, 300},         // forward, overlapping: nothing moves
      {{0, 100, 48000}, std::nullopt},  // shorter, fill position past the stop
      {{-100, 400, 48000}, 300},        // longer both ways
      {{400, 656, 48000}, 400},         // fill position before the start
      {{0, 256, 96000}, std::nullopt},  // another rate clears it
      {{512, 512, 48000}, 512},         // empty
  };
  for (const auto& c : cases) {
    BlockFloat block = ramp_block({0, 256, 48000}, {0, 2});
    // Set by hand beyond the block's stop of 256, so that the cases can place the new range
    // before, around and after it.
    block.content_end = 300;
    // Taken while the vector holds 256 samples. A new length up to that must not reallocate; the
    // 500 samples of [-100, 400) may.
    const float* storage = block.table[2].samples.data();
    EXPECT_TRUE(block.set_range_for_overwrite(c.to));
    EXPECT_EQ(block.range, c.to);
    EXPECT_EQ(block.content_end, c.content_end) << c.to.start;
    for (uint64_t s : block.streams) ASSERT_EQ(static_cast<int64_t>(block.table[s].samples.size()), c.to.length());
    if (c.to.length() <= 256) {
      // Within the capacity the buffer stays, and its samples stay where they
      // were: the caller overwrites them, so no pass over them is paid.
      EXPECT_EQ(block.table[2].samples.data(), storage);
      // Index 10 still holds 2010, the value ramp_block gave position 10, even when the range now
      // starts at 256. The guard skips the empty range, which has no such index.
      if (c.to.length() > 10) EXPECT_EQ(block.table[2].samples[10], 2010.0f) << c.to.start;
    }
    // Written whole, the block reads back what was written through its range.
    for (uint64_t s : block.streams) {
      auto span = block.samples_of(s);
      for (std::size_t i = 0; i < span.size(); ++i) span.data()[i] = static_cast<float>(s * 10000 + i);
    }
    // Reading the last position alone checks that samples_in subtracts the start: for [128, 384),
    // position 383 is index 255 and holds 20255. An empty range has no last position.
    if (!c.to.empty()) {
      const time::Range last{c.to.stop - 1, c.to.stop, c.to.sample_rate};
      EXPECT_EQ(block.samples_in(2, last).data()[0], static_cast<float>(20000 + c.to.length() - 1));
    }
  }
}

// Stream 1 is selected and then dropped, so its table entry exists but is inactive. Resizing must
// pass over it, and samples_of must report it as invalid rather than as an empty stream.
TEST(Block, SetRangeForOverwriteLeavesInactiveStreamsEmpty) {
  BlockInt block;
  EXPECT_TRUE(block.set_range({0, 64, 48000}));
  EXPECT_TRUE(block.set_streams({1}));
  EXPECT_TRUE(block.set_streams({0}));
  EXPECT_TRUE(block.set_range_for_overwrite({64, 192, 48000}));
  EXPECT_EQ(block.table[0].samples.size(), 128u);
  EXPECT_TRUE(block.table[1].samples.empty());
  EXPECT_FALSE(block.samples_of(1).valid);
}

using Inbox = msg::MessageInbox;

// The requested range has to lie inside the source and inside the destination. A refusal leaves
// the destination untouched and is reported through the source's sender, the only one connected
// here.
TEST(Block, CopyRangeToChecksBothRangesAndReports) {
  Inbox inbox;
  auto connection = inbox.connect();
  BlockFloat source = ramp_block({5, 20, 48000}, {0});
  source.sender.connect(connection);
  BlockFloat dst = ramp_block({0, 10, 48000}, {0});
  const auto before = dst.table[0].samples;

  EXPECT_EQ(source.copy_range_to(dst, {0, 10, 48000}), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  ASSERT_EQ(inbox.texts.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(inbox.texts[0].rfind("(tr_:[time.Range]", 0), 0u) << inbox.texts[0];
  EXPECT_EQ(inbox.codes[0], 149);

  // [8, 12) lies inside the source's [5, 20) but passes the destination's stop of 10, so this time
  // the message names the destination range first.
  EXPECT_EQ(source.copy_range_to(dst, {8, 12, 48000}), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);
  ASSERT_EQ(inbox.texts.size(), 2u);
  EXPECT_EQ(inbox.texts[1].rfind("(dst_tr:[time.Range]", 0), 0u) << inbox.texts[1];
  EXPECT_NE(inbox.texts[1].find(" should contain (tr_:[time.Range]"), std::string::npos);
  EXPECT_EQ(dst.table[0].samples, before);

  EXPECT_EQ(source.copy_range_to(dst, {6, 9, 48000}), VIMO_RC_OK);
  EXPECT_EQ(dst.table[0].samples[5], before[5]);
  EXPECT_EQ(dst.table[0].samples[6], 6.0f);
  EXPECT_EQ(dst.table[0].samples[8], 8.0f);
  EXPECT_EQ(dst.table[0].samples[9], before[9]);
}

// The map is keyed by destination stream and gives the source stream to read: {1, 2} fills stream
// 1 from stream 2, so position 3 becomes 2000 + 3.
TEST(Block, CopyRangeToWithStreamMapAndMissingStreams) {
  BlockFloat source = ramp_block({0, 4, 48000}, {0, 2});
  BlockFloat dst = ramp_block({0, 4, 48000}, {1});
  StreamMap map = {{1, 2}};
  ASSERT_EQ(source.copy_range_to(dst, {0, 4, 48000}, &map), VIMO_RC_OK);
  EXPECT_EQ(dst.table[1].samples[3], 2003.0f);

  // The entry for 7 is of no use to the destination, whose stream 1 has no mapping, and the copy
  // fails instead of skipping the stream.
  StreamMap missing = {{7, 2}};
  EXPECT_EQ(source.copy_range_to(dst, {0, 4, 48000}, &missing), VIMO_RC_ERROR);
  // Without a map, dst's stream 1 needs stream 1 here, which is inactive.
  EXPECT_EQ(source.copy_range_to(dst, {0, 4, 48000}), VIMO_RC_ERROR);
}

// A destination without a bit depth takes over the source's, and stream overrides travel with
// their streams. A destination that already has a depth accepts only a matching one.
TEST(Block, CopyRangeToBitDepths) {
  BlockFloat source = ramp_block({0, 4, 48000}, {0, 1});
  source.bit_depth = 24;
  source.table[1].stream_bit_depth = 20;
  BlockFloat fresh = ramp_block({0, 4, 48000}, {0, 1});
  ASSERT_EQ(source.copy_range_to(fresh, {0, 4, 48000}), VIMO_RC_OK);
  EXPECT_EQ(fresh.bit_depth, 24);
  EXPECT_FALSE(fresh.table[0].stream_bit_depth);
  EXPECT_EQ(fresh.table[1].stream_bit_depth, 20);

  BlockFloat sixteen = ramp_block({0, 4, 48000}, {0});
  sixteen.bit_depth = 16;
  EXPECT_EQ(source.copy_range_to(sixteen, {0, 4, 48000}), VIMO_RC_ERROR);

  BlockFloat same = ramp_block({0, 4, 48000}, {0});
  same.bit_depth = 24;
  EXPECT_EQ(source.copy_range_to(same, {0, 4, 48000}), VIMO_RC_OK);
}

// No content_end means that content reaches the block's stop. The copy replaces what the
// destination held inside tr and leaves the rest, so the new end depends on both ends and on where
// tr stops.
TEST(Block, CopyRangeToContentEnd) {
  struct Case {
    std::optional<int64_t> source_end;
    std::optional<int64_t> dst_end;
    time::Range tr;
    std::optional<int64_t> expected;
  };
  // Destination [0, 256); source [0, 512).
  const Case cases[] = {
      {std::nullopt, std::nullopt, {0, 100, 48000}, std::nullopt},
      {std::nullopt, 50, {0, 100, 48000}, 100},           // filled beyond its old end
      {std::nullopt, 50, {0, 256, 48000}, std::nullopt},  // filled to the stop: all content
      {std::nullopt, 200, {0, 100, 48000}, 200},          // the copy ends before dst's end
      {60, std::nullopt, {0, 100, 48000}, std::nullopt},  // tr.stop < dst stop: h wins
      {60, 50, {0, 256, 48000}, 60},                      // source content ends inside tr
      {10, 50, {20, 256, 48000}, 20},                     // source content ended before tr
  };
  // With a destination end of 50, copying full content over [0, 100) moves the end to 100, while
  // an end of 200 lies past the copy and stays. A source end of 10 lies before [20, 256), so
  // nothing copied is content and the end falls back to 20.
  for (const auto& c : cases) {
    BlockFloat source = ramp_block({0, 512, 48000}, {0});
    BlockFloat dst = ramp_block({0, 256, 48000}, {0});
    source.content_end = c.source_end;
    dst.content_end = c.dst_end;
    ASSERT_EQ(source.copy_range_to(dst, c.tr), VIMO_RC_OK);
    EXPECT_EQ(dst.content_end, c.expected) << c.tr.start << " " << c.tr.stop;
  }
}

// Range, streams, content end and extras change places, while each sender stays with its object,
// so a block keeps reporting to whoever connected to it.
TEST(Block, SwapExchangesContentsButNotSenders) {
  Inbox a_inbox, b_inbox;
  auto a_connection = a_inbox.connect();
  auto b_connection = b_inbox.connect();
  BlockFloat a = ramp_block({0, 4, 48000}, {0});
  a.sender.connect(a_connection);
  a.extras.values = {7};
  BlockFloat b = ramp_block({4, 12, 96000}, {1, 2});
  b.sender.connect(b_connection);
  b.content_end = 9;
  a.swap(b);
  EXPECT_EQ(a.range, (time::Range{4, 12, 96000}));
  EXPECT_EQ(a.streams, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(a.content_end, 9);
  EXPECT_EQ(b.extras.values, std::vector<uint64_t>{7});
  EXPECT_EQ(a.sender.connection().lock(), a_connection);
}

// The 64-bit block keeps samples beyond 32 bits through moves, copies and
// swaps; a stream missing from the map still fails the copy.
TEST(BlockInt64, MovesCopiesAndSwapsFullWidthSamples) {
  // 2^40 does not fit in 32 bits, and single precision cannot tell 2^40 from 2^40 + 1, so a detour
  // through either type would change these samples.
  constexpr int64_t kBig = int64_t{1} << 40;
  BlockInt64 source;
  EXPECT_TRUE(source.set_range({0, 4, 48000}));
  EXPECT_TRUE(source.set_streams({0, 2}));
  source.bit_depth = 24;
  for (int64_t i = 0; i < 4; ++i) {
    source.table[0].samples[i] = kBig + i;
    source.table[2].samples[i] = -kBig - i;
  }
  // Positions 2 and 3 slide to indices 0 and 1; positions 4 and 5 are new and read zero.
  ASSERT_TRUE(source.set_range({2, 6, 48000}));
  EXPECT_EQ(source.table[0].samples, (std::vector<int64_t>{kBig + 2, kBig + 3, 0, 0}));

  BlockInt64 dst;
  EXPECT_TRUE(dst.set_range({0, 8, 48000}));
  EXPECT_TRUE(dst.set_streams({1}));
  StreamMap map = {{1, 2}};
  ASSERT_EQ(source.copy_range_to(dst, {2, 4, 48000}, &map), VIMO_RC_OK);
  // The source starts at 2 and the destination at 0, so position 2 is read from index 0 and
  // written to index 2.
  EXPECT_EQ(dst.table[1].samples, (std::vector<int64_t>{0, 0, -kBig - 2, -kBig - 3, 0, 0, 0, 0}));
  EXPECT_EQ(dst.bit_depth, 24);

  StreamMap missing = {{7, 2}};
  EXPECT_EQ(source.copy_range_to(dst, {2, 4, 48000}, &missing), VIMO_RC_ERROR);
  EXPECT_EQ(source.copy_range_to(dst, {2, 4, 48000}), VIMO_RC_ERROR);  // no stream 1 in the source
  // The destination covers [0, 4), but the source now begins at 2, so the range check refuses the
  // copy although the map is complete.
  EXPECT_EQ(source.copy_range_to(dst, {0, 4, 48000}, &map), VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE);

  dst.swap(source);
  EXPECT_EQ(dst.range, (time::Range{2, 6, 48000}));
  // After the swap, source owns the table that dst had filled, including its stream 1.
  EXPECT_EQ(source.table[1].samples[2], -kBig - 2);
}

TEST(Block, SpansAndStreamProperties) {
  BlockInt b;
  EXPECT_TRUE(b.set_range({100, 104, 48000}));
  EXPECT_TRUE(b.set_streams({0, 2}));
  b.bit_depth = 24;
  b.table[0].samples = {1, 2, 3, 4};
  b.table[2].stream_bit_depth = 16;

  const auto whole = b.samples_of(0);
  ASSERT_TRUE(whole.valid);
  EXPECT_EQ(whole.size(), 4U);
  EXPECT_EQ(whole.begin, b.table[0].samples.data());
  // as_const selects the const overload. Position 101 is index 1 of a block starting at 100, hence
  // the value 2.
  const auto part = std::as_const(b).samples_in(0, {101, 103, 48000});
  ASSERT_TRUE(part.valid);
  EXPECT_EQ(part.size(), 2U);
  EXPECT_EQ(*part.begin, 2);
  EXPECT_TRUE(b.samples_in(0, {104, 104, 48000}).valid);  // empty, at the end

  // Invalid: inactive or unknown stream, range outside the block.
  EXPECT_FALSE(b.samples_of(1).valid);
  EXPECT_FALSE(b.samples_of(9).valid);
  EXPECT_FALSE(b.samples_in(0, {99, 102, 48000}).valid);
  EXPECT_FALSE(b.samples_in(0, {102, 105, 48000}).valid);
  // An invalid span has size 0, so a loop over it does nothing even if valid was not tested.
  EXPECT_EQ(b.samples_of(1).size(), 0U);

  // The stream's own depth wins over the block's: stream 2 gives 16, stream 0 falls back to 24.
  // Inactive and unknown streams give 0.
  EXPECT_EQ(b.stream_property(0), 24);
  EXPECT_EQ(b.stream_property(2), 16);
  EXPECT_EQ(b.stream_property(1), 0);
  EXPECT_EQ(b.stream_property(9), 0);

  BlockInt64 wide;
  EXPECT_TRUE(wide.set_range({0, 2, 48000}));
  EXPECT_TRUE(wide.set_streams({0}));
  // The span points into the block's own storage, so writing through it changes the table.
  wide.samples_of(0).begin[1] = int64_t{1} << 40;
  EXPECT_EQ(wide.table[0].samples[1], int64_t{1} << 40);
}

}  // namespace v3denc_core_audio_block_test
}  // namespace vimo::v3denc::v1::audio
