#pragma once
// Queries that fill encode-group entries from the production metadata: the
// plain element id list of an encode that codes every source, and the group
// configuration of a headphone render (its beds, object groups, the audio
// streams they use and the render's settings).

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/vpm/config.h"
#include "core/std/return_code.h"
#include "v3denc/encode/plan.h"

namespace vimo::vpm::v1 {
// Assigns `ids` to `destination`; nothing when both are the same object.
void copy_id_list(const std::vector<uint64_t>& ids, std::vector<uint64_t>& destination);
}  // namespace vimo::vpm::v1

namespace vimo::v3denc::v1::encode::zu {

using algo::zu::EncodeGroupConfig;

// Fills `group` from the programme (the only one when no id is given), the
// render settings and `flag`. False for a programme that cannot be found or
// chosen, a bed or variant that cannot be resolved, an ambisonic or binaural
// variant, a switch-group element or a source that the configuration lacks.
bool build_encode_group(EncodeGroupConfig& group, const vimo_vpm_v1_Config_t& config,
                        std::optional<uint32_t> program_id, const vimo_vpm_v1_VimoHeadphonesV2Parameters_t& settings,
                        uint64_t flag);

// Appends the audio stream index of every channel source of a plain,
// VimoCodec or binaural variant; false for another kind or a missing source.
bool collect_variant_streams(const vimo_vpm_v1_BedVariant_t& variant, const vimo_vpm_v1_Config_t& config,
                             std::vector<uint64_t>& destination);

// Appends to the main list an entry listing `elements` in order and enters
// each id in the plan's stream map as itself.
vimo_ReturnCode_t add_element_id_entry(Plan& plan, const std::vector<uint64_t>& elements);

// Asks the input preparation for every source's written channel as the
// stream of the same index, at the encode's rate in floats: the whole Zu
// encoder reads its input by the sources' audio stream indices. Sources
// sharing one index ask for it once; the request is a float-input entry
// appended to the main list.
void request_source_input(Plan& plan, const vimo_vpm_v1_Config_t& config);

// Appends to the main list the group configuration of the headphone render
// `encode_id` (pairs (0, 0) and (1, 1)). A failing build raises `failed`;
// a build is not tried when `failed` is already raised. 1 when the encode is
// missing or no headphone render.
vimo_ReturnCode_t add_carrier_group_entry(Plan& plan, const vimo_vpm_v1_Config_t& config, uint32_t encode_id,
                                          bool& failed);

}  // namespace vimo::v3denc::v1::encode::zu
