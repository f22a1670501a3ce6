/*
 * Turns a failed condition into one error message plus an error code, so a step can return the
 * result directly.
 */
#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

vimo_ReturnCode_t ConcurrentConfig::require(bool condition, const char* text) const {
  if (condition) return VIMO_RC_OK;
  sender_.send_composed(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_ERROR, text);
  return VIMO_RC_ERROR;
}

}  // namespace vimo::v3denc::v1::encode::zu
