/*
 * Drives the encoder from small channel beds and checks what it derives from them. A bed is
 * wrapped into Settings, initialize turns these into channel lists, masks, the downmix D1 and the
 * prediction D2, and select_bed and configure then change parts of that result. Encoders take
 * their memory from the heap manager and are initialised before anything is read from them, since
 * the derived state exists only after that step.
 */
#include "comp/zu/pcc/encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/pcc/testing/bed.h"

namespace vimo::zu::pcc {
namespace comp_zu_pcc_encoder_test {

using namespace testing;

// Variant 0 is mixed down into variant 1, so a bed needs both to be accepted. The settings hold
// only the pointer: the bed must outlive their use. Null is let through for the failure test.
Settings encoder_settings_of(const vimo_zu_schema_Bed_t* bed, uint64_t rate = 48000, uint64_t block = 1024) {
  Settings s;
  s.block_length = block;
  s.sample_rate = rate;
  s.bed = bed;
  s.original_variant_ix = 0;
  s.carrier_variant_ix = 1;
  return s;
}

// Keeps the encoder's own order, so that one vector comparison covers length, members and order.
std::vector<uint32_t> parametric(const Encoder& e) {
  std::vector<uint32_t> v;
  for (uint64_t k = 0; k < e.parametric_count(); ++k) v.push_back(e.parametric_channel(k));
  return v;
}

TEST(PccEncoder, StereoIntoMonoDownmixAndPrediction) {
  Bed bed = stereo_into_mono();
  bed.records[1].gain = {0, -60};  // R at -6 dB (centibels) relative to M
  Encoder e;
  ASSERT_EQ(e.initialize(encoder_settings_of(bed.as_bed()), memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(e.parametric_mask(), mask({L, R}));
  EXPECT_EQ(e.carrier_mask(), mask({M}));
  EXPECT_EQ(parametric(e), (std::vector<uint32_t>{L, R}));
  ASSERT_EQ(e.carrier_count(), 1u);
  EXPECT_EQ(e.carrier_channel(0), static_cast<uint32_t>(M));
  ASSERT_EQ(e.membership_count(0), 2u);
  // Memberships are positions in the parametric list, not channel ids; the two coincide here
  // because L is 0 and R is 1.
  EXPECT_EQ(e.membership(0, 0), 0);
  EXPECT_EQ(e.membership(0, 1), 1);

  const Downmix& d1 = e.downmix();
  ASSERT_EQ(d1.count, 2u);
  EXPECT_FLOAT_EQ(d1.entries[0].gain, 1.0F);
  // -60 centibels as an amplitude ratio: 10^(-6 / 20) = 0.5012.
  EXPECT_NEAR(d1.entries[1].gain, 0.5012, 1e-3);  // the bed's gain reaches D1
  const Downmix& d2 = e.prediction();
  ASSERT_EQ(d2.count, 2u);
  // D2 walks D1 from its last entry to its first, so R leads here, with the reciprocal gain 1 /
  // 0.5012 = 1.995.
  EXPECT_EQ(d2.entries[0].target, static_cast<uint32_t>(R));
  EXPECT_NEAR(d2.entries[0].gain, 1.0 / 0.5012, 1e-2);
  EXPECT_FLOAT_EQ(d2.entries[1].gain, 1.0F);

  // A later gain change reaches D1 and D2 through select_bed.
  bed.records[1].gain = {0, 0};
  ASSERT_TRUE(e.select_bed(bed.as_bed()));
  EXPECT_FLOAT_EQ(e.downmix().entries[1].gain, 1.0F);
  EXPECT_FLOAT_EQ(e.prediction().entries[0].gain, 1.0F);

  // Fine table of the rate and the smoothing state sized for it.
  EXPECT_EQ(e.band_table().band_count(), 21u);
  EXPECT_NEAR(e.smoothing_coefficient(), 0.6552, 1e-4);
  // One carrier times 21 bands.
  EXPECT_EQ(e.smoothing_state().size(), 21u);
  EXPECT_EQ(e.square_matrix().size(), 4u);
}

TEST(PccEncoder, ChannelListsFollowStreamIndices) {
  Bed bed;
  bed.add(L, 3);
  bed.add(R, 3);
  // Ls has stream index 105 and Rs 104, so Rs comes first in the list although its channel id, 5,
  // is above the 4 of Ls.
  bed.add(Ls, 1, 105);
  bed.add(Rs, 1, 104);
  Encoder e;
  ASSERT_EQ(e.initialize(encoder_settings_of(bed.as_bed()), memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(parametric(e), (std::vector<uint32_t>{L, R, Rs, Ls}));
  ASSERT_EQ(e.carrier_count(), 2u);
  // Carrier L takes L (position 0) and Ls (position 3), in D1 order.
  ASSERT_EQ(e.membership_count(0), 2u);
  EXPECT_EQ(e.membership(0, 0) + e.membership(0, 1), 3);
}

// Both variants hold L and R, so no carrier mixes several channels. Initialisation still succeeds:
// an empty result is a valid state, not an error.
TEST(PccEncoder, OneToOneCarrierLeavesNothingToCode) {
  Bed bed;
  bed.add(L, 3);
  bed.add(R, 3);
  Encoder e;
  ASSERT_EQ(e.initialize(encoder_settings_of(bed.as_bed()), memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(e.downmix().count, 0u);
  EXPECT_EQ(e.prediction().count, 0u);
  EXPECT_EQ(e.parametric_mask(), 0u);
  EXPECT_EQ(e.carrier_mask(), 0u);
  EXPECT_EQ(e.parametric_count(), 0u);
  EXPECT_EQ(e.carrier_count(), 0u);
}

TEST(PccEncoder, InitializeFailures) {
  Bed bed = stereo_into_mono();
  struct Case {
    const char* what;
    Settings s;
  };
  Settings no_carrier = encoder_settings_of(bed.as_bed());
  no_carrier.carrier_variant_ix = 2;  // the bed has two variants
  Settings negative = encoder_settings_of(bed.as_bed());
  negative.original_variant_ix = -1;
  vimo_zu_schema_Bed_t ambisonics{};
  ambisonics.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
  for (const Case& c :
       {Case{"96 kHz", encoder_settings_of(bed.as_bed(), 96000)}, Case{"carrier variant past the count", no_carrier},
        Case{"negative variant", negative}, Case{"no bed", encoder_settings_of(nullptr)},
        Case{"ambisonic bed", encoder_settings_of(&ambisonics)}}) {
    // A new encoder for each case keeps one refusal from influencing the next.
    Encoder e;
    EXPECT_EQ(e.initialize(c.s, memory::Manager::heap()), VIMO_RC_ERROR) << c.what;
  }
  Encoder e;
  ASSERT_EQ(e.initialize(encoder_settings_of(bed.as_bed()), memory::Manager::heap()), VIMO_RC_OK);
  vimo_zu_schema_Bed_t* raw = &bed.bed;
  // With one variant left, carrier index 1 is no longer below the count, so an encoder that was
  // initialised successfully must still refuse the bed.
  raw->config.channels.variants.count = 1;
  EXPECT_FALSE(e.select_bed(raw));
}

TEST(PccEncoder, ConfigureChoosesTablesFramesAndSteps) {
  Bed bed = stereo_into_mono();
  struct Case {
    uint64_t rate;
    uint32_t fine, time_high, step_ix;
    bool ok;
    uint64_t bands, frame_length, frames;
    float step;
    uint32_t max_index;
  };
  // In each row frame length times frames gives the block of 1024. In the accepted rows step times
  // max_index is 30 dB: 0.75 x 40, 1.5 x 20, 3 x 10 and 3.75 x 8. Step index 4 is one past the
  // last and is refused.
  const Case cases[] = {
      {48000, 1, 1, 0, true, 21, 512, 2, 0.75F, 40}, {48000, 0, 0, 1, true, 12, 1024, 1, 1.5F, 20},
      {44100, 1, 0, 2, true, 21, 1024, 1, 3.0F, 10}, {32000, 1, 0, 3, true, 20, 1024, 1, 3.75F, 8},
      {32000, 0, 1, 3, true, 12, 512, 2, 3.75F, 8},  {48000, 1, 0, 4, false, 21, 1024, 1, 0.0F, 0},
  };
  for (const Case& c : cases) {
    Encoder e;
    ASSERT_EQ(e.initialize(encoder_settings_of(bed.as_bed(), c.rate), memory::Manager::heap()), VIMO_RC_OK);
    Parameters p;
    p.is_frequency_resolution_high = c.fine;
    p.is_time_resolution_high = c.time_high;
    p.quantizer_step_ix = c.step_ix;
    EXPECT_EQ(e.configure(p), c.ok) << c.rate << " step " << c.step_ix;
    EXPECT_EQ(e.band_table().band_count(), c.bands);
    EXPECT_EQ(band_count(c.rate, c.fine != 0), c.bands);
    EXPECT_EQ(e.frame_length(), c.frame_length);
    EXPECT_EQ(e.frames_per_block(), c.frames);
    // After a refusal the band table and frame length are still checked above, but the step, its
    // largest index and the smoothing size are not.
    if (!c.ok) continue;
    // Exact comparison works because 0.75, 1.5, 3 and 3.75 are all representable in binary
    // floating point.
    EXPECT_EQ(e.step_dB(), c.step);
    EXPECT_EQ(e.max_index(), c.max_index);
    // The smoothing state follows the band count: carrier count x bands.
    EXPECT_EQ(e.smoothing_state().size(), c.bands);
  }
  // Zero bands is the answer for an unsupported rate, the same rate that initialize refuses.
  EXPECT_EQ(band_count(96000, true), 0u);
}

// The expected values lie on one curve exp(-a / rate) with a near 20300, so the coefficient grows
// with the rate.
TEST(PccEncoder, SmoothingCoefficientPerRate) {
  Bed bed = stereo_into_mono();
  for (auto [rate, want] : {std::pair{32000, 0.5303}, std::pair{44100, 0.6311}, std::pair{48000, 0.6552}}) {
    Encoder e;
    ASSERT_EQ(e.initialize(encoder_settings_of(bed.as_bed(), rate), memory::Manager::heap()), VIMO_RC_OK);
    EXPECT_NEAR(e.smoothing_coefficient(), want, 1e-4) << rate;
  }
}

// A duplicate yields its first position, and the length argument bounds the search: 9 is not found
// when only one element may be read.
TEST(PccEncoder, FindIndex) {
  const uint32_t list[] = {4, 9, 4};
  EXPECT_EQ(find_index(4, list, 3), 0u);
  EXPECT_EQ(find_index(9, list, 3), 1u);
  EXPECT_EQ(find_index(5, list, 3), std::nullopt);
  EXPECT_EQ(find_index(9, list, 1), std::nullopt);
}

}  // namespace comp_zu_pcc_encoder_test
}  // namespace vimo::zu::pcc
