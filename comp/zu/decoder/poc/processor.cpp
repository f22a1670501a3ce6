/*
 * Recovers audio objects from a bed carrier inside the decoder's stream pool and plans the streams
 * this needs. The controller first records in the asset store that the objects and the restored
 * bed derive from the carrier. The processor then sets up the core, reads each unit's parameters
 * and runs the core in place on the carrier streams, with the objects going to streams of their
 * own. At the end of a configuration it flushes the samples the core still holds. Plan and
 * processor find their groups through the same lookup, so they agree on which objects the element
 * covers.
 */
#include "comp/zu/decoder/poc/processor.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu::transformation::poc {

// Splits a stream range, end exclusive, into whole object groups with consecutive streams. For the
// range 10 to 13, a group on streams 10 and 11 followed by one on 12 gives those two group indices
// in that order. A gap, a group running past the end or an empty range gives no result.
std::optional<std::vector<uint32_t>> object_groups_of(const vimo_zu_schema_Config_t& config, StreamRange range) {
  std::vector<uint32_t> groups;
  uint64_t next = range.begin;
  while (next < range.end) {
    bool found = false;
    for (uint64_t g = 0; g < config.data.object_groups.count && !found; ++g) {
      const vimo_zu_schema_ObjectGroup_t& group = config.data.object_groups.data[g];
      // A group can only start where the previous one ended. The empty check comes first because
      // the first object is read next.
      if (group.objects.count == 0 || group.objects.data[0].audio_stream_idx != next) continue;
      // The counter advances with each object, so a group on streams 10 and 12 fails at its second
      // object.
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

// Claims one output stream for each object and collects the sample pointers in object order. After
// a failure the pointers from the failing object onwards are null.
std::optional<ObjectStreamView> bind_object_streams(const decoder::transformation::ParametricRate& rate,
                                                    uint32_t lead_in, uint64_t n, StreamPool& pool,
                                                    std::span<const uint64_t> objects, std::vector<float*>& pointers) {
  pointers.assign(objects.size(), nullptr);
  for (uint64_t j = 0; j < objects.size(); ++j) {
    AudioStream* s = pool.claim(objects[j], n, {rate.factor, 0}, rate.bit_depth,
                                lead_in + decoder::transformation::kParametricLatency, AudioStream::kFloat);
    // A stream that comes back with another format, length or bit depth cannot take this element's
    // output. Missing data is accepted only for a length of zero.
    if (s == nullptr || s->format != AudioStream::kFloat || s->sample_count != n || s->bit_depth != rate.bit_depth ||
        (n > 0 && s->data == nullptr))
      return std::nullopt;
    pointers[j] = s->floats();
  }
  return ObjectStreamView{n, rate.base_rate, rate.bit_depth, pointers};
}

// Resolves everything that holds for the whole configuration, so later units only need their own
// bed record and streams. The object list made here also sizes the payload and the output buffers.
vimo_ReturnCode_t Processor::initialize(const UnitContext& ctx) {
  using namespace decoder::transformation;
  if (ctx.config == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "poc element without a configuration");
  const std::optional<ParametricRate> rate = parametric_rate(*ctx.config);
  if (!rate) return VIMO_FAIL(VIMO_RC_ERROR, "parametric rate of the configuration unknown");
  rate_ = *rate;
  const vimo_zu_schema_Bed_t* bed = channel_bed(*ctx.config, this->bed(), variant());
  const std::optional<std::vector<uint32_t>> groups = object_groups_of(*ctx.config, record_.range);
  if (bed == nullptr || !groups)
    return VIMO_FAIL(VIMO_RC_ERROR, "poc bed or object groups of the element missing from the configuration");
  // Held in a member because the core is handed only a bare pointer to the table.
  table_ = parametric_table(ctx);
  if (!table_) return VIMO_FAIL(VIMO_RC_ERROR, "parametric table missing");
  decoder::poc::CoreSettings c;
  c.frame_samples = rate_.frame_samples;
  c.base_rate = rate_.base_rate;
  c.bed = this->bed();
  c.variant = variant();
  // A view of the local group list, which is valid only until this method returns; the settings
  // are used for the one call below.
  c.groups = *groups;
  c.config = ctx.config;
  // Picked up within a running stream (after a switch), the core has no
  // history: the bed passes through for its first sub-blocks.
  const bool picked_up = ctx.continuation != 0 || ctx.seamless != 0;
  // Ten sub-blocks of 512 samples, so 5120 samples at the base rate.
  c.startup = picked_up ? 10 : 0;
  VIMO_RETURN_IF_ERROR(decoder::poc::configure_core(core_, c, table_.get(), object_streams_));
  carriers_.clear();
  carrier_mask_ = core_.carrier_mask();
  for (uint32_t id = 0; id < 31; ++id) {
    // A mask of 0x37 gives carriers 0, 1, 2, 4 and 5 and passes over 3.
    if (((carrier_mask_ >> id) & 1u) == 0) continue;
    const std::optional<uint64_t> s = channel_stream(bed->config.channels, id, variant());
    if (!s) return VIMO_FAIL(VIMO_RC_ERROR, "poc carrier channel without a stream");
    carriers_.push_back({*s, id, std::nullopt});
  }
  object_buffers_.assign(object_streams_.size(), nullptr);
  continuation_ = picked_up ? 1 : 0;
  stage_.reset();
  return VIMO_RC_OK;
}

// The payload is read against the frame size, rate and object count found by initialize, which
// must therefore have succeeded first.
bool Processor::deserialize(bitstream::Reader& reader, const UnitContext&, Payload& p) {
  return decoder::parametric::read_poc_payload(reader, rate_.frame_samples, rate_.base_rate, object_streams_.size(), p);
}

// Runs one unit: carriers are bound and read, object streams claimed, and the core overwrites the
// carriers with the restored bed. The latency of the carriers is raised only after the core has
// succeeded.
vimo_ReturnCode_t Processor::execute(Payload& p, const UnitContext& ctx) {
  if (ctx.pool == nullptr || ctx.config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "poc element executed without a stream pool or configuration");
  // Looked up again for each unit, since the record found during set-up belongs to that unit's
  // configuration.
  const vimo_zu_schema_Bed_t* bed = decoder::transformation::channel_bed(*ctx.config, this->bed(), variant());
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "poc bed or its variant missing from the configuration");
  StreamPool& pool = *ctx.pool;
  const vimo_zu_schema_BedConfigChannels_t& channels = bed->config.channels;
  VIMO_RETURN_IF_ERROR(stage_.bind(pool, channels, variant(), carrier_mask_, rate_));
  const uint64_t n = rate_.frame_samples;
  ::vimo::zu::poc::Decoder::Buffers carriers{};
  // Passed through all the carrier lookups, so that the carriers share one lead-in. It is kept in
  // a member afterwards because the tail streams need the same value.
  std::optional<uint32_t> lead_in;
  for (const ChannelStream& c : carriers_) {
    AudioStream* s = decoder::transformation::parametric_input(pool, c.stream, rate_, lead_in);
    if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "poc carrier stream missing from the stream pool");
    carriers[c.id] = s->floats();
  }
  lead_in_ = lead_in.value_or(0);
  // An object slot another element filled already fails the unit.
  if (!bind_object_streams(rate_, lead_in_, n, pool, object_streams_, object_buffers_))
    return VIMO_FAIL(VIMO_RC_ERROR, "poc object stream already filled by another element");
  // The configuration the core was set up with belongs to an earlier unit.
  core_.set_config(ctx.config);
  // Configure must come first, as it fixes the bands and units by which run indexes the payload.
  // If it refuses, run is not reached.
  if (!core_.configure(p.fine_bands, p.short_frames, p.time_resolution) || !core_.run(object_buffers_, carriers, n, p))
    return VIMO_FAIL(VIMO_RC_ERROR, "poc core refused its parameters or block");
  // The restored bed channels are as late as the objects.
  for (const ChannelStream& c : carriers_)
    pool.find_used(c.stream)->latency = lead_in_ + decoder::transformation::kParametricLatency;
  return decoder::transformation::write_parametric_records(ctx, record_.range, rate_, continuation_, carrier_mask_);
}

// Hands out the last samples the core holds once no more units follow. The carriers' streams are
// released and claimed again as tail streams, and the flush then writes into these.
vimo_ReturnCode_t Processor::describe_streams(const UnitContext& ctx) {
  using decoder::transformation::kParametricLatency;
  using decoder::transformation::parametric_tail;
  // What the bed channels' decoder handed over after their last block (a
  // perceptual coder's delayed samples, or an earlier element's last
  // samples before a seamless switch) stays behind the restored bed's last
  // half sub-block; when another configuration takes the stream over
  // seamlessly, the bed's is added in front of it.
  decoder::transformation::ConfigurationEnd end;
  // Comes before the loop below, which releases the carrier streams; samples to be kept from them
  // must already be in the carrier tails by then.
  VIMO_RETURN_IF_ERROR(
      decoder::transformation::begin_configuration_end(ctx, carriers_, rate_, lead_in_, carrier_tails_, end));
  StreamPool& pool = *end.pool;
  ::vimo::zu::poc::Decoder::Buffers carriers{};
  for (uint64_t c = 0; c < carriers_.size(); ++c) {
    decoder::transformation::release_stream(pool, carriers_[c].stream);
    AudioStream* s = parametric_tail(pool, carriers_[c].stream, rate_, lead_in_, end.count);
    if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "poc carrier tail stream missing from the stream pool");
    // The tail goes in before the flush, because the flush either adds to these samples or
    // overwrites the first of them.
    if (!carrier_tails_.empty()) std::copy(carrier_tails_[c].begin(), carrier_tails_[c].end(), s->floats());
    carriers[carriers_[c].id] = s->floats();
  }
  if (!bind_object_streams(rate_, lead_in_, kParametricLatency, pool, object_streams_, object_buffers_))
    return VIMO_FAIL(VIMO_RC_ERROR, "poc object tail stream already filled by another element");
  // When the stream continues, the held bed samples are added to what is already there; otherwise
  // they are copied over it. The objects have streams of their own and just receive theirs.
  if (!core_.flush(object_buffers_, carriers, kParametricLatency, end.continuing))
    return VIMO_FAIL(VIMO_RC_ERROR, "poc core flush refused");
  if (!ctx.has_resampling()) return VIMO_RC_OK;
  if (end.continuing)
    return write_records(ctx.resampling, record_.range,
                         {1, 1, -1024, kParametricLatency, rate_.factor, 0, carrier_mask_, 1});
  return write_records(ctx.resampling, record_.range, {1, 1, 0, kParametricLatency, rate_.factor, 0, 0, 1});
}

