// The parametric set-up of one coding group: how many channels it must shed
// to meet its bit rate, which beds and object groups move to parametric
// channel and object coding, the carrier variants and beds they need, and
// the steps that feed the group.

#include "v3denc/backend/zu/parametric.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <variant>

#include "comp/base/channel_mask.h"
#include "comp/base/layout_mix.h"
#include "core/std/debug_check.h"
#include "v3denc/backend/zu/bit_rates.h"
#include "v3denc/backend/zu/concurrent_configure.h"
#include "v3denc/backend/zu/config_utilities.h"
#include "v3denc/backend/zu/group_bodies.h"
#include "v3denc/core/vpm/access.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

// Bit n stands for channel id n, so this sets ids 2, 6, 11, 12, 15, 18, 19 and 23.
constexpr uint32_t kKeptChannels = 0x8C9844;  // C, Cs, HC, T, HCs, LC, RC, BC

// Sorting comes first because std::unique drops only adjacent repeats: {5, 2, 5} becomes {2, 5}.
void sort_unique(StreamList& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Keeps the order and repeats of list; removed may be in any order.
StreamList without(const StreamList& list, const StreamList& removed) {
  StreamList out;
  for (uint64_t s : list)
    if (std::find(removed.begin(), removed.end(), s) == removed.end()) out.push_back(s);
  return out;
}

using BedPair = std::pair<uint64_t, uint64_t>;  // bed, variant

}  // namespace

