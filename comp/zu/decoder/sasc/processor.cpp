#include "comp/zu/decoder/sasc/processor.h"

#include <algorithm>

#include "comp/zu/decoder/transformation/parametric.h"
#include "comp/zu/schema/element_streams.h"

namespace vimo::zu::decoder::pdu::transformation::sasc {

namespace {
constexpr uint32_t kTopLayer = 3;
}  // namespace

SascRecord record_of(const vimo_zu_schema_pdu_sasc_Header_t& h) {
  SascRecord rec;
  rec.range = {h.audio_stream_idx_range.first, h.audio_stream_idx_range.last};
  rec.element_kind = h.element.tag;
  rec.values = {h.downsample_factor, static_cast<uint32_t>(h.process_scg)};
  switch (h.element.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      rec.element_words = {h.element.object_group.schema_idx};
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      const auto& bed = h.element.channel_bed;
      rec.element_words = {bed.schema_idx, bed.variant, static_cast<uint32_t>(bed.skip_lfe)};
      if (bed.linked_object_group_idxs.data != nullptr)
        rec.element_words.insert(rec.element_words.end(), bed.linked_object_group_idxs.data,
                                 bed.linked_object_group_idxs.data + bed.linked_object_group_idxs.count);
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      rec.element_words = {h.element.ambisonics_bed.schema_idx};
      break;
    default:
      break;
  }
  const uint64_t stages = std::min<uint64_t>(h.upsample_info.count, h.upsample_info.capacity());
  for (uint64_t s = 0; s < stages; ++s) {
    const auto& level = h.upsample_info.data[s];
    std::vector<std::optional<uint64_t>> list;
    if (level.streams.data != nullptr)
      for (uint64_t k = 0; k < level.streams.count; ++k)
        list.push_back(level.streams.data[k].has_value() ? std::optional<uint64_t>(level.streams.data[k].value)
                                                         : std::nullopt);
    rec.programs.push_back(std::move(list));
    rec.program_words.push_back(level.factor);
  }
  return rec;
}

bool Layer::assign(const SascRecord& record) {
  header_ = {};
  groups_.clear();
  const std::vector<uint32_t>& w = record.element_words;
  header_.audio_stream_idx_range = {record.range.begin, record.range.end};
  header_.element.tag = record.element_kind;
  switch (record.element_kind) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      if (w.size() != 1) return false;
      header_.element.object_group.schema_idx = w[0];
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      if (w.size() < 3) return false;
      auto& bed = header_.element.channel_bed;
      bed.schema_idx = w[0];
      bed.variant = w[1];
      bed.skip_lfe = w[2] != 0 ? 1 : 0;
      groups_.assign(w.begin() + 3, w.end());
      bed.linked_object_group_idxs = {groups_.size(), groups_.data()};
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      if (w.size() != 1) return false;
      header_.element.ambisonics_bed.schema_idx = w[0];
      break;
    default:
      return false;
  }
  header_.downsample_factor = record.values[0];
  header_.process_scg = record.values[1] != 0 ? 1 : 0;
  if (record.programs.size() > 2 || record.program_words.size() != record.programs.size()) return false;
  for (uint64_t s = 0; s < record.programs.size(); ++s) {
    lists_[s].clear();
    for (const auto& entry : record.programs[s]) lists_[s].push_back({entry ? 1u : 0u, entry.value_or(0)});
    header_.upsample_info.data[s].factor = record.program_words[s];
    header_.upsample_info.data[s].streams = {lists_[s].size(), lists_[s].data()};
  }
  header_.upsample_info.count = record.programs.size();
  return true;
}

Requirements query_requirements(const vimo_zu_schema_pdu_sasc_Header_t& h, const AssetStore& store) {
  Requirements r;
  if (h.element.tag != VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) return r;
  const uint64_t row = h.element.channel_bed.schema_idx;
  if (row >= store.bed_rows().size()) return r;
  for (const Variant& v : store.bed_rows()[row].variants) {
    if (v.state == 0 || v.layout_variant != h.element.channel_bed.variant) continue;
    if (h.process_scg != 0) {
      r.layer_found = true;
      r.max_layer = kTopLayer;
    }
    if (h.upsample_info.count > 0 || h.downsample_factor > 1) {
      r.max_factor = std::max(r.max_factor, v.resampled != 0 ? v.resample_factor : 1u);
      r.factor_found = true;
    }
  }
  r.needed = r.layer_found || r.factor_found ? 1 : 0;
  r.valid = true;
  return r;
}

uint32_t planned_factor(const vimo_zu_schema_pdu_sasc_Header_t& h, const UnitContext& ctx) {
  // The planned entries tell whether the layer is rebuilt at the full rate
  // or played at its own; without a plan (or entries) the full rate.
  if (ctx.store != nullptr) {
    const Requirements asked = query_requirements(h, *ctx.store);
    if (asked.valid && asked.factor_found) return asked.max_factor;
  }
  return h.downsample_factor;
}

