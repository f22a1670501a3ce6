/*
 * Carries one configuration through its states: a plan sets up the controllers, each unit is then
 * decoded into a stream pool kept until the next plan, and closing drains the processors into that
 * same pool. A table store from configure must exist first, and the steps after plan refuse to run
 * unless state_ is kPlanned, which only a successful plan sets. They share one asset table,
 * reloaded from the caller's list before the controllers read it. Plan, prepare and decode each
 * also switch to a fresh arena, from which their stream tables are allocated.
 */
#include "comp/zu/decoder/core/render_context.h"

#include <algorithm>
#include <variant>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

namespace {

// More streams than any configuration the decoder accepts declares.
constexpr uint64_t kMaxStreams = 4096;

// Lossless waveform coding, the LFE channel and external tracks read none
// of the shared tables; every other element is taken to read both.
bool reads_tables(const pdu::Element& e) {
  return !std::holds_alternative<pdu::AwcRecord>(e.description) &&
         !std::holds_alternative<pdu::LfeRecord>(e.description) &&
         !std::holds_alternative<pdu::ExtRecord>(e.description);
}

}  // namespace

// The two parts that can fail, the store and the pool, are built in locals first, so an error
// returns with every member as it was. After that nothing can fail and all state of the former
// configuration is replaced together.
vimo_ReturnCode_t RenderContext::configure(SharedPtr<TableStore> tables, const memory::Manager& manager) {
  SharedPtr<TableStore> store = TableStore::obtain(std::move(tables), manager);
  if (!store) return VIMO_FAIL(VIMO_RC_ERROR, "table store not obtained");
  memory::manager::pool::Pool unit_memory;
  if (unit_memory.reset(manager ? manager : memory::Manager::heap(), 0, 0))
    return VIMO_FAIL(VIMO_RC_ERROR, "unit memory pool not reset");
  tables_ = std::move(store);
  // A null manager is stored as given; unit_context and prepare fall back to the heap where they
  // need one.
  manager_ = manager;
  unit_manager_.reset();
  unit_memory_ = std::move(unit_memory);
  streams_.reset();
  controllers_ = std::make_unique<pdu::UnitDecoder>();
  last_info_.reset();
  slot_count_ = 0;
  state_ = kNone;
  planned_ = false;
  plans_ = 0;
  return VIMO_RC_OK;
}

bool RenderContext::acquire_unit_manager() {
  // Our own handle is let go before asking for the next arena. Held across the call, it would keep
  // the old arena in use and steady decoding would need one more block.
  unit_manager_.reset();
  unit_manager_ = unit_memory_.acquire();
  return static_cast<bool>(unit_manager_);
}

// Allocates from unit_manager_, so the step must have acquired its arena first. An n of 0 still
// yields a table, an empty one; nullopt means only that the resize failed.
std::optional<vector::Dynamic<pdu::ResamplingRecord>> RenderContext::make_stream_table(uint64_t n) const {
  vector::Dynamic<pdu::ResamplingRecord> table(unit_manager_);
  if (!table.resize(n)) return std::nullopt;
  return table;
}

vimo_ReturnCode_t RenderContext::load_assets(const vimo_zu_decoder_v1_AssetList_t* assets) {
  // A null list is loaded as a count of 0 and not skipped, so the table is emptied and keeps no
  // assets of an earlier step.
  const vimo_zu_decoder_v1_AssetList_t none{0, nullptr};
  return load_asset_list(assets != nullptr ? *assets : none, asset_scratch_, asset_table_);
}

// Must run before unit_context, which copies the table handles as they are at that moment. With
// both tables present it returns at once, and a unit without elements builds nothing, since
// none_of is true for an empty range.
vimo_ReturnCode_t RenderContext::fill_tables(const ContextUnit& unit) {
  if (!tables_) return VIMO_FAIL(VIMO_RC_ERROR, "table store missing");
  if (tables_->lossy && tables_->pxc) return VIMO_RC_OK;
  if (std::none_of(unit.elements.begin(), unit.elements.end(), reads_tables)) return VIMO_RC_OK;
  return tables_->initialize(manager_);
}

