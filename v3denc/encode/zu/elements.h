#pragma once
// The elements of the Zu configuration built from the metadata: object groups
// and programmes.

#include <cstdint>
#include <optional>

#include "v3denc/encode/zu/concurrent_config.h"

namespace vimo::v3denc::v1::encode::zu {

// The next object group of the Zu configuration from metadata object
// group `id`: names, binaural flags, language, interactivity, and per
// object a new audio stream mapped to its source's input stream. False
// for a duplicate id, a bad language code, a source the metadata lacks
// or no memory.
[[nodiscard]] bool build_object_group(ConcurrentConfig& config, uint64_t id, const vimo_vpm_v1_ObjectGroup_t& group);

// The next programme: names, bed and object-group references (by the
// indices of elements built before), downmix mode and kind. False for a
// duplicate id, an unknown or switch-group reference, or no memory.
[[nodiscard]] bool build_program(ConcurrentConfig& config, uint64_t id, const vimo_vpm_v1_Program_t& program);

}  // namespace vimo::v3denc::v1::encode::zu