vimo_ReturnCode_t Processor::initialize(const UnitContext& ctx) {
  if (ctx.config == nullptr || !layer_.assign(record_)) return VIMO_RC_ERROR;
  const auto& h = layer_.header();
  const uint32_t factor = planned_factor(h, ctx);
  factor_ = factor;
  const bool bed = h.element.tag == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  scg_.reset();
  decoder_.reset();
  if (h.process_scg != 0 && bed) {
    scg_ = std::make_unique<decoder::context::SCG>();
    VIMO_RETURN_IF_ERROR(scg_->setup(h, *ctx.config, kTopLayer, factor, ctx.manager));
  }
  if (factor > 1 || h.upsample_info.count > 0) {
    decoder_ = zu::sasc::sample_rate::decoder::make_decoder(
        factor, h, schema::Composer(ctx.config), bed ? std::optional<uint32_t>(kTopLayer) : std::nullopt, ctx.manager);
    if (!decoder_) return VIMO_RC_ERROR;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Processor::execute(Payload&, const UnitContext& ctx) {
  if (ctx.pool == nullptr) return VIMO_RC_ERROR;
  if (scg_) VIMO_RETURN_IF_ERROR(scg_->process(*ctx.pool));
  if (decoder_) {
    if (!ctx.positions.empty()) VIMO_RETURN_IF_ERROR(decoder_->rescale_positions(ctx.positions));
    VIMO_RETURN_IF_ERROR(decoder_->execute(*ctx.pool));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Processor::describe_streams(const UnitContext& ctx) {
  if (ctx.pool == nullptr) return VIMO_RC_ERROR;
  if (scg_) VIMO_RETURN_IF_ERROR(scg_->drain(*ctx.pool));
  if (decoder_) {
    if (!ctx.positions.empty()) VIMO_RETURN_IF_ERROR(decoder_->rescale_positions(ctx.positions));
    VIMO_RETURN_IF_ERROR(decoder_->flush(*ctx.pool));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Controller::bind(const PduLocation& location, const bitstream::Span& payload,
                                   const UnitContext& ctx) {
  if (!processor_) return VIMO_RC_OK;
  bitstream::Reader reader;
  (void)open_pdu_reader(location, payload, reader);
  VIMO_RETURN_IF_ERROR(processor_->read(reader, ctx));
  return processor_->run(ctx);
}

vimo_ReturnCode_t Controller::claim_streams(AssetStore& store, const UnitContext& ctx) {
  if (ctx.config == nullptr || record_.element_kind != VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) return VIMO_RC_OK;
  const uint32_t factor = record_.values[0];
  if (record_.programs.empty() || factor <= 1) return VIMO_RC_OK;  // nothing sent below the rate
  const std::vector<uint32_t>& w = record_.element_words;
  if (w.size() < 3) return VIMO_RC_ERROR;
  const uint64_t row = w[0];
  const vimo_zu_schema_Bed_t* bed = decoder::transformation::channel_bed(*ctx.config, row, w[1]);
  if (bed == nullptr) return VIMO_RC_ERROR;
  if (row >= store.bed_rows().size()) return VIMO_RC_OK;  // a store planned without beds
  // The layer as sent, at the divisor its streams were coded at.
  const std::optional<uint64_t> layer = decoder::transformation::publish_bed_channel(store, row, *bed, factor, w[1]);
  if (!layer) return VIMO_RC_ERROR;
  // One factor describes the whole set: a channel decoded at another rate
  // than the set's cannot be joined with it.
  for (uint64_t s : store.bed_rows()[row].variants[*layer].streams)
    if (store.streams()[s].claimed != 0 && store.streams()[s].rate_divisor != factor) return VIMO_RC_ERROR;
  // The same channels put back together at the full rate: a fresh entry,
  // never the layer's own.
  Variant* full = store.add_channel_bed_variant(row, bed->config.channels, 1, w[1], std::nullopt, false);
  if (full == nullptr || full == &store.bed_rows()[row].variants[*layer]) return VIMO_RC_ERROR;
  full->resampled = 1;
  full->resample_factor = factor;
  Variant& variant = *full;
  const std::span<const StreamEntry> streams = store.streams();
  for (const auto& list : record_.programs)
    for (const auto& s : list) {
      if (!s) continue;
      if (*s >= streams.size()) return VIMO_RC_ERROR;
      if (std::find(variant.streams.begin(), variant.streams.end(), *s) != variant.streams.end()) continue;
      variant.streams.push_back(*s);
      if (streams[*s].claimed == 0 || streams[*s].flag == 0) variant.usable = 0;
    }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Controller::needed(const UnitContext& ctx, bool& out) const {
  out = false;
  if (ctx.store != nullptr) {
    const std::span<const StreamEntry> streams = ctx.store->streams();
    out = !is_silent(record_.range, streams);
    if (!out && ctx.config != nullptr) {
      Layer layer;
      if (!layer.assign(record_)) return VIMO_RC_ERROR;
      const bool walked = zu::for_each_element_stream(zu::StreamElement::of(layer.header().element), *ctx.config,
                                                      std::nullopt, [&](uint64_t s, uint32_t) {
                                                        out = s < streams.size() && streams[s].used != 0;
                                                        return !out;
                                                      });
      if (!walked && !out) return VIMO_RC_ERROR;
    }
  }
  return VIMO_RC_OK;
}

bool Controller::fits(const UnitContext& ctx) const {
  const auto* p = static_cast<const Processor*>(processor());
  if (p == nullptr) return true;
  Layer layer;
  return layer.assign(record_) && planned_factor(layer.header(), ctx) == p->factor();
}

UniquePtr<Processor> Controller::make_processor(const UnitContext& ctx) { return make_initialized<Processor>(ctx); }

}  // namespace vimo::zu::decoder::pdu::transformation::sasc
