/*
 * Checks the stream pool and its audio streams through the public calls a decoder would make:
 * configure the pool, reset it per block, claim slots, then convert or scale the samples. The
 * fixture hands each test a freshly configured pool of four slots. Slots stay used until reset, so
 * tests that reuse one reset in between, while the others claim different indices.
 */
#include "comp/zu/decoder/stream_pool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vimo::zu::decoder {
namespace comp_zu_stream_stream_pool_test {

// Block-size id 5 is 512 samples.
struct StreamPoolFixture : ::testing::Test {
  // The 24 here is the pool's default bit depth, which a claim takes over when it passes no depth
  // of its own.
  void SetUp() override { ASSERT_EQ(pool.configure(memory::Manager::heap(), 5, 48000, 24, 4), VIMO_RC_OK); }
  StreamPool pool;
};

TEST_F(StreamPoolFixture, ConfigureLaysSlotsOverOneBlock) {
  ASSERT_EQ(pool.slots.size(), 4U);
  for (uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pool.slots[i].capacity, 512U);
    EXPECT_EQ(pool.slots[i].rate_divisor, 1U);
    EXPECT_EQ(pool.slots[i].used, 0);
  }
  // 512 samples of 4 bytes make 2048 bytes, so neighbouring slots lie back to back in one
  // allocation.
  EXPECT_EQ(static_cast<uint8_t*>(pool.slots[1].data) - static_cast<uint8_t*>(pool.slots[0].data), 2048);
  EXPECT_EQ(pool.spare_capacity, 512U);
  // An id without sizes: slots without buffers, the first claim allocates.
  StreamPool empty;
  ASSERT_EQ(empty.configure(memory::Manager::heap(), 23, 48000, 16, 2), VIMO_RC_OK);
  EXPECT_EQ(empty.slots[0].capacity, 0U);
  // The count given to reset becomes the length of any claim that passes no sample count.
  empty.reset(7);
  AudioStream* s = empty.claim_zeroed(0, std::nullopt, {}, std::nullopt, 0, AudioStream::kInt);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sample_count, 7U);
  // Capacity is rounded up to an even count: 7 samples get room for 8.
  EXPECT_EQ(s->capacity, 8U);
}

TEST_F(StreamPoolFixture, ClaimRules) {
  pool.reset(256);
  AudioStream* s = pool.claim_zeroed(1, std::nullopt, {2, 64}, std::nullopt, 512, AudioStream::kFloat);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sample_count, 256U);
  EXPECT_EQ(s->bit_depth, 24);
  EXPECT_EQ(s->rate_divisor, 2U);
  EXPECT_EQ(s->offset, 64U);
  EXPECT_EQ(s->latency, 512U);
  EXPECT_EQ(s->sample_rate, 48000U);
  s->floats()[0] = 0.25F;

  EXPECT_EQ(pool.claim(4, 1, {}, 16, 0, AudioStream::kInt), nullptr);  // out of range
  // A refused claim must leave the current holder untouched, which the sample and format checks
  // below confirm.
  EXPECT_EQ(pool.claim(1, 1, {}, 16, 0, AudioStream::kInt), nullptr);  // used
  EXPECT_EQ(s->floats()[0], 0.25F);
  EXPECT_EQ(s->format, AudioStream::kFloat);

  // Zero bit depth fails and leaves the slot used until the next reset.
  EXPECT_EQ(pool.claim(2, 1, {}, 0, 0, AudioStream::kInt), nullptr);
  EXPECT_EQ(pool.claim(2, 1, {}, 16, 0, AudioStream::kInt), nullptr);
  pool.reset(16);
  EXPECT_NE(pool.claim(2, 1, {}, 16, 0, AudioStream::kInt), nullptr);
}

TEST_F(StreamPoolFixture, GrowingClaimTakesAFreshBufferAndExtendKeepsSamples) {
  AudioStream* s = pool.claim(0, 4, {}, std::nullopt, 0, AudioStream::kInt);
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 4; ++i) s->ints()[i] = i + 1;
  // 4 + 600 = 604 samples exceed the slot's 512, so the stream must move to a larger buffer, carry
  // its samples along and zero the added ones.
  ASSERT_EQ(pool.extend(0, 600, std::nullopt), s);
  EXPECT_EQ(s->sample_count, 604U);
  EXPECT_GE(s->capacity, 604U);
  EXPECT_EQ(s->ints()[3], 4);
  EXPECT_EQ(s->ints()[4], 0);
  EXPECT_EQ(s->ints()[603], 0);
  EXPECT_EQ(pool.extend(1, 1, std::nullopt), nullptr);  // not used

  pool.reset(0);
  AudioStream* big = pool.claim(3, 1000, {}, std::nullopt, 0, AudioStream::kInt);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->capacity, 1000U);
  const SampleSpan odd = pool.allocate_buffer(5);
  EXPECT_EQ(odd.capacity, 6U);
  const SampleSpan zeroed = pool.allocate_zeroed(3);
  ASSERT_NE(zeroed.data, nullptr);
  // Index 3 lies past the three requested samples but inside the rounded capacity of 4, so the
  // padding has to be zeroed too.
  EXPECT_EQ(static_cast<int32_t*>(zeroed.data)[3], 0);
}

