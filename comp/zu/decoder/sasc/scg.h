#pragma once
// The decoder's state for one stream coding group (a channel bed variant
// coded in layers): the encoder's mixing plan for the group, which streams
// belong to which stage of the sample-rate split, the delay lines that bring
// the later stages in line with the base streams, and per access unit the
// undoing of the folds below the layer the renderers need.

#include <cstdint>
#include <vector>

#include "comp/zu/decoder/sasc/scg_context.h"
#include "comp/zu/decoder/stream_pool.h"
#include "comp/zu/sasc/planner.h"
#include "comp/zu/schema/pdu_types.h"
#include "core/std/managed_ctrl.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/shared_ptr.h"

namespace vimo::zu::decoder::context {

class SCG {
 public:
  // The longest delay line (stage x base lead-in) a context accepts.
  static constexpr uint64_t kMaxDelay = uint64_t{1} << 16;

  // Plans the element (a channel bed variant; anything else is 1) and sorts
  // its streams up to `layer_limit` into the stages of `factor` (1, 2 or 4):
  // base streams, their stage-0 companions (factor 2 and 4) and stage-1
  // companions (factor 4), from the element's companion lists, which run
  // parallel to the layer walk. The configuration is needed during the call
  // only; a planner failure passes through.
  vimo_ReturnCode_t setup(const vimo_zu_schema_pdu_sasc_Header_t& element, const vimo_zu_schema_Config_t& config,
                          uint32_t layer_limit, uint32_t factor, memory::Manager manager);
  // On the first unit: keeps a copy of the plan for the lead-in, takes the
  // largest lead-in of the base streams and gives every stage stream whose
  // lead-in falls short of stage x that lead-in a delay line for the rest.
  vimo_ReturnCode_t rebuild(StreamPool& pool);
  // Per unit: delays the stage streams, then undoes the plan below the
  // layer limit, the lead-in of each stage with the plan as it was at the
  // first unit, the rest with the plan as it is now.
  vimo_ReturnCode_t process(StreamPool& pool);
  // At the end: every delayed stream gives out its held samples (followed by
  // zeros), and the plan is undone on them.
  vimo_ReturnCode_t drain(StreamPool& pool);

  // The plan, which lossy decoders mark where they applied a step already.
  std::vector<PlanStep>& plan() { return plan_; }
  const StreamSet& all_streams() const { return all_; }
  const StreamSet& base_streams() const { return base_; }
  const StreamSet& stage1_streams() const { return stage1_; }
  const StreamSet& stage2_streams() const { return stage2_; }
  const StreamSet& delayed_streams() const { return delayed_; }
  const std::vector<DelayLine>& delay_lines() const { return delay_lines_; }
  uint32_t lead_in() const { return lead_in_; }
  uint32_t layer_limit() const { return layer_limit_; }

 private:
  [[nodiscard]] bool add_stream(const vimo_zu_schema_pdu_sasc_Header_t& element, uint64_t stream, uint64_t& k);
  [[nodiscard]] bool add_delay_lines(StreamPool& pool, const StreamSet& streams, uint32_t stage);
  vimo_ReturnCode_t run_delay_lines(StreamPool& pool);
  [[nodiscard]] bool undo_stage(StreamPool& pool, const StreamSet& streams, uint32_t bound);

  sasc::scg::Planner planner_;
  std::vector<PlanStep> plan_;
  std::vector<PlanStep> prior_plan_;
  uint32_t layer_limit_ = 3;
  uint32_t factor_ = 1;
  StreamSet all_;
  StreamSet base_;
  StreamSet stage1_;
  StreamSet stage2_;
  StreamSet delayed_;
  std::vector<DelayLine> delay_lines_;
  uint32_t lead_in_ = 0;
  bool needs_rebuild_ = true;
};

// A new context on memory from `manager`, waiting for its setup; empty when
// the memory cannot be had.
SharedPtr<SCG> make_scg(const memory::Manager& manager);

// The coding-group contexts of a plan. The sasc processors make theirs
// through the plan and hold them; the plan keeps them too, so that the
// lossy processors of the same plan reach their mixing plans.
class ScgContexts {
 public:
  // A context set up for the element (SCG::setup); empty when it cannot be
  // allocated or set up.
  SharedPtr<SCG> create_scg(const vimo_zu_schema_pdu_sasc_Header_t& element, const vimo_zu_schema_Config_t& config,
                            uint32_t layer_limit, uint32_t factor, const memory::Manager& manager);
  // Drops the contexts no processor holds any more.
  void release_unused();
  void clear() { contexts_.clear(); }
  // The plans of the contexts held, in the order they were made.
  std::vector<std::vector<PlanStep>*> plans() const;
  uint64_t size() const { return contexts_.size(); }

 private:
  std::vector<SharedPtr<SCG>> contexts_;
};

}  // namespace vimo::zu::decoder::context
