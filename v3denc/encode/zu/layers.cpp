/*
 * Distributes the audio streams of one bed or object group over four layers. split_into_layers
 * picks the path by element kind: an object group goes whole into layer 0, a channel bed is sorted
 * by the layer masks of one of its variants, and an ambisonic bed by its nested order masks.
 * Streams are appended, so the caller provides empty lists for a clean split, and after a false
 * result the lists may already hold part of the streams.
 */
#include "v3denc/encode/zu/layers.h"

#include "comp/base/layout_mask.h"
#include "comp/zu/mix/order_masks.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

bool in(uint32_t mask, int32_t id) { return id >= 0 && id < 32 && (mask & (1u << id)) != 0; }

bool append_objects(const vimo_zu_schema_Config_t& config, uint64_t group, std::vector<uint64_t>& out) {
  if (group >= config.data.object_groups.count) return false;
  for (const auto& object : config.data.object_groups.data[group].objects) out.push_back(object.audio_stream_idx);
  return true;
}

bool split_channel_bed(const LayerElement& e, const vimo_zu_schema_Config_t& config, uint64_t top,
                       LayerStreams& layers) {
  if (e.index >= config.data.beds.count) return false;
  const auto& bed = config.data.beds.data[e.index];
  if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
  const auto& channels = bed.config.channels;
  // The limit of 8 stands beside the count check and keeps the shift by the variant small.
  if (e.variant >= channels.variants.count || e.variant >= 8) return false;
  const layout::MaskLayers m = layout::classify_mask(e.drop_lfe, channels.variants.data[e.variant]);
  // A base channel's first record goes to layer 0 and a repeated one to layer 1: with two L
  // records, the second is an enhancement.
  uint32_t seen_in_base = 0;
  for (const auto& ch : channels.channels) {
    if ((ch.variant_mask & (1u << e.variant)) == 0) continue;
    const int32_t id = ch.id;
    // 4 lies above every allowed top, so a channel that no mask covers is dropped.
    uint64_t layer = 4;
    if (in(m.base, id)) {
      layer = in(seen_in_base, id) ? 1 : 0;
      seen_in_base |= 1u << id;
    } else if (in(m.layer1, id)) {
      layer = 1;
    } else if (in(m.layer2, id)) {
      layer = 2;
    } else if (in(m.full, id)) {
      layer = 3;
    }
    if (layer <= top) layers[layer].push_back(ch.audio_stream_idx);
  }
  // Object streams follow the bed's own streams in layer 3, so a lower top leaves them out.
  if (top >= 3) {
    for (uint64_t g : e.object_groups) {
      if (!append_objects(config, g, layers[3])) return false;
    }
  }
  return true;
}

bool split_ambisonic_bed(const LayerElement& e, const vimo_zu_schema_Config_t& config, std::optional<uint64_t> top,
                         LayerStreams& layers) {
  if (e.index >= config.data.beds.count) return false;
  const auto& bed = config.data.beds.data[e.index];
  if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) return false;
  const uint32_t bed_mask = bed.config.ambisonics.variants[0];
  uint32_t mask = bed_mask;
  if (top) {
    if ((*top & ~uint64_t{bed_mask}) != 0) return false;
    mask = static_cast<uint32_t>(*top);
  }
  const auto orders = vimo::zu::contained_order_masks(mask);
  for (const auto& ch : bed.config.ambisonics.channels) {
    uint32_t earlier = 0;
    for (std::size_t i = 0; i < orders.size() && i < layers.size(); ++i) {
      // Each order mask contains the earlier ones. Taking those bits away and stopping at the
      // first hit puts a channel into the lowest layer that has it, and into no other.
      if (in(orders[i] & ~earlier, static_cast<int32_t>(ch.id))) {
        layers[i].push_back(ch.audio_stream_idx);
        break;
      }
      earlier |= orders[i];
    }
  }
  return true;
}

}  // namespace

bool split_into_layers(const LayerElement& element, const vimo_zu_schema_Config_t& config, std::optional<uint64_t> top,
                       LayerStreams& layers) {
  if (top && *top > 3) return false;
  switch (element.kind) {
    case ElementKind::kObjectGroup:
      // An object group has only one layer, so any given top is refused, even 0.
      return !top && append_objects(config, element.index, layers[0]);
    case ElementKind::kChannelBed:
      return split_channel_bed(element, config, top.value_or(3), layers);
    case ElementKind::kAmbisonicBed:
      return split_ambisonic_bed(element, config, top, layers);
  }
  return false;
}

}  // namespace vimo::v3denc::v1::encode::zu
