#pragma once
// Edits of single elements of a composed configuration, used by the models
// and the planner's conversion steps to move gains out of the configuration
// or to add bed references, and the block's fixed dynamic-range-control
// payload. Every edit checks its positions against both the header count and
// the array length, and changes nothing when it answers false. New arrays
// come from the given manager and are not freed one by one.

#include <cstdint>
#include <functional>

#include "comp/base/zu/schema_types.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::encoder::planner {

// Programme j references bed i (once): false when either is out of range or
// the reference exists, or the manager cannot allocate.
bool add_bed_reference(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed, uint64_t program);
// Zeroes channel j's gain of channel bed i; false for an ambisonics bed.
bool clear_channel_gain(vimo_zu_schema_Config_t& config, uint64_t bed, uint64_t channel);
// Every gain of object j of group i becomes 0 with the interpolation flag
// set, except the last one's flag; false without gains.
bool reset_object_gains(vimo_zu_schema_Config_t& config, uint64_t group, uint64_t object);

using BedEdit = std::function<bool(vimo_zu_schema_Bed_t&, const memory::Manager&)>;
using ProgramEdit = std::function<bool(vimo_zu_schema_Program_t&, const memory::Manager&)>;
// The edit's own answer; false when i is out of range or the edit is empty.
bool update_bed(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed, BedEdit edit);
bool update_program(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t program,
                    ProgramEdit edit);

// Every programme carries the payload 01 03 07 0F 1F 3F 7F FF; false when
// the manager cannot allocate.
bool add_dynamic_range_control(vimo_zu_schema_Config_t& config, const memory::Manager& manager);

// Bits of an audio stream index for indices 0 .. stream_count − 1: 0 for at
// most one stream, else ceil(log2(stream_count)).
uint32_t stream_index_width(uint64_t stream_count);

}  // namespace vimo::zu::encoder::planner
