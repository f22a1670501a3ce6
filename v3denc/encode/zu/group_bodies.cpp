// The bodies that fill the parametric, lossless and list entries of a Zu
// plan from the coding parameters of an element, and the lookups the
// per-coding-type configuration makes while it does so.

#include "v3denc/encode/zu/group_bodies.h"

#include <algorithm>
#include <bit>

#include "core/std/debug_check.h"
#include "v3denc/encode/zu/layout_rules.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

// Used only to compare a fixed carrier with its variant; the other channel bits are free to
// differ.
constexpr uint32_t kLfeBits = (1u << 3) | (1u << 20);  // LFE and LFE2

// Order and repeats do not matter. An empty request is held by any list, which callers have to
// keep in mind.
bool holds_all(std::span<const uint64_t> haystack, std::span<const uint64_t> needles) {
  return std::all_of(needles.begin(), needles.end(),
                     [&](uint64_t s) { return std::find(haystack.begin(), haystack.end(), s) != haystack.end(); });
}

// The lists and rate every parametric object step takes from its request.
template <typename Request>
void copy_object_streams(algo::zu::ParametricObjects& step, const Request& request) {
  // Inputs and outputs become the first and second stream lists; no check is made that they have
  // the same length.
  step.streams = request.inputs;
  step.second_streams = request.outputs;
  step.rate = request.rate;
}

// Null when the entry holds another alternative. The pointer is writable although the context is
// const, so the bodies fill the entry in place.
template <typename Alternative>
Alternative* content_as(const GroupContext& context) {
  return std::get_if<Alternative>(&context.content);
}

}  // namespace