pdu::UnitInfo RenderContext::unit_info(const ContextUnit& unit) {
  return {unit.sample_rate, static_cast<uint8_t>(unit.bit_depth), unit.block_size};
}

pdu::UnitContext RenderContext::unit_context(const ContextUnit& unit) const {
  pdu::UnitContext ctx;
  ctx.config = unit.config;
  ctx.info = unit_info(unit);
  ctx.manager = manager_ ? manager_ : memory::Manager::heap();
  // Points at the member, not at a copy: the context must not outlive this object, and the next
  // load_assets changes what it sees.
  ctx.assets = &asset_table_;
  if (tables_) {
    ctx.lossy_table = tables_->lossy;
    ctx.pxc_table = tables_->pxc;
  }
  return ctx;
}

vimo_ReturnCode_t RenderContext::plan(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets,
                                      bool value) {
  // The old plan is dropped before anything can fail, so each error return below leaves state
  // kNone and no pool, and the later steps refuse until a plan succeeds.
  streams_.reset();
  controllers_ = std::make_unique<pdu::UnitDecoder>();
  last_info_.reset();
  state_ = kNone;
  planned_ = false;
  if (!tables_ || !acquire_unit_manager())
    return VIMO_FAIL(VIMO_RC_ERROR, "table store or unit memory manager missing");
  VIMO_RETURN_IF_ERROR(load_assets(assets));
  VIMO_RETURN_IF_ERROR(fill_tables(unit));
  const uint64_t streams = pdu::stream_count_of(unit.elements);
  // Checked while the count is still 64 bits wide, so the cast below cannot cut it. Elements over
  // streams 0 to 2 and 2 to 4 give 4 slots.
  if (streams > kMaxStreams) return VIMO_FAIL(VIMO_RC_ERROR, "stream count beyond the render context's");
  slot_count_ = static_cast<uint32_t>(streams);
  // Counts a plan even if the controllers then refuse it; planning again in bind_assets is not
  // counted.
  ++plans_;
  pdu::UnitContext ctx = unit_context(unit);
  ctx.seamless = value ? 1 : 0;
  VIMO_RETURN_IF_ERROR(controllers_->plan(unit.elements, ctx));
  state_ = kPlanned;
  planned_ = true;
  return VIMO_RC_OK;
}

// Not a pure query: once state and stream count match, it reloads the asset table, because the
// controllers compare against the assets of this unit.
bool RenderContext::fits(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets) {
  if (state_ != kPlanned || pdu::stream_count_of(unit.elements) != slot_count_) return false;
  if (load_assets(assets) != VIMO_RC_OK) return false;
  return controllers_->fits(unit.elements, unit_info(unit), &asset_table_);
}

vimo_ReturnCode_t RenderContext::bind_assets(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets) {
  if (state_ != kPlanned) return VIMO_FAIL(VIMO_RC_ERROR, "assets bound before the unit was planned");
  if (pdu::stream_count_of(unit.elements) != slot_count_)
    return VIMO_FAIL(VIMO_RC_ERROR, "unit stream count differs from the planned slot count");
  VIMO_RETURN_IF_ERROR(load_assets(assets));
  VIMO_RETURN_IF_ERROR(fill_tables(unit));
  // Kept controllers need no context: it is made only to plan them again.
  if (controllers_->fits(unit.elements, unit_info(unit), &asset_table_)) return VIMO_RC_OK;
  return controllers_->plan(unit.elements, unit_context(unit));
}

vimo_ReturnCode_t RenderContext::use(const AssetStore& planned, const ContextUnit& unit,
                                     const vimo_zu_decoder_v1_AssetList_t* assets) {
  if (state_ != kPlanned) return VIMO_FAIL(VIMO_RC_ERROR, "planned assets used before the unit was planned");
  VIMO_RETURN_IF_ERROR(load_assets(assets));
  VIMO_RETURN_IF_ERROR(fill_tables(unit));
  return controllers_->use(planned, unit_context(unit));
}

