#pragma once
// The planner of the core encoder: it composes the Zu configuration of the
// encode at initialisation, cuts the encode's beds and object groups into
// coding units, keeps the configuration up to date with every block's
// metadata updates, and fixes the encoder's latency (in samples and in
// blocks). Tests replace initialize and update with stand-ins.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/block.h"
#include "comp/vpm/blocker/blocker.h"
#include "comp/zu/config/rules.h"
#include "comp/zu/encoder/planner/composer_edits.h"
#include "comp/zu/encoder/planner/extension_schedule.h"
#include "comp/zu/encoder/planner/metadata.h"
#include "comp/zu/encoder/planner/name_carousel.h"
#include "comp/zu/encoder/planner/plan.h"
#include "comp/zu/encoder/planner/tool_planning.h"
#include "comp/zu/stream_switch_sequence.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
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

// An encode that is not wholly lossless (nor of constant quality) is coded
// at the rates its groups state: the first encode group that states none,
// which the planner refuses; none when every group that needs a rate has
// one.
std::optional<uint64_t> group_without_bit_rate(const vimo_vpm_v1_ZuV1Encode_t& encode);

// A bed whose PCM arrives carrying carrier-codec data is coded as that
// carrier, which restores the original layout only when it is coded
// losslessly: the first encode group that refers to such a bed and codes
// with loss (transparent or lossy), which the planner refuses; none
// otherwise.
std::optional<uint64_t> group_coding_carrier_input_with_loss(const vimo_vpm_v1_Config_t& document,
                                                             const vimo_vpm_v1_ZuV1Encode_t& encode);

// The input the configuration is composed for. A channel count of 0 leaves
// the stream indices unchecked.
struct InputShape {
  uint64_t block_size = 0;
  uint64_t sample_rate = 0;
  uint64_t bit_depth = 0;
  uint64_t channel_count = 0;
};

// The encoder's delay: the blocks the metadata is held back by.
struct Delay {
  uint64_t samples = 0;
  uint64_t blocks = 0;
};

class Planner {
 public:
  Planner();
  virtual ~Planner();
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  // Composes the configuration and the units of the encode from the first
  // block's metadata and format; 0 on success, 1 (or a composition code)
  // otherwise.
  virtual vimo_ReturnCode_t initialize(const MetadataUnitBlock& block, const vimo_Frames_const_int32_t& input,
                                       uint32_t encode_id);
  // Brings the configuration up to the block's updates, with `value`
  // metadata subblocks per block; 0 on success.
  virtual vimo_ReturnCode_t update(std::span<const vimo_vpm_v1_Update_t> updates, uint64_t value);

  // Composes the configuration from the document for that input; the
  // document is copied and outlives nothing of the caller's. 0, 1 for any
  // failure of the composition, or the metadata blocker's code.
  vimo_ReturnCode_t prepare(const vimo_vpm_v1_Config_t& document, const InputShape& input, uint32_t encode_id,
                            std::optional<Delay> delay);
  // One block: delays the updates through the blocker (when there is a
  // delay), applies them, steps the stream switch, refreshes the block
  // state once the delay has passed, and counts the block.
  vimo_ReturnCode_t plan_block(std::span<const vimo_vpm_v1_Update_t> updates);

  const vimo_zu_schema_Config_t& config() const { return config_; }
  vimo_zu_schema_Config_t& config() { return config_; }
  const std::vector<UnitPlan>& units() const { return plan_.units; }
  const EncodePlan& plan() const { return plan_; }
  const memory::Manager& manager() const { return manager_; }
  StreamCounter& stream_counter() { return streams_; }

  // Configuration index of bed / object group to its unit.
  const std::vector<uint64_t>& bed_unit() const { return bed_unit_; }
  const std::vector<uint64_t>& object_group_unit() const { return object_group_unit_; }

  uint64_t block_count() const { return block_count_; }
  uint64_t total_samples() const { return total_samples_; }
  uint64_t stream_count() const { return stream_count_; }
  const Delay& delay() const { return delay_; }
  // The block state: advanced once per block after the delay.
  const ExtensionSchedule& extension_schedule() const { return extensions_; }

