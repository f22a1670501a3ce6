/*
 * Exercises the stream helpers with small inputs whose results can be worked out by hand. Stream
 * tests run on a pool that the fixture configures and resets, with slots claimed by index and
 * filled with samples; the iterator, mix kernel, index widening and fill tests need no pool.
 * Gather tests are sequential: each call starts from the sample counts, lead-ins and tags that the
 * previous one left in the slots. Reordering steps inside them therefore changes what is being
 * checked.
 */
#include "comp/zu/decoder/stream_helpers.h"
#include "comp/zu/mix/sample_gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "comp/vpm/testing/counting_manager.h"

namespace vimo::zu::decoder {
namespace comp_zu_stream_stream_helpers_test {

// Bits 0 and 31 of word 0 and bit 4 of word 2 give 0, 31 and 2 * 32 + 4 = 68, with an empty word
// skipped on the way.
TEST(StreamBitsetIterator, WalksMembersAcrossWords) {
  const uint32_t words[] = {0x80000001u, 0, 0x10u};
  bitset::Iterator it{words, 3};
  std::vector<uint64_t> members;
  while (true) {
    it.next();
    if (it.done()) break;
    members.push_back(it.word_index * 32 + it.bit);
    // Stepping past the consumed bit is the caller's job; without it next() would find the same
    // member again and the loop would not end.
    ++it.bit;
  }
  EXPECT_EQ(members, (std::vector<uint64_t>{0, 31, 68}));
  const uint32_t zeros[] = {0, 0};
  bitset::Iterator none{zeros, 2};
  EXPECT_EQ(none.next(), 2U);
  const uint32_t top[] = {0x80000000u, 1};
  bitset::Iterator t{top, 2};
  EXPECT_EQ(t.next(), 31U);
  // Bit 32 is what a caller leaves behind after consuming bit 31, so next() has to move on to word
  // 1 instead of shifting a 32-bit word by 32.
  t.bit = 32;
  EXPECT_EQ(t.next(), 0U);
  EXPECT_EQ(t.word_index, 1U);
}

struct StreamHelperFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(pool.configure(memory::Manager::heap(), 0, 48000, 24, 6), VIMO_RC_OK);  // 256 samples
    pool.reset(4);
  }
  // Claims the slot as an integer stream of exactly v.size() samples. The stream stays owned by
  // the pool, and the claim is not checked, so index must name a slot that can be claimed.
  AudioStream* ints(uint64_t index, std::vector<int32_t> v, int32_t depth) {
    AudioStream* s = pool.claim(index, v.size(), {}, depth, 0, AudioStream::kInt);
    for (size_t i = 0; i < v.size(); ++i) s->ints()[i] = v[i];
    return s;
  }
  StreamPool pool;
};

TEST_F(StreamHelperFixture, MixAlignsDepthsAndKeepsIntegers) {
  AudioStream* d = ints(0, {10, 20, 30, 40}, 24);
  AudioStream* s = ints(1, {1, -1, 2, 3}, 16);
  // Half gain from 16 to 24 bits: times 128; samples 1..2 only.
  ASSERT_TRUE(mix_stream_q23(*d, *s, 0x400000, 1, 3));
  EXPECT_EQ(d->format, AudioStream::kInt);
  // Sample 1 is 20 - 1 * 128 = -108 and sample 2 is 30 + 2 * 128 = 286; samples 0 and 3 lie
  // outside [1, 3) and keep their values.
  EXPECT_EQ(std::vector<int32_t>(d->ints(), d->ints() + 4), (std::vector<int32_t>{10, -108, 286, 40}));
  // From 24 to 16 bits the gain shifts down toward zero.
  AudioStream* e = ints(2, {0, 0, 0, 0}, 16);
  // Gain -1.0 combined with the step down by 8 bits divides by -256: 286 becomes -1, while 10,
  // -108 and 40 vanish. Rounding down would have turned 10 into -1 as well.
  ASSERT_TRUE(mix_stream_q23(*e, *d, -0x800000, 0, 4));
  EXPECT_EQ(std::vector<int32_t>(e->ints(), e->ints() + 4), (std::vector<int32_t>{0, 0, -1, 0}));
  // Wrapping sums instead of signed overflow.
  AudioStream* w = ints(3, {INT32_MAX, 0, 0, 0}, 24);
  AudioStream* one = ints(4, {1, 0, 0, 0}, 24);
  ASSERT_TRUE(mix_stream_q23(*w, *one, 0x800000, 0, 1));
  EXPECT_EQ(w->ints()[0], INT32_MIN);
}

