/*
 * Checks the stream tables, in which a key selects a slot and each slot holds either a stream that
 * the table fills with zeros or a view of the caller's samples. Most tests build a small table,
 * change it by key, and then look at both the returned pointer and the table's counts. Later tests
 * load and convert whole tables, where block size and bit depth must fit before any samples are
 * accepted. The last ones run the in-place and the allocated delayer on equal input and expect
 * equal output.
 */
#include "comp/zu/stream/streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vimo::zu::streams::details {
namespace comp_zu_stream_streams_test {

std::vector<float> samples(const Stream<float, uint64_t>& s) { return {s.data(), s.data() + s.size()}; }

TEST(Streams, GetOrCreateMakesZerosOnceAndKeepsBitDepth) {
  FloatStreams streams(4, 48000.0, 24);
  auto* s = streams.get_or_create(5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bit_depth(), 24u);
  EXPECT_EQ(samples(*s), std::vector<float>(4, 0.0F));
  s->data()[0] = 1.0F;
  // An existing key gives back the same object, and the requested depth of 16 is ignored, so the
  // stream stays at 24.
  EXPECT_EQ(streams.get_or_create(5, 16), s);
  EXPECT_EQ(s->bit_depth(), 24u);
  EXPECT_EQ(streams.size(), 1u);
  // Slots are indexed by key, so key 5 needs slots 0 to 5 although one stream exists. Key 3 is an
  // empty slot and key 6 lies past the table; both read as null.
  EXPECT_EQ(streams.slot_count(), 6u);
  EXPECT_EQ(streams.get(3), nullptr);
  EXPECT_EQ(streams.get(6), nullptr);
  EXPECT_EQ(streams.get_or_create(2, 16)->bit_depth(), 16u);

  std::vector<uint64_t> keys;
  for (auto& stream : streams) keys.push_back(stream.key());
  // Iteration follows the keys, not the order of creation: 5 was made before 2.
  EXPECT_EQ(keys, (std::vector<uint64_t>{2, 5}));
  EXPECT_TRUE(streams.find(7) == streams.end());
  EXPECT_TRUE(streams.find(4) == streams.end());
  EXPECT_EQ(streams.find(5)->key(), 5u);
}

TEST(Streams, EmptyAndSparseIteration) {
  IntChannels channels(8, 0.0, 16);
  EXPECT_TRUE(channels.begin() == channels.end());
  // Key 30 leaves the slots before it empty, and iteration has to step over them to visit one
  // stream.
  ASSERT_NE(channels.get_or_create(30), nullptr);
  int visited = 0;
  for (auto& s : channels) {
    EXPECT_EQ(s.key(), static_cast<vimo_channel_Id_t>(30));
    ++visited;
  }
  EXPECT_EQ(visited, 1);
}

TEST(Streams, KeysAboveTheLimitAreRefused) {
  FloatStreams streams(4, 0.0, 16, /*key_limit=*/8);
  // The limit is exclusive: with 8, key 7 is the highest accepted.
  EXPECT_EQ(streams.get_or_create(8), nullptr);
  float buffer[4] = {};
  EXPECT_EQ(streams.emplace(1u << 30, buffer, 4), nullptr);
  // A refused key must not grow the table first, or 1 << 30 would ask for over a billion slots.
  EXPECT_EQ(streams.slot_count(), 0u);
  EXPECT_NE(streams.get_or_create(7), nullptr);
}

TEST(Streams, EraseKeepsSlotsAndReusesPooledObjects) {
  FloatStreams streams(3, 0.0, 16);
  auto* s = streams.get_or_create(2);
  // A mark that must be gone when the pooled object is handed out again below.
  s->data()[1] = 5.0F;
  streams.erase(2);
  streams.erase(100);  // beyond the table: ignored
  EXPECT_EQ(streams.size(), 0u);
  // Erasing empties the slot and returns the object to the pool, but the table keeps its length of
  // 3.
  EXPECT_EQ(streams.slot_count(), 3u);
  EXPECT_EQ(streams.stream_slots().free_count(), 1u);
  auto* again = streams.get_or_create(2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(samples(*again), std::vector<float>(3, 0.0F));
  EXPECT_EQ(streams.stream_slots().free_count(), 0u);
}

TEST(Streams, EmplaceBorrowsTheCallersMemory) {
  FloatStreams streams(4, 0.0, 16);
  float buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto* s = streams.emplace(3, buffer, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->data(), buffer);
  // The buffer has room for 8 samples, yet the stream shows one block of 4.
  EXPECT_EQ(samples(*s), (std::vector<float>{1, 2, 3, 4}));
  float small[2] = {};
  // The memory must hold at least a block: 2 samples are too few for 4, and no stream is left
  // under key 4.
  EXPECT_EQ(streams.attach(4, small, 2), nullptr);
  EXPECT_EQ(streams.get(4), nullptr);

  // A view stream cannot grow past its capacity.
  EXPECT_FALSE(streams.set_block_size(9));
  // A refused size changes nothing; the block stays at 4.
  EXPECT_EQ(streams.block_size(), 4u);
  EXPECT_TRUE(streams.set_block_size(4));
  // 8 is exactly the capacity of the borrowed buffer, so this still fits, and the stream grows
  // with the table.
  EXPECT_TRUE(streams.set_block_size(8));
  EXPECT_EQ(s->size(), 8u);
}

TEST(Streams, SetBlockSizeResizesOwnedStreams) {
  IntStreams streams(2, 0.0, 16);
  auto* s = streams.get_or_create(0);
  s->data()[1] = 7;
  // Growing keeps the old samples and fills the new ones with zeros, and the pointer s stays
  // usable.
  ASSERT_TRUE(streams.set_block_size(4));
  EXPECT_EQ(s->size(), 4u);
  EXPECT_EQ(s->data()[1], 7);
  EXPECT_EQ(s->data()[3], 0);
}

TEST(Streams, ViewSharesSamplesReadOnly) {
  FloatStreams streams(2, 44100.0, 24);
  streams.get_or_create(1)->data()[0] = 0.25F;
  const auto view = streams.view();
  EXPECT_EQ(view.block_size(), 2u);
  EXPECT_EQ(view.sample_rate(), 44100.0);
  const auto* s = view.get(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->data(), streams.get(1)->data());
  EXPECT_EQ(s->bit_depth(), 24u);
}

TEST(Streams, ConfigureLoadsChannels) {
  vimo_Frames_const_int32_t frames{};
  const int32_t left[2] = {8388607, -8388608};
  const int32_t centre[2] = {1, 2};
  frames.frame_size = 2;
  frames.sample_rate = 48000;
  frames.bit_depth = 24;
  // Three channels are announced but entry 1 stays null, so configure makes streams for keys 0 and
  // 2 only.
  frames.channel_count = 3;
  frames.channels[0] = left;
  frames.channels[2] = centre;

  FloatChannels floats(2, 0.0, 0);
  ASSERT_TRUE(floats.configure(frames));
  EXPECT_EQ(floats.size(), 2u);
  EXPECT_EQ(floats.get(1), nullptr);
  // Full scale at 24 bits is 8388608, so 8388607 becomes just under 1 and -8388608 exactly -1.
  EXPECT_LT(floats.get(0)->data()[0], 1.0F);
  EXPECT_GT(floats.get(0)->data()[0], 0.9999F);
  EXPECT_EQ(floats.get(0)->data()[1], -1.0F);
  EXPECT_EQ(floats.sample_rate(), 48000.0);

  IntChannels ints(2, 0.0, 0);
  ASSERT_TRUE(ints.configure(frames));
  EXPECT_EQ(ints.get(2)->data()[1], 2);

  // A block size of 3 does not match the frame size of 2.
  IntChannels wrong(3, 0.0, 0);
  EXPECT_FALSE(wrong.configure(frames));
  frames.bit_depth = 33;
  IntChannels deep(2, 0.0, 7);
  EXPECT_FALSE(deep.configure(frames));
  // The depth of 33 is refused before anything is stored: there are no streams and the old depth
  // of 7 remains.
  EXPECT_EQ(deep.size(), 0u);
  EXPECT_EQ(deep.bit_depth(), 7u);
}

TEST(Streams, ConvertsBetweenIntegerAndFloatWithSaturation) {
  IntStreams ints(5, 32000.0, 16);
  int32_t* in = ints.get_or_create(0)->data();
  in[0] = 16384;
  in[1] = -32768;
  FloatStreams floats(5, 0.0, 0);
  ASSERT_TRUE(floats.convert_from(ints));
  // At 16 bits the divisor is 32768, so 16384 gives 0.5.
  EXPECT_EQ(floats.get(0)->data()[0], 0.5F);
  EXPECT_EQ(floats.get(0)->data()[1], -1.0F);
  EXPECT_EQ(floats.bit_depth(), 16u);
  EXPECT_EQ(floats.sample_rate(), 32000.0);

  float* f = floats.get(0)->data();
  // Scaled by 32768, -0.99999 is about -32767.67, while 1.0 and -2.0 fall outside the 16-bit
  // range. NaN needs its own result, 0, since converting it to an integer is undefined in C++.
  const float cases[5] = {0.5F, -0.99999F, 1.0F, -2.0F, std::numeric_limits<float>::quiet_NaN()};
  std::copy(cases, cases + 5, f);
  IntStreams back(5, 0.0, 0);
  ASSERT_TRUE(back.convert_from(floats));
  const int32_t* out = back.get(0)->data();
  EXPECT_EQ(out[0], 16384);
  EXPECT_EQ(out[1], -32767);  // truncation toward zero
  EXPECT_EQ(out[2], 32767);   // saturated
  EXPECT_EQ(out[3], -32768);
  EXPECT_EQ(out[4], 0);

  // At 32 bits the range ends exactly at the int32 limits.
  int32_t wide[3];
  const float big[3] = {1.0F, -1.0F, 0.5F};
  // 1.0 scales to 2^31, one above the int32 maximum, so it must be clamped before the cast.
  FloatStreams::float_to_int(wide, big, 3, 32);
  EXPECT_EQ(wide[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(wide[1], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(wide[2], 1 << 30);

  FloatStreams other(4, 0.0, 0);
  // Block sizes 4 and 5 differ, so nothing is converted.
  EXPECT_FALSE(other.convert_from(ints));
  IntStreams zero_bits(5, 0.0, 16);
  // A stream with a depth of 0 bits makes the whole conversion fail.
  zero_bits.get_or_create(0, 0);
  EXPECT_FALSE(floats.convert_from(zero_bits));
}

struct DelayCase {
  // Counted in samples; it may exceed the block size.
  uint64_t delay;
  uint64_t block;
  std::vector<std::vector<int32_t>> expected;  // per block, input 1, 2, 3, ...
};

class DelayerTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayerTest, InPlaceAndAllocatedAgree) {
  const DelayCase& c = GetParam();
  Delayer<IntStreams> in_place(c.delay);
  AllocatedDelayer<IntStreams> allocated(c.delay);
  // The output table starts with block size 0 and must be given the input's size before process.
  ASSERT_TRUE(allocated.output().set_block_size(c.block));
  IntStreams io(c.block, 48000.0, 24);
  IntStreams input(c.block, 48000.0, 24);
  // Runs on across blocks, so each expected value tells which input sample came out.
  int32_t next = 1;
  for (const auto& expected : c.expected) {
    int32_t* a = io.get_or_create(4)->data();
    int32_t* b = input.get_or_create(4)->data();
    for (uint64_t i = 0; i < c.block; ++i, ++next) a[i] = b[i] = next;
    ASSERT_TRUE(in_place.process(io));
    ASSERT_TRUE(allocated.process(input));
    EXPECT_EQ(std::vector<int32_t>(a, a + c.block), expected);
    const int32_t* o = allocated.output().get(4)->data();
    EXPECT_EQ(std::vector<int32_t>(o, o + c.block), expected);
    // next has already moved on by a block: after the first block of 4 it is 5, and 5 - 4 = 1 is
    // the first sample written.
    EXPECT_EQ(b[0], next - static_cast<int32_t>(c.block));  // input unchanged
  }
  EXPECT_EQ(allocated.output().bit_depth(), 24u);
}

// The delays cover none, less than a block, and more than one or two blocks. With delay 6 and
// blocks of 4, sample 1 appears at position 6, the third place of the second block.
INSTANTIATE_TEST_SUITE_P(Cases, DelayerTest,
                         ::testing::Values(DelayCase{0, 4, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
                                           DelayCase{3, 4, {{0, 0, 0, 1}, {2, 3, 4, 5}}},
                                           DelayCase{6, 4, {{0, 0, 0, 0}, {0, 0, 1, 2}, {3, 4, 5, 6}}},
                                           DelayCase{3, 8, {{0, 0, 0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11, 12, 13}}},
                                           DelayCase{10, 4, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 2}}}));

TEST(Delayer, RejectsMismatchedBlocks) {
  AllocatedDelayer<FloatStreams> delayer(2);
  FloatStreams input(4, 0.0, 16);
  input.get_or_create(0);
  EXPECT_FALSE(delayer.process(input));  // output block size still 0
  input.set_bit_depth(40);
  ASSERT_TRUE(delayer.output().set_block_size(4));
  // The block sizes now agree, which leaves the depth of 40 as the reason for refusal.
  EXPECT_FALSE(delayer.process(input));
}

}  // namespace comp_zu_stream_streams_test
}  // namespace vimo::zu::streams::details
