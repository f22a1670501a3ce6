// The rules for beds coded with, or arriving coded by, the carrier codec.

#include <bit>
#include <variant>

#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

vimo_ReturnCode_t ConcurrentConfig::check_vc_encode_shape(const vimo_vpm_v1_ZuV1Encode_t& encode) const {
  bool any = false;
  for (const auto& g : encode.encode_groups)
    any = any || g.waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
  if (!any) return VIMO_RC_OK;
  if (encode.encode_groups.count != 1) return VIMO_RC_ERROR;
  const auto& refs = encode.encode_groups.data[0].references;
  return refs.count == 1 && refs.data[0].type == VIMO_VPM_V1_GROUP_TYPE_BED ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t ConcurrentConfig::add_vc_variant_(const vimo_vpm_v1_Bed_t& bed, const vimo_vpm_v1_BedVariant_t&,
                                                    uint64_t) {
  send_element_error(VIMO_RC_NOT_IMPLEMENTED, "Bed (id = ", bed.id,
                     ") needs the VimoCodec carrier, which this build does not configure in task-plan encodes");
  return VIMO_RC_NOT_IMPLEMENTED;
}

vimo_ReturnCode_t ConcurrentConfig::check_vc_layouts(Plan& plan) {
  for (const Entry& e : plan.entries) {
    if (!e.content) continue;
    if (std::holds_alternative<algo::zu::VimoCodecGroup>(*e.content) ||
        std::holds_alternative<algo::zu::VimoCodecPassThrough>(*e.content))
      return VIMO_RC_NOT_IMPLEMENTED;
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
