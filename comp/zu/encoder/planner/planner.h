#pragma once
// The planner of the core encoder: it composes the Zu configuration of the
// encode at initialisation, keeps it up to date with every block's metadata
// updates, and lists the units the block is coded in. It also fixes the
// encoder's latency (in samples and in blocks).

#include <cstdint>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/block.h"
#include "comp/zu/encoder/planner/plan.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::zu::encoder {

// The production metadata of one block: the configuration and the block's
// updates.
using MetadataUnitBlock = vimo_vpm_v1_Block_t;

inline std::span<const vimo_vpm_v1_Update_t> updates_of(const MetadataUnitBlock& block) {
  return block.updates.data == nullptr ? std::span<const vimo_vpm_v1_Update_t>{}
                                       : std::span<const vimo_vpm_v1_Update_t>(block.updates.data, block.updates.count);
}

// The Zu encode with that id, or null (absent, or an encode of another
// kind).
const vimo_vpm_v1_ZuV1Encode_t* find_zu_encode(const vimo_vpm_v1_Config_t& config, uint32_t id);

namespace planner {

class Planner {
 public:
  virtual ~Planner() = default;

  // Composes the configuration and the units of the encode from the first
  // block's metadata and format; 0 on success.
  virtual vimo_ReturnCode_t initialize(const MetadataUnitBlock& block, const vimo_Frames_const_int32_t& input,
                                       uint32_t encode_id) = 0;
  // Brings the configuration up to the block's updates; 0 on success.
  virtual vimo_ReturnCode_t update(std::span<const vimo_vpm_v1_Update_t> updates, uint64_t value) = 0;

  const vimo_zu_schema_Config_t& config() const { return config_; }
  vimo_zu_schema_Config_t& config() { return config_; }
  const std::vector<UnitPlan>& units() const { return units_; }

  uint64_t latency_samples = 0;
  uint64_t latency_blocks = 0;
  // Handed back on every update.
  uint64_t update_value = 0;
  // The per-encode word the workspace keeps.
  uint32_t workspace_value = 0;

 protected:
  vimo_zu_schema_Config_t config_{};
  std::vector<UnitPlan> units_;
};

}  // namespace planner
}  // namespace vimo::zu::encoder
