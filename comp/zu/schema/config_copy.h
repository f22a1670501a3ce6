#pragma once
// Deep copies of stream configuration records into arrays of another memory
// manager, so that the copy shares no array with its source. Every
// destination field is zeroed before it is written: absent optionals, unused
// static-vector entries and unselected union alternatives read as zero.
//
// A copy stops at its first failure (no storage for a non-empty array, a bed
// configuration tag other than channels or ambisonics, a top downmix tag
// that names no alternative of its union, an extension tag without a
// layout) and answers false; what was copied before stays, drawn
// from the manager, and the caller decides what to keep.

#include "comp/base/zu/schema_types.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::schema {

// The destination is zeroed whole first.
[[nodiscard]] bool copy_config(vimo_zu_schema_Config_t& target, const vimo_zu_schema_Config_t& source,
                               const memory::Manager& manager);
// The destination is zeroed whole first.
[[nodiscard]] bool copy_bed(vimo_zu_schema_Bed_t& target, const vimo_zu_schema_Bed_t& source,
                            const memory::Manager& manager);
// The destination is zeroed whole first.
[[nodiscard]] bool copy_object_group(vimo_zu_schema_ObjectGroup_t& target, const vimo_zu_schema_ObjectGroup_t& source,
                                     const memory::Manager& manager);
// The destination is zeroed whole first.
[[nodiscard]] bool copy_bed_channels(vimo_zu_schema_BedConfigChannels_t& target,
                                     const vimo_zu_schema_BedConfigChannels_t& source, const memory::Manager& manager);
bool copy_names(vimo::Vector<vimo_zu_schema_Name_t>& target, const vimo::Vector<vimo_zu_schema_Name_t>& source,
                const memory::Manager& manager);
[[nodiscard]] bool copy_extension(vimo_zu_user_Extension_t& target, const vimo_zu_user_Extension_t& source,
                                  const memory::Manager& manager);

}  // namespace vimo::zu::schema