ContextBinding RenderContext::prepare(const ContextUnit& unit, const vimo_zu_decoder_v1_AssetList_t* assets) {
  if (state_ != kPlanned) return {VIMO_FAIL(VIMO_RC_ERROR, "unit prepared before it was planned")};
  const bool planned = planned_;
  // Taken and cleared here, so the next unit of the same plan gets the pool without a stream
  // table.
  planned_ = false;
  if (pdu::stream_count_of(unit.elements) != slot_count_ || unit.payload == nullptr)
    return {VIMO_FAIL(VIMO_RC_ERROR, "unit stream count differs from the planned slot count, or no payload")};
  if (!acquire_unit_manager()) return {VIMO_FAIL(VIMO_RC_ERROR, "unit memory manager not acquired")};
  VIMO_RETURN_IF_ERROR(load_assets(assets));
  // Configured as a local and stored only on success, so a failure leaves streams_ null and the
  // next prepare tries again.
  if (!streams_) {
    auto pool = std::make_unique<StreamPool>();
    // A pool of at least one slot, so that a unit without streams still has
    // somewhere to render from.
    VIMO_RETURN_IF_ERROR(pool->configure(manager_ ? manager_ : memory::Manager::heap(), unit.block_size_id,
                                         unit.sample_rate, unit.bit_depth, std::max<uint32_t>(slot_count_, 1)));
    streams_ = std::move(pool);
  }
  // The pool is made for the plan's stream count and dropped with the plan.
  VIMO_DASSERT(streams_->slot_count == std::max<uint32_t>(slot_count_, 1));
  // The processors decode whole blocks; a truncated one is cut when rendered.
  const pdu::UnitInfo info = unit_info(unit);
  const vimo_ReturnCode_t rc =
      controllers_->decode(unit.elements, *unit.payload, info, &asset_table_, *streams_, unit.config);
  if (rc != VIMO_RC_OK) return {rc};
  // Set only after a successful decode, since its presence is what lets the closing step run.
  last_info_ = info;
  ContextBinding b;
  b.pool = streams_.get();
  if (planned) {
    b.stream_table = make_stream_table(slot_count_);
    if (!b.stream_table) return {VIMO_FAIL(VIMO_RC_ERROR, "stream table not allocated")};
  }
  return b;
}

ContextBinding RenderContext::decode(bool value, const vimo_zu_decoder_v1_AssetList_t* assets) {
  if (state_ != kPlanned) return {VIMO_FAIL(VIMO_RC_ERROR, "context closed before it was planned")};
  if (!streams_ || !last_info_ || !acquire_unit_manager())
    return {VIMO_FAIL(VIMO_RC_ERROR, "context closed without a decoded unit, or unit memory manager not acquired")};
  VIMO_RETURN_IF_ERROR(load_assets(assets));
  // Set after the assets load but before finish: a bad asset list leaves the configuration open to
  // another closing call, while a failing processor closes it for good.
  state_ = kClosed;
  // The processors hand over what they still hold (a lossy stream's last
  // samples sit in its synthesizer), with a record per stream.
  const vimo_ReturnCode_t rc = controllers_->finish(*last_info_, &asset_table_, *streams_, value);
  if (rc != VIMO_RC_OK) return {rc};
  ContextBinding b;
  b.pool = streams_.get();
  const std::span<const pdu::ResamplingRecord> records = controllers_->records();
  // Sized for the larger of both counts, so the copy below has room and each slot has an entry:
  // with 2 slots and no records, the table holds 2 default ones.
  b.stream_table = make_stream_table(std::max<uint64_t>(records.size(), slot_count_));
  if (!b.stream_table) return {VIMO_FAIL(VIMO_RC_ERROR, "stream table not allocated")};
  std::copy(records.begin(), records.end(), b.stream_table->data());
  b.value = value;
  return b;
}

}  // namespace vimo::zu::decoder
