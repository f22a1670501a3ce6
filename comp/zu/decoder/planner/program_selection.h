#pragma once
// Programme selection: the stream's user block and the listener's selection
// give the chosen program and the bed and object-group references it plays,
// each with the listener's setting attached; two converters then give the
// render lists with final gains and position offsets.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/base/zu/user_types.h"
#include "comp/zu/decoder/sync_packet.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1 {

// A reference of the program (owner = program idx, element 0) or of a
// switch-group element (owner = switch group, element index), at position j
// of its reference list.
struct BedPick {
  uint64_t owner = 0;
  uint64_t element = 0;
  uint64_t j = 0;
  uint32_t bed = 0;
  BedSetting setting;
  bool interactive = false;
};

struct ObjectGroupPick {
  uint64_t owner = 0;
  uint64_t element = 0;
  uint64_t j = 0;
  uint32_t object_group = 0;
  ObjectGroupSetting setting;
  bool interactive = false;
};

struct BedRenderEntry {
  bool interactive = false;
  uint64_t bed = 0;
  vimo_IntegralGain_t gain{};
};

struct ObjectGroupRenderEntry {
  bool interactive = false;
  uint64_t object_group = 0;
  vimo_IntegralGain_t gain{};
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct ProgramSelection {
  std::optional<uint64_t> program;
  std::vector<BedPick> program_beds;
  std::vector<ObjectGroupPick> program_object_groups;
  std::vector<BedPick> switch_beds;
  std::vector<ObjectGroupPick> switch_object_groups;

  // Program beds then switch-group beds, with their reference gains and the
  // listener's clamped settings; 1 when a reference is not in the
  // configuration.
  vimo_ReturnCode_t bed_render_list(const vimo_zu_schema_Config_t& config, std::vector<BedRenderEntry>& out) const;
  vimo_ReturnCode_t object_group_render_list(const vimo_zu_schema_Config_t& config,
                                             std::vector<ObjectGroupRenderEntry>& out) const;
};

// A listener's gain within what the element allows.
pdu::DbGain clamp_gain_setting(const pdu::DbGain& setting, const user::GainInteractivity& limits);
// The reference gain with a clamped setting applied.
vimo_IntegralGain_t apply_gain_setting(const vimo_IntegralGain_t& gain, const pdu::DbGain& setting);

class ProgramSelector {
 public:
  // Device 3 plays the binaural default program; the profile level bounds the
  // programs; without interaction permission only defaults are taken.
  vimo_ReturnCode_t configure(uint32_t target_device, uint32_t profile_level, bool interactive);
  // Selects with the given user selection; the stored one is not touched.
  vimo_ReturnCode_t select(const user::Block& block, const UserSelection& selection, ProgramSelection& out) const;
  // With no user selection; forgets the stored one on success.
  vimo_ReturnCode_t select_default(const user::Block& block, ProgramSelection& out);
  // Keeps the selection for later units when it is valid.
  vimo_ReturnCode_t select_user(const UserSelection& selection, const user::Block& block, ProgramSelection& out);
  // With the stored user selection.
  vimo_ReturnCode_t select_current(const user::Block& block, ProgramSelection& out) const;

 private:
  uint32_t profile_level_ = 0;
  uint32_t target_device_ = 0;
  bool interactive_ = false;
  UserSelection stored_;
};

}  // namespace vimo::zu::decoder::v1
