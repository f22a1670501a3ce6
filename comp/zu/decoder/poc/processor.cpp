#include "comp/zu/decoder/poc/processor.h"

#include <algorithm>

#include "comp/zu/poc/bands.h"
#include "comp/zu/poc/encoder_helpers.h"

namespace vimo::zu::decoder::pdu::transformation::poc {

std::optional<std::vector<uint32_t>> object_groups_of(const vimo_zu_schema_Config_t& config, StreamRange range) {
  std::vector<uint32_t> groups;
  uint64_t next = range.begin;
  while (next < range.end) {
    bool found = false;
    for (uint64_t g = 0; g < config.data.object_groups.count && !found; ++g) {
      const vimo_zu_schema_ObjectGroup_t& group = config.data.object_groups.data[g];
      if (group.objects.count == 0 || group.objects.data[0].audio_stream_idx != next) continue;
      for (const vimo_zu_schema_Object_t& o : group.objects)
        if (o.audio_stream_idx != next++) return std::nullopt;
      if (next > range.end) return std::nullopt;
      groups.push_back(static_cast<uint32_t>(g));
      found = true;
    }
    if (!found) return std::nullopt;
  }
  if (groups.empty()) return std::nullopt;
  return groups;
}

vimo_ReturnCode_t Processor::initialize(const UnitContext& ctx) {
  using namespace decoder::transformation;
  if (ctx.config == nullptr) return VIMO_RC_ERROR;
  const std::optional<ParametricRate> rate = parametric_rate(*ctx.config);
  if (!rate) return VIMO_RC_ERROR;
  rate_ = *rate;
  const vimo_zu_schema_Bed_t* bed = channel_bed(*ctx.config, this->bed(), variant());
  const std::optional<std::vector<uint32_t>> groups = object_groups_of(*ctx.config, record_.range);
  if (bed == nullptr || !groups) return VIMO_RC_ERROR;
  table_ = parametric_table(ctx);
  if (!table_) return VIMO_RC_ERROR;
  ::vimo::zu::poc::Configuration c;
  c.block_length = rate_.frame_samples;
  c.sample_rate = rate_.base_rate;
  c.full_rate = ctx.config->header.sample_rate;
  c.config = ctx.config;
  c.bed = this->bed();
  c.variant = variant();
  object_streams_.clear();
  // The encoder rendered each group into the carrier with its presented
  // gain relative to the bed's; the objects come back without it, as the
  // renderer applies it.
  const ProgramLocation location = ::vimo::zu::poc::locate_program(*ctx.config, this->bed(), *groups);
  const std::optional<vimo_IntegralGain_t> bed_gain = reference_gain_of_bed(location, this->bed(), *ctx.config);
  if (!bed_gain) return VIMO_RC_ERROR;
  for (uint32_t g : *groups) {
    const vimo_zu_schema_ObjectGroup_t& group = ctx.config->data.object_groups.data[g];
    const std::optional<vimo_IntegralGain_t> gain = reference_gain_of_object_group(location, g, *ctx.config);
    if (!gain) return VIMO_RC_ERROR;
    const float factor = group_gain_relative_to_bed(*gain, *bed_gain);
    for (uint64_t j = 0; j < group.objects.count; ++j) {
      c.objects.push_back({g, j, factor});
      object_streams_.push_back(group.objects.data[j].audio_stream_idx);
    }
  }
  // Panning follows the objects' metadata updates within a block.
  c.updates_per_block = static_cast<uint32_t>(
      std::max<uint64_t>(1, ctx.config->data.object_groups.data[groups->front()].objects.data[0].positions.count));
  // Picked up within a running stream (after a switch), the core has no
  // history: the bed passes through for its first sub-blocks.
  c.startup = ctx.continuation != 0 ? 10 : 0;
  VIMO_RETURN_IF_ERROR(core_.initialize(c, *table_));
  carriers_.clear();
  carrier_mask_ = core_.carrier_mask();
  for (uint32_t id = 0; id < 31; ++id) {
    if (((carrier_mask_ >> id) & 1u) == 0) continue;
    const std::optional<uint64_t> s = channel_stream(bed->config.channels, id, variant());
    if (!s) return VIMO_RC_ERROR;
    carriers_.push_back({*s, id});
  }
  object_buffers_.assign(object_streams_.size(), nullptr);
  continuation_ = ctx.continuation;
  stage_.reset();
  return VIMO_RC_OK;
}

bool Processor::deserialize(bitstream::Reader& reader, const UnitContext&, Payload& p) {
  return decoder::parametric::read_poc_payload(reader, rate_.frame_samples, rate_.base_rate, object_streams_.size(), p);
}

vimo_ReturnCode_t Processor::execute(Payload& p, const UnitContext& ctx) {
  if (ctx.pool == nullptr || ctx.config == nullptr) return VIMO_RC_ERROR;
  const vimo_zu_schema_Bed_t* bed = decoder::transformation::channel_bed(*ctx.config, this->bed(), variant());
  if (bed == nullptr) return VIMO_RC_ERROR;
  StreamPool& pool = *ctx.pool;
  const vimo_zu_schema_BedConfigChannels_t& channels = bed->config.channels;
  VIMO_RETURN_IF_ERROR(stage_.bind(pool, channels, variant(), carrier_mask_, rate_));
  const uint64_t n = rate_.frame_samples;
  ::vimo::zu::poc::Decoder::Buffers carriers{};
  std::optional<uint32_t> lead_in;
  for (const ChannelStream& c : carriers_) {
    AudioStream* s = decoder::transformation::parametric_input(pool, c.stream, rate_, lead_in);
    if (s == nullptr) return VIMO_RC_ERROR;
    carriers[c.id] = s->floats();
  }
  lead_in_ = lead_in.value_or(0);
  for (uint64_t j = 0; j < object_streams_.size(); ++j) {
    // An object slot another element filled already fails the unit.
    AudioStream* s = decoder::transformation::parametric_output(pool, object_streams_[j], rate_, lead_in_);
    if (s == nullptr) return VIMO_RC_ERROR;
    object_buffers_[j] = s->floats();
  }
  // The configuration the core was set up with belongs to an earlier unit.
  core_.set_config(ctx.config);
  if (!core_.configure(p.fine_bands, p.short_frames, p.time_resolution) || !core_.run(object_buffers_, carriers, n, p))
    return VIMO_RC_ERROR;
  // The restored bed channels are as late as the objects.
  for (const ChannelStream& c : carriers_)
    pool.find_used(c.stream)->latency = lead_in_ + decoder::transformation::kParametricLatency;
  return decoder::transformation::write_parametric_records(ctx, record_.range, rate_, continuation_, carrier_mask_);
}

vimo_ReturnCode_t Processor::finish(const UnitContext& ctx) {
  using decoder::transformation::kParametricLatency;
  using decoder::transformation::parametric_tail;
  if (ctx.pool == nullptr) return VIMO_RC_ERROR;
  StreamPool& pool = *ctx.pool;
  // Carriers that come late (a perceptual coder's) still hand out their
  // last `lead_in_` samples now: the restored bed channels carry them on,
  // as they are, after the samples the core holds.
  const uint64_t tail = lead_in_;
  if (tail > 0) {
    VIMO_RETURN_IF_ERROR(decoder::transformation::copy_carrier_tails(pool, carriers_, rate_, tail, carrier_tails_));
    for (const ChannelStream& c : carriers_) decoder::transformation::release_stream(pool, c.stream);
  }
  ::vimo::zu::poc::Decoder::Buffers carriers{};
  for (uint64_t c = 0; c < carriers_.size(); ++c) {
    AudioStream* s = parametric_tail(pool, carriers_[c].stream, rate_, lead_in_, kParametricLatency + tail);
    if (s == nullptr) return VIMO_RC_ERROR;
    carriers[carriers_[c].id] = s->floats();
    if (tail > 0) std::copy(carrier_tails_[c].begin(), carrier_tails_[c].end(), s->floats() + kParametricLatency);
  }
  for (uint64_t j = 0; j < object_streams_.size(); ++j) {
    AudioStream* s = parametric_tail(pool, object_streams_[j], rate_, lead_in_, kParametricLatency);
    if (s == nullptr) return VIMO_RC_ERROR;
    object_buffers_[j] = s->floats();
  }
  if (!core_.flush(object_buffers_, carriers, kParametricLatency, false)) return VIMO_RC_ERROR;
  if (!ctx.has_resampling()) return VIMO_RC_OK;
  return write_records(ctx.resampling, record_.range, {1, 1, 0, kParametricLatency, rate_.factor, 0, 0, 1});
}

vimo_ReturnCode_t Controller::process(AssetStore& store, const UnitContext& ctx) {
  using namespace decoder::transformation;
  // Without a configuration there are no objects to recover.
  if (ctx.config == nullptr) return VIMO_RC_OK;
  const uint32_t bed = record_.values[0];
  const uint32_t variant = record_.values[1];
  const vimo_zu_schema_Bed_t* record = channel_bed(*ctx.config, bed, variant);
  const std::optional<ParametricRate> rate = parametric_rate(*ctx.config);
  const std::optional<std::vector<uint32_t>> groups = object_groups_of(*ctx.config, record_.range);
  if (record == nullptr || !rate || !groups) return VIMO_RC_ERROR;
  VIMO_RETURN_IF_ERROR(claim_range(store, record_.range, rate->factor));
  if (bed >= store.bed_rows().size() || store.object_rows().size() < ctx.config->data.object_groups.count)
    return VIMO_RC_OK;  // a store planned without beds and groups
  const std::optional<uint64_t> e = publish_bed_channel(store, bed, *record, rate->factor, variant);
  if (!e) return VIMO_RC_ERROR;
  // One poc element per carrier: its groups are cut out once.
  const VariantRef carrier_ref{0, 4, bed, *e};
  for (const VariantRow& row : store.object_rows())
    for (const Variant& v : row.variants)
      if (v.link.has_value() && *v.link == carrier_ref) return VIMO_RC_ERROR;
  // The carrier holds the groups mixed in, and so does every variant it is
  // derived from. A plan that renders it directly needs neither the objects
  // nor this element; one that renders the objects on their own takes the
  // restored bed beside them, and the processor cuts them out of the
  // carrier's streams in place.
  {
    const std::span<VariantRow> rows = store.bed_rows();
    Variant* v = &rows[bed].variants[*e];
    for (uint64_t depth = 0; v != nullptr && depth < 64; ++depth) {
      for (uint32_t g : *groups)
        if (std::find(v->object_groups.begin(), v->object_groups.end(), g) == v->object_groups.end())
          v->object_groups.push_back(g);
      if (!v->link.has_value() || v->link->kind != 0 || v->link->row >= rows.size() ||
          v->link->variant >= rows[v->link->row].variants.size())
        break;
      v = &rows[v->link->row].variants[v->link->variant];
    }
  }
  std::vector<VariantRef> objects;
  for (uint32_t g : *groups) {
    Variant* o = store.add_object_variant(g, ctx.config->data.object_groups.data[g], rate->factor, true);
    if (o == nullptr) return VIMO_RC_ERROR;
    o->link = VariantRef{0, 4, bed, *e};
    o->derivation = 2;
    objects.push_back({1, 4, g, static_cast<uint64_t>(o - store.object_rows()[g].variants.data())});
  }
  VariantCopy copy;
  copy.present = true;
  copy.row = bed;
  copy.source = {&store.bed_rows()[bed].variants, *e};
  Variant* restored = store.add_bed_variant_copy(copy);
  if (restored == nullptr) return VIMO_RC_ERROR;
  restored->object_groups.clear();
  restored->link = VariantRef{0, 4, bed, *e};
  restored->derivation = 2;
  restored->dependencies = std::move(objects);
  return VIMO_RC_OK;
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) { return make_initialized<Processor>(ctx); }

}  // namespace vimo::zu::decoder::pdu::transformation::poc