// Works in three phases: find how many channels the group must shed, choose beds and object groups
// whose saving reaches that number, then put the coding steps in front of the group and rewire its
// streams, input and ordering. The early successful returns all come before the plan is changed;
// failures in the last phase can leave it partly changed.
vimo_ReturnCode_t setup_parametric_coding(ConcurrentConfig& config, const ParametricVisit& visit, uint64_t entry_id) {
  // Both this iterator and the group pointer taken from it are used again after steps are
  // inserted, so the code depends on an entry list whose insertions leave them valid.
  auto it = std::find_if(config.plan->entries.begin(), config.plan->entries.end(),
                         [&](const Entry& e) { return e.id == entry_id; });
  if (it == config.plan->entries.end() || !it->content) return VIMO_FAIL(VIMO_RC_ERROR);
  const bool lossless = std::holds_alternative<Lossless>(*it->content);
  const auto* transparent = std::get_if<Transparent>(&*it->content);
  const auto* lossy = std::get_if<Lossy>(&*it->content);
  if (!lossless && transparent == nullptr && lossy == nullptr) return VIMO_FAIL(VIMO_RC_ERROR);
  StreamEntry* group = stream_entry_of(*it->content);
  const uint64_t slot_index =
      lossless ? std::get<Lossless>(*it->content).slot : (transparent != nullptr ? transparent->slot : lossy->slot);
  const float share = transparent != nullptr ? transparent->share : (lossy != nullptr ? lossy->share : 0.0F);

  // A divisor of 0 counts as 1. At 48000 Hz a divisor of 2 gives a group rate of 24000.
  const uint64_t divisor = group->rate_divisor == 0 ? 1 : group->rate_divisor;
  const auto group_rate = static_cast<uint32_t>(config.zu->config.header.sample_rate / divisor);
  const bool base_family = sample_rate_family(group_rate) == 1;

  // Channels to shed to fit the slot's bit rate.
  uint64_t shed = 0;
  // A lossless group has no bit rate to meet, so shed stays 0 for it.
  if (!lossless) {
    if (slot_index >= config.slots.size()) return VIMO_FAIL(VIMO_RC_ERROR);
    const BitRateSlot& slot = config.slots[slot_index];
    float target = 0.0F;
    // The group gets its share of the slot's total: 256000 with a share of 0.5 gives 128000. A
    // missing total is accepted only with a quality offset of -2, and the target then stays 0.
    if (slot.estimated_total)
      target = static_cast<float>(*slot.estimated_total) * share;
    else if (slot.quality_offset != -2)
      return VIMO_FAIL(VIMO_RC_ERROR);
    const uint64_t n = group->streams.size();
    const auto type = transparent != nullptr ? WaveformCodingType::Transparent : WaveformCodingType::Lossy;
    // Holds when no channel count fits, not even zero channels.
    shed = n;
    for (uint64_t k = 0; k <= n; ++k) {
      const auto estimate = vimo::zu::estimate_bit_rate(static_cast<uint32_t>(n - k), group_rate, type,
                                                        VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_LOW);
      if (!estimate.has_value()) return estimate.code();
      // Counts are tried from the full group downwards, so the first fit sheds the fewest
      // channels. Ten percent of slack is allowed: against a target of 95 an estimate of 100
      // passes as 90, while 110 fails as 99.
      if (0.9 * static_cast<double>(estimate.value()) <= static_cast<double>(target)) {
        shed = k;
        break;
      }
    }
  }
  // With nothing listed in the visit no parametric coding is set up, however many channels would
  // have to go. The rate search has run by then, so its errors still surface.
  if (visit.beds.empty() && visit.object_groups.empty()) return VIMO_RC_OK;

  const char* const kRateText = "Parametric channel coding only supported at 32kHz, 44.1kHz or 48kHz";
  std::vector<BedPair> requested_beds, candidate_beds;
  std::map<uint64_t, uint32_t> carriers;  // per bed: the carrier of its coding variant
  for (uint64_t b = 0; b < config.zu->config.data.beds.count; ++b) {
    // An index without a bed is an error, whereas a bed that is not a channel bed is just passed
    // over.
    if (config.zu->bed(b) == nullptr) return VIMO_FAIL(VIMO_RC_ERROR);
    const auto* bed = config.zu->channel_bed(b);
    if (bed == nullptr) continue;
    std::optional<uint64_t> chosen;
    uint32_t chosen_carrier = 0;
    for (uint64_t v = 0; v < bed->variants.count; ++v) {
      if (bed->binauralized_variant.has_value() && bed->binauralized_variant.value == v) continue;
      uint32_t carrier = 0;
      if (carrier_of_variant(bed->variants.data[v], visit.fixed_carrier, carrier) != VIMO_RC_OK) continue;
      // The variant with the fewest channels wins, and on a tie the later one: counts of 12, 10
      // and 10 choose the third. Binauralized variants and those without a carrier never compete.
      if (!chosen || std::popcount(bed->variants.data[v]) <= std::popcount(bed->variants.data[*chosen])) {
        chosen = v;
        chosen_carrier = carrier;
      }
    }
    if (!chosen) continue;
    const std::span<const vimo_zu_schema_Channel_t> channels(bed->channels.data, bed->channels.count);
    // LFE channels count towards coverage only in a lossless group.
    const bool covered = lossless ? covers_variant(channels, *chosen, group->streams)
                                  : covers_variant_without_lfe(channels, *chosen, group->streams);
    if (!covered) continue;
    const bool requested = visit.beds.count(b) != 0;
    // An unsuitable rate is an error only for a bed that was asked for. Other beds at such a rate
    // simply do not become candidates.
    VIMO_RETURN_IF_ERROR(require(config, !requested || base_family, kRateText));
    // Recorded for requested beds and candidates alike, because saving looks up both and a missing
    // key would read as an empty carrier.
    carriers[b] = chosen_carrier;
    if (requested)
      requested_beds.emplace_back(b, *chosen);
    else if (base_family)
      candidate_beds.emplace_back(b, *chosen);
  }
  std::vector<uint64_t> requested_groups, candidate_groups;
  for (uint64_t o = 0; o < config.zu->config.data.object_groups.count; ++o) {
    const auto& objects = config.zu->config.data.object_groups.data[o].objects;
    // Object groups are sorted into requested and candidate ones by the same rate rule as the
    // beds.
    if (!covers_objects(std::span(objects.data, objects.count), group->streams)) continue;
    const bool requested = visit.object_groups.count(o) != 0;
    VIMO_RETURN_IF_ERROR(require(config, !requested || base_family, kRateText));
    if (requested)
      requested_groups.push_back(o);
    else if (base_family)
      candidate_groups.push_back(o);
  }

  // The channels a selection saves.
  const auto saving = [&](const std::vector<uint64_t>& added_groups, const std::vector<BedPair>& added_beds) {
    // The requested items always count, and the arguments add to them. Each object saves one
    // channel and each bed saves its variant's channels less its carrier's.
    int64_t objects = 0;
    for (const std::vector<uint64_t>* list : {&std::as_const(requested_groups), &added_groups})
      for (uint64_t o : *list)
        objects += static_cast<int64_t>(config.zu->config.data.object_groups.data[o].objects.count);
    // Objects need a bed to carry them. Once every candidate bed is itself parametric, a new one
    // must be added, and its channels are charged: 10 objects on a 6-channel carrier layout save
    // only 4. Having no candidate beds counts as this case too.
    const int64_t charge =
        objects > 0 && added_beds.size() == candidate_beds.size() ? std::popcount(visit.object_carrier_layout) : 0;
    int64_t channels = 0;
    for (const std::vector<BedPair>* list : {&std::as_const(requested_beds), &added_beds}) {
      for (const auto& [b, v] : *list) {
        const uint32_t mask = config.zu->channel_bed(b)->variants.data[v];
        channels += std::popcount(mask) - std::popcount(carriers[b]);
      }
    }
    return channels + objects - charge;
  };

  std::vector<uint64_t> added_groups, best_groups;
  std::vector<BedPair> added_beds, best_beds;
  int64_t best = 0;
  // The starting point is what the requested items save alone; if that is enough, the three
  // searches below are skipped.
  int64_t current = saving(added_groups, added_beds);
  const auto satisfied = [&] { return current >= static_cast<int64_t>(shed); };
  const auto record = [&] {
    // Only a strict gain replaces the best, so among equal savings the earliest selection stays. A
    // selection that saves nothing is never recorded.
    if (current > best) {
      best = current;
      best_groups = added_groups;
      best_beds = added_beds;
    }
  };
  // First attempt: unlisted object groups alone, added one by one until the target is met.
  if (!satisfied() && !visit.object_listed_only) {
    added_beds.clear();
    for (uint64_t o : candidate_groups) {
      added_groups.push_back(o);
      current = saving(added_groups, added_beds);
      record();
      if (satisfied()) break;
    }
  }
  // Second attempt: unlisted beds alone. The groups of the first attempt are dropped so that they
  // do not count here.
  if (!satisfied() && !visit.channel_listed_only) {
    added_groups.clear();
    for (const auto& pair : candidate_beds) {
      added_beds.push_back(pair);
      current = saving(added_groups, added_beds);
      record();
      if (satisfied()) break;
    }
  }
  // Last attempt: all candidate groups together, with beds added one by one. It needs permission
  // to add both kinds.
  if (!satisfied() && !visit.channel_listed_only && !visit.object_listed_only) {
    added_groups = candidate_groups;
    added_beds.clear();
    for (const auto& pair : candidate_beds) {
      added_beds.push_back(pair);
      current = saving(added_groups, added_beds);
      record();
      if (satisfied()) break;
    }
  }
  const bool met = satisfied();
  std::vector<uint64_t> final_groups = requested_groups;
  std::vector<BedPair> final_beds = requested_beds;
  // If no attempt reached the target, the selection with the largest saving is used instead.
  const auto& more_groups = met ? added_groups : best_groups;
  const auto& more_beds = met ? added_beds : best_beds;
  final_groups.insert(final_groups.end(), more_groups.begin(), more_groups.end());
  final_beds.insert(final_beds.end(), more_beds.begin(), more_beds.end());
  if (final_groups.empty() && final_beds.empty()) return VIMO_RC_OK;
  // A selection that saves less than one channel is dropped even if it was requested, unless one
  // of the for_all settings demands it.
  if (!visit.channel_for_all && !visit.object_for_all && saving(more_groups, more_beds) < 1) return VIMO_RC_OK;
  config.slots[slot_index].parametric = true;
  // An offset of -2 gives way to -1, and the group table's row follows where there is one, so that
  // the two agree.
  if (config.slots[slot_index].quality_offset == -2) {
    config.slots[slot_index].quality_offset = -1;
    if (slot_index < config.group_table.size()) config.group_table[slot_index].quality = -1;
  }

  const auto& internal = *visit.internal;
  // Keeps an unset option distinct from an explicit false.
  const auto flag = [](const vimo::Optional<vimo_bool_t>& f) -> std::optional<bool> {
    if (!f.has_value()) return std::nullopt;
    return f.value != 0;
  };
  const std::optional<uint64_t> group_input = group->input;
  std::optional<uint64_t> object_step, channel_step;
  // A fresh step right in front of the group.
  const auto insert_step = [&](auto&& fill) -> vimo_ReturnCode_t {
    // Each step goes directly before the group, so the list ends up with the object step, then the
    // channel steps, then the group. The id is set before fill runs because the fillers read it.
    auto step = config.plan->entries.emplace(it);
    step->id = config.plan->take_entry_id();
    return fill(*step);
  };

  if (!final_groups.empty()) {
    StreamList object_streams;
    for (uint64_t o : final_groups)
      for (const auto& object : config.zu->config.data.object_groups.data[o].objects)
        object_streams.push_back(object.audio_stream_idx);
    // Objects may share a stream, which must then be listed once.
    sort_unique(object_streams);
    // Looks for the first candidate bed that stays outside parametric channel coding. With
    // candidates A and B and A selected, B carries the objects. Requested beds are not considered.
    const auto carrier_pair = std::find_if(candidate_beds.begin(), candidate_beds.end(), [&](const BedPair& p) {
      return std::find(final_beds.begin(), final_beds.end(), p) == final_beds.end();
    });
    BedSlot target;
    PairList channels;
    if (carrier_pair == candidate_beds.end()) {
      // A new bed carries the objects, named by every programme that
      // presents them.
      std::vector<uint64_t> programs;
      const auto& list = config.zu->config.data.programs;
      const auto presents = [](const vimo_zu_schema_Program_t& p, uint64_t o) {
        return std::any_of(p.object_groups.data, p.object_groups.data + p.object_groups.count,
                           [&](const vimo_zu_schema_ObjectGroupReference_t& r) { return r.ref_idx == o; });
      };
      for (uint64_t p = 0; p < list.count; ++p) {
        if (!presents(list.data[p], final_groups.front())) continue;
        // A programme that presents the first group must present all the others as well, since
        // they share one carrier bed.
        for (uint64_t o : final_groups)
          if (!presents(list.data[p], o)) return VIMO_FAIL(VIMO_RC_ERROR);
        programs.push_back(p);
      }
      VIMO_RETURN_IF_ERROR(
          add_carrier_bed(config, target, channels, *config.plan, programs, visit.object_carrier_layout));
    } else {
      target = {carrier_pair->first, carrier_pair->second};
      const auto* bed = config.zu->channel_bed(target.bed);
      if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR);
      const uint32_t mask = bed->variants.data[target.variant];
      const std::span<const vimo_zu_schema_Channel_t> bed_channels(bed->channels.data, bed->channels.count);
      for (uint32_t id = 0; id < 31; ++id) {
        // The LFE channels are left out of the carrier for transparent and lossy groups. Any other
        // channel in the mask must exist in the bed, or the set-up fails.
        if ((mask & (1u << id)) == 0 || (!lossless && is_lfe_channel(id))) continue;
        const auto* c = find_channel(bed_channels, static_cast<vimo_channel_Id_t>(id), target.variant);
        if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR);
        channels.emplace_back(c->audio_stream_idx, id);
      }
    }
    StreamList channel_streams;
    for (const auto& p : channels) channel_streams.push_back(p.first);
    const vimo_ReturnCode_t rc = insert_step([&](Entry& step) {
      auto& poc = step.content.emplace().emplace<ParametricObjects>();
      poc.bed = target.bed;
      poc.variant = target.variant;
      poc.slot = slot_index;
      poc.object_groups = final_groups;
      poc.rate_divisor = divisor;
      poc.input = group_input;
      // Kept outside the lambda for the wiring of input, outputs and order at the end.
      object_step = step.id;
      const StreamConfigRequest request{object_streams,
                                        channel_streams,
                                        group_rate,
                                        flag(internal.poc.is_frequency_resolution_high),
                                        flag(internal.poc.is_time_resolution_high),
                                        0,
                                        {0, 0}};
      return fill_stream_config({*step.content, config, *step.id}, request, lossless);
    });
    VIMO_RETURN_IF_ERROR(rc);
    // The group stops coding the objects and codes their carrier instead. From {0, 1, 2, 3} with
    // objects {2, 3} and a new bed on {8, 9} it goes to {0, 1, 8, 9}. An existing bed adds
    // nothing, because its streams passed the coverage check earlier.
    StreamList kept = without(group->streams, object_streams);
    if (carrier_pair == candidate_beds.end()) kept.insert(kept.end(), channel_streams.begin(), channel_streams.end());
    sort_unique(kept);
    group->streams = kept;
    group->second_streams = kept;
  }

  // Each selected bed gains one more variant, the carrier; the group then codes that variant and
  // the step covers the original one.
  for (const auto& final_bed : final_beds) {
    // Named copies: the step maker below captures them.
    const auto b = final_bed.first;
    const auto v = final_bed.second;
    auto* bed = config.zu->channel_bed(b);
    if (bed == nullptr || v >= bed->variants.count) return VIMO_FAIL(VIMO_RC_ERROR);
    const uint32_t mask = bed->variants.data[v];
    uint32_t carrier = 0;
    VIMO_RETURN_IF_ERROR(carrier_of_variant(mask, visit.fixed_carrier, carrier));
    if (b >= config.plan->bed_variant_maps.size()) return VIMO_FAIL(VIMO_RC_ERROR);
    auto& map = config.plan->bed_variant_maps[b];
    const auto metadata_variant = map.at(v);
    if (!metadata_variant) return VIMO_FAIL(VIMO_RC_ERROR);
    // Taken before the push, so w is the index of the new variant. It maps to the same metadata
    // variant as the one it is derived from.
    const uint64_t w = map.size();
    VIMO_RETURN_IF_ERROR(map.push(*metadata_variant));
    // A bed holds at most four variants. The count has to grow before the mask is written at index
    // w.
    if (bed->variants.count >= 4 || w + 1 > 4 || !vimo::zu::schema::set_variant_count(*bed, w + 1))
      return VIMO_FAIL(VIMO_RC_ERROR);
    bed->variants.data[w] = carrier;

    PairList carrier_pairs, variant_pairs;
    StreamList parametric_streams, dropped;
    for (uint32_t id = 0; id < 31; ++id) {
      if ((carrier & (1u << id)) == 0) continue;
      auto* c = const_cast<vimo_zu_schema_Channel_t*>(
          find_channel(std::span(bed->channels.data, bed->channels.count), static_cast<vimo_channel_Id_t>(id), v));
      if (c != nullptr) {
        // A channel the variant already has is shared with the carrier, not duplicated. With w at
        // 2, a variant mask of 3 becomes 7.
        c->variant_mask = static_cast<uint8_t>(c->variant_mask | (1u << w));
        if (lossless || !is_lfe_channel(id)) carrier_pairs.emplace_back(c->audio_stream_idx, id);
        continue;
      }
      // A carrier may reuse an LFE channel but never introduce one.
      if (is_lfe_channel(id)) return VIMO_FAIL(VIMO_RC_ERROR);
      auto* added = add_channel(config, b, id, std::nullopt, static_cast<uint8_t>(1u << w), false);
      if (added == nullptr) return VIMO_FAIL(VIMO_RC_ERROR);
      // Adding a channel changes the bed, so it is fetched again before its channels are read
      // further.
      bed = config.zu->channel_bed(b);
      carrier_pairs.emplace_back(added->audio_stream_idx, id);
    }
    const std::span<const vimo_zu_schema_Channel_t> bed_channels(bed->channels.data, bed->channels.count);
    for (uint32_t id = 0; id < 31; ++id) {
      if ((mask & (1u << id)) == 0 || (!lossless && is_lfe_channel(id))) continue;
      const auto* c = find_channel(bed_channels, static_cast<vimo_channel_Id_t>(id), v);
      if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR);
      variant_pairs.emplace_back(c->audio_stream_idx, id);
      const uint32_t bit = 1u << id;
      if ((carrier & bit) == 0 && (kKeptChannels & bit) == 0 && !is_lfe_channel(id))
        parametric_streams.push_back(c->audio_stream_idx);
    }
    for (uint32_t id = 0; id < 31; ++id) {
      if ((mask & (1u << id)) == 0 || (carrier & (1u << id)) != 0) continue;
      const auto pair =
          std::find_if(variant_pairs.begin(), variant_pairs.end(), [&](const auto& p) { return p.second == id; });
      // In a transparent or lossy group the variant pairs hold no LFE channels, so a carrier that
      // drops one ends here.
      if (pair == variant_pairs.end()) return VIMO_FAIL(VIMO_RC_ERROR);
      dropped.push_back(pair->first);
    }
    sort_unique(dropped);

    // The downmix of the dropped channels into the carrier.
    layout::DownmixPlan downmix;
    layout::Mix mix;
    if (!layout::plan_downmix({}, downmix, mask, carrier) ||
        !layout::Mix::from_plan(mix, downmix, layout::default_mix_table()))
      return VIMO_FAIL(VIMO_RC_ERROR);
    uint32_t mixed = 0;
    // Channels the carrier keeps and both LFE channels do not count as mixed sources.
    const uint32_t mixed_sources = mask & ~carrier & ~((1u << VIMO_CHANNEL_ID_LFE) | (1u << VIMO_CHANNEL_ID_LFE2));
    for (uint64_t e = 0; e < mix.count; ++e) {
      const auto& entry = mix.entries[e];
      // The range test comes first because the ids are used as shift counts.
      if (entry.source < 0 || entry.source > 30 || (mixed_sources & (1u << entry.source)) == 0) continue;
      // Marks each mixed source, and its target too if the original variant has that channel.
      // Source 4 into target 0 gives 0x11; a target that exists only in the carrier leaves 0x10.
      mixed |= 1u << entry.source;
      if (entry.target >= 0 && entry.target <= 30 && (mask & (1u << entry.target)) != 0) mixed |= 1u << entry.target;
    }

    StreamList variant_streams, carrier_streams;
    for (const auto& p : variant_pairs) variant_streams.push_back(p.first);
    for (const auto& p : carrier_pairs) carrier_streams.push_back(p.first);
    const vimo_ReturnCode_t rc = insert_step([&](Entry& step) {
      auto& pcc = step.content.emplace().emplace<ParametricChannels>();
      pcc.bed = b;
      pcc.variant = v;
      pcc.slot = slot_index;
      pcc.rate_divisor = divisor;
      pcc.input = group_input;
      pcc.pairs = variant_pairs;
      channel_step = step.id;
      ChannelCodingRequest request;
      request.bed_streams = variant_streams;
      request.element_streams = carrier_streams;
      request.setting_a = w;
      request.setting_b = mixed;
      request.enable_a = flag(internal.pcc.is_frequency_resolution_high);
      request.enable_b = flag(internal.pcc.is_time_resolution_high);
      request.bed_mask = mask;
      request.carrier_mask = carrier;
      const vimo_ReturnCode_t filled = fill_channel_coding_config({*step.content, config, *step.id}, request);
      // Must follow the fill, because second_streams is still empty in a newly made step. What
      // remains are the dropped streams not listed there.
      pcc.third_streams = without(dropped, pcc.second_streams);
      (void)parametric_streams;
      return filled;
    });
    VIMO_RETURN_IF_ERROR(rc);
    // All streams of the variant leave before the carrier's are added, so shared ones return. With
    // variant {0, 1, 2, 3} and carrier {0, 1, 8}, a group of {0, 1, 2, 3, 7} becomes {0, 1, 7, 8}.
    StreamList kept = without(group->streams, variant_streams);
    kept.insert(kept.end(), carrier_streams.begin(), carrier_streams.end());
    sort_unique(kept);
    group->streams = kept;
    group->second_streams = kept;
  }

  // The group reads the channel step when there is one, else the object
  // step; the order reads group, channel step, object step.
  if (channel_step)
    group->input = channel_step;
  else if (object_step)
    group->input = object_step;
  // The steps' streams follow the group's in the output.
  auto& outputs = config.plan->output_entries;
  auto out = std::find(outputs.begin(), outputs.end(), entry_id);
  if (out != outputs.end()) {
    // The insertion may invalidate out, so the position of the group is recovered from the
    // returned iterator. The channel step then goes between the two, giving group, channel step,
    // object step.
    if (object_step) out = std::next(outputs.insert(std::next(out), *object_step), -1);
    if (channel_step) outputs.insert(std::next(out), *channel_step);
  }
  auto& order = config.plan->order;
  auto at = std::find(order.begin(), order.end(), entry_id);
  // The group may be absent from the outputs, but it must be in the order.
  if (at == order.end()) return VIMO_FAIL(VIMO_RC_ERROR);
  if (object_step) order.insert(std::next(at), *object_step);
  // Searched again because the insertion may have invalidated at. Inserting the object step first
  // makes the channel step end up before it: group 5, object step 9 and channel step 10 read 5,
  // 10, 9.
  at = std::find(order.begin(), order.end(), entry_id);
  if (channel_step) order.insert(std::next(at), *channel_step);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