// The kind is checked before anything is written, so a mismatch leaves the entry as it was. An
// enable the request leaves unset counts as off.
vimo_ReturnCode_t fill_stream_config(const GroupContext& context, const StreamConfigRequest& request,
                                     bool first_family) {
  auto* step = content_as<algo::zu::ParametricObjects>(context);
  if (step == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric objects body for an entry of another kind");
  copy_object_streams(*step, request);
  step->enable_a = request.enable_a.value_or(false);
  step->enable_b = request.enable_b.value_or(false);
  step->setting = request.setting;
  step->values = request.values;
  step->index = context.id;
  // Only ever set here: with first_family false the step keeps the flag value it already had.
  if (first_family) step->flag = 1;
  return VIMO_RC_OK;
}

// Splits the streams into the bed's own and the rest of the element's. Bed {3, 1, 3} with element
// {5, 1, 5, 2} gives {1, 3} and {5, 2}.
vimo_ReturnCode_t fill_channel_coding_config(const GroupContext& context, const ChannelCodingRequest& request) {
  auto* step = content_as<algo::zu::ParametricChannels>(context);
  if (step == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric channels body for an entry of another kind");
  step->streams = request.bed_streams;
  // Sorting serves both the removal of repeats, which needs equal values side by side, and the
  // binary search in the loop below.
  std::sort(step->streams.begin(), step->streams.end());
  step->streams.erase(std::unique(step->streams.begin(), step->streams.end()), step->streams.end());
  step->second_streams.clear();
  for (uint64_t s : request.element_streams) {
    // The second list keeps the order in which streams first appear and is therefore unsorted, so
    // it needs a linear search.
    const bool listed =
        std::binary_search(step->streams.begin(), step->streams.end(), s) ||
        std::find(step->second_streams.begin(), step->second_streams.end(), s) != step->second_streams.end();
    if (!listed) step->second_streams.push_back(s);
  }
  step->setting_a = request.setting_a;
  step->setting_b = request.setting_b;
  step->enable_a = request.enable_a.value_or(false);
  step->enable_b = request.enable_b.value_or(false);
  step->kind = 2;
  step->carrier_mask = request.carrier_mask;
  // The bed layout is recorded only when the carrier has every one of its channels. Bed 0x0F in
  // carrier 0x3F is kept; bed 0x7F is not, because bit 6 lies outside.
  if ((request.bed_mask & ~request.carrier_mask) == 0) {
    step->contained_mask = request.bed_mask;
  } else {
    // Cleared rather than left alone, so that refilling an entry does not keep the mask of an
    // earlier request.
    step->contained_mask.reset();
  }
  step->index = context.id;
  return VIMO_RC_OK;
}

// Sets only the stream lists and the rate of the step; its index, setting and enables stay as they
// were.
vimo_ReturnCode_t fill_object_config(const GroupContext& context, const ObjectConfigRequest& request,
                                     vimo_zu_schema_BedConfigChannels_t& records) {
  auto* step = content_as<algo::zu::ParametricObjects>(context);
  // One failure covers three causes: an entry of another kind, lists of different length, and a
  // configuration without Zu data. Testing here keeps the loop's indexing in range and the manager
  // reachable.
  if (step == nullptr || request.channel_ids.size() != request.inputs.size() || context.config.zu == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "an object coding request whose channels and inputs differ in count");
  copy_object_streams(*step, request);
  // Channel ids and inputs are matched by position. The step has its streams by now, so a failed
  // append leaves it filled beside a partial set of records.
  for (size_t i = 0; i < request.inputs.size(); ++i) {
    vimo_zu_schema_Channel_t record{};
    record.id = request.channel_ids[i];
    record.audio_stream_idx = request.inputs[i];
    record.variant_mask = 1;
    if (vimo::zu::schema::append_channel(records, record, context.config.zu->manager()) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "an object coding channel could not be added");
  }
  return VIMO_RC_OK;
}

// Fills only the fields named here; the group's input, pairs and rate divisor are left to other
// steps.
vimo_ReturnCode_t fill_lossless_entry(const GroupContext& context, const LosslessEntryRequest& request) {
  auto* group = content_as<algo::zu::Lossless>(context);
  if (group == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a lossless body for an entry of another kind");
  group->streams = request.streams;
  group->second_streams = request.ids;
  group->setting = request.setting;
  group->variant_value = request.variant_value;
  group->rate_factor = request.rate_factor;
  group->index = context.id;
  // Reached only after the kind check, so a refused entry is not listed. Repeats are not filtered:
  // filling the same entry twice lists its id twice.
  context.config.new_entry_ids.push_back(context.id);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t fill_list_entry(const GroupContext& context, const ListEntryRequest& request) {
  auto* entry = content_as<algo::zu::Kind7>(context);
  if (entry == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a list body for an entry of another kind");
  // The request is assigned to the base part of the entry alone; members that Kind7 adds, such as
  // the index, are not touched by it and are set separately.
  static_cast<algo::zu::IdValueLists&>(*entry) = request;
  entry->index = context.id;
  return VIMO_RC_OK;
}

// Groups are searched in index order, so the lowest index wins when several hold the stream.
// Nothing when there is no Zu configuration.
std::optional<uint64_t> group_of_stream(const ConcurrentConfig& config, uint64_t stream) {
  if (config.zu == nullptr) return std::nullopt;
  for (uint64_t g = 0; g < config.zu->config.data.object_groups.count; ++g) {
    const auto* group = config.zu->object_group(g);
    if (group == nullptr) continue;
    for (const auto& object : group->objects) {
      if (object.audio_stream_idx == stream) return g;
    }
  }
  return std::nullopt;
}

std::optional<GroupMatch> encode_group_of_element(const ConcurrentConfig& config, uint64_t i,
                                                  std::span<const uint64_t> streams) {
  // Here i is a position in the list, not an entry id. The bound must be tested first, since
  // stepping past the end of the list is undefined.
  if (config.plan == nullptr || i >= config.plan->entries.size()) return std::nullopt;
  const Entry& entry = *std::next(config.plan->entries.begin(), static_cast<std::ptrdiff_t>(i));
  if (!entry.id || !entry.content) return std::nullopt;
  // An entry with streams of its own is decided here, one way or the other; only the others are
  // examined as scalable sets.
  if (const auto* own = algo::zu::stream_entry_of(*entry.content)) {
    if (holds_all(own->streams, streams)) return GroupMatch{*entry.id, std::nullopt};
    return std::nullopt;
  }
  const algo::zu::ParametricSet* set = std::get_if<algo::zu::ParametricSet14>(&*entry.content);
  if (set == nullptr) set = std::get_if<algo::zu::ParametricSet15>(&*entry.content);
  if (set == nullptr) return std::nullopt;
  // The units are joined before the test, so a request may span several of them. Units {0, 1} and
  // {10, 11} together hold {1, 10}, and the match then carries no group index.
  StreamList own;
  for (const auto& unit : set->units) own.insert(own.end(), unit.streams.begin(), unit.streams.end());
  // Without the emptiness test, a set with no units would match an empty request here and never
  // reach its groups.
  if (!own.empty() && holds_all(own, streams)) return GroupMatch{*entry.id, std::nullopt};
  for (uint64_t k = 0; k < set->groups.size(); ++k) {
    if (holds_all(set->groups[k].streams, streams)) return GroupMatch{*entry.id, k};
  }
  return std::nullopt;
}

vimo_ReturnCode_t carrier_of_variant(uint32_t mask, std::optional<uint32_t> fixed, uint32_t& carrier) {
  if (fixed) {
    // Only the LFE bits are compared. For variant 0x3F, a fixed carrier 0x0B passes since both
    // have bit 3, while 0x03 fails and leaves `carrier` unwritten.
    if ((*fixed & kLfeBits) != (mask & kLfeBits))
      return VIMO_FAIL(VIMO_RC_ERROR, "a fixed carrier whose LFE differs from the variant's");
    carrier = *fixed;
    return VIMO_RC_OK;
  }
  if (!pcc_carrier_layout(mask, carrier)) return VIMO_FAIL(VIMO_RC_ERROR, "no carrier layout for the variant");
  return VIMO_RC_OK;
}

vimo::zu::ProgramLocation find_encode_group(uint64_t bed, std::span<const uint32_t> object_groups,
                                            const vimo_zu_schema_Config_t& config) {
  const std::span<const vimo_zu_schema_Program_t> programs(config.data.programs.data, config.data.programs.count);
  // All programmes are tried on their own references before any switch group, so a direct match in
  // a later programme wins over a switch element of an earlier one.
  for (uint64_t p = 0; p < programs.size(); ++p)
    if (vimo::zu::poc::presents(programs[p], bed, object_groups)) return {p, 0, 0, false, true};
  for (uint64_t p = 0; p < programs.size(); ++p) {
    for (const uint32_t s : programs[p].switch_group_idxs) {
      // A reference beyond the switch group table is skipped, which keeps the lookup below inside
      // the array.
      if (s >= config.data.switch_groups.count) continue;
      const auto& elements = config.data.switch_groups.data[s].elements;
      for (uint64_t e = 0; e < elements.count; ++e)
        if (vimo::zu::poc::presents(elements.data[e], bed, object_groups)) return {p, s, e, true, true};
    }
  }
  return {};
}

std::optional<uint64_t> smallest_carrying_variant(const vimo_zu_schema_BedConfigChannels_t& bed,
                                                  std::optional<uint64_t> excluded) {
  std::optional<uint64_t> best;
  int fewest = 0;
  for (uint64_t v = 0; v < bed.variants.count; ++v) {
    if (excluded && *excluded == v) continue;
    const uint32_t mask = bed.variants.data[v];
    // The carrier itself is not used; the call only tells whether the variant has one.
    uint32_t carrier = 0;
    if (!pcc_carrier_layout(mask, carrier)) continue;
    const int n = std::popcount(mask);
    // The strict comparison keeps the earlier variant on a tie. With channel counts 6, 2 and 2,
    // all having carriers, index 1 is returned. `fewest` means nothing until `best` is set.
    if (!best || n < fewest) {
      best = v;
      fewest = n;
    }
  }
  return best;
}

std::optional<uint64_t> coded_channel_count(std::span<const uint64_t> streams_a, std::span<const uint64_t> streams_b,
                                            std::span<const uint32_t> variants) {
  // A stream that stands in both lists is counted twice.
  uint64_t n = streams_a.size() + streams_b.size();
  for (uint32_t mask : variants) {
    uint32_t carrier = 0;
    if (!pcc_carrier_layout(mask, carrier)) return std::nullopt;
    // Only channels absent from the carrier are added: variant 0x3F with a carrier of 0x0F would
    // add 2. A carrier channel that the variant lacks adds nothing.
    n += static_cast<uint64_t>(std::popcount(mask & ~carrier));
  }
  return n;
}

// Every check comes before the new index is taken, so a refused element leaves the stream table
// and `list` unchanged. For kind 0 the `source_id` is ignored.
std::optional<uint64_t> new_stream_of_element(ConcurrentConfig& config, uint32_t kind, uint64_t source_id,
                                              StreamList& list) {
  if (config.plan == nullptr) return std::nullopt;
  std::optional<uint64_t> key;
  if (kind == 1) {
    if (config.metadata == nullptr) return std::nullopt;
    const auto it = std::find_if(config.metadata->sources.begin(), config.metadata->sources.end(),
                                 [&](const vimo_vpm_v1_Source_t& s) { return uint64_t{s.id} == source_id; });
    if (it == config.metadata->sources.end()) return std::nullopt;
    // The table stores the stream the source reads, not the source's id.
    key = it->audio_stream_idx;
  } else if (kind != 0) {
    return std::nullopt;
  }
  const uint64_t s = config.plan->next_stream_index();
  config.plan->stream_table[s] = key;
  list.push_back(s);
  return s;
}

// Works in two passes: it first gathers every known stream, then marks the lists of the sets
// against them. The gathering has to be complete first, or a valid stream would be taken for an
// unknown one.
bool mark_sasc_streams(const ConcurrentConfig& config, SascMarks& marks) {
  marks.streams.clear();
  marks.outside_base.clear();
  marks.outside_enhancement.clear();
  if (config.plan == nullptr || config.zu == nullptr) return false;
  // New streams made for elements exist only in the plan's table, so the configuration's beds and
  // objects alone would not be enough.
  for (const auto& [s, source] : config.plan->stream_table) marks.streams.insert(s);
  for (uint64_t b = 0; b < config.zu->config.data.beds.count; ++b) {
    const auto& bed = config.zu->config.data.beds.data[b].config;
    if (bed.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels) {
      for (const auto& ch : bed.channels.channels) marks.streams.insert(ch.audio_stream_idx);
    } else if (bed.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) {
      for (const auto& ch : bed.ambisonics.channels) marks.streams.insert(ch.audio_stream_idx);
    }
  }
  for (uint64_t g = 0; g < config.zu->config.data.object_groups.count; ++g) {
    if (const auto* group = config.zu->object_group(g)) {
      for (const auto& object : group->objects) marks.streams.insert(object.audio_stream_idx);
    }
  }
  for (const Entry& entry : config.plan->entries) {
    if (!entry.content) continue;
    const algo::zu::ParametricSet* set = std::get_if<algo::zu::ParametricSet14>(&*entry.content);
    if (set == nullptr) set = std::get_if<algo::zu::ParametricSet15>(&*entry.content);
    if (set == nullptr) continue;
    // Only the first object group decides for the whole set. Its id is translated through the
    // plan's map, and an id without a unique match, or one whose group is absent, makes the set
    // count as another's.
    bool own = set->object_groups.empty();
    if (!own) {
      const auto g = config.plan->object_group_map.find_unique(set->object_groups[0]);
      own = g && config.zu->object_group(*g) != nullptr;
    }
    const StreamList& list = own ? set->list_a : set->list_b;
    auto& marked = own ? marks.outside_base : marks.outside_enhancement;
    for (uint64_t s : list) {
      // Returning here leaves the marks made so far in place, so the result is meaningful only
      // when the function answers true.
      if (!marks.streams.contains(s)) return false;
      marked.insert(s);
    }
  }
  return true;
}

}  // namespace vimo::v3denc::v1::encode::zu
