// The parametric set-up of one coding group: how many channels it must shed
// to meet its bit rate, which beds and object groups move to parametric
// channel and object coding, the carrier variants and beds they need, and
// the steps that feed the group.

#include "v3denc/encode/zu/parametric.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <variant>

#include "comp/base/channel_mask.h"
#include "comp/base/layout_mix.h"
#include "core/std/debug_check.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/encode/zu/bit_rates.h"
#include "v3denc/encode/zu/concurrent_configure.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/group_bodies.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

void sort_unique(StreamList& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

StreamList without(const StreamList& list, const StreamList& removed) {
  StreamList out;
  for (uint64_t s : list)
    if (std::find(removed.begin(), removed.end(), s) == removed.end()) out.push_back(s);
  return out;
}

using BedPair = std::pair<uint64_t, uint64_t>;  // bed, variant

std::optional<bool> flag_of(const vimo::Optional<vimo_bool_t>& f) {
  if (!f.has_value()) return std::nullopt;
  return f.value != 0;
}

// What the phases of one group's set-up hand on, in the order they fill it.
struct Setup {
  Setup(ConcurrentConfig& c, const ParametricVisit& v) : config(c), visit(v) {}

  ConcurrentConfig& config;
  const ParametricVisit& visit;
  // The coding group and what it codes (find_group).
  EntryList::iterator it;
  StreamEntry* group = nullptr;
  bool lossless = false;
  const Transparent* transparent = nullptr;
  const Lossy* lossy = nullptr;
  uint64_t slot_index = 0;
  float share = 0.0F;
  uint64_t divisor = 1;
  uint32_t group_rate = 0;
  bool base_family = false;
  // Channels to shed to fit the slot's bit rate (channels_to_shed).
  uint64_t shed = 0;
  // The beds and object groups the group covers: requested by the visit,
  // or candidates to meet the bit rate (collect_beds, collect_object_groups).
  std::vector<BedPair> requested_beds, candidate_beds;
  std::map<uint64_t, uint32_t> carriers;  // per bed: the carrier of its coding variant
  std::vector<uint64_t> requested_groups, candidate_groups;
  // What moves to parametric coding (choose).
  std::vector<uint64_t> final_groups;
  std::vector<BedPair> final_beds;
  // The steps made in front of the group (add_object_step, add_channel_step).
  std::optional<uint64_t> group_input, object_step, channel_step;
};

// The coding group `entry_id` and its slot, share and rate.
vimo_ReturnCode_t find_group(Setup& s, uint64_t entry_id) {
  auto& entries = s.config.plan->entries;
  s.it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == entry_id; });
  if (s.it == entries.end() || !s.it->content) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric entry is not in the plan");
  auto& content = *s.it->content;
  s.lossless = std::holds_alternative<Lossless>(content);
  s.transparent = std::get_if<Transparent>(&content);
  s.lossy = std::get_if<Lossy>(&content);
  if (!s.lossless && s.transparent == nullptr && s.lossy == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a parametric entry that is not lossless, transparent or lossy");
  s.group = stream_entry_of(content);
  s.slot_index =
      s.lossless ? std::get<Lossless>(content).slot : (s.transparent != nullptr ? s.transparent->slot : s.lossy->slot);
  s.share = s.transparent != nullptr ? s.transparent->share : (s.lossy != nullptr ? s.lossy->share : 0.0F);
  s.divisor = s.group->rate_divisor == 0 ? 1 : s.group->rate_divisor;
  s.group_rate = static_cast<uint32_t>(s.config.zu->config.header.sample_rate / s.divisor);
  s.base_family = sample_rate_family(s.group_rate) == 1;
  return VIMO_RC_OK;
}

// The fewest channels a lossy or transparent group must shed for its
// estimate at low quality to fit its share of the slot; none for lossless.
vimo_ReturnCode_t channels_to_shed(Setup& s) {
  s.shed = 0;
  if (s.lossless) return VIMO_RC_OK;
  if (s.slot_index >= s.config.slots.size())
    return VIMO_FAIL(VIMO_RC_ERROR, "a parametric entry's slot beyond the slots");
  const BitRateSlot& slot = s.config.slots[s.slot_index];
  float target = 0.0F;
  if (slot.estimated_total)
    target = static_cast<float>(*slot.estimated_total) * s.share;
  else if (slot.quality_offset != -2)
    return VIMO_FAIL(VIMO_RC_ERROR, "a slot with neither an estimated total nor a quality offset");
  const uint64_t n = s.group->streams.size();
  const auto type = s.transparent != nullptr ? WaveformCodingType::Transparent : WaveformCodingType::Lossy;
  s.shed = n;
  for (uint64_t k = 0; k <= n; ++k) {
    const auto estimate = vimo::zu::estimate_bit_rate(static_cast<uint32_t>(n - k), s.group_rate, type,
                                                      VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW);
    if (!estimate.has_value()) return estimate.code();
    if (0.9 * static_cast<double>(estimate.value()) <= static_cast<double>(target)) {
      s.shed = k;
      break;
    }
  }
  return VIMO_RC_OK;
}

constexpr const char* kRateText = "Parametric channel coding only supported at 32kHz, 44.1kHz or 48kHz";

// The channel beds whose coding variant (the smallest with a carrier) the
// group codes whole, with that carrier.
vimo_ReturnCode_t collect_beds(Setup& s) {
  const auto& zu = *s.config.zu;
  for (uint64_t b = 0; b < zu.config.data.beds.count; ++b) {
    if (zu.bed(b) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a bed index with no bed");
    const auto* bed = zu.channel_bed(b);
    if (bed == nullptr) continue;
    std::optional<uint64_t> chosen;
    uint32_t chosen_carrier = 0;
    for (uint64_t v = 0; v < bed->variants.count; ++v) {
      if (bed->binauralized_variant.has_value() && bed->binauralized_variant.value == v) continue;
      uint32_t carrier = 0;
      if (carrier_of_variant(bed->variants.data[v], s.visit.fixed_carrier, carrier) != VIMO_RC_OK) continue;
      if (!chosen || std::popcount(bed->variants.data[v]) <= std::popcount(bed->variants.data[*chosen])) {
        chosen = v;
        chosen_carrier = carrier;
      }
    }
    if (!chosen) continue;
    const std::span<const vimo_zu_schema_Channel_t> channels(bed->channels.data, bed->channels.count);
    const bool covered = s.lossless ? covers_variant(channels, *chosen, s.group->streams)
                                    : covers_variant_without_lfe(channels, *chosen, s.group->streams);
    if (!covered) continue;
    const bool requested = s.visit.beds.count(b) != 0;
    VIMO_RETURN_IF_ERROR(require(s.config, !requested || s.base_family, kRateText));
    s.carriers[b] = chosen_carrier;
    if (requested)
      s.requested_beds.emplace_back(b, *chosen);
    else if (s.base_family)
      s.candidate_beds.emplace_back(b, *chosen);
  }
  return VIMO_RC_OK;
}

// The object groups whose objects the group codes.
vimo_ReturnCode_t collect_object_groups(Setup& s) {
  const auto& groups = s.config.zu->config.data.object_groups;
  for (uint64_t o = 0; o < groups.count; ++o) {
    const auto& objects = groups.data[o].objects;
    if (!covers_objects(std::span(objects.data, objects.count), s.group->streams)) continue;
    const bool requested = s.visit.object_groups.count(o) != 0;
    VIMO_RETURN_IF_ERROR(require(s.config, !requested || s.base_family, kRateText));
    if (requested)
      s.requested_groups.push_back(o);
    else if (s.base_family)
      s.candidate_groups.push_back(o);
  }
  return VIMO_RC_OK;
}

// The channels a selection saves, with the requested beds and groups.
int64_t saving(Setup& s, const std::vector<uint64_t>& added_groups, const std::vector<BedPair>& added_beds) {
  const auto& zu = *s.config.zu;
  int64_t objects = 0;
  for (const std::vector<uint64_t>* list : {&std::as_const(s.requested_groups), &added_groups})
    for (uint64_t o : *list) objects += static_cast<int64_t>(zu.config.data.object_groups.data[o].objects.count);
  const int64_t charge =
      objects > 0 && added_beds.size() == s.candidate_beds.size() ? std::popcount(s.visit.object_carrier_layout) : 0;
  int64_t channels = 0;
  for (const std::vector<BedPair>* list : {&std::as_const(s.requested_beds), &added_beds}) {
    for (const auto& [b, v] : *list) {
      const uint32_t mask = zu.channel_bed(b)->variants.data[v];
      channels += std::popcount(mask) - std::popcount(s.carriers[b]);
    }
  }
  return channels + objects - charge;
}

// The requested beds and groups and the candidates that meet the shed (or,
// when none does, the selection that saves most): candidate object groups,
// else candidate beds, else all the groups and beds in turn. False when
// nothing moves to parametric coding.
bool choose(Setup& s) {
  std::vector<uint64_t> added_groups, best_groups;
  std::vector<BedPair> added_beds, best_beds;
  int64_t best = 0;
  int64_t current = saving(s, added_groups, added_beds);
  const auto satisfied = [&] { return current >= static_cast<int64_t>(s.shed); };
  const auto record = [&] {
    if (current > best) {
      best = current;
      best_groups = added_groups;
      best_beds = added_beds;
    }
  };
  if (!satisfied() && !s.visit.object_listed_only) {
    added_beds.clear();
    for (uint64_t o : s.candidate_groups) {
      added_groups.push_back(o);
      current = saving(s, added_groups, added_beds);
      record();
      if (satisfied()) break;
    }
  }
  if (!satisfied() && !s.visit.channel_listed_only) {
    added_groups.clear();
    for (const auto& pair : s.candidate_beds) {
      added_beds.push_back(pair);
      current = saving(s, added_groups, added_beds);
      record();
      if (satisfied()) break;
    }
  }
  if (!satisfied() && !s.visit.channel_listed_only && !s.visit.object_listed_only) {
    added_groups = s.candidate_groups;
    added_beds.clear();
    for (const auto& pair : s.candidate_beds) {
      added_beds.push_back(pair);
      current = saving(s, added_groups, added_beds);
      record();
      if (satisfied()) break;
    }
  }
  const bool met = satisfied();
  s.final_groups = s.requested_groups;
  s.final_beds = s.requested_beds;
  const auto& more_groups = met ? added_groups : best_groups;
  const auto& more_beds = met ? added_beds : best_beds;
  s.final_groups.insert(s.final_groups.end(), more_groups.begin(), more_groups.end());
  s.final_beds.insert(s.final_beds.end(), more_beds.begin(), more_beds.end());
  if (s.final_groups.empty() && s.final_beds.empty()) return false;
  return s.visit.channel_for_all || s.visit.object_for_all || saving(s, more_groups, more_beds) >= 1;
}

// A fresh step right in front of the group.
template <class F>
vimo_ReturnCode_t insert_step(Setup& s, F&& fill) {
  auto step = s.config.plan->entries.emplace(s.it);
  step->id = s.config.plan->take_entry_id();
  return fill(*step);
}

// The bed that carries the objects and its (stream, channel) pairs: a
// candidate bed that stays coded, else a new bed named by every programme
// that presents the objects.
vimo_ReturnCode_t object_carrier(Setup& s, std::vector<BedPair>::const_iterator carrier_pair, BedSlot& target,
                                 PairList& channels) {
  auto& config = s.config;
  if (carrier_pair == s.candidate_beds.end()) {
    std::vector<uint64_t> programs;
    const auto& list = config.zu->config.data.programs;
    const auto presents = [](const vimo_zu_schema_Program_t& p, uint64_t o) {
      return std::any_of(p.object_groups.data, p.object_groups.data + p.object_groups.count,
                         [&](const vimo_zu_schema_ObjectGroupReference_t& r) { return r.ref_idx == o; });
    };
    for (uint64_t p = 0; p < list.count; ++p) {
      if (!presents(list.data[p], s.final_groups.front())) continue;
      for (uint64_t o : s.final_groups)
        if (!presents(list.data[p], o))
          return VIMO_FAIL(VIMO_RC_ERROR, "a programme presents only some of the parametric object groups");
      programs.push_back(p);
    }
    return add_carrier_bed(config, target, channels, *config.plan, programs, s.visit.object_carrier_layout);
  }
  target = {carrier_pair->first, carrier_pair->second};
  const auto* bed = config.zu->channel_bed(target.bed);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "the carrier pair's bed has no channels");
  const uint32_t mask = bed->variants.data[target.variant];
  const std::span<const vimo_zu_schema_Channel_t> bed_channels(bed->channels.data, bed->channels.count);
  for (uint32_t id = 0; id < 31; ++id) {
    if ((mask & (1u << id)) == 0 || (!s.lossless && is_lfe_channel(id))) continue;
    const auto* c = find_channel(bed_channels, static_cast<vimo_channel_Id_t>(id), target.variant);
    if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a carrier channel missing from its bed variant");
    channels.emplace_back(c->audio_stream_idx, id);
  }
  return VIMO_RC_OK;
}

// The parametric object step of the chosen object groups; the group then
// codes the carrier bed's channels instead of the objects.
vimo_ReturnCode_t add_object_step(Setup& s) {
  auto& config = s.config;
  StreamList object_streams;
  for (uint64_t o : s.final_groups)
    for (const auto& object : config.zu->config.data.object_groups.data[o].objects)
      object_streams.push_back(object.audio_stream_idx);
  sort_unique(object_streams);
  const auto carrier_pair = std::find_if(s.candidate_beds.cbegin(), s.candidate_beds.cend(), [&](const BedPair& p) {
    return std::find(s.final_beds.begin(), s.final_beds.end(), p) == s.final_beds.end();
  });
  BedSlot target;
  PairList channels;
  VIMO_RETURN_IF_ERROR(object_carrier(s, carrier_pair, target, channels));
  StreamList channel_streams;
  for (const auto& p : channels) channel_streams.push_back(p.first);
  const auto& internal = *s.visit.internal;
  VIMO_RETURN_IF_ERROR(insert_step(s, [&](Entry& step) {
    auto& poc = step.content.emplace().emplace<ParametricObjects>();
    poc.bed = target.bed;
    poc.variant = target.variant;
    poc.slot = s.slot_index;
    poc.object_groups = s.final_groups;
    poc.rate_divisor = s.divisor;
    poc.input = s.group_input;
    s.object_step = step.id;
    const StreamConfigRequest request{object_streams,
                                      channel_streams,
                                      s.group_rate,
                                      flag_of(internal.poc.is_frequency_resolution_high),
                                      flag_of(internal.poc.is_time_resolution_high),
                                      0,
                                      {0, 0}};
    return fill_stream_config({*step.content, config, *step.id}, request, s.lossless);
  }));
  StreamList kept = without(s.group->streams, object_streams);
  if (carrier_pair == s.candidate_beds.cend()) kept.insert(kept.end(), channel_streams.begin(), channel_streams.end());
  sort_unique(kept);
  s.group->streams = kept;
  s.group->second_streams = kept;
  return VIMO_RC_OK;
}

// Adds the carrier of variant `v` of bed `b` as the bed's variant `w` (the
// next one); `mask` is the coded variant's layout.
vimo_ReturnCode_t add_carrier_variant(Setup& s, uint64_t b, uint64_t v, uint32_t& mask, uint32_t& carrier,
                                      uint64_t& w) {
  auto& config = s.config;
  auto* bed = config.zu->channel_bed(b);
  if (bed == nullptr || v >= bed->variants.count)
    return VIMO_FAIL(VIMO_RC_ERROR, "a bed variant beyond the bed's variants");
  mask = bed->variants.data[v];
  VIMO_RETURN_IF_ERROR(carrier_of_variant(mask, s.visit.fixed_carrier, carrier));
  if (b >= config.plan->bed_variant_maps.size()) return VIMO_FAIL(VIMO_RC_ERROR, "a bed beyond the bed variant maps");
  auto& map = config.plan->bed_variant_maps[b];
  const auto metadata_variant = map.at(v);
  if (!metadata_variant) return VIMO_FAIL(VIMO_RC_ERROR, "a bed variant with no metadata variant");
  w = map.size();
  VIMO_RETURN_IF_ERROR(map.push(*metadata_variant));
  if (bed->variants.count >= 4 || w + 1 > 4 || !vimo::zu::schema::set_variant_count(*bed, w + 1))
    return VIMO_FAIL(VIMO_RC_ERROR, "a bed with 4 variants already");
  bed->variants.data[w] = carrier;
  return VIMO_RC_OK;
}

// The carrier's (stream, channel) pairs, its channels marked as members of
// variant `w`; a carrier channel the bed lacks is added (never an LFE).
vimo_ReturnCode_t carrier_channels(Setup& s, uint64_t b, uint64_t v, uint32_t carrier, uint64_t w,
                                   PairList& carrier_pairs) {
  auto* bed = s.config.zu->channel_bed(b);
  for (uint32_t id = 0; id < 31; ++id) {
    if ((carrier & (1u << id)) == 0) continue;
    auto* c = const_cast<vimo_zu_schema_Channel_t*>(
        find_channel(std::span(bed->channels.data, bed->channels.count), static_cast<vimo_channel_Id_t>(id), v));
    if (c != nullptr) {
      c->variant_mask = static_cast<uint8_t>(c->variant_mask | (1u << w));
      if (s.lossless || !is_lfe_channel(id)) carrier_pairs.emplace_back(c->audio_stream_idx, id);
      continue;
    }
    if (is_lfe_channel(id)) return VIMO_FAIL(VIMO_RC_ERROR, "an LFE channel missing from the carrier");
    auto* added = add_channel(s.config, b, id, std::nullopt, static_cast<uint8_t>(1u << w), false);
    if (added == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a carrier channel could not be added");
    bed = s.config.zu->channel_bed(b);
    carrier_pairs.emplace_back(added->audio_stream_idx, id);
  }
  return VIMO_RC_OK;
}

// The coded variant's (stream, channel) pairs and the streams of the
// channels the carrier drops.
vimo_ReturnCode_t variant_channels(Setup& s, uint64_t b, uint64_t v, uint32_t mask, uint32_t carrier,
                                   PairList& variant_pairs, StreamList& dropped) {
  const auto* bed = s.config.zu->channel_bed(b);
  const std::span<const vimo_zu_schema_Channel_t> bed_channels(bed->channels.data, bed->channels.count);
  for (uint32_t id = 0; id < 31; ++id) {
    if ((mask & (1u << id)) == 0 || (!s.lossless && is_lfe_channel(id))) continue;
    const auto* c = find_channel(bed_channels, static_cast<vimo_channel_Id_t>(id), v);
    if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a variant channel missing from its bed");
    variant_pairs.emplace_back(c->audio_stream_idx, id);
  }
  for (uint32_t id = 0; id < 31; ++id) {
    if ((mask & (1u << id)) == 0 || (carrier & (1u << id)) != 0) continue;
    const auto pair =
        std::find_if(variant_pairs.begin(), variant_pairs.end(), [&](const auto& p) { return p.second == id; });
    if (pair == variant_pairs.end()) return VIMO_FAIL(VIMO_RC_ERROR, "a channel with no variant pair");
    dropped.push_back(pair->first);
  }
  sort_unique(dropped);
  return VIMO_RC_OK;
}

// The channels of the downmix of the dropped channels into the carrier: the
// dropped ones it mixes and the variant's channels it mixes them into.
vimo_ReturnCode_t mixed_channels(uint32_t mask, uint32_t carrier, uint32_t& mixed) {
  layout::DownmixPlan downmix;
  layout::Mix mix;
  if (!layout::plan_downmix({}, downmix, mask, carrier) ||
      !layout::Mix::from_plan(mix, downmix, layout::default_mix_table()))
    return VIMO_FAIL(VIMO_RC_ERROR, "no downmix from the variant to its carrier");
  mixed = 0;
  const uint32_t mixed_sources = mask & ~carrier & ~((1u << VIMO_CHANNEL_ID_LFE) | (1u << VIMO_CHANNEL_ID_LFE2));
  for (uint64_t e = 0; e < mix.count; ++e) {
    const auto& entry = mix.entries[e];
    if (entry.source < 0 || entry.source > 30 || (mixed_sources & (1u << entry.source)) == 0) continue;
    mixed |= 1u << entry.source;
    if (entry.target >= 0 && entry.target <= 30 && (mask & (1u << entry.target)) != 0) mixed |= 1u << entry.target;
  }
  return VIMO_RC_OK;
}

// The parametric channel step of one chosen bed; the group then codes the
// carrier's channels instead of the variant's.
vimo_ReturnCode_t add_channel_step(Setup& s, const BedPair& final_bed) {
  // Named copies: the step maker below captures them.
  const auto b = final_bed.first;
  const auto v = final_bed.second;
  uint32_t mask = 0;
  uint32_t carrier = 0;
  uint64_t w = 0;
  VIMO_RETURN_IF_ERROR(add_carrier_variant(s, b, v, mask, carrier, w));
  PairList carrier_pairs, variant_pairs;
  StreamList dropped;
  VIMO_RETURN_IF_ERROR(carrier_channels(s, b, v, carrier, w, carrier_pairs));
  VIMO_RETURN_IF_ERROR(variant_channels(s, b, v, mask, carrier, variant_pairs, dropped));
  uint32_t mixed = 0;
  VIMO_RETURN_IF_ERROR(mixed_channels(mask, carrier, mixed));

  StreamList variant_streams, carrier_streams;
  for (const auto& p : variant_pairs) variant_streams.push_back(p.first);
  for (const auto& p : carrier_pairs) carrier_streams.push_back(p.first);
  const auto& internal = *s.visit.internal;
  VIMO_RETURN_IF_ERROR(insert_step(s, [&](Entry& step) {
    auto& pcc = step.content.emplace().emplace<ParametricChannels>();
    pcc.bed = b;
    pcc.variant = v;
    pcc.slot = s.slot_index;
    pcc.rate_divisor = s.divisor;
    pcc.input = s.group_input;
    pcc.pairs = variant_pairs;
    s.channel_step = step.id;
    ChannelCodingRequest request;
    request.bed_streams = variant_streams;
    request.element_streams = carrier_streams;
    request.setting_a = w;
    request.setting_b = mixed;
    request.enable_a = flag_of(internal.pcc.is_frequency_resolution_high);
    request.enable_b = flag_of(internal.pcc.is_time_resolution_high);
    request.bed_mask = mask;
    request.carrier_mask = carrier;
    const vimo_ReturnCode_t filled = fill_channel_coding_config({*step.content, s.config, *step.id}, request);
    pcc.third_streams = without(dropped, pcc.second_streams);
    return filled;
  }));
  StreamList kept = without(s.group->streams, variant_streams);
  kept.insert(kept.end(), carrier_streams.begin(), carrier_streams.end());
  sort_unique(kept);
  s.group->streams = kept;
  s.group->second_streams = kept;
  return VIMO_RC_OK;
}

// The group reads the channel step when there is one, else the object step;
// the order reads group, channel step, object step, and the steps' streams
// follow the group's in the output.
vimo_ReturnCode_t link_steps(Setup& s, uint64_t entry_id) {
  if (s.channel_step)
    s.group->input = s.channel_step;
  else if (s.object_step)
    s.group->input = s.object_step;
  auto& outputs = s.config.plan->output_entries;
  auto out = std::find(outputs.begin(), outputs.end(), entry_id);
  if (out != outputs.end()) {
    if (s.object_step) out = std::next(outputs.insert(std::next(out), *s.object_step), -1);
    if (s.channel_step) outputs.insert(std::next(out), *s.channel_step);
  }
  auto& order = s.config.plan->order;
  auto at = std::find(order.begin(), order.end(), entry_id);
  if (at == order.end()) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric entry is not in the order");
  if (s.object_step) order.insert(std::next(at), *s.object_step);
  at = std::find(order.begin(), order.end(), entry_id);
  if (s.channel_step) order.insert(std::next(at), *s.channel_step);
  return VIMO_RC_OK;
}

}  // namespace

vimo_ReturnCode_t setup_parametric_coding(ConcurrentConfig& config, const ParametricVisit& visit, uint64_t entry_id) {
  Setup s(config, visit);
  VIMO_RETURN_IF_ERROR(find_group(s, entry_id));
  VIMO_RETURN_IF_ERROR(channels_to_shed(s));
  if (visit.beds.empty() && visit.object_groups.empty()) return VIMO_RC_OK;
  VIMO_RETURN_IF_ERROR(collect_beds(s));
  VIMO_RETURN_IF_ERROR(collect_object_groups(s));
  if (!choose(s)) return VIMO_RC_OK;
  auto& slot = config.slots[s.slot_index];
  slot.parametric = true;
  if (slot.quality_offset == -2) {
    slot.quality_offset = -1;
    if (s.slot_index < config.group_table.size()) config.group_table[s.slot_index].quality = -1;
  }
  s.group_input = s.group->input;
  if (!s.final_groups.empty()) VIMO_RETURN_IF_ERROR(add_object_step(s));
  for (const auto& final_bed : s.final_beds) VIMO_RETURN_IF_ERROR(add_channel_step(s, final_bed));
  return link_steps(s, entry_id);
}

}  // namespace vimo::v3denc::v1::encode::zu