TEST(StreamMixKernel, IntegerMixMatchesTheWideFormula) {
  // Every gain width and sign, samples at the extremes: the quotient is
  // truncated toward zero and the sum wraps.
  const int32_t samples[] = {INT32_MIN, -8388609, -3, -1, 0, 1, 5, 8388607, INT32_MAX};
  // The widest product here is 2^31 * 2^40 = 2^71, which is why the reference formula below needs
  // 128 bits.
  const int64_t gains[] = {-(int64_t{1} << 40), INT32_MIN, -0x5A827A, -1, 1, 0x5A827A, INT32_MAX, int64_t{1} << 33};
  for (int64_t g : gains) {
    // Starting from 1000 rather than zero shows that the kernel adds to the destination instead of
    // overwriting it.
    std::vector<int32_t> dest(std::size(samples), 1000);
    mix_in_int_q23(dest.data(), samples, std::size(samples), g);
    for (size_t i = 0; i < std::size(samples); ++i) {
      // Division truncates toward zero where a right shift would round down: sample -1 with gain 1
      // must contribute 0, not -1.
      const __int128 q = static_cast<__int128>(samples[i]) * g / 0x800000;
      // The addition is done on unsigned values so that it wraps modulo 2^32 without signed
      // overflow in the test itself.
      const auto expect =
          static_cast<int32_t>(static_cast<uint32_t>(1000) + static_cast<uint32_t>(static_cast<uint64_t>(q)));
      EXPECT_EQ(dest[i], expect) << g << " " << samples[i];
    }
  }
}

TEST_F(StreamHelperFixture, MixAndScaleRefuseBadRanges) {
  AudioStream* d = ints(0, {1, 2, 3, 4}, 24);
  AudioStream* s = ints(1, {1, 2, 3}, 24);
  EXPECT_FALSE(mix_stream_q23(*d, *s, 0x800000, 0, 3));  // unequal counts
  EXPECT_EQ(d->ints()[0], 1);
  AudioStream* t = ints(2, {1, 1, 1, 1}, 24);
  EXPECT_FALSE(mix_stream_q23(*d, *t, 0x800000, 0, 5));
  EXPECT_FALSE(mix_stream_q23(*d, *t, 0x800000, 3, 2));
  // A zero gain makes an unwanted write visible: had either refused call touched the samples, the
  // values compared below would be 0.
  EXPECT_FALSE(scale_stream_q23(*d, 0, 0, 5));
  EXPECT_FALSE(scale_stream_q23(*d, 0, 2, 1));
  // 0x1000000 is 2.0 in Q23, so over [2, 4) the 3 becomes 6 and the 4 becomes 8.
  ASSERT_TRUE(scale_stream_q23(*d, 0x1000000, 2, 4));
  EXPECT_EQ(std::vector<int32_t>(d->ints(), d->ints() + 4), (std::vector<int32_t>{1, 2, 6, 8}));
  // With unity gain the call succeeds whatever the format field holds, here an arbitrary 5.
  d->format = 5;
  EXPECT_TRUE(scale_stream_q23(*d, 0x800000, 0, 4));
  // A float and an integer stream mix as floats.
  AudioStream* f = pool.claim(3, 4, {}, 24, 0, AudioStream::kFloat);
  for (int i = 0; i < 4; ++i) f->floats()[i] = 0.5F;
  // At 24 bits, full scale is 2^23, so these integers become 0.5 and -1.0 as floats; added to 0.5
  // they give 1.0 and -0.5. The source is converted in place, so its own format changes too.
  AudioStream* g = ints(4, {1 << 22, 0, 0, -(1 << 23)}, 24);
  ASSERT_TRUE(mix_stream_q23(*f, *g, 0x800000, 0, 4));
  EXPECT_EQ(g->format, AudioStream::kFloat);
  EXPECT_EQ(f->floats()[0], 1.0F);
  EXPECT_EQ(f->floats()[3], -0.5F);
}

TEST_F(StreamHelperFixture, PrependHistorySwapsWithTheSpare) {
  pool.reset(4);
  AudioStream* s = pool.claim(0, 4, {2, 0}, std::nullopt, 100, AudioStream::kFloat);
  for (int i = 0; i < 4; ++i) s->floats()[i] = static_cast<float>(i + 1);
  void* old = s->data;
  // The new count must be the old one plus 512, here 4 + 512 = 516. A refusal has to leave both
  // the count and the buffer pointer as they were.
  EXPECT_EQ(pool.prepend_history(0, {1, 0}, 515), nullptr);  // not m + 512
  EXPECT_EQ(s->sample_count, 4U);
  EXPECT_EQ(s->data, old);
  ASSERT_EQ(pool.prepend_history(0, {1, 0}, 516), s);
  EXPECT_EQ(s->sample_count, 516U);
  // Going from divisor 2 to 1 doubles the latency from 100 to 200; the 512 prepended samples are
  // not added to it.
  EXPECT_EQ(s->latency, 200U);
  EXPECT_EQ(s->rate_divisor, 1U);
  // Index 511 is the last zero of the history and 512 the first original sample, which pins the
  // boundary from both sides.
  EXPECT_EQ(s->floats()[511], 0.0F);
  EXPECT_EQ(s->floats()[512], 1.0F);
  EXPECT_EQ(s->floats()[515], 4.0F);
  EXPECT_GE(pool.spare_capacity, 516U);
  // A free slot is claimed and must be exactly the history.
  AudioStream* fresh = pool.prepend_history(1, {1, 0}, 512);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->floats()[0], 0.0F);
  EXPECT_EQ(pool.prepend_history(2, {1, 0}, 100), nullptr);
}

