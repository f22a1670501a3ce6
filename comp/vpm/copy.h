#pragma once
// Deep copies of production-metadata records into memory of a caller's
// manager. A copy is a new record tree with the same values as the source in
// which every list and text was allocated through the manager: one request
// per list (also for an empty one, whose null result is no failure), one per
// non-null text (length + 1, alignment 1). Absent optionals read as zero, and
// a union copies the alternative its tag selects.
//
// A copy completes or fails. It fails when a request for a non-empty list or
// a text is refused (a manager without an allocation function refuses every
// request), when a list is too large for one request, or when a union tag has
// no alternative. A failed copy hands every block it obtained back to the
// manager and leaves the target cleared (all counts 0, all pointers null).

#include "comp/base/zu/user_types.h"
#include "comp/vpm/block.h"
#include "comp/vpm/config.h"
#include "comp/vpm/update.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_manager.h"

namespace vimo::vpm::v1 {

[[nodiscard]] bool copy_config(vimo_vpm_v1_Config_t& target, const vimo_vpm_v1_Config_t& source,
                               const vimo_memory_Manager_* manager);

// The configuration, then the updates (one request of count records).
[[nodiscard]] bool copy_block(vimo_vpm_v1_Block_t& target, const vimo_vpm_v1_Block_t& source,
                              const vimo_memory_Manager_* manager);

[[nodiscard]] bool copy_update(vimo_vpm_v1_Update_t& target, const vimo_vpm_v1_Update_t& source,
                               const vimo_memory_Manager_* manager);

// A list of localized names.
[[nodiscard]] bool copy_names(vimo::Vector<vimo_vpm_v1_Name_t>& target, const vimo::Vector<vimo_vpm_v1_Name_t>& source,
                              const vimo_memory_Manager_* manager);

// A bed update with its channel updates.
[[nodiscard]] bool copy_bed_update(vimo_vpm_v1_BedUpdate_t& target, const vimo_vpm_v1_BedUpdate_t& source,
                                   const vimo_memory_Manager_* manager);

// The same copies through a Manager handle; only its C manager is used, the
// handle is neither copied nor kept.
[[nodiscard]] bool copy_config(vimo_vpm_v1_Config_t& target, const vimo_vpm_v1_Config_t& source,
                               const vimo::memory::Manager& manager);
[[nodiscard]] bool copy_block(vimo_vpm_v1_Block_t& target, const vimo_vpm_v1_Block_t& source,
                              const vimo::memory::Manager& manager);
bool copy_update(vimo_vpm_v1_Update_t& target, const vimo_vpm_v1_Update_t& source,
                 const vimo::memory::Manager& manager);
[[nodiscard]] bool copy_names(vimo::Vector<vimo_vpm_v1_Name_t>& target, const vimo::Vector<vimo_vpm_v1_Name_t>& source,
                              const vimo::memory::Manager& manager);

// Records without lists or texts: these allocate nothing.
[[nodiscard]] bool copy_downmix(vimo_vpm_v1_ChannelDownmixUpdate_t& target,
                                const vimo_vpm_v1_ChannelDownmixUpdate_t& source);
bool copy_loudness(vimo_vpm_v1_Loudness_t& target, const vimo_vpm_v1_Loudness_t& source);
// The stream's loudness record has the same members.
[[nodiscard]] bool copy_loudness(vimo_zu_user_Loudness_t& target, const vimo_zu_user_Loudness_t& source);

}  // namespace vimo::vpm::v1
