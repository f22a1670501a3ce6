#include "v3denc/encode/zu/concurrent_configure.h"

namespace vimo::v3denc::v1::encode::zu {

// The Zu configuration of task-plan encodes is not part of this build yet:
// such an encode is refused rather than run without its entries.
vimo_ReturnCode_t configure_concurrent(Plan& /*plan*/, const vimo_vpm_v1_Config_t& /*config*/, uint32_t encode_id,
                                       const msg::Sender& sender) {
  sender.send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_NOT_IMPLEMENTED,
              "VimoZu encode with ID ", encode_id,
              " cannot run as a task plan: its configuration is not available in this build.");
  return VIMO_RC_NOT_IMPLEMENTED;
}

}  // namespace vimo::v3denc::v1::encode::zu
