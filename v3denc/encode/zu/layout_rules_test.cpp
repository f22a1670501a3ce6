#include "v3denc/encode/zu/layout_rules.h"

#include <gtest/gtest.h>

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_layout_rules_test {

TEST(PccCarrierLayout, TableOfLayouts) {
  const std::pair<uint32_t, std::optional<uint32_t>> cases[] = {
      {63, 11},                    // 5.1: fixed 5.0 → L R, LFE kept
      {26559, 447},                // 7.1.4: fixed 7.0.4 → 7.0, LFE kept
      {26175, 63},                 // 5.1.4 by the fixed table
      {1599, 63},                  // 5.1.2: elevated channels dropped
      {3, 4},                      // stereo → C
      {0x10000B, 0x100008 | 4},    // stereo with LFE and LFE2
      {0x33, 3},                   // quad: ear-level beyond stereo
      {0x603, 3},                  // L R HL HR
      {5, std::nullopt},           // L C: pairs incomplete
      {4, std::nullopt},           // C alone
      {0xC, std::nullopt},         // C with LFE
      {0x40000000, std::nullopt},  // M
      {0x8, std::nullopt},         // LFE alone
      {0x634, std::nullopt},       // elevated without L and R
      {0x23F, std::nullopt},       // HL without HR
  };
  for (const auto& [mask, expected] : cases) {
    uint32_t carrier = 0xDEAD;
    const bool ok = pcc_carrier_layout(mask, carrier);
    EXPECT_EQ(ok, expected.has_value()) << mask;
    if (expected) {
      EXPECT_EQ(carrier, *expected) << mask;
    }
    if (!expected) {
      EXPECT_EQ(carrier, 0xDEADu) << mask;
    }
  }
}

TEST(PccCarrierLayout, RateFactorIsTheSharedRule) {
  EXPECT_EQ(sample_rate_factor(22050), 0.5F);
  EXPECT_EQ(sample_rate_factor(44100), 1.0F);
  EXPECT_EQ(sample_rate_factor(8000), std::nullopt);
}

}  // namespace v3denc_encode_zu_layout_rules_test
}  // namespace vimo::v3denc::v1::encode::zu