TEST_F(StreamHelperFixture, GatherModes) {
  const GatherSource source{48000, 1, 24};
  // Stream 0 goes to view slot 3 and stream 1 to slot 0, so a mix-up of stream index and slot
  // would show. Slots that no entry names stay null.
  const GatherEntry list[] = {{0, 3}, {1, 0}};
  const StreamView fresh = gather_streams(source, pool, list, 8, 7, GatherMode::Fresh);
  ASSERT_TRUE(fresh.valid);
  EXPECT_EQ(fresh.samples[3], pool.slots[0].floats());
  EXPECT_EQ(fresh.samples[0], pool.slots[1].floats());
  EXPECT_EQ(fresh.samples[1], nullptr);
  EXPECT_EQ(pool.slots[0].latency, 1024U);
  EXPECT_EQ(pool.slots[0].extra, 7U);
  // Existing wants a lead-in of 512: these have 1024.
  EXPECT_FALSE(gather_streams(source, pool, list, 8, 7, GatherMode::Existing).valid);
  // The lead-in is set by hand because Fresh leaves 1024 and Existing accepts 512 only.
  pool.slots[0].latency = 512;
  pool.slots[1].latency = 512;
  EXPECT_TRUE(gather_streams(source, pool, list, 8, 7, GatherMode::Existing).valid);
  EXPECT_FALSE(gather_streams(source, pool, list, 8, 6, GatherMode::Existing).valid);  // other tag
  // Extend: history in front of used streams.
  const StreamView ext = gather_streams(source, pool, list, 520, 7, GatherMode::Extend);
  ASSERT_TRUE(ext.valid);
  EXPECT_EQ(pool.slots[0].sample_count, 520U);
  EXPECT_EQ(pool.slots[0].latency, 1024U);
  // Reset frees and claims again with the new count.
  const StreamView reset = gather_streams(source, pool, list, 16, 7, GatherMode::Reset);
  ASSERT_TRUE(reset.valid);
  EXPECT_EQ(pool.slots[1].sample_count, 16U);
  // Slot 32 is one past the last valid slot, as kSlots is 32.
  const GatherEntry bad[] = {{0, 32}};
  EXPECT_FALSE(gather_streams(source, pool, bad, 16, 7, GatherMode::Fresh).valid);
}

TEST_F(StreamHelperFixture, ObjectGatherWantsExactCountsAndGrowsTheLeadIn) {
  namespace poc = pdu::transformation::poc;
  const GatherSource source{48000, 1, 24};
  const GatherEntry list[] = {{0, 1}, {1, 2}};
  const StreamView fresh = poc::gather_streams(source, pool, list, 8, 5, GatherMode::Fresh);
  ASSERT_TRUE(fresh.valid);
  EXPECT_EQ(fresh.samples[1], pool.slots[0].floats());
  EXPECT_EQ(pool.slots[1].latency, 1024U);
  EXPECT_EQ(pool.slots[1].extra, 5U);
  // An existing stream with 512 samples of history leaves with 1024, its
  // state word cleared; the plain gather leaves it at 512.
  pool.slots[0].latency = 512;
  pool.slots[1].latency = 512;
  pool.slots[0].marker = 9;
  ASSERT_TRUE(poc::gather_streams(source, pool, list, 8, 5, GatherMode::Existing).valid);
  EXPECT_EQ(pool.slots[0].latency, 1024U);
  EXPECT_EQ(pool.slots[0].marker, 0U);
  // The object gather above raised the lead-ins to 1024, so they go back to 512 before Existing
  // can succeed again.
  pool.slots[0].latency = 512;
  pool.slots[1].latency = 512;
  ASSERT_TRUE(gather_streams(source, pool, list, 8, 5, GatherMode::Existing).valid);
  EXPECT_EQ(pool.slots[0].latency, 512U);
  // The plain gather left the lead-ins at 512 and the tag still matches, so the count of 9 against
  // 8 is the only reason to refuse.
  EXPECT_FALSE(poc::gather_streams(source, pool, list, 9, 5, GatherMode::Existing).valid);  // other count
  // Extend ends with exactly n samples; Reset is not an object-gather mode.
  ASSERT_TRUE(poc::gather_streams(source, pool, list, 520, 5, GatherMode::Extend).valid);
  EXPECT_EQ(pool.slots[0].sample_count, 520U);
  EXPECT_EQ(pool.slots[0].latency, 1024U);
  EXPECT_FALSE(poc::gather_streams(source, pool, list, 16, 5, GatherMode::Reset).valid);
}

