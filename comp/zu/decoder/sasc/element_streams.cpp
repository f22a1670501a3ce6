#include "comp/zu/decoder/sasc/element_streams.h"

#include "comp/base/layout_mask.h"
#include "comp/zu/mix/order_masks.h"

namespace vimo::zu::sasc {

namespace {

bool has(uint32_t mask, uint32_t id) { return id < 32 && (mask >> id & 1u) != 0; }

bool visit_objects(const schema::Composer& config, uint32_t group, uint32_t layer,
                   const std::function<bool(uint64_t, uint32_t)>& visit) {
  const vimo_zu_schema_ObjectGroup_t* g = config.object_group_at(group);
  if (g == nullptr) return false;
  for (const vimo_zu_schema_Object_t& o : g->objects)
    if (!visit(o.audio_stream_idx, layer)) return false;
  return true;
}

}  // namespace

bool for_each_layer_stream(const ScgElement& element, const schema::Composer& config, std::optional<uint32_t> layers,
                           const std::function<bool(uint64_t, uint32_t)>& visit) {
  if (element.kind != ScgElement::kChannelBed) return false;
  const uint32_t count = layers.value_or(3);
  if (count > 3) return false;
  const vimo_zu_schema_BedConfigChannels_t* bed = config.channel_bed_at(element.index);
  if (bed == nullptr || element.variant >= bed->variants.count || element.variant >= 8) return false;
  const layout::MaskLayers m = layout::classify_mask(element.drop_lfe != 0, bed->variants.data[element.variant]);
  const auto in_variant = [&](const vimo_zu_schema_Channel_t& c) {
    return (c.variant_mask >> element.variant & 1u) != 0;
  };
  const auto id_of = [](const vimo_zu_schema_Channel_t& c) { return static_cast<uint32_t>(c.id); };
  // Layer 0: the first channel of each core id.
  uint32_t seen = 0;
  for (const vimo_zu_schema_Channel_t& c : bed->channels) {
    if (!in_variant(c) || !has(m.base, id_of(c))) continue;
    if (!has(seen, id_of(c)) && !visit(c.audio_stream_idx, 0)) return false;
    seen |= 1u << id_of(c);
  }
  if (count >= 1) {
    // Layer 1: a core id again only from its second channel on.
    uint32_t again = 0;
    for (const vimo_zu_schema_Channel_t& c : bed->channels) {
      if (!in_variant(c) || !has(m.layer1, id_of(c))) continue;
      if (has(m.base, id_of(c))) {
        if (has(again, id_of(c)) && !visit(c.audio_stream_idx, 1)) return false;
        again |= 1u << id_of(c);
      } else if (!visit(c.audio_stream_idx, 1)) {
        return false;
      }
    }
  }
  if (count >= 2) {
    for (const vimo_zu_schema_Channel_t& c : bed->channels)
      if (in_variant(c) && has(m.layer2, id_of(c)) && !has(m.layer1, id_of(c)) && !visit(c.audio_stream_idx, 2))
        return false;
  }
  if (count >= 3) {
    for (const vimo_zu_schema_Channel_t& c : bed->channels)
      if (in_variant(c) && has(m.full, id_of(c)) && !has(m.layer2, id_of(c)) && !visit(c.audio_stream_idx, 3))
        return false;
    for (uint32_t group : element.object_groups)
      if (!visit_objects(config, group, 3, visit)) return false;
  }
  return true;
}

bool collect_element_streams(const ScgElement& element, const schema::Composer& config, std::optional<uint32_t> level,
                             decoder::context::StreamSet& set) {
  const auto add = [&](uint64_t stream, uint32_t) {
    set.insert(stream);
    return true;
  };
  switch (element.kind) {
    case ScgElement::kObjectGroup:
      return !level.has_value() && visit_objects(config, element.index, 0, add);
    case ScgElement::kChannelBed:
      return for_each_layer_stream(element, config, level, add);
    case ScgElement::kAmbisonicsBed: {
      const vimo_zu_schema_BedConfigAmbisonics_t* bed = config.ambisonics_bed_at(element.index);
      if (bed == nullptr) return false;
      const uint32_t whole = bed->variants[0];
      const uint32_t mask = level.value_or(whole);
      if ((mask & ~whole) != 0) return false;
      uint32_t earlier = 0;
      for (uint32_t order : contained_order_masks(mask)) {
        for (const vimo_zu_schema_AmbisonicsChannel_t& c : bed->channels) {
          const auto id = static_cast<uint32_t>(c.id);
          if (has(order, id) && !has(earlier, id)) set.insert(c.audio_stream_idx);
        }
        earlier |= order;
      }
      return true;
    }
    default:
      return false;
  }
}

void shift_samples_down(int32_t* x, uint64_t n, uint32_t k) {
  if (k == 0) return;
  const int32_t round = static_cast<int32_t>((uint32_t{1} << k) - 1);
  for (uint64_t i = 0; i < n; ++i) x[i] = (x[i] + (x[i] < 0 ? round : 0)) >> k;
}

}  // namespace vimo::zu::sasc
