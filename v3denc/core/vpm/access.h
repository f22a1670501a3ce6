#pragma once
// Read access to the encodes of a production-metadata configuration: the
// sample-rate classes and divisors every part of the encoder agrees on, the
// encode walkers and small look-ups. Pure functions of their arguments.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "comp/vpm/block.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1 {

// 0 for the input rates the encoder accepts, else 146.
vimo_ReturnCode_t validate_sample_rate(uint64_t rate);

// The internal parameters of a Zu encode that carries none: every member
// zero, false, absent or null. One record for the whole process.
const vimo_vpm_v1_ZuV1InternalParameters_t& default_parameters();
// 1 for 32, 44.1 and 48 kHz; 2 for 88.2 and 96 kHz; 4 for 176.4 and 192 kHz;
// 0 otherwise.
uint64_t sample_rate_family(uint64_t rate);
// True only for the rates whose rate factor is 1 (32, 44.1 and 48 kHz).
bool is_base_rate(uint64_t rate);

namespace vpm {

// A non-owning view of a metadata block.
struct BlockView {
  const vimo_vpm_v1_Block_t* block = nullptr;

  const vimo_vpm_v1_Config_t* config() const { return block != nullptr ? &block->config : nullptr; }
  friend bool operator==(const BlockView&, const BlockView&) = default;
};

// One encode found by a walker: the kind's payload and the encode id. As a
// query, a set id restricts the walk to that encode.
template <typename T>
struct Search {
  const T* encode = nullptr;
  std::optional<uint32_t> id;
};

// The factor by which a coding type runs below the encode rate: lossy coding
// runs at the base rate of the family, transparent and VimoCodec coding at
// half of the highest rates; everything else at the encode rate.
uint64_t coding_rate_divisor(vimo_vpm_v1_ZuV1WaveformCodingType_t type, uint64_t rate);

// buffer_size when set, else 6400.
uint32_t buffer_size_of(const vimo_vpm_v1_ZuV1Encode_t& encode);
const vimo_vpm_v1_ZuV1Encode_t* find_zu_v1_encode(const vimo_vpm_v1_Config_t& config, uint32_t id);
// The groups of the Zu encode `encode_id` that refer to bed `bed_id`; empty
// when there is no such Zu encode.
std::vector<const vimo_vpm_v1_ZuV1EncodeGroup_t*> encode_groups_referring_to(const vimo_vpm_v1_Config_t& config,
                                                                             uint32_t encode_id, uint32_t bed_id);
// The internal parameters when present, else an all-zero record.
const vimo_vpm_v1_ZuV1InternalParameters_t& internal_parameters_of(const vimo_vpm_v1_ZuV1Encode_t& encode);
bool all_groups_lossless_or_vc(const vimo_vpm_v1_ZuV1Encode_t& encode);
std::optional<uint32_t> nr_metadata_subblocks_of(const vimo_vpm_v1_ZuV1Encode_t& encode);
// A bed reference whose every variant arrives VimoCodec-coded (a bed without
// variants counts as coded).
bool is_vc_coded_bed_reference(const vimo_vpm_v1_GroupReference_t& reference, const vimo_vpm_v1_Config_t& config);
bool is_transparent_or_lossy(vimo_vpm_v1_ZuV1WaveformCodingType_t type);
// Whether a switch group carries that id.
bool has_entry_with_id(const vimo_vpm_v1_Config_t& config, uint32_t id);

// Encode walkers: every encode of one kind in list order, skipping others
// than the query's id when it has one. Stop at the first callback that
// answers false and answer false; true otherwise.
template <typename T, typename Callback>
bool for_each_encode_of_kind(const vimo_vpm_v1_Config_t& config, uint32_t tag, const Search<T>& query,
                             Callback&& callback) {
  for (const auto& encode : config.encodes) {
    if (encode.parameters.tag != tag) continue;
    if (query.id && *query.id != encode.id) continue;
    Search<T> found = query;
    if constexpr (std::is_same_v<T, vimo_vpm_v1_ZuV1Encode_t>)
      found.encode = &encode.parameters.vzuv1;
    else if constexpr (std::is_same_v<T, vimo_vpm_v1_VimoCodecV3Encode_t>)
      found.encode = &encode.parameters.vcv3;
    else
      found.encode = &encode.parameters.vhpv2;
    found.id = encode.id;
    if (!callback(found)) return false;
  }
  return true;
}

template <typename Callback>
bool for_each_zu_v1_encode(const vimo_vpm_v1_Config_t& config, const Search<vimo_vpm_v1_ZuV1Encode_t>& query,
                           Callback&& callback) {
  return for_each_encode_of_kind(config, VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1, query, callback);
}
template <typename Callback>
bool for_each_vimo_codec_v3_encode(const vimo_vpm_v1_Config_t& config,
                                   const Search<vimo_vpm_v1_VimoCodecV3Encode_t>& query, Callback&& callback) {
  return for_each_encode_of_kind(config, VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3, query, callback);
}
template <typename Callback>
bool for_each_vimo_headphones_v2_encode(const vimo_vpm_v1_Config_t& config,
                                        const Search<vimo_vpm_v1_VimoHeadphonesV2Encode_t>& query,
                                        Callback&& callback) {
  return for_each_encode_of_kind(config, VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2, query, callback);
}

}  // namespace vpm
}  // namespace vimo::v3denc::v1
