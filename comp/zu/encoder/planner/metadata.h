#pragma once
// The per-block upkeep of the configuration's object metadata: the block's
// updates are applied to the document's dynamic state subblock by
// subblock, and every object of the configuration gets its gain, position
// and spread for each metadata subblock.

#include <cstdint>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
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

// The subblock count a block is coded with: the requested one, or 1 for a
// block whose updates all lie at time 0 (or that has none).
uint32_t subblock_count_for(std::span<const vimo_vpm_v1_Update_t> updates, uint32_t requested);

class Metadata {
 public:
  // Builds the dynamic state of the document. False when it cannot be
  // built or an object's place lies outside the configuration.
  [[nodiscard]] bool prepare(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document,
                             std::span<const ObjectPlace> objects);

  // Applies the block's updates (in time order, all before the block's
  // end) and writes every object's per-subblock values. False for an
  // update out of order or left over, or an object the state lacks.
  [[nodiscard]] bool apply_block(vimo_zu_schema_Config_t& config, std::span<const vimo_vpm_v1_Update_t> updates,
                                 uint32_t requested_subblocks);

  const vpm::v1::model::State& state() const { return state_; }

 private:
  struct ObjectArrays {
    std::vector<vimo_zu_schema_ExtGain_t> gains;
    std::vector<vimo_zu_schema_ExtPosition_t> positions;
    std::vector<vimo_zu_schema_ExtSpread_t> spreads;
  };

  vimo::memory::Manager manager_;
  vpm::v1::model::State state_;
  std::vector<ObjectPlace> places_;
  // Reused block after block: a steady subblock count allocates nothing.
  std::vector<ObjectArrays> arrays_;
};

}  // namespace vimo::zu::encoder::planner