TEST(IndexWidening, CopiesEveryLengthAndOverlap) {
  std::vector<uint32_t> values(19);
  // The first value has its top bit set, so a sign-extending copy would be caught; the next one
  // wraps around to 0xFF1.
  for (uint32_t i = 0; i < values.size(); ++i) values[i] = 0xFFFFFFF0u + i * 0x1001u;
  for (const uint64_t count : {0U, 1U, 7U, 8U, 9U, 19U}) {
    // The 0xAA filling exposes writes beyond count.
    std::vector<uint64_t> out(20, 0xAA);
    widen_indices(out.data(), values.data(), count);
    for (uint64_t i = 0; i < 20; ++i) EXPECT_EQ(out[i], i < count ? uint64_t{values[i]} : 0xAAU) << count;
  }
  // In place: the 32-bit values at the start, or at any 4-byte offset, of
  // the 64-bit target they widen into.
  for (const uint64_t offset : {0U, 1U, 5U, 12U, 19U}) {
    std::vector<uint64_t> buffer(40);
    auto* words = reinterpret_cast<uint32_t*>(buffer.data());
    std::copy(values.begin(), values.end(), words + offset);
    widen_indices(buffer.data(), words + offset, values.size());
    for (uint64_t i = 0; i < values.size(); ++i) ASSERT_EQ(buffer[i], uint64_t{values[i]}) << offset << " " << i;
  }
  // Target below the source's start.
  std::vector<uint64_t> buffer(40);
  // The source starts at word 8 and the target at word 2, so the target range begins below the
  // source and ends above it.
  auto* words = reinterpret_cast<uint32_t*>(buffer.data() + 4);
  std::copy(values.begin(), values.end(), words);
  widen_indices(buffer.data() + 1, words, values.size());
  for (uint64_t i = 0; i < values.size(); ++i) ASSERT_EQ(buffer[1 + i], uint64_t{values[i]}) << i;
}

TEST(IndexWidening, AssignWidenedGrowsShrinksAndKeepsTheListOnFailure) {
  vimo::vpm::v1::testing::CountingManager counting;
  const memory::Manager manager = memory::Manager::borrow(counting.get());
  // Declared after the managers, so the list is destroyed before the manager its storage came
  // from.
  IndexList list;
  const uint32_t first[] = {3, 0xFFFFFFFFu, 7};
  ASSERT_TRUE(list.assign_widened(first, manager));
  ASSERT_EQ(list.values.size(), 3U);
  EXPECT_EQ(list.values[1], 0xFFFFFFFFull);
  const uint32_t shorter[] = {9};
  ASSERT_TRUE(list.assign_widened(shorter, manager));
  ASSERT_EQ(list.values.size(), 1U);
  EXPECT_EQ(list.values[0], 9U);
  // Counted after shrinking, so the check below isolates the one refused request made for the five
  // values.
  const std::size_t requests = counting.requests().size();
  counting.refuse_all();
  const uint32_t longer[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(list.assign_widened(longer, manager));
  EXPECT_EQ(counting.requests().size(), requests + 1);
  ASSERT_EQ(list.values.size(), 1U);
  EXPECT_EQ(list.values[0], 9U);
  // An empty assignment succeeds although the manager still refuses everything, since it needs no
  // storage.
  ASSERT_TRUE(list.assign_widened({}, manager));
  EXPECT_EQ(list.values.size(), 0U);
}

TEST(StreamFill, FillOrClear) {
  float buf[4] = {1, 1, 1, 1};
  EXPECT_EQ(fill_or_clear(buf, 3, -0.0F), buf + 3);
  // The sign bit is tested directly because -0.0 compares equal to 0.0; a negative zero must be
  // written as positive zeros.
  EXPECT_FALSE(std::signbit(buf[0]));
  EXPECT_EQ(buf[2], 0.0F);
  EXPECT_EQ(buf[3], 1.0F);
  fill_or_clear(buf, 2, 0.5F);
  EXPECT_EQ(buf[1], 0.5F);
  EXPECT_EQ(fill_or_clear(buf, 0, 2.0F), buf);
}

}  // namespace comp_zu_stream_stream_helpers_test
}  // namespace vimo::zu::decoder
