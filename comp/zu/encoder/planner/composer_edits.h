#pragma once
// Edits of single elements of a composed configuration, used by the models
// and the planner's conversion steps to move gains out of the configuration
// or to add bed references, and the block's fixed dynamic-range-control
// payload. Every edit checks its positions against both the header count and
// the array length, and changes nothing when it answers false. New arrays
// come from the given manager and are not freed one by one.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/encoder/planner/plan.h"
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
// The same on one object.
bool mute_object(vimo_zu_schema_Object_t& object);

using BedEdit = std::function<bool(vimo_zu_schema_Bed_t&, const memory::Manager&)>;
using ProgramEdit = std::function<bool(vimo_zu_schema_Program_t&, const memory::Manager&)>;
// The edit's own answer; false when i is out of range or the edit is empty.
bool update_bed(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed, BedEdit edit);
bool update_program(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t program,
                    ProgramEdit edit);

// Every programme carries the payload 01 03 07 0F 1F 3F 7F FF (one that
// already does keeps its own); false when the manager cannot allocate.
bool add_dynamic_range_control(vimo_zu_schema_Config_t& config, const memory::Manager& manager);

// Bits of an audio stream index for indices 0 .. stream_count − 1: 0 for at
// most one stream, else ceil(log2(stream_count)).
uint32_t stream_index_width(uint64_t stream_count);

// The encode's stream-index counter: the next index to hand out, and the
// explicit index width when the encode fixes one.
struct StreamCounter {
  uint64_t next = 0;
  std::optional<uint32_t> explicit_width;
};
// Hands out the next stream index and sets the configuration's index width
// (the explicit one, else the width of the index handed out).
uint64_t hand_out_stream(vimo_zu_schema_Config_t& config, StreamCounter& counter);

// Appends a channel bed of that layout (bit i: channel id i, Primary only,
// a new stream each, recorded in `channels` as id to stream); its index, or
// none when the manager cannot allocate.
std::optional<uint64_t> add_channel_bed(vimo_zu_schema_Config_t& config, const memory::Manager& manager,
                                        StreamCounter& counter, uint32_t layout,
                                        std::map<uint32_t, uint64_t>& channels);
// Gives channel bed b variant `slot` with layout m: channels already there
// join the variant, the others are added with a new stream each. A slot is
// set once; at most 4 variants.
bool set_variant(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter, uint64_t bed,
                 uint32_t slot, uint32_t layout);
// Variant `slot` of channel bed b becomes exactly layout m, whatever it
// held: channels outside m leave it, the others join it or are added with a
// new stream each.
bool replace_variant(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter,
                     uint64_t bed, uint32_t slot, uint32_t layout);
// Where set_variant_registering records the channels of the registration
// mask: (stream, channel id) to the carrier list, the stream to the unit's
// streams and to the stream group; null places are skipped.
struct StreamRegistration {
  uint32_t mask = 0;
  std::vector<std::pair<uint64_t, uint32_t>>* carriers = nullptr;
  std::vector<uint64_t>* unit_streams = nullptr;
  StreamGroup* group = nullptr;
};
bool set_variant_registering(vimo_zu_schema_Config_t& config, const memory::Manager& manager, StreamCounter& counter,
                             uint64_t bed, uint32_t slot, uint32_t layout, const StreamRegistration& registration);
// Every channel of bed b moves from Primary alone to Secondary alone; slots
// 0 and 1 exchange. False for a bed that is not a channel bed or a channel
// outside Primary alone (the channels visited before it stay changed).
bool convert_primary_to_secondary(vimo_zu_schema_Config_t& config, const memory::Manager& manager, uint64_t bed);
// The array becomes the list, each index cut to its low 32 bits; a list
// longer than the array takes a new array from the manager (the old values
// copied, the rest zeroed). False when that array cannot be had.
bool assign_index_array(vimo::Vector<uint32_t>& array, std::span<const uint64_t> indices,
                        const memory::Manager& manager);

}  // namespace vimo::zu::encoder::planner
