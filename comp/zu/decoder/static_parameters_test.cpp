/*
 * Runs one test over device numbers -1 to 7, valid and invalid, and for the valid ones checks the
 * starting binaural setting and what a change to it does.
 */
#include "comp/zu/decoder/static_parameters.h"

#include <gtest/gtest.h>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_static_parameters_test {

TEST(StaticParameters, TargetDevicesAndBinauralSetting) {
  for (int32_t device = -1; device <= 7; ++device) {
    StaticParameters p;
    p.target_device = device;
    const bool valid = device == 0 || device == 3 || device == 4 || device == 5;
    EXPECT_EQ(check_target_device(p), valid ? VIMO_RC_OK : VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID) << device;
    if (!valid) continue;
    BinauralSetting s = initial_binaural(p);
    EXPECT_EQ(s.binaural_enabled, device == 3 ? 1u : 0u);
    const vimo_ReturnCode_t rc = set_binaural(s, {1, 1}, p);
    if (device == 3) {
      EXPECT_EQ(rc, VIMO_RC_OK);
      EXPECT_EQ(s.loudness_mode, 1u);
    } else {
      EXPECT_EQ(rc, VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE);
      EXPECT_EQ(s.binaural_enabled, 0u) << "the previous setting stays";
      // With binaural off the same loudness mode is accepted, so the refusal hangs on the binaural
      // flag alone.
      EXPECT_EQ(set_binaural(s, {0, 1}, p), VIMO_RC_OK);
      EXPECT_EQ(s.loudness_mode, 1u);
    }
  }
}

}  // namespace comp_zu_decoder_static_parameters_test
}  // namespace vimo::zu::decoder