// Enters the element into the plan: the carrier is marked as holding the groups, while the objects
// and the restored bed are linked to it as their source.
vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  using namespace decoder::transformation;
  // Without a configuration there are no objects to recover.
  if (ctx.config == nullptr) return VIMO_RC_OK;
  const uint32_t bed = record_.values[0];
  const uint32_t variant = record_.values[1];
  const vimo_zu_schema_Bed_t* record = channel_bed(*ctx.config, bed, variant);
  const std::optional<ParametricRate> rate = parametric_rate(*ctx.config);
  const std::optional<std::vector<uint32_t>> groups = object_groups_of(*ctx.config, record_.range);
  if (record == nullptr || !rate || !groups)
    return VIMO_FAIL(VIMO_RC_ERROR, "poc record bed, parametric rate or object groups missing");
  // Done before the early return below, so the range is claimed even in a store that plans no beds
  // or groups.
  VIMO_RETURN_IF_ERROR(claim_range(store, record_.range, rate->factor));
  if (bed >= store.bed_rows().size() || store.object_rows().size() < ctx.config->data.object_groups.count)
    return VIMO_RC_OK;  // a store planned without beds and groups
  const std::optional<uint64_t> e = publish_bed_channel(store, bed, *record, rate->factor, variant);
  if (!e) return VIMO_FAIL(VIMO_RC_ERROR, "poc carrier channel not published");
  // One poc element per carrier: its groups are cut out once.
  const VariantRef carrier_ref{0, 4, bed, *e};
  // Works because each object published further down gets this same reference as its link. The
  // scan must therefore run before this element sets its own links.
  for (const VariantRow& row : store.object_rows())
    for (const Variant& v : row.variants)
      if (v.link.has_value() && *v.link == carrier_ref)
        return VIMO_FAIL(VIMO_RC_ERROR, "a second poc element over one carrier");
  // The carrier holds the groups mixed in, and so does every variant it is
  // derived from. A plan that renders it directly needs neither the objects
  // nor this element; one that renders the objects on their own takes the
  // restored bed beside them, and the processor cuts them out of the
  // carrier's streams in place.
  {
    const std::span<VariantRow> rows = store.bed_rows();
    Variant* v = &rows[bed].variants[*e];
    // Follows the links from the carrier to the bed variants it derives from. The limit of 64
    // steps ends the walk even if the links form a loop.
    for (uint64_t depth = 0; v != nullptr && depth < 64; ++depth) {
      // Adds a group only where it is missing, so a variant reached through several carriers lists
      // it once.
      for (uint32_t g : *groups)
        if (std::find(v->object_groups.begin(), v->object_groups.end(), g) == v->object_groups.end())
          v->object_groups.push_back(g);
      // Stops at a variant without a source, at a link that is not to a bed, or at one pointing
      // outside the rows.
      if (!v->link.has_value() || v->link->kind != 0 || v->link->row >= rows.size() ||
          v->link->variant >= rows[v->link->row].variants.size())
        break;
      v = &rows[v->link->row].variants[v->link->variant];
    }
  }
  std::vector<VariantRef> objects;
  for (uint32_t g : *groups) {
    const std::optional<VariantRef> published =
        store.publish_object(g, ctx.config->data.object_groups.data[g], rate->factor);
    Variant* o = published ? store.object_variant_at(published->row, published->variant) : nullptr;
    if (o == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "poc object group not published");
    // Points the object at the carrier it is cut out of, which is also what the duplicate check
    // above looks for.
    o->link = VariantRef{0, 4, bed, *e};
    o->derivation = 2;
    objects.push_back({1, 4, g, published->variant});
  }
  const std::optional<VariantRef> asset = store.bed_asset_range(VariantRef{0, 4, bed, *e});
  Variant* restored = asset ? store.entry(*asset) : nullptr;
  if (restored == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "poc restored bed asset range missing");
  // The restored bed has had the objects taken out, so it must not list the groups as mixed in; a
  // renderer going by the list would otherwise count them as present.
  restored->object_groups.clear();
  restored->link = VariantRef{0, 4, bed, *e};
  restored->derivation = 2;
  // Every object published above becomes a dependency, as the restored bed leaves out exactly
  // these objects.
  restored->dependencies = std::move(objects);
  return VIMO_RC_OK;
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) { return make_initialized<Processor>(ctx); }

}  // namespace vimo::zu::decoder::pdu::transformation::poc