TEST_F(StreamPoolFixture, FormatAndDepthConversions) {
  AudioStream* s = pool.claim(0, 3, {}, 24, 0, AudioStream::kFloat);
  ASSERT_NE(s, nullptr);
  s->floats()[0] = 0.5F;
  s->floats()[1] = -0.3F;
  s->floats()[2] = 4.0F;  // beyond full scale of 32 bits later: saturates
  ASSERT_TRUE(s->convert_format(AudioStream::kInt));
  // Full scale at 24 bits is 2^23: 0.5 * 8388608 = 4194304, and -0.3 gives -2516582.4, whose
  // fraction is lost.
  EXPECT_EQ(s->ints()[0], 4194304);
  EXPECT_EQ(s->ints()[1], -2516582);
  ASSERT_TRUE(s->convert_format(AudioStream::kInt));  // same format: nothing
  EXPECT_EQ(s->ints()[0], 4194304);
  ASSERT_TRUE(s->convert_format(AudioStream::kFloat));
  EXPECT_EQ(s->floats()[0], 0.5F);
  // The lost fraction does not come back: -2516582 / 8388608 is about -0.29999995.
  EXPECT_NEAR(s->floats()[1], -0.29999995F, 1e-7);
  EXPECT_FALSE(s->convert_format(7));

  // Writing the field directly rescales nothing. The 4.0 came through the 24-bit round trip
  // because 4 * 2^23 fits an int32, but 4 * 2^31 does not and is clamped.
  s->bit_depth = 32;
  ASSERT_TRUE(s->convert_format(AudioStream::kInt));
  EXPECT_EQ(s->ints()[2], INT32_MAX);

  AudioStream* t = pool.claim(1, 2, {}, 16, 0, AudioStream::kInt);
  ASSERT_NE(t, nullptr);
  t->ints()[0] = -300;
  t->ints()[1] = 1000;
  ASSERT_TRUE(t->set_bit_depth(24));
  EXPECT_EQ(t->ints()[0], -76800);
  EXPECT_EQ(t->ints()[1], 256000);
  t->ints()[0] = -300;
  ASSERT_TRUE(t->set_bit_depth(16));
  // -300 / 256 is about -1.17 and becomes -1; a plain arithmetic shift would give -2.
  EXPECT_EQ(t->ints()[0], -1);
  EXPECT_FALSE(t->set_bit_depth(33));
  EXPECT_EQ(t->bit_depth, 16);

  AudioStream* f = pool.claim(2, 1, {}, 16, 0, AudioStream::kFloat);
  ASSERT_NE(f, nullptr);
  f->floats()[0] = 0.125F;
  // Float samples do not depend on the depth, so just the field changes.
  ASSERT_TRUE(f->set_bit_depth(24));
  EXPECT_EQ(f->floats()[0], 0.125F);
  EXPECT_EQ(f->bit_depth, 24);
}

TEST_F(StreamPoolFixture, GainQ23ByFormat) {
  AudioStream* i = pool.claim(0, 2, {}, 24, 0, AudioStream::kInt);
  AudioStream* f = pool.claim(1, 2, {}, 24, 0, AudioStream::kFloat);
  ASSERT_TRUE(i && f);
  i->ints()[0] = 1000;
  i->ints()[1] = -1001;
  f->floats()[0] = 1.0F;
  f->floats()[1] = -0.5F;
  // 0x400000 is 2^22, which is a gain of 0.5 in Q23.
  EXPECT_TRUE(i->apply_gain_q23(0x400000));
  EXPECT_TRUE(f->apply_gain_q23(0x400000));
  EXPECT_EQ(i->ints()[0], 500);
  EXPECT_EQ(i->ints()[1], -500);  // toward zero
  EXPECT_EQ(f->floats()[0], 0.5F);
  EXPECT_EQ(f->floats()[1], -0.25F);
  f->format = 9;  // an unknown format is left alone
  // A gain of 0 would silence the samples if it were applied, so the unchanged 0.5 shows that the
  // call did nothing.
  EXPECT_TRUE(f->apply_gain_q23(0));
  EXPECT_EQ(f->floats()[0], 0.5F);
}

}  // namespace comp_zu_stream_stream_pool_test
}  // namespace vimo::zu::decoder
