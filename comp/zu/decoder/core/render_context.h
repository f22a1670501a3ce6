#pragma once
// The part of the decoder that owns what one configuration decodes into:
// the stream pool, the PDU controllers with the asset store they fill, and
// the shared tables. Every step loads the caller's asset list (null: none)
// into the asset table the external-track controllers read. Three steps
// drive it: plan (the first unit of a
// configuration rebuilds the controllers), prepare (every unit's PDUs are
// decoded into the pool) and decode (the closing step of a configuration,
// after which nothing is prepared until the next plan).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/core/asset_list.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/decoder/stream_pool.h"
#include "comp/zu/decoder/table_store.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"
#include "core/std/shared_ptr.h"

namespace vimo::zu::decoder {

// What the steps read of one unit of a configuration.
struct ContextUnit {
  std::span<const pdu::Element> elements;
  const bitstream::Span* payload = nullptr;
  const vimo_zu_schema_Config_t* config = nullptr;
  uint32_t block_size_id = 0;
  uint32_t sample_rate = 0;
  uint32_t bit_depth = 0;
  uint32_t block_size = 0;
  uint32_t block_length = 0;  // the truncated block size when there is one
};

// The result of a step: a code, or the pool the step filled and, on the
// first unit after a plan and on the closing step, a fresh stream table in
// the step's own memory (it lives as long as the binding).
struct ContextBinding {
  ContextBinding() = default;
  // A failed step.
  ContextBinding(vimo_ReturnCode_t failure) : code(failure) {}  // NOLINT(google-explicit-constructor)

  vimo_ReturnCode_t code = VIMO_RC_OK;
  StreamPool* pool = nullptr;
  std::optional<vector::Dynamic<pdu::ResamplingRecord>> stream_table;
  bool value = false;
  bool ok() const { return code == VIMO_RC_OK; }
};

class RenderContext {
 public:
  enum DecodingState : uint32_t { kNone = 0, kPlanned = 1, kClosed = 2 };

  // Shares the given table store or builds one from the manager; no
  // controllers, state 0. The table store's code on failure (the previous
  // store is kept).
  vimo_ReturnCode_t configure(SharedPtr<TableStore> tables, const memory::Manager& manager);
  // Drops the pool and the controllers and plans the unit's elements; state
  // 1 on success, 0 otherwise. `value`: the configuration takes a running
  // stream over seamlessly (its processors start without history of their
  // own).
  vimo_ReturnCode_t plan(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets, bool value = false);
  // Keeps the controllers while they fit the unit's elements, else plans
  // them again; store() then offers the unit's assets to the planner. 1
  // outside state 1.
  vimo_ReturnCode_t bind_assets(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets);
  // The rendering's choice, marked on a copy of store() by the planner: an
  // element whose streams it does not need decodes nothing. 1 outside state
  // 1 or for a store of another stream count.
  vimo_ReturnCode_t use(const AssetStore& planned, const ContextUnit& unit,
                        const vimo_zu_decoder_v1_AssetList_t* assets);
  // Decodes one unit's PDUs into the pool (created at the first prepare
  // after a plan). 1 outside state 1 or when the unit declares another
  // stream count than the planned one.
  ContextBinding prepare(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets);
  // Closes the configuration: the pool holds what the processors still had
  // (the tails of the last unit) and the stream table describes it; state
  // 2. With `value` another configuration takes the stream over seamlessly
  // and the processors hand over everything up to the switch. 1 outside
  // state 1 or before any prepared unit; a processor's failure passes
  // through.
  ContextBinding decode(bool value, const vimo_zu_decoder_v1_AssetList_t* assets = nullptr);

  uint32_t state() const { return state_; }
  // Planned for the unit's elements: its controllers serve the unit as they
  // stand.
  // False too when the assets cannot be loaded (plan then reports why).
  bool fits(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets);
  // A unit was prepared since the last plan: the closing step can run.
  bool holds_unit() const { return state_ == kPlanned && last_info_.has_value(); }
  uint32_t slot_count() const { return slot_count_; }
  StreamPool* streams() { return streams_.get(); }
  const AssetStore& store() const { return controllers_->store(); }
  const SharedPtr<TableStore>& tables() const { return tables_; }
  // Plans since configuration.
  uint64_t plans() const { return plans_; }
  // The memory of the step that ran last, and the pool each step takes a
  // fresh one from.
  const memory::Manager& unit_manager() const { return unit_manager_; }
  const memory::manager::pool::Pool& unit_memory() const { return unit_memory_; }

 private:
  // What the processors are told of the unit's block; the whole context
  // (its manager and tables are shared handles, each copy counted) only
  // where a step hands it on.
  static pdu::UnitInfo unit_info(const ContextUnit& unit);
  pdu::UnitContext unit_context(const ContextUnit& unit) const;
  // Fills the table store the first time a unit brings an element whose
  // processors read its tables (lossy and parametric coding); its code on
  // failure.
  vimo_ReturnCode_t fill_tables(const ContextUnit& unit);
  // Reloads asset_table_ from the list; its code on failure.
  vimo_ReturnCode_t load_assets(const vimo_zu_decoder_v1_AssetList_t* assets);
  // Every step starts on a fresh arena of unit_memory_; the previous one
  // goes back to the pool once no binding holds it, so that steady decoding
  // reuses one block. False when no arena can be had.
  bool acquire_unit_manager();
  // A stream table of n default records in the current step's memory.
  std::optional<vector::Dynamic<pdu::ResamplingRecord>> make_stream_table(uint64_t n) const;

  memory::Manager manager_;
  memory::manager::pool::Pool unit_memory_;
  memory::Manager unit_manager_;
  std::unique_ptr<StreamPool> streams_;
  // The assets of the step that ran last.
  AssetTable asset_table_;
  std::vector<TrackAsset> asset_scratch_;
  std::unique_ptr<pdu::UnitDecoder> controllers_ = std::make_unique<pdu::UnitDecoder>();
  SharedPtr<TableStore> tables_;
  // The last prepared unit, which the closing step finishes.
  std::optional<pdu::UnitInfo> last_info_;
  uint32_t slot_count_ = 0;
  uint32_t state_ = kNone;
  bool planned_ = false;
  uint64_t plans_ = 0;
};

}  // namespace vimo::zu::decoder
