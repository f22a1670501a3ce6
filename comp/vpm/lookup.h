#pragma once
// Small queries over a production-metadata configuration shared by the
// validator, the metadata model and the encoder's configuration code. Pure
// functions of their arguments; searches are linear and the first match wins.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/vpm/config.h"

namespace vimo::vpm::v1 {

// Null when nothing matches.
const vimo_vpm_v1_Program_t* find_program(const vimo_vpm_v1_Config_t& config, uint32_t id);
const vimo_vpm_v1_Bed_t* find_bed(const vimo_vpm_v1_Config_t& config, uint32_t id);
// The variant of the first bed with `bed_id`; null also when that bed has no
// such variant.
const vimo_vpm_v1_BedVariant_t* find_bed_variant(const vimo_vpm_v1_Config_t& config, uint32_t bed_id,
                                                 uint32_t variant_id);
const vimo_vpm_v1_ObjectGroup_t* find_object_group(const vimo_vpm_v1_Config_t& config, uint32_t id);

// The audio stream index of the first source whose id is the record's
// source_id; empty when no source has that id.
[[nodiscard]] std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config,
                                                          const vimo_vpm_v1_Channel_t& channel);
std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config,
                                            const vimo_vpm_v1_AmbisonicsChannel_t& channel);
[[nodiscard]] std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config,
                                                          const vimo_vpm_v1_ZuV1BinauralRenderedChannel_t& channel);
[[nodiscard]] std::optional<uint32_t> source_stream_index(const vimo_vpm_v1_Config_t& config,
                                                          const vimo_vpm_v1_Object_t& object);

// The configuration's sources as a range; empty for count 0 whatever the data
// pointer holds.
std::span<const vimo_vpm_v1_Source_t> source_range(const vimo_vpm_v1_Config_t& config);

// OR of bit (id mod 32) over the variant's channels (ambisonics component ids
// for an ambisonics variant); 0 for an unknown tag.
uint32_t bed_channel_mask(const vimo_vpm_v1_BedVariant_t& variant);
// The mask of the bed's only variant; 0 when it has none or several.
uint32_t bed_channel_mask_of(const vimo_vpm_v1_Bed_t& bed);

uint32_t total_object_count(const vimo_vpm_v1_Config_t& config);

// default_program_id when present, else the first programme's id, else empty.
[[nodiscard]] std::optional<uint32_t> default_program_id(const vimo_vpm_v1_Config_t& config);
// The programme of default_program_id(); null when there is none or no
// programme carries that id.
const vimo_vpm_v1_Program_t* find_default_program(const vimo_vpm_v1_Config_t& config);
// The programme that a headphone rendition of encode `encode_id` uses.
[[nodiscard]] std::optional<uint32_t> binaural_program_id_of(const vimo_vpm_v1_Config_t& config, uint32_t encode_id);

struct GroupKey {
  vimo_vpm_v1_GroupType_t type;
  uint32_t id;
};

// Positions, in encode_groups order, of the groups whose references hold an
// entry with exactly the key's type and id (gains are not compared).
std::vector<std::size_t> encode_groups_with_reference(const vimo_vpm_v1_ZuV1Encode_t& encode, GroupKey key);

// Checks of a vimo_bool_t read from foreign memory.
[[nodiscard]] inline bool is_binary_flag(int32_t value) { return value == 0 || value == 1; }
inline bool is_zero(int32_t value) { return value == 0; }

}  // namespace vimo::vpm::v1
