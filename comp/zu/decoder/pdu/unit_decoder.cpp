#include "comp/zu/decoder/pdu/unit_decoder.h"

namespace vimo::zu::decoder::pdu {

vimo_ReturnCode_t UnitDecoder::plan(std::span<const Element> elements, const UnitContext& ctx) {
  planned_ = false;
  ++plans_;
  lossy_table_ = ctx.lossy_table;
  pxc_table_ = ctx.pxc_table;
  manager_ = ctx.manager;
  store_ = AssetStore{};
  VIMO_RETURN_IF_ERROR(assemble_unit_assets(planning_, elements, ctx, store_));
  UnitContext planned = ctx;
  planned.store = &store_;
  VIMO_RETURN_IF_ERROR(decoding_.rebuild(elements, planned));
  VIMO_RETURN_IF_ERROR(decoding_.for_each_update(planned));
  scg_plans_ = decoding_.scg_plans();
  records_.assign(store_.streams().size(), ResamplingRecord{});
  planned_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitDecoder::keep_or_plan(std::span<const Element> elements, const UnitContext& ctx) {
  if (planned_ && decoding_.configure(elements, ctx.info, ctx.assets)) return VIMO_RC_OK;
  return plan(elements, ctx);
}

vimo_ReturnCode_t UnitDecoder::use(std::span<const StreamEntry> needed, UnitContext ctx) {
  const std::span<StreamEntry> streams = store_.streams();
  if (!planned_ || needed.size() != streams.size()) return VIMO_RC_ERROR;
  bool same = true;
  for (uint64_t i = 0; i < needed.size(); ++i) {
    const uint32_t used = needed[i].used != 0 && streams[i].claimed != 0 ? 1 : 0;
    same = same && (streams[i].used != 0) == (used != 0);
    streams[i].used = used;
  }
  if (same) return VIMO_RC_OK;
  if (!ctx.manager) ctx.manager = manager_ ? manager_ : memory::Manager::heap();
  ctx.store = &store_;
  ctx.lossy_table = lossy_table_;
  ctx.pxc_table = pxc_table_;
  VIMO_RETURN_IF_ERROR(decoding_.for_each_update(ctx));
  scg_plans_ = decoding_.scg_plans();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitDecoder::decode(std::span<const Element> elements, const bitstream::Span& payload,
                                      const UnitInfo& info, const AssetTable* assets, StreamPool& pool,
                                      const vimo_zu_schema_Config_t* config) {
  UnitContext ctx;
  ctx.config = config;
  ctx.info = info;
  ctx.manager = pool.manager() ? pool.manager() : memory::Manager::heap();
  ctx.assets = assets;
  ctx.lossy_table = lossy_table_;
  ctx.pxc_table = pxc_table_;
  VIMO_RETURN_IF_ERROR(keep_or_plan(elements, ctx));
  pool.reset(info.sample_count);
  std::fill(records_.begin(), records_.end(), ResamplingRecord{});
  ctx.store = &store_;
  ctx.pool = &pool;
  ctx.resampling = records_;
  ctx.scg_plans = scg_plans_;
  return decoding_.bind_processors(elements, payload, ctx);
}

vimo_ReturnCode_t UnitDecoder::finish(const UnitInfo& info, const AssetTable* assets, StreamPool& pool) {
  if (!planned_) return VIMO_RC_ERROR;
  UnitContext ctx;
  ctx.info = info;
  ctx.manager = pool.manager() ? pool.manager() : memory::Manager::heap();
  ctx.assets = assets;
  ctx.lossy_table = lossy_table_;
  ctx.pxc_table = pxc_table_;
  pool.reset(info.sample_count);
  std::fill(records_.begin(), records_.end(), ResamplingRecord{});
  ctx.store = &store_;
  ctx.pool = &pool;
  ctx.resampling = records_;
  return decoding_.for_each_finish(ctx);
}

}  // namespace vimo::zu::decoder::pdu
