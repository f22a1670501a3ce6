#pragma once
// Encodes one Zu stream block by block: checks every block against the
// configuration and the first block's format, lets the planner bring the
// configuration up to the block's metadata, has the model plan and the agent
// search every unit, and serialises one access unit per block. The first
// blocks are held back by the decoder latency; flush pushes them out by
// encoding empty blocks.

#include <cstdint>
#include <functional>
#include <memory>

#include "comp/vpm/diagnostics.h"
#include "comp/vpm/validation/validator.h"
#include "comp/zu/encoder/agent/agent.h"
#include "comp/zu/encoder/agent/model_port.h"
#include "comp/zu/encoder/planner/planner.h"
#include "comp/zu/encoder/workspace.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::zu::encoder {

// Where the core encoder gets its planner and its composite model from.
struct CoreParts {
  std::function<std::unique_ptr<planner::Planner>()> make_planner;
  // Builds the model over the view from the initialised planner; a null
  // model or a non-zero status is a construction failure.
  std::function<std::unique_ptr<agent::ModelPort>(view::View&, planner::Planner&, vimo_ReturnCode_t& status)>
      make_model;
};

class CoreEncoder {
 public:
  using Callback = std::function<void(vimo_binary_Buffer_t&, void*)>;

  // Initialises at once; the result is status(). The constructor does not
  // fail.
  CoreEncoder(const vimo_Frames_const_int32_t& input, const MetadataUnitBlock& block, uint32_t encode_id,
              CoreParts parts);
  ~CoreEncoder();
  CoreEncoder(const CoreEncoder&) = delete;
  CoreEncoder& operator=(const CoreEncoder&) = delete;

  vimo_ReturnCode_t status() const { return status_; }

  vimo_ReturnCode_t encode(const vimo_Frames_const_int32_t* input, const MetadataUnitBlock& block,
                           const Callback& on_prepare, const Callback& on_ready, void* user_data);
  vimo_ReturnCode_t flush(const Callback& on_prepare, const Callback& on_ready, void* user_data);

  uint64_t block_count() const { return block_count_; }
  Workspace* workspace() { return workspace_.get(); }
  planner::Planner* planner() { return planner_.get(); }

 private:
  vimo_ReturnCode_t initialize_(const vimo_Frames_const_int32_t& input, const MetadataUnitBlock& block,
                                uint32_t encode_id);
  vimo_ReturnCode_t encode_(vimo_binary_Buffer_t& buffer);
  vimo_ReturnCode_t serialize_(vimo_binary_Buffer_t& buffer);
  vimo_ReturnCode_t deliver_(const Callback& on_prepare, const Callback& on_ready, void* user_data);

  // Destroyed in reverse: the workspace (its trace tables written first),
  // the agent, the planner, the model, the validator, the context.
  vpm::v1::Context context_;
  vpm::v1::validation::Validator validator_;
  CoreParts parts_;
  std::unique_ptr<agent::ModelPort> model_;
  std::unique_ptr<planner::Planner> planner_;
  std::unique_ptr<agent::Agent> agent_;
  std::unique_ptr<Workspace> workspace_;
  vimo_ReturnCode_t status_ = VIMO_RC_OK;
  uint64_t update_value_ = 0;
  uint64_t block_count_ = 0;
};

}  // namespace vimo::zu::encoder
