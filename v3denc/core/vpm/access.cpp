/*
 * Answers questions about sample rates and about the encodes, beds and groups of a configuration.
 * The rate family feeds the coding divisor, and the encode look-up by id feeds the search for
 * groups that refer to a bed. Look-ups return pointers or references into the caller's
 * configuration, so these last only as long as it does; the exception is the shared default
 * record.
 */
#include "v3denc/core/vpm/access.h"

namespace vimo::v3denc::v1 {

vimo_ReturnCode_t validate_sample_rate(uint64_t rate) {
  switch (rate) {
    case 16000:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
    case 88200:
    case 96000:
    case 176400:
    case 192000:
      return VIMO_RC_OK;
    default:
      return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
  }
}

// 16000 and 24000 pass validate_sample_rate but belong to no family, so 0 does not mean that a
// rate is refused.
uint64_t sample_rate_family(uint64_t rate) {
  switch (rate) {
    case 32000:
    case 44100:
    case 48000:
      return 1;
    case 88200:
    case 96000:
      return 2;
    case 176400:
    case 192000:
      return 4;
    default:
      return 0;
  }
}

bool is_base_rate(uint64_t rate) { return rate == 32000 || rate == 44100 || rate == 48000; }

const vimo_vpm_v1_ZuV1InternalParameters_t& default_parameters() {
  static const vimo_vpm_v1_ZuV1InternalParameters_t kNone{};
  return kNone;
}

namespace vpm {

uint64_t coding_rate_divisor(vimo_vpm_v1_ZuV1WaveformCodingType_t type, uint64_t rate) {
  const uint64_t family = sample_rate_family(rate);
  switch (type) {
    case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY:
      // Family 0 becomes 1, so callers can divide by the result: 16000 stays 16000, while 192000
      // is divided by 4 to give 48000.
      return family != 0 ? family : 1;
    case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT:
    case VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC:
      // Only the highest family is halved: 192000 runs at 96000, and 96000 stays as it is.
      return family == 4 ? 2 : 1;
    default:
      return 1;
  }
}

uint32_t buffer_size_of(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  return encode.buffer_size.has_value() ? encode.buffer_size.value : 6400;
}

const vimo_vpm_v1_ZuV1Encode_t* find_zu_v1_encode(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  // The first encode with the id decides. If it is of another kind the answer is null, and later
  // entries are not tried.
  for (const auto& encode : config.encodes)
    if (encode.id == id)
      return encode.parameters.tag == VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1 ? &encode.parameters.vzuv1 : nullptr;
  return nullptr;
}

std::vector<const vimo_vpm_v1_ZuV1EncodeGroup_t*> encode_groups_referring_to(const vimo_vpm_v1_Config_t& config,
                                                                             uint32_t encode_id, uint32_t bed_id) {
  std::vector<const vimo_vpm_v1_ZuV1EncodeGroup_t*> groups;
  const auto* encode = find_zu_v1_encode(config, encode_id);
  if (encode == nullptr) return groups;
  for (const auto& group : encode->encode_groups)
    for (const auto& reference : group.references)
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED && reference.value == bed_id) {
        groups.push_back(&group);
        // Stops at the first matching reference, so a group that names the bed twice is listed
        // once.
        break;
      }
  return groups;
}

const vimo_vpm_v1_ZuV1InternalParameters_t& internal_parameters_of(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  return encode.internal_parameters.has_value() ? encode.internal_parameters.value : default_parameters();
}

// An encode without groups answers true, since no group contradicts it.
bool all_groups_lossless_or_vc(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  for (const auto& group : encode.encode_groups)
    if (group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS &&
        group.waveform_coding_type != VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC)
      return false;
  return true;
}

std::optional<uint32_t> nr_metadata_subblocks_of(const vimo_vpm_v1_ZuV1Encode_t& encode) {
  if (!encode.nr_metadata_subblocks.has_value()) return std::nullopt;
  return encode.nr_metadata_subblocks.value;
}

bool is_vc_coded_bed_reference(const vimo_vpm_v1_GroupReference_t& reference, const vimo_vpm_v1_Config_t& config) {
  // The type is checked first because the value is compared with bed ids below.
  if (reference.type != VIMO_VPM_V1_GROUP_TYPE_BED) return false;
  for (const auto& bed : config.beds) {
    if (bed.id != reference.value) continue;
    for (const auto& variant : bed.variants)
      if (variant.channels.tag != VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC) return false;
    // The first bed with the id settles the answer; a reference to an unknown bed falls through to
    // false.
    return true;
  }
  return false;
}

bool is_transparent_or_lossy(vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
  return type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT ||
         type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
}

bool has_entry_with_id(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  for (const auto& group : config.switch_groups)
    if (group.id == id) return true;
  return false;
}

}  // namespace vpm
}  // namespace vimo::v3denc::v1
