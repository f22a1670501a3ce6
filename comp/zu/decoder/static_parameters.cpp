/*
 * Checks the target device and keeps the binaural setting consistent with it: rendering starts
 * enabled for headphones, and a later change may enable it for them only.
 */
#include "comp/zu/decoder/static_parameters.h"

namespace vimo::zu::decoder {

vimo_ReturnCode_t check_target_device(const StaticParameters& parameters) {
  switch (parameters.target_device) {
    case kTargetLoudspeakers:
    case kTargetHeadphones:
    case kTargetAmbisonics:
    case kTargetHdmi:
      return VIMO_RC_OK;
    default:
      return VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID;
  }
}

BinauralSetting initial_binaural(const StaticParameters& parameters) {
  return {parameters.target_device == kTargetHeadphones ? 1u : 0u, 0u};
}

vimo_ReturnCode_t set_binaural(BinauralSetting& current, const BinauralSetting& next,
                               const StaticParameters& parameters) {
  // Tested before the assignment, so a refused change touches neither field; turning binaural off
  // passes on any device.
  if (next.binaural_enabled != 0 && parameters.target_device != kTargetHeadphones)
    return VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE;
  current = next;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder
