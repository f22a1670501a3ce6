// The sample-rate scalable set of a bed and its object groups: the bed's
// streams split into scalable layers. A layer below the encode's rate is
// split into bands: its own streams carry the low band at the layer's rate,
// new streams the high bands above it.

#include "v3denc/encode/zu/sasc_group.h"

#include <algorithm>
#include <cmath>

#include "comp/base/layout_mask.h"
#include "core/std/debug_check.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/entry_construction.h"
#include "v3denc/encode/zu/layers.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using algo::zu::ScalableUnit;

// Streams coded with the same setting and rate factor share one unit. Two empty settings compare
// equal, so elements without a setting are also joined when their rate factors agree.
void add_to_unit(std::vector<ScalableUnit>& units, const std::optional<uint64_t>& setting, uint64_t rate_factor,
                 const algo::zu::StreamList& streams) {
  for (auto& u : units) {
    if (u.setting == setting && u.rate_factor == rate_factor) {
      u.streams.insert(u.streams.end(), streams.begin(), streams.end());
      return;
    }
  }
  units.push_back({setting, rate_factor, streams});
}

}  // namespace

// For factors of 1 or more the cast rounds down, so the class counts whole octaves: 4 and 1 give
// 2, 4 and 3 give 2 - 1 = 1. An element at or above the encode's rate gives 0.
uint64_t layer_class_of(double encode_factor, double element_factor) {
  const auto f = static_cast<int64_t>(std::log2(encode_factor));
  const auto r = static_cast<int64_t>(std::log2(element_factor));
  return f > r ? static_cast<uint64_t>(f - r) : 0;
}

// Pushes once to each list, so that index i means the same element in all of them; add_sasc_group
// refuses lists of differing lengths. spec.rate_factor must be set before the call, as the layer
// class is worked out from it.
void collect_element(SascGroupSpec& spec, uint64_t id, WaveformCodingType type, std::optional<uint64_t> setting,
                     uint64_t rate_factor, uint64_t layer_setting) {
  spec.group_ids.push_back(id);
  spec.group_types.push_back(type);
  spec.group_settings.push_back(setting);
  spec.group_rate_factors.push_back(rate_factor);
  spec.group_layer_classes.push_back(
      layer_class_of(static_cast<double>(spec.rate_factor), static_cast<double>(rate_factor)));
  spec.group_layer_settings.push_back(layer_setting);
}

// `streams` are the signals this entry codes, while layer.streams, the layer's original streams,
// go in as the second list. For variant 0 the caller passes the same streams for both.
bool add_layer_entry(ConcurrentConfig& config, const StreamList& streams, const Layer& layer, uint64_t variant_value,
                     uint64_t rate_factor, uint64_t sasc_entry, std::optional<uint64_t>& id) {
  uint64_t new_id = 0;
  // The band a layer entry codes: variant 0 the low band, 1 the high band
  // beside it (both at the layer's reduced rate), 2 the first split's high
  // band of a quarter-rate layer (at half the rate). A layer that stays at
  // the full rate is coded whole.
  const uint64_t layer_class = std::min<uint64_t>(layer.layer_class, 2);
  // For class 2, variants 0 and 1 get divisor 4 and variant 2 gets 2. Class 1 gives 2 for variants
  // 0 and 1, and class 0 gives 1 throughout.
  const uint64_t divisor =
      variant_value == 2 && layer_class > 0 ? uint64_t{1} << (layer_class - 1) : uint64_t{1} << layer_class;
  switch (layer.type) {
    case WaveformCodingType::Lossless: {
      auto& group = create_entry<algo::zu::Lossless>(config, config.plan->entries, new_id);
      group.streams = streams;
      group.second_streams = layer.streams;
      group.sasc_entry = sasc_entry;
      group.variant_value = variant_value;
      group.rate_factor = rate_factor;
      group.rate_divisor = divisor;
      group.setting = layer.setting;
      config.new_entry_ids.push_back(new_id);
      break;
    }
    case WaveformCodingType::Transparent:
      (void)add_transparent_group(config, config.plan->entries,
                                  {streams, layer.streams, std::nullopt, std::nullopt, divisor, 0}, new_id);
      break;
    case WaveformCodingType::Lossy:
      // Lossy coding is possible for the low band only. A lossy object group of class 1 or 2
      // beside a bed that is not lossy therefore makes add_sasc_group fail at the first halving.
      if (variant_value != 0) return false;
      (void)add_lossy_group(config, config.plan->entries,
                            {streams, layer.streams, std::nullopt, std::nullopt, divisor, 0}, new_id);
      break;
    default:
      return false;
  }
  // Written on success only; after false the caller's id is unchanged.
  id = new_id;
  return true;
}

vimo_ReturnCode_t add_sasc_group(ConcurrentConfig& config, const SascGroupSpec& spec, bool lossless_form) {
  const size_t n_groups = spec.group_ids.size();
  if (config.plan == nullptr || config.zu == nullptr || spec.group_types.size() != n_groups ||
      spec.group_settings.size() != n_groups || spec.group_rate_factors.size() != n_groups ||
      spec.group_layer_classes.size() != n_groups || spec.group_layer_settings.size() != n_groups)
    return VIMO_FAIL(VIMO_RC_ERROR, "SASC group lists of differing lengths");

  // The bed and object groups as the Zu configuration holds them.
  const auto bed = config.plan->bed_map.find_unique(spec.bed_id);
  if (!bed || config.zu->channel_bed(*bed) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a SASC bed not in the plan");
  const auto& channels = *config.zu->channel_bed(*bed);
  if (spec.variant >= channels.variants.count || spec.variant >= 8)
    return VIMO_FAIL(VIMO_RC_ERROR, "a SASC variant beyond the bed's variants");
  // Positions in the Zu configuration, in the order of spec.group_ids, so groups[i] belongs to
  // entry i of the spec's lists.
  std::vector<uint64_t> groups;
  for (uint64_t id : spec.group_ids) {
    const auto g = config.plan->object_group_map.find_unique(id);
    if (!g || config.zu->object_group(*g) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "a SASC object group not in the plan");
    groups.push_back(*g);
  }

  // The checks above leave the plan as it was. From here on a failure returns with the set entry,
  // and the layer entries made so far, still in the plan.
  uint64_t set_id = 0;
  SetDescription description{spec.bed_id, spec.variant, spec.group_ids, 0, 0};
  if (lossless_form) {
    (void)add_parametric_set15(config, description, false, set_id);
  } else {
    (void)add_parametric_set14(config, description, false, set_id);
  }
  Entry& entry = config.plan->entries.back();
  // Both alternatives are filled through SascGroupConfig, so the form matters only for which entry
  // is created.
  SascGroupConfig& set = lossless_form ? static_cast<SascGroupConfig&>(*group_list15(entry))
                                       : static_cast<SascGroupConfig&>(*group_list14(entry));
  set.drop_lfe = spec.drop_lfe ? 1 : 0;
  set.rate_factor = static_cast<uint32_t>(spec.rate_factor);

  const bool bed_lossy = spec.bed_type == WaveformCodingType::Lossy;
  // True for an empty list, so a lossy bed without object groups is accepted.
  const bool groups_lossy = std::all_of(spec.group_types.begin(), spec.group_types.end(),
                                        [](WaveformCodingType t) { return t == WaveformCodingType::Lossy; });
  if (bed_lossy && !groups_lossy) return VIMO_FAIL(VIMO_RC_ERROR, "a lossy SASC bed with object groups not all lossy");
  set.all_lossy = bed_lossy ? 1 : 0;

  // An all-lossy set gets no units, layer entries or new streams; only lists A and B further down
  // are filled.
  if (!bed_lossy) {
    // Layers 0 to 3 of the bed, then one layer per object group.
    LayerStreams split;
    const LayerElement element{ElementKind::kChannelBed, *bed, spec.variant, spec.drop_lfe, {}};
    if (!split_into_layers(element, config.zu->config, 3, split))
      return VIMO_FAIL(VIMO_RC_ERROR, "a SASC bed could not be split into layers");
    std::vector<Layer> layers;
    StreamList bed_streams;
    for (auto& streams : split) {
      // Copied before the next line moves the streams away. All layers of the bed share its type,
      // class and setting.
      bed_streams.insert(bed_streams.end(), streams.begin(), streams.end());
      layers.push_back({std::move(streams), spec.bed_type, spec.bed_layer_class, spec.bed_layer_setting});
    }
    // The bed's unit comes first; an object group with the same setting and rate factor joins it.
    set.units.push_back({spec.bed_setting, spec.bed_rate_factor, bed_streams});
    for (size_t i = 0; i < n_groups; ++i) {
      Layer layer{{}, spec.group_types[i], spec.group_layer_classes[i], spec.group_layer_settings[i]};
      for (const auto& object : config.zu->object_group(groups[i])->objects)
        layer.streams.push_back(object.audio_stream_idx);
      add_to_unit(set.units, spec.group_settings[i], spec.group_rate_factors[i], layer.streams);
      layers.push_back(std::move(layer));
    }
    // A bed need not fill all four layers, and an empty one would get an entry without streams.
    // The order of the rest is kept, which the rate lists below rely on.
    std::erase_if(layers, [](const Layer& l) { return l.streams.empty(); });

    for (const Layer& layer : layers) {
      std::optional<uint64_t> id;
      // The class is tested first because it indexes class_streams below. An encode factor of 8
      // with an element factor of 1 gives class 3 and is refused.
      if (layer.layer_class > 2 || !add_layer_entry(config, layer.streams, layer, 0, spec.rate_factor, set_id, id))
        return VIMO_FAIL(VIMO_RC_ERROR, "a SASC layer of an unknown class or that could not be added");
      set.layer_entries.push_back(*id);
      auto& list = set.class_streams[layer.layer_class];
      list.insert(list.end(), layer.streams.begin(), layer.streams.end());
    }
    // The first halving: new signals for the half- and quarter-rate layers.
    std::vector<StreamList> halved(layers.size());
    // half_rate gets one slot per stream in layer order, empty for a stream at the full rate. Two
    // streams of class 0 followed by three of class 1 give two empty slots, then three new
    // streams.
    for (size_t i = 0; i < layers.size(); ++i) {
      const Layer& layer = layers[i];
      if (layer.layer_class == 0) {
        set.half_rate.insert(set.half_rate.end(), layer.streams.size(), std::nullopt);
        continue;
      }
      halved[i] = new_streams(config, layer.streams.size());
      std::optional<uint64_t> id;
      if (!add_layer_entry(config, halved[i], layer, 1, spec.rate_factor, set_id, id))
        return VIMO_FAIL(VIMO_RC_ERROR, "a SASC half-rate layer could not be added");
      auto& news = layer.layer_class == 1 ? set.half_new : set.quarter_new_a;
      news.insert(news.end(), halved[i].begin(), halved[i].end());
      set.half_rate.insert(set.half_rate.end(), halved[i].begin(), halved[i].end());
    }
    // The second halving of the quarter-rate layers.
    for (size_t i = 0; i < layers.size(); ++i) {
      const Layer& layer = layers[i];
      if (layer.layer_class != 2) {
        set.quarter_rate.insert(set.quarter_rate.end(), layer.streams.size(), std::nullopt);
        continue;
      }
      // The entry below gets half the rate factor, and integer division would turn 1 into 0.
      if (spec.rate_factor < 2) return VIMO_FAIL(VIMO_RC_ERROR, "a SASC rate factor below 2");
      const StreamList quartered = new_streams(config, layer.streams.size());
      std::optional<uint64_t> id;
      if (layer.type != WaveformCodingType::Lossless && layer.type != WaveformCodingType::Transparent)
        return VIMO_FAIL(VIMO_RC_ERROR, "a quarter-rate SASC layer that is not lossless or transparent");
      if (!add_layer_entry(config, quartered, layer, 2, spec.rate_factor / 2, set_id, id))
        return VIMO_FAIL(VIMO_RC_ERROR, "a SASC quarter-rate layer could not be added");
      set.quarter_new_b.insert(set.quarter_new_b.end(), quartered.begin(), quartered.end());
      set.quarter_rate.insert(set.quarter_rate.end(), quartered.begin(), quartered.end());
    }
    const auto any = [](const std::vector<std::optional<uint64_t>>& v) {
      return std::any_of(v.begin(), v.end(), [](const auto& s) { return s.has_value(); });
    };
    // Quarter-rate layers fill half_rate too, so they must be tested first. A rate factor of 4
    // gives 1 * 109 with a quarter-rate layer and 2 * 45 = 90 with only half-rate ones.
    if (any(set.quarter_rate)) {
      set.latency = (spec.rate_factor >> 2) * 109;
    } else if (any(set.half_rate)) {
      set.latency = (spec.rate_factor >> 1) * 45;
    }
  }

  // Streams outside the core (list A) and outside the first enhancement
  // layer (list B).
  const layout::MaskLayers m = layout::classify_mask_simple(channels.variants.data[spec.variant]);
  for (const auto& ch : channels.channels) {
    if (!has_variant_bit(ch.variant_mask, spec.variant)) continue;
    // Shifting a 32-bit value by 32 or more is undefined, so such ids get no bit. They then match
    // neither mask and go into both lists.
    const auto bit = static_cast<uint32_t>(ch.id) < 32 ? 1u << ch.id : 0u;
    if ((m.base & bit) == 0) set.list_a.push_back(ch.audio_stream_idx);
    if ((m.layer1 & bit) == 0) set.list_b.push_back(ch.audio_stream_idx);
  }
  for (uint64_t g : groups) {
    for (const auto& object : config.zu->object_group(g)->objects) set.list_a.push_back(object.audio_stream_idx);
  }
  // The new band streams belong to list A as well; empty slots are passed over.
  for (const auto* rates : {&set.half_rate, &set.quarter_rate}) {
    for (const auto& s : *rates) {
      if (s) set.list_a.push_back(*s);
    }
  }
  // unique only drops equal neighbours, so the list must be sorted first: 5, 3, 5 becomes 3, 5.
  // List B keeps channel order.
  std::sort(set.list_a.begin(), set.list_a.end());
  set.list_a.erase(std::unique(set.list_a.begin(), set.list_a.end()), set.list_a.end());
  // Reached only when the whole set was built, so a failed set is not listed as new.
  config.new_entry_ids.push_back(set_id);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
