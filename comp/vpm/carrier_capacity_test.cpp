/*
 * Checks the capacity rule against a table of rates, layouts and qualities with the expected
 * answers.
 */
#include "comp/vpm/carrier_capacity.h"

#include <gtest/gtest.h>

namespace vimo::codec::v3 {
namespace comp_vpm_carrier_capacity_test {

TEST(CarrierCapacity, RateLayoutAndQuality) {
  constexpr uint32_t k51 = 0x3F;  // six channels
  struct Case {
    uint32_t rate;
    uint32_t layout;
    vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t quality;
    bool exceeds;
  };
  // The rows sit on both sides of each limit: 48000 against 48001 Hz, and three channels (0x7)
  // against four (0xF). Quality 9 is outside the named values used here, so rate and channel count
  // alone decide its two rows.
  const Case cases[] = {
      {96000, k51, VIMO_CODEC_ENCODER_V3_QUALITY_HIGH, true},
      {48000, k51, VIMO_CODEC_ENCODER_V3_QUALITY_HIGH, false},
      {44100, 0x3, VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL, true},
      {44100, 0x3, VIMO_CODEC_ENCODER_V3_QUALITY_LOW, true},
      {48001, 0x7, VIMO_CODEC_ENCODER_V3_QUALITY_BEST, false},             // three channels fit
      {48001, 0xF, VIMO_CODEC_ENCODER_V3_QUALITY_BEST, true},              // four do not
      {96000, 0x80000007u, VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT, false},  // bit 31 never counts
      {96000, k51, static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(9), true},
      {48000, k51, static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(9), false},
  };
  // The streamed values identify the failing row.
  for (const Case& c : cases)
    EXPECT_EQ(exceeds_carrier_capacity(c.rate, c.layout, c.quality), c.exceeds)
        << c.rate << " " << c.layout << " " << c.quality;
}

}  // namespace comp_vpm_carrier_capacity_test
}  // namespace vimo::codec::v3