  // The composition steps, in the order prepare runs them.
  [[nodiscard]] bool build_index_tables();
  [[nodiscard]] bool compose_config();
  [[nodiscard]] bool compose_bed(const vimo_vpm_v1_Bed_t& bed, vimo_zu_schema_Bed_t& out);
  [[nodiscard]] bool compose_object_group(const vimo_vpm_v1_ObjectGroup_t& group, vimo_zu_schema_ObjectGroup_t& out);
  [[nodiscard]] bool compose_switch_group(const vimo_vpm_v1_SwitchGroup_t& group, vimo_zu_schema_SwitchGroup_t& out);
  [[nodiscard]] bool compose_program(const vimo_vpm_v1_Program_t& program, vimo_zu_schema_Program_t& out);
  // The profile level of a programme (0 to 3), or the code that stops it.
  ValueOrCode program_profile(const vimo_vpm_v1_Program_t& program) const;
  // The weighted channel count of a bed, or the code that stops it (5 for
  // an ambisonics bed).
  struct Weight {
    float value = 0.0F;
    vimo_ReturnCode_t code = VIMO_RC_OK;
  };
  Weight bed_weight(const vimo_vpm_v1_Bed_t& bed) const;
  [[nodiscard]] bool default_binaural_program();

  // Position of an id in a table; none when absent.
  using IdTable = std::unordered_map<uint32_t, uint64_t>;
  static std::optional<uint64_t> index_of(const IdTable& table, uint32_t id);
  std::optional<uint64_t> find_node(const ChannelKey& key) const;
  const IdMaps& ids() const { return ids_; }

  uint64_t latency_samples = 0;
  uint64_t latency_blocks = 0;
  // Handed back on every update: the metadata subblocks per block.
  uint64_t update_value = 0;
  // The per-encode word the workspace keeps.
  uint32_t workspace_value = 0;

 protected:
  vimo_zu_schema_Config_t config_{};
  EncodePlan plan_;

 private:
  struct ElementGroup;

  const vimo_vpm_v1_Source_t* source_(uint32_t id) const;
  [[nodiscard]] bool stream_of_(uint32_t source_id, uint64_t& stream);
  bool binaural_bed_first_(const vimo_vpm_v1_Program_t& program) const;
  bool bed_coded_with_lfe_(uint32_t bed_id) const;
  [[nodiscard]] bool plan_kinds_();
  [[nodiscard]] bool assign_owners_();
  [[nodiscard]] bool compose_units_();
  [[nodiscard]] bool fill_unit_(const ElementGroup& group, UnitPlan& unit);
  [[nodiscard]] bool plan_shares_();
  [[nodiscard]] bool plan_tools_(const std::vector<ElementGroup>& groups);
  [[nodiscard]] bool configure_block_state_();

  memory::manager::pool::Pool pool_;
  memory::Manager manager_;  // after the pool: released first
  vimo_vpm_v1_Config_t document_{};
  const vimo_vpm_v1_ZuV1Encode_t* settings_ = nullptr;
  const vimo_vpm_v1_ZuV1InternalParameters_t* internal_ = nullptr;
  uint32_t sample_rate_ = 0;
  uint64_t channel_count_ = 0;

  // Document id to configuration position, shared with the per-block
  // upkeep.
  IdMaps ids_;
  IdTable source_index_;

  uint64_t stream_count_ = 0;
  std::optional<uint32_t> explicit_stream_idx_bw_;
  StreamCounter streams_;
  StreamSwitchSequence stream_switch_;
  bool stream_switch_valid_ = false;
  std::unique_ptr<vpm::v1::blocker::Blocker> blocker_;
  // The memory of one block's delayed updates, restarted every block.
  memory::manager::pool::Pool block_pool_;
  std::optional<uint64_t> blocker_offset_;
  Delay delay_;
  uint64_t block_count_ = 0;
  uint64_t total_samples_ = 0;
  bool add_dynamic_range_control_ = false;
  uint64_t requested_subblocks_ = 1;

  Metadata metadata_;
  NameCarousels names_;
  ExtensionSchedule extensions_;

  // Planning results.
  std::optional<uint64_t> lfe_factor_;
  std::vector<std::optional<uint64_t>> bed_group_;
  std::vector<std::optional<uint64_t>> object_group_group_;
  std::vector<BedFlags> bed_flags_;
  std::vector<uint64_t> bed_unit_;
  std::vector<uint64_t> object_group_unit_;
  std::map<uint64_t, std::vector<uint64_t>> group_units_;
};

}  // namespace planner
}  // namespace vimo::zu::encoder
