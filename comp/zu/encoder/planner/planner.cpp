#include "comp/zu/encoder/planner/planner.h"

namespace vimo::zu::encoder {

const vimo_vpm_v1_ZuV1Encode_t* find_zu_encode(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  for (const auto& encode : config.encodes)
    if (encode.id == id)
      return encode.parameters.tag == VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1 ? &encode.parameters.vzuv1 : nullptr;
  return nullptr;
}

}  // namespace vimo::zu::encoder
