#pragma once
// Carrier-codec (VimoCodec) rules: the encode's shape, the variants a
// VimoCodec group codes and the carrier layouts.

#include <cstdint>
#include <optional>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// Carrier-codec rules.
vimo_ReturnCode_t check_vc_encode_shape(const vimo_vpm_v1_ZuV1Encode_t& encode);

vimo_ReturnCode_t check_vc_layouts(ConcurrentConfig& config, Plan& plan);

// A plain variant of a bed that a VimoCodec group codes: the layout the
// carrier encoder receives (downmixed when needed) and the carrier variant.
vimo_ReturnCode_t add_vc_plain_variant(ConcurrentConfig& config, const vimo_vpm_v1_Bed_t& bed,
                                       const vimo_vpm_v1_BedVariant_t& variant, uint64_t index,
                                       const std::vector<const vimo_vpm_v1_ZuV1EncodeGroup_t*>& groups);

// A variant that arrives VimoCodec-coded: passed through, transcoded or
// decoded.
vimo_ReturnCode_t add_vc_coded_variant(ConcurrentConfig& config, const vimo_vpm_v1_Bed_t& bed,
                                       const vimo_vpm_v1_BedVariant_t& variant, uint64_t index);

}  // namespace vimo::v3denc::v1::encode::zu
