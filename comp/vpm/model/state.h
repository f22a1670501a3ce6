#pragma once
// The dynamic state of a document: the complete current value of every
// parameter that updates change (bed, channel and downmix gains, object
// gains, positions and spreads, programme loudness), built from a
// configuration with fixed defaults and kept current by merging updates.
//
// The tables are ordinary update records whose optionals the state keeps
// present once set; their memory comes from the Manager given to build().

#include <cstdint>

#include "comp/vpm/config.h"
#include "comp/vpm/update.h"
#include "core/std/memory_handle.h"

namespace vimo::vpm::v1::model {

// Values closer than this count as unchanged.
inline constexpr float kStateTolerance = 0.00001f;

class State {
 public:
  // Bed variants of every bed (configuration order, variants in bed order),
  // keyed by (reference = bed id, variant_id).
  vimo::Vector<vimo_vpm_v1_BedUpdate_t> beds{};
  // Objects of every object group, groups in configuration order.
  vimo::Vector<vimo_vpm_v1_ObjectUpdate_t> objects{};
  vimo::Vector<vimo_vpm_v1_ProgramUpdate_t> programs{};

  // False when a request for a non-empty table is refused or a variant has a
  // channel kind this state cannot hold; `out` is then unusable.
  [[nodiscard]] static bool build(const vimo_vpm_v1_Config_t& config, const vimo::memory::Manager& manager, State& out);

  // Merges one update, records in the order beds, objects, programmes. False
  // for a key the state lacks or a field whose counterpart is absent here;
  // what was merged before the failure stays merged.
  [[nodiscard]] bool apply_update(const vimo_vpm_v1_Update_t& update);

  // The element with the key, or null.
  vimo_vpm_v1_BedUpdate_t* find_bed(uint32_t bed_id, uint32_t variant_id) const;
  vimo_vpm_v1_ObjectUpdate_t* find_object(uint32_t object_id) const;
  vimo_vpm_v1_ProgramUpdate_t* find_program(uint32_t program_id) const;

  // The update that sets everything the state holds (time 0), its lists
  // pointing into the state.
  vimo_vpm_v1_Update_t as_update() const;
};

// Top-class channels ("Top", "TopLeft", "TopRight") carry Top downmixes,
// every other channel primary, secondary and intra-layer gains.
[[nodiscard]] bool is_top_class_channel(int32_t channel_id);

// The channel update with nothing changed but the defaults of a fresh state.
vimo_vpm_v1_ChannelDownmixUpdate_t default_channel_downmix(int32_t channel_id);

[[nodiscard]] bool gains_equal(const vimo_Gain_t& a, const vimo_Gain_t& b);

}  // namespace vimo::vpm::v1::model
