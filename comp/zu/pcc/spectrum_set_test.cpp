/*
 * Checks the spectrum set and the Downmix it mixes with: setup from a mask, gained sums over a bin
 * range, refusals that leave the target untouched, and the prediction built from a downmix. The
 * mixing test reuses one target throughout, so its later checks rely on the values the first mix
 * left there.
 */
#include "comp/zu/pcc/spectrum_set.h"

#include <gtest/gtest.h>

#include "comp/zu/pcc/downmix.h"

namespace vimo::zu::pcc {
namespace comp_zu_pcc_spectrum_set_test {

TEST(SpectrumSet, OneZeroedBufferPerChannel) {
  SpectrumSet set;
  ASSERT_EQ(set.set_up(0b1010, memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(set.slots().size(), 4u);
  EXPECT_EQ(set.find(0), nullptr);
  EXPECT_EQ(set.find(2), nullptr);
  // Channel 7 lies beyond the 4 slots; the lookup gives null, as it does for an empty slot.
  EXPECT_EQ(set.find(7), nullptr);
  ASSERT_NE(set.find(1), nullptr);
  ASSERT_NE(set.find(3), nullptr);
  EXPECT_EQ((*set.find(3))[512], std::complex<float>(0.0F, 0.0F));
  EXPECT_EQ(set.slots().created_count(), 2u);
  EXPECT_EQ(set.channel_mask(), 0b1010u);

  // A default-constructed manager cannot supply the pool or its buffers, so setup must report an
  // error.
  EXPECT_EQ(set.set_up(1, memory::Manager()), VIMO_RC_ERROR);
}

TEST(SpectrumSet, MixFromAddsGainedSourcesOverTheBinRange) {
  SpectrumSet source, target;
  ASSERT_EQ(source.set_up(0b011, memory::Manager::heap()), VIMO_RC_OK);
  ASSERT_EQ(target.set_up(0b100, memory::Manager::heap()), VIMO_RC_OK);
  for (auto& b : *source.find(0)) b = {1.0F, -2.0F};
  for (auto& b : *source.find(1)) b = {3.0F, 4.0F};
  Downmix d;
  d.source_mask = 0b011;
  d.target_mask = 0b100;
  ASSERT_TRUE(d.push(0.5F, 0, 2));
  ASSERT_TRUE(d.push(2.0F, 1, 2));

  ASSERT_TRUE(target.mix_from(source, d, 10, 20));
  const auto& out = *target.find(2);
  EXPECT_EQ(out[9], std::complex<float>(0.0F, 0.0F));
  // Real part 0.5 x 1 + 2 x 3 = 6.5, imaginary part 0.5 x -2 + 2 x 4 = 7. Bins 9 and 20 show that
  // the range includes its first bin and excludes its end.
  EXPECT_EQ(out[10], std::complex<float>(6.5F, 7.0F));
  EXPECT_EQ(out[19], std::complex<float>(6.5F, 7.0F));
  EXPECT_EQ(out[20], std::complex<float>(0.0F, 0.0F));

  // Refusals leave the target as it was.
  struct Case {
    const char* what;
    uint64_t first, end;
    uint32_t source_mask, target_mask;
  };
  for (const Case& c :
       {Case{"end past the bins", 0, 514, 0b011, 0b100}, Case{"end before first", 5, 4, 0b011, 0b100},
        Case{"other source mask", 0, 513, 0b001, 0b100}, Case{"other target mask", 0, 513, 0b011, 0b110}}) {
    Downmix m = d;
    m.source_mask = c.source_mask;
    m.target_mask = c.target_mask;
    EXPECT_FALSE(target.mix_from(source, m, c.first, c.end)) << c.what;
    EXPECT_EQ(out[10], std::complex<float>(6.5F, 7.0F)) << c.what;
  }
  Downmix stray = d;
  // The stray entry comes after two valid ones, so an unchanged target shows that nothing is mixed
  // before all entries are checked.
  ASSERT_TRUE(stray.push(1.0F, 5, 2));  // channel 5 has no source spectrum
  EXPECT_FALSE(target.mix_from(source, stray, 0, 513));
  EXPECT_EQ(out[10], std::complex<float>(6.5F, 7.0F));

  // The buffers are zeroed in place, so the reference taken earlier stays valid.
  target.clear();
  EXPECT_EQ(out[10], std::complex<float>(0.0F, 0.0F));
}

TEST(Downmix, PredictionOfAStereoToMonoMix) {
  Downmix d1;
  d1.source_mask = 0b11;
  d1.target_mask = 1u << 30;
  ASSERT_TRUE(d1.push(0.7071F, 0, 30));
  ASSERT_TRUE(d1.push(0.7071F, 1, 30));
  Downmix d2;
  ASSERT_TRUE(d2.push(9.0F, 7, 7));  // stale content is dropped
  ASSERT_TRUE(build_prediction(d1, d2));
  EXPECT_EQ(d2.source_mask, 1u << 30);
  EXPECT_EQ(d2.target_mask, 0b11u);
  ASSERT_EQ(d2.count, 2u);
  // Walked from the last entry to the first.
  EXPECT_EQ(d2.entries[0].source, 30u);
  EXPECT_EQ(d2.entries[0].target, 1u);
  EXPECT_EQ(d2.entries[1].target, 0u);
  // The reciprocal of the downmix gain: 1 / 0.7071 = 1.4142.
  for (uint64_t i = 0; i < 2; ++i) EXPECT_NEAR(d2.entries[i].gain, 1.4142, 1e-3);

  Downmix full;
  for (uint32_t i = 0; i < Downmix::kCapacity; ++i) ASSERT_TRUE(full.push(1.0F, i % 4, 30));
  // The refused entry repeats the first pair: a full list takes not even a duplicate.
  EXPECT_FALSE(full.push(1.0F, 0, 30));
}

}  // namespace comp_zu_pcc_spectrum_set_test
}  // namespace vimo::zu::pcc
