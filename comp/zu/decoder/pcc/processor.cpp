#include "comp/zu/decoder/pcc/processor.h"

#include <algorithm>
#include <array>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu::transformation::pcc {

vimo_ReturnCode_t Processor::initialize(const UnitContext& ctx) {
  using namespace decoder::transformation;
  if (ctx.config == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pcc element without a configuration");
  const std::optional<ParametricRate> rate = parametric_rate(*ctx.config);
  if (!rate) return VIMO_FAIL(VIMO_RC_ERROR, "parametric rate of the configuration unknown");
  rate_ = *rate;
  const uint32_t variants = std::max(target_variant(), carrier_variant());
  const vimo_zu_schema_Bed_t* bed = channel_bed(*ctx.config, this->bed(), variants);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pcc bed or its variants missing from the configuration");
  table_ = parametric_table(ctx);
  if (!table_) return VIMO_FAIL(VIMO_RC_ERROR, "parametric table missing");
  const vimo_zu_schema_BedConfigChannels_t& channels = bed->config.channels;
  ::vimo::zu::pcc::Settings settings;
  settings.block_length = rate_.frame_samples;
  settings.sample_rate = rate_.base_rate;
  settings.bed = bed;
  settings.original_variant_ix = static_cast<int32_t>(target_variant());
  settings.carrier_variant_ix = static_cast<int32_t>(carrier_variant());
  settings.extra = channels.variants.data[target_variant()] & ~channels.variants.data[carrier_variant()];
  // Picked up within a running stream (after a switch), the core has no
  // history: it plays the static upmix for its first sub-blocks and fades
  // into the parametric output.
  const bool picked_up = ctx.continuation != 0 || ctx.seamless != 0;
  const decoder::pcc::CoreStart start{picked_up ? 10u : 0u, 1};
  VIMO_RETURN_IF_ERROR(decoder::pcc::configure_core(core_, settings, *table_, start, ctx.manager));
  const ::vimo::zu::pcc::CoderSetup& core = core_.core();
  carriers_.clear();
  outputs_.clear();
  carrier_mask_ = 0;
  for (uint64_t c = 0; c < core.carrier_count(); ++c) {
    const uint32_t id = core.carrier_channel(c);
    const std::optional<uint64_t> s = channel_stream(channels, id, carrier_variant());
    if (!s || id >= 32) return VIMO_FAIL(VIMO_RC_ERROR, "pcc carrier channel without a stream or beyond 31");
    carriers_.push_back({*s, id, std::nullopt});
    carrier_mask_ |= 1u << id;
  }
  uint64_t shared = 0;
  for (uint64_t k = 0; k < core.parametric_count(); ++k) {
    const uint32_t id = core.parametric_channel(k);
    const std::optional<uint64_t> s = channel_stream(channels, id, target_variant());
    if (!s) return VIMO_FAIL(VIMO_RC_ERROR, "pcc parametric channel without a stream");
    ChannelStream out{*s, id, std::nullopt};
    for (uint64_t c = 0; c < carriers_.size(); ++c)
      if (carriers_[c].stream == *s) out.carrier = c;
    // The rebuilt channels are the element's own streams, or carriers'.
    if (!out.carrier.has_value() && (*s < record_.range.begin || *s >= record_.range.end))
      return VIMO_FAIL(VIMO_RC_ERROR, "pcc rebuilt channel stream outside the element's range");
    if (out.carrier.has_value()) ++shared;
    outputs_.push_back(out);
  }
  if (outputs_.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "pcc element without any rebuilt channel");
  carrier_copies_.assign(shared, std::vector<float>(rate_.frame_samples));
  continuation_ = picked_up ? 1 : 0;
  stage_.reset();
  return VIMO_RC_OK;
}

bool Processor::deserialize(bitstream::Reader& reader, const UnitContext&, Payload& p) {
  return decoder::parametric::read_pcc_payload(reader, rate_.frame_samples, rate_.base_rate, outputs_.size(),
                                               carriers_.size(), p);
}

vimo_ReturnCode_t Processor::execute(Payload& p, const UnitContext& ctx) {
  if (ctx.pool == nullptr || ctx.config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "pcc element executed without a stream pool or configuration");
  const vimo_zu_schema_Bed_t* bed =
      decoder::transformation::channel_bed(*ctx.config, this->bed(), std::max(target_variant(), carrier_variant()));
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pcc bed or its variants missing from the configuration");
  StreamPool& pool = *ctx.pool;
  const vimo_zu_schema_BedConfigChannels_t& channels = bed->config.channels;
  VIMO_RETURN_IF_ERROR(stage_.bind(pool, channels, carrier_variant(), carrier_mask_, rate_));
  const uint64_t n = rate_.frame_samples;
  ::vimo::zu::pcc::Decoder::Inputs inputs{};
  std::array<AudioStream*, 32> carrier_streams{};
  std::optional<uint32_t> lead_in;
  for (const ChannelStream& c : carriers_) {
    AudioStream* s = decoder::transformation::parametric_input(pool, c.stream, rate_, lead_in);
    if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pcc carrier stream missing from the stream pool");
    inputs[c.id] = s->floats();
    carrier_streams[c.id] = s;
  }
  lead_in_ = lead_in.value_or(0);
  ::vimo::zu::pcc::Decoder::Buffers outputs{};
  uint64_t copies = 0;
  for (const ChannelStream& o : outputs_) {
    AudioStream* s = nullptr;
    if (o.carrier.has_value()) {
      // Rebuilt over its carrier: the core reads a copy.
      const ChannelStream& c = carriers_[*o.carrier];
      s = carrier_streams[c.id];
      if (s == nullptr || copies >= carrier_copies_.size() || carrier_copies_[copies].size() < n)
        return VIMO_FAIL(VIMO_RC_ERROR, "pcc carrier copy missing or shorter than the block");
      std::copy_n(s->floats(), n, carrier_copies_[copies].data());
      inputs[c.id] = carrier_copies_[copies++].data();
    } else {
      s = decoder::transformation::parametric_output(pool, o.stream, rate_, lead_in_);
    }
    if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pcc output stream missing from the stream pool");
    outputs[o.id] = s->floats();
  }
  if (!core_.configure(p.parameters) || !core_.run(outputs, inputs, n, p.gains, bed, p.band_flags))
    return VIMO_FAIL(VIMO_RC_ERROR, "pcc core refused its parameters or block");
  // A carrier rebuilt in place comes as late as the other rebuilt channels.
  for (const ChannelStream& o : outputs_)
    if (o.carrier.has_value())
      carrier_streams[carriers_[*o.carrier].id]->latency = lead_in_ + decoder::transformation::kParametricLatency;
  return decoder::transformation::write_parametric_records(ctx, record_.range, rate_, continuation_, carrier_mask_);
}

vimo_ReturnCode_t Processor::describe_streams(const UnitContext& ctx) {
  using decoder::transformation::kParametricLatency;
  // Ending for good with carriers that come in time, the rebuilt channels
  // fade out with the synthesis window. When the carriers outlast the core
  // (their decoder delays them, or another configuration takes the stream
  // over seamlessly) the static upmix of the delayed carrier fades in under
  // the fade-out, and whatever the carriers' decoder handed over after
  // their last block comes upmixed behind it.
  decoder::transformation::ConfigurationEnd end;
  VIMO_RETURN_IF_ERROR(
      decoder::transformation::begin_configuration_end(ctx, carriers_, rate_, lead_in_, carrier_tails_, end));
  StreamPool& pool = *end.pool;
  ::vimo::zu::pcc::Decoder::Inputs inputs{};
  for (uint64_t c = 0; c < carrier_tails_.size(); ++c) inputs[carriers_[c].id] = carrier_tails_[c].data();
  ::vimo::zu::pcc::Decoder::Buffers outputs{};
  for (const ChannelStream& o : outputs_) {
    // A channel rebuilt over its carrier is laid out anew.
    if (o.carrier.has_value()) decoder::transformation::release_stream(pool, o.stream);
    AudioStream* s = decoder::transformation::parametric_tail(pool, o.stream, rate_, lead_in_, end.count);
    if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pcc tail stream missing from the stream pool");
    outputs[o.id] = s->floats();
  }
  if (!core_.flush(outputs, kParametricLatency, end.continuing || lead_in_ > 0))
    return VIMO_FAIL(VIMO_RC_ERROR, "pcc core flush refused");
  if (!carrier_tails_.empty() && !core_.upmix(outputs, inputs, end.count))
    return VIMO_FAIL(VIMO_RC_ERROR, "pcc carrier upmix refused");
  if (!ctx.has_resampling()) return VIMO_RC_OK;
  if (end.continuing) {
    // The rebuilt channels hand over from the carriers they fade in from.
    const ResamplingRecord record{1, 1, -1024, kParametricLatency, rate_.factor, 0, carrier_mask_, 1};
    VIMO_RETURN_IF_ERROR(write_records(ctx.resampling, record_.range, record));
    for (const ChannelStream& o : outputs_)
      VIMO_RETURN_IF_ERROR(write_records(ctx.resampling, {o.stream, o.stream + 1}, record));
    return VIMO_RC_OK;
  }
  const ResamplingRecord record{1, 1, -1024, kParametricLatency, 1, 0, 0, 1};
  for (const std::span<const ChannelStream> list : {std::span<const ChannelStream>(outputs_), carrier_list()}) {
    // Delayed carriers keep the records of their own decoder's end.
    if (lead_in_ > 0 && list.data() == carriers_.data()) continue;
    for (const ChannelStream& c : list)
      VIMO_RETURN_IF_ERROR(write_records(ctx.resampling, {c.stream, c.stream + 1}, record));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  using namespace decoder::transformation;
  // Without a configuration there is no bed to rebuild: the streams stay
  // unclaimed and nothing asks for the element.
  if (ctx.config == nullptr) return VIMO_RC_OK;
  const uint32_t bed = record_.values[0];
  const uint32_t target = record_.values[1];
  const uint32_t carrier = record_.values[2];
  const vimo_zu_schema_Bed_t* record = channel_bed(*ctx.config, bed, std::max(target, carrier));
  const std::optional<ParametricRate> rate = parametric_rate(*ctx.config);
  if (record == nullptr || !rate || target == carrier)
    return VIMO_FAIL(VIMO_RC_ERROR, "pcc record bed, parametric rate or distinct target and carrier variants missing");
  VIMO_RETURN_IF_ERROR(claim_range(store, record_.range, rate->factor));
  if (bed >= store.bed_rows().size()) return VIMO_RC_OK;  // a store planned without beds
  const std::optional<uint64_t> c = publish_bed_channel(store, bed, *record, rate->factor, carrier);
  const std::optional<uint64_t> t = publish_bed_channel(store, bed, *record, rate->factor, target);
  if (!c || !t) return VIMO_FAIL(VIMO_RC_ERROR, "pcc carrier or target channel not published");
  Variant& tv = store.bed_rows()[bed].variants[*t];
  // One pcc element per carrier: a second link would leave one unrendered.
  if (tv.link.has_value() && !(*tv.link == VariantRef{0, 3, bed, *c}))
    return VIMO_FAIL(VIMO_RC_ERROR, "a second pcc element over one target channel");
  tv.link = VariantRef{0, 3, bed, *c};
  tv.derivation = 2;
  return VIMO_RC_OK;
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) { return make_initialized<Processor>(ctx); }

}  // namespace vimo::zu::decoder::pdu::transformation::pcc
