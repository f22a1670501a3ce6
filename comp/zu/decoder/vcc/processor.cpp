/*
 * Ties one vcc record to the asset store while the unit is planned and to an engine while it is
 * decoded. The controller claims the record's streams, publishes its carrier and restored channels
 * and leaves vcc_mark 1 and 2 on them. The processor later reads those marks through query_mode to
 * choose its engine, so claiming comes before initialize. A successful initialize leaves the
 * carrier channels that deserialize passes to the payload reader and the engine that execute and
 * describe_streams call.
 */
#include "comp/zu/decoder/vcc/processor.h"

#include <algorithm>

#include "comp/zu/decoder/transformation/parametric.h"
#include "comp/zu/vcc/plan.h"
#include "comp/zu/vcc/reader.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu::transformation::vcc {

decoder::vcc::Parameters parameters_of(const VccRecord& record) {
  decoder::vcc::Parameters p;
  p.stream_begin = record.range.begin;
  p.stream_end = record.range.end;
  p.bed_idx = record.bed;
  p.original_variant_ix = record.restored_variant;
  p.carrier_variant_ix = record.carrier_variant;
  p.rate_divisor = record.rate_divisor;
  return p;
}

std::optional<uint32_t> query_mode(const VccRecord& record, const AssetStore& store) {
  const uint64_t bed = record.bed;
  if (bed >= store.bed_rows().size()) return std::nullopt;
  const std::vector<Variant>& variants = store.bed_rows()[bed].variants;
  // The restored variant goes before the carrier, so it gets a full pass of its own. With a
  // requested carrier at index 0 and a requested restored variant at index 1, one pass testing
  // both would stop at the carrier and answer 1 instead of 0.
  for (const Variant& v : variants)
    if (v.state != 0 && v.vcc_mark == 2) return 0u;
  // Only state 1 counts for the carrier, while the pass above takes any nonzero state; a marked
  // carrier in state 2 falls through to 0.
  for (const Variant& v : variants)
    if (v.state == 1 && v.vcc_mark == 1) return 1u;
  return 0u;
}

vimo_ReturnCode_t Processor::initialize(const UnitContext& ctx) {
  if (ctx.config == nullptr || ctx.store == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc element without a configuration or asset store");
  // The marks tested here come from claim_streams; without them neither pass matches and the mode
  // is 0 even where only the carrier is requested.
  const std::optional<uint32_t> mode = query_mode(record_, *ctx.store);
  if (!mode.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "vcc mode not known from the asset store");
  mode_ = *mode;
  // The payload's records follow the carrier channels in the order of their
  // streams, which on this side are the streams' own indexes.
  zu::vcc::CarrierOrder order;
  if (!order.build(ctx.config, parameters_.bed_idx, parameters_.carrier_variant_ix,
                   [](uint64_t s) { return static_cast<uint32_t>(s); }))
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier order not built");
  // Copied because the order is local, while every later deserialize call needs the channels.
  carrier_channels_.assign(order.channels().begin(), order.channels().end());
  engine_ = decoder::vcc::create(mode_, *ctx.config, parameters_, ctx.manager);
  return engine_ ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "vcc engine not made for the mode");
}

bool Processor::deserialize(bitstream::Reader& reader, const UnitContext& ctx, Payload& p) {
  if (ctx.config == nullptr) return false;
  // Entries left from an earlier read are dropped, and the fields below are filled from the record
  // before the reader runs.
  p.elements.clear();
  p.instructions.clear();
  p.bed_index = parameters_.bed_idx;
  p.original_variant = parameters_.original_variant_ix;
  p.carrier_variant = parameters_.carrier_variant_ix;
  p.resample_factor = parameters_.rate_divisor;
  const zu::vcc::payload::Context context{uint64_t{ctx.config->header.block_size}, carrier_channels_,
                                          parameters_.rate_divisor};
  return zu::vcc::read_vcc_payload(reader, p, context);
}

vimo_ReturnCode_t Processor::execute(Payload& p, const UnitContext& ctx) {
  if (!engine_) return VIMO_FAIL(VIMO_RC_ERROR, "vcc element executed without an engine");
  return engine_->execute(ctx, parameters_, std::move(p));
}

vimo_ReturnCode_t Processor::describe_streams(const UnitContext& ctx) {
  if (!engine_) return VIMO_FAIL(VIMO_RC_ERROR, "vcc streams described without an engine");
  return engine_->flush(ctx, parameters_);
}

vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  using decoder::transformation::channel_bed;
  using decoder::transformation::claim_range;
  using decoder::transformation::publish_bed_channel;
  // Without a configuration there is no bed to restore: the streams stay
  // unclaimed and nothing asks for the element.
  if (ctx.config == nullptr) return VIMO_RC_OK;
  const decoder::vcc::Parameters p = parameters_of(record_);
  // One lookup with the larger index covers both variants: for original 1 and carrier 3, a bed
  // that has variant 3 also has variant 1.
  const vimo_zu_schema_Bed_t* bed =
      channel_bed(*ctx.config, p.bed_idx, std::max(p.original_variant_ix, p.carrier_variant_ix));
  // Equal variants would link the restored channel to itself and replace its mark 1 by 2.
  if (bed == nullptr || p.rate_divisor == 0 || p.original_variant_ix == p.carrier_variant_ix)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc bed missing, rate divisor zero, or original and carrier variants equal");
  // From here on the store changes step by step; an error further down returns with the earlier
  // steps still in place.
  VIMO_RETURN_IF_ERROR(claim_range(store, record_.range, p.rate_divisor));
  if (p.bed_idx >= store.bed_rows().size()) return VIMO_RC_OK;  // a store planned without beds
  // The answer is the index into the row's variants, which the link below stores as well.
  const std::optional<uint64_t> c = publish_bed_channel(store, p.bed_idx, *bed, p.rate_divisor, p.carrier_variant_ix);
  if (!c) return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier channel not published");
  // One vcc element per carrier: a second one would restore it twice.
  if (store.bed_rows()[p.bed_idx].variants[*c].vcc_mark != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a second vcc element over one carrier");
  store.bed_rows()[p.bed_idx].variants[*c].vcc_mark = 1;
  const std::optional<uint64_t> r = publish_bed_channel(store, p.bed_idx, *bed, p.rate_divisor, p.original_variant_ix);
  if (!r) return VIMO_FAIL(VIMO_RC_ERROR, "vcc original channel not published");
  // The reference is taken after both channels are published, and the carrier is reached by index,
  // so neither relies on the vector keeping its storage during publishing.
  Variant& restored = store.bed_rows()[p.bed_idx].variants[*r];
  const VariantRef link{0, 5, p.bed_idx, *c};
  // A variant already linked to this same carrier passes; only a different link is an error.
  if (restored.link.has_value() && !(*restored.link == link))
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc restored channel linked to another carrier");
  restored.link = link;
  restored.derivation = 2;
  restored.vcc_mark = 2;
  return VIMO_RC_OK;
}

// Whether a mode exists decides, not its value: mode 0 also needs the element. A missing store
// gives false with an OK code.
vimo_ReturnCode_t Controller::needed(const UnitContext& ctx, bool& out) const {
  out = ctx.store != nullptr && query_mode(record_, *ctx.store).has_value();
  return VIMO_RC_OK;
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) { return make_initialized<Processor>(ctx); }

}  // namespace vimo::zu::decoder::pdu::transformation::vcc
