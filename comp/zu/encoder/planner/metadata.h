#pragma once
// The per-block upkeep of the configuration's metadata: the block's updates
// are applied to the document's dynamic state subblock by subblock, every
// object of the configuration gets its gain, position and spread for each
// metadata subblock, and beds, programme references and switch-group
// references follow the state's bed and channel values.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/vpm/model/object_summary.h"
#include "comp/vpm/model/state.h"
#include "comp/vpm/update.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::encoder::planner {

// Where a document object sits in the configuration.
struct ObjectPlace {
  uint32_t object_id = 0;
  uint64_t group = 0;
  uint64_t index = 0;
};

// A channel of a bed: bed id, channel id, then the optional sub-id (an
// absent sub-id orders before any present one).
struct ChannelKey {
  uint32_t bed_id = 0;
  uint32_t channel_id = 0;
  std::optional<uint32_t> sub_id;
  auto operator<=>(const ChannelKey&) const = default;
};

// Where the document's elements sit in the configuration: document id to
// configuration index for programmes, beds, object groups and switch
// groups, each object's group and position, and each bed channel's
// position within its bed. The composition of the configuration fills it.
struct IdMaps {
  std::unordered_map<uint32_t, uint64_t> programs;
  std::unordered_map<uint32_t, uint64_t> beds;
  std::unordered_map<uint32_t, uint64_t> object_groups;
  std::unordered_map<uint32_t, uint64_t> switch_groups;
  std::unordered_map<uint32_t, ObjectPlace> objects;
  std::map<ChannelKey, uint64_t> channels;

  static std::optional<uint64_t> find(const std::unordered_map<uint32_t, uint64_t>& map, uint32_t id) {
    const auto it = map.find(id);
    return it == map.end() ? std::nullopt : std::optional<uint64_t>(it->second);
  }
  std::optional<uint64_t> channel(uint32_t bed_id, uint32_t channel_id, std::optional<uint32_t> sub_id) const {
    const auto it = channels.find({bed_id, channel_id, sub_id});
    return it == channels.end() ? std::nullopt : std::optional<uint64_t>(it->second);
  }
};

// The subblock count a block is coded with: the requested one, or 1 for a
// block whose updates all lie at time 0 (or that has none).
uint32_t subblock_count_for(std::span<const vimo_vpm_v1_Update_t> updates, uint32_t requested);

class Metadata {
 public:
  // Builds the dynamic state of the document. False when it cannot be
  // built or an object's place lies outside the configuration.
  [[nodiscard]] bool prepare(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document,
                             std::span<const ObjectPlace> objects);
  // The same for every object of the maps, and besides: keeps each
  // programme's static bed-reference gains, writes the object-group
  // reference gains and applies the beds' static channel settings. False
  // for a reference the configuration programme lacks, a reference of an
  // unknown kind, a bed without exactly one variant, a channel the maps do
  // not place or a configuration bed that is not a channel bed.
  [[nodiscard]] bool prepare(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document, const IdMaps& ids);

  // Applies the block's updates (in time order, all before the block's
  // end), writes every object's per-subblock values and marks those the
  // decoder interpolates (see the summaries). False for an update out of
  // order or left over, or an object the state lacks.
  [[nodiscard]] bool apply_block(vimo_zu_schema_Config_t& config, std::span<const vimo_vpm_v1_Update_t> updates,
                                 uint32_t requested_subblocks);
  // The same, then beds, programme bed references, switch-group bed
  // references and channels follow the state (with the maps given to
  // prepare). False besides for a bed state of another than the first
  // variant or a channel outside its bed.
  [[nodiscard]] bool apply_block(vimo_zu_schema_Config_t& config, std::span<const vimo_vpm_v1_Update_t> updates,
                                 uint32_t requested_subblocks, const IdMaps& ids);

  const vpm::v1::model::State& state() const { return state_; }
  std::span<const vpm::v1::model::ObjectSummary> summaries() const { return summaries_; }

 private:
  struct ObjectArrays {
    std::vector<vimo_zu_schema_ExtGain_t> gains;
    std::vector<vimo_zu_schema_ExtPosition_t> positions;
    std::vector<vimo_zu_schema_ExtSpread_t> spreads;
  };

  const vimo_vpm_v1_Bed_t* bed_of_(uint32_t id) const;

  vimo::memory::Manager manager_;
  vpm::v1::model::State state_;
  const vimo_vpm_v1_Config_t* document_ = nullptr;
  // Per configuration programme, the document's gain of each bed reference
  // (none for a reference the document does not give).
  std::vector<std::vector<std::optional<vimo_Gain_t>>> static_gains_;
  std::vector<ObjectPlace> places_;
  // Reused block after block: a steady subblock count allocates nothing.
  std::vector<ObjectArrays> arrays_;
  // Per object of the configuration, its last subblock values of the
  // previous block.
  std::vector<vpm::v1::model::ObjectSummary> summaries_;
};

}  // namespace vimo::zu::encoder::planner
