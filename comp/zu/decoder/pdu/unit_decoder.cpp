/*
 * Keeps one plan of a unit's streams and runs units through it. plan() lets the planning set claim
 * streams in a fresh store, then builds the decoding set against that store; use() updates the
 * store's used flags and the processors that depend on them. decode() plans again if the elements
 * no longer fit, then clears the pool and the records before the processors fill them, and
 * finish() drains the same processors without planning. These steps share the store, the records
 * and the coding-group contexts.
 */
#include "comp/zu/decoder/pdu/unit_decoder.h"

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu {

vimo_ReturnCode_t UnitDecoder::plan(std::span<const Element> elements, const UnitContext& ctx) {
  // Stays false if a step below fails, so fits() rejects the half-built plan, use() and finish()
  // return an error and the next decode plans again.
  planned_ = false;
  ++plans_;
  lossy_table_ = ctx.lossy_table;
  pxc_table_ = ctx.pxc_table;
  manager_ = ctx.manager;
  seamless_ = ctx.seamless;
  store_ = AssetStore{};
  VIMO_RETURN_IF_ERROR(assemble_unit_assets(planning_, elements, ctx, store_));
  // The caller's context stays as it was. The copy points the decoding set at the store that the
  // planning set has just filled, so the claims must come first.
  UnitContext planned = ctx;
  planned.store = &store_;
  planned.scgs = &scgs_;
  VIMO_RETURN_IF_ERROR(decoding_.rebuild(elements, planned));
  VIMO_RETURN_IF_ERROR(decoding_.for_each_update(planned));
  keep_scg_plans();
  records_.assign(store_.streams().size(), ResamplingRecord{});
  planned_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitDecoder::keep_or_plan(std::span<const Element> elements, const UnitContext& ctx) {
  if (fits(elements, ctx.info, ctx.assets)) return VIMO_RC_OK;
  return plan(elements, ctx);
}

vimo_ReturnCode_t UnitDecoder::use(std::span<const StreamEntry> needed, UnitContext ctx) {
  return use_streams(needed, std::nullopt, std::move(ctx));
}

vimo_ReturnCode_t UnitDecoder::use(const AssetStore& planned, UnitContext ctx) {
  return use_streams(planned.streams(), planned, std::move(ctx));
}

namespace {

// Takes the planned states of the variants both stores hold (a store
// planned from another shape of rows leaves the states as they are); true
// when one changed.
bool take_states(AssetStore& own, const AssetStore& planned) {
  bool changed = false;
  const auto take = [&](std::span<VariantRow> mine, std::span<const VariantRow> theirs) {
    for (uint64_t r = 0; r < mine.size() && r < theirs.size(); ++r) {
      std::vector<Variant>& v = mine[r].variants;
      const std::vector<Variant>& w = theirs[r].variants;
      for (uint64_t k = 0; k < v.size() && k < w.size(); ++k) {
        changed = changed || v[k].state != w[k].state;
        v[k].state = w[k].state;
      }
    }
  };
  take(own.bed_rows(), planned.bed_rows());
  take(own.object_rows(), planned.object_rows());
  return changed;
}

}  // namespace

vimo_ReturnCode_t UnitDecoder::use_streams(std::span<const StreamEntry> needed,
                                           std::optional<std::reference_wrapper<const AssetStore>> planned,
                                           UnitContext ctx) {
  const std::span<StreamEntry> streams = store_.streams();
  if (!planned_ || needed.size() != streams.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "unit not planned, or needed stream count differs from the planned");
  bool same = true;
  for (uint64_t i = 0; i < needed.size(); ++i) {
    // A stream that was not claimed stays unused even when it is asked for.
    const uint32_t used = needed[i].used != 0 && streams[i].claimed != 0 ? 1 : 0;
    same = same && (streams[i].used != 0) == (used != 0);
    streams[i].used = used;
  }
  // The variants chosen tell the elements how to decode (a layer at its
  // own rate or rebuilt above it), even where the same streams are used.
  if (planned.has_value() && take_states(store_, planned->get())) same = false;
  // With no flag or state changed, the update of the processors is skipped.
  if (same) return VIMO_RC_OK;
  if (!ctx.manager) ctx.manager = manager_ ? manager_ : memory::Manager::heap();
  ctx.store = &store_;
  ctx.lossy_table = lossy_table_;
  ctx.pxc_table = pxc_table_;
  ctx.seamless = seamless_;
  ctx.scgs = &scgs_;
  VIMO_RETURN_IF_ERROR(decoding_.for_each_update(ctx));
  keep_scg_plans();
  return VIMO_RC_OK;
}

void UnitDecoder::keep_scg_plans() {
  // Contexts of processors that are gone (a re-plan, an element no longer
  // needed) go with them.
  scgs_.release_unused();
  // Holds pointers to plans, so it is taken again after the release and after each update of the
  // processors.
  scg_plans_ = scgs_.plans();
}

vimo_ReturnCode_t UnitDecoder::decode(std::span<const Element> elements, const bitstream::Span& payload,
                                      const UnitInfo& info, const AssetTable* assets, StreamPool& pool,
                                      const vimo_zu_schema_Config_t* config) {
  UnitContext ctx;
  ctx.config = config;
  ctx.info = info;
  ctx.manager = pool.manager() ? pool.manager() : memory::Manager::heap();
  ctx.assets = assets;
  // These come from the last plan, so planning again inside this call stores the same tables and
  // seamless flag instead of losing them.
  ctx.lossy_table = lossy_table_;
  ctx.pxc_table = pxc_table_;
  ctx.seamless = seamless_;
  VIMO_RETURN_IF_ERROR(keep_or_plan(elements, ctx));
  VIMO_DASSERT(planned_);
  // One resampling record per stream of the planned store.
  VIMO_DASSERT(records_.size() == store_.streams().size());
  pool.reset(info.sample_count);
  std::fill(records_.begin(), records_.end(), ResamplingRecord{});
  ctx.store = &store_;
  ctx.pool = &pool;
  // Taken after keep_or_plan, since a new plan assigns records_ afresh and could leave an earlier
  // span dangling.
  ctx.resampling = records_;
  ctx.scg_plans = scg_plans_;
  const vimo_ReturnCode_t rc = decoding_.bind_processors(elements, payload, ctx);
  // A processor made later in the plan starts within the running stream
  // the ordinary way.
  if (rc == VIMO_RC_OK) seamless_ = 0;
  return rc;
}

vimo_ReturnCode_t UnitDecoder::finish(const UnitInfo& info, const AssetTable* assets, StreamPool& pool,
                                      bool continuing) {
  // Nothing is planned here: a fresh plan would rebuild the decoding set and lose what its
  // processors still hold.
  if (!planned_) return VIMO_FAIL(VIMO_RC_ERROR, "unit finished before it was planned");
  UnitContext ctx;
  ctx.continuation = continuing ? 1 : 0;
  ctx.info = info;
  ctx.manager = pool.manager() ? pool.manager() : memory::Manager::heap();
  ctx.assets = assets;
  ctx.lossy_table = lossy_table_;
  ctx.pxc_table = pxc_table_;
  VIMO_DASSERT(records_.size() == store_.streams().size());
  pool.reset(info.sample_count);
  std::fill(records_.begin(), records_.end(), ResamplingRecord{});
  ctx.store = &store_;
  ctx.pool = &pool;
  ctx.resampling = records_;
  return decoding_.for_each_finish(ctx);
}

}  // namespace vimo::zu::decoder::pdu
