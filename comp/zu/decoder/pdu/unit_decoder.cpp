#include "comp/zu/decoder/pdu/unit_decoder.h"

namespace vimo::zu::decoder::pdu {

vimo_ReturnCode_t UnitDecoder::plan(std::span<const Element> elements, const UnitContext& ctx) {
  planned_ = false;
  ++plans_;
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

vimo_ReturnCode_t UnitDecoder::decode(std::span<const Element> elements, const bitstream::Span& payload,
                                      const UnitInfo& info, const AssetTable* assets, StreamPool& pool,
                                      const vimo_zu_schema_Config_t* config) {
  UnitContext ctx;
  ctx.config = config;
  ctx.info = info;
  ctx.manager = pool.manager() ? pool.manager() : memory::Manager::heap();
  ctx.assets = assets;
  if (!planned_ || !decoding_.configure(elements, info, assets)) VIMO_RETURN_IF_ERROR(plan(elements, ctx));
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
  pool.reset(info.sample_count);
  std::fill(records_.begin(), records_.end(), ResamplingRecord{});
  ctx.store = &store_;
  ctx.pool = &pool;
  ctx.resampling = records_;
  return decoding_.for_each_finish(ctx);
}

}  // namespace vimo::zu::decoder::pdu
