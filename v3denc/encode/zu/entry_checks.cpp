// The per-entry steps that the configuration checks run over the plan's
// entries, one entry per call, chosen by the alternative it holds.

#include "v3denc/encode/zu/entry_checks.h"

#include <bit>
#include <variant>

#include "core/std/debug_check.h"
#include "v3denc/encode/zu/config_utilities.h"
#include "v3denc/encode/zu/presenting_program.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using namespace algo::zu;

template <typename T>
bool holds(const Plan::Entry& entry) {
  return entry.content && std::holds_alternative<T>(*entry.content);
}

bool contains(const StreamList& list, uint64_t s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// Compares every pair in the worst case, which suits short lists; an empty list overlaps nothing.
bool overlap(const StreamList& a, const StreamList& b) {
  return std::any_of(a.begin(), a.end(), [&](uint64_t s) { return contains(b, s); });
}

// The coding groups that share bit budgets: transparent and lossy.
template <typename F>
void with_rated_group(Plan::Entry& entry, F&& f) {
  // An entry holds one alternative, so f runs at most once, and empty entries or other kinds are
  // passed over without an error. Since f must accept both group types, callers hand in generic
  // lambdas.
  if (!entry.content) return;
  if (auto* t = std::get_if<Transparent>(&*entry.content)) f(*t);
  if (auto* l = std::get_if<Lossy>(&*entry.content)) f(*l);
}

// The weight n * ((47 - n) / 46)^2 grows more slowly than the stream count and later falls: 1
// stream gives 1, 16 give about 7.27, 30 about 4.10 and 47 give 0. A halving value that is present
// and not zero cuts the result in half.
template <typename Group>
float group_weight(const Group& g) {
  const auto n = static_cast<float>(g.streams.size());
  const float f = (47.0F - n) / 46.0F;
  float w = n * f * f;
  if (g.halving.has_value() && *g.halving != 0) w *= 0.5F;
  return w;
}

}  // namespace

void assign_stream_pairs(Entry& entry, const PairList& pairs) {
  if (!entry.content) return;
  std::visit(
      [&](auto& value) {
        using T = std::decay_t<decltype(value)>;
        // Other alternatives have no pair list to fill, so for them the visitor does nothing.
        if constexpr (std::is_same_v<T, Lossless> || std::is_same_v<T, Transparent> || std::is_same_v<T, Lossy>) {
          // A stream that is not in the group gets the position streams.size(), which the range
          // test below takes as "not held".
          const auto position = [&](uint64_t s) {
            return static_cast<uint64_t>(std::find(value.streams.begin(), value.streams.end(), s) -
                                         value.streams.begin());
          };
          // With streams {4, 7, 9}, the pair (7, 9) is stored as (1, 2), while (7, 5) is dropped
          // because 5 is missing. Results are appended to the pairs already there, so a second run
          // would store them twice.
          for (const auto& [a, b] : pairs) {
            const uint64_t pa = position(a), pb = position(b);
            if (pa < value.streams.size() && pb < value.streams.size()) value.pairs.emplace_back(pa, pb);
          }
        }
      },
      *entry.content);
}

// Example from counter 0: a carrier codec entry with third_streams {5, 6} and second_streams {1,
// 2} numbers 5, 6, 1, 2 as 0, 1, 2, 3 and leaves the counter at 4. A later lossless group over {5,
// 6} then changes nothing. The result depends on the order in which entries are passed, and the
// counter and map must be carried together from call to call.
void number_streams(const Entry& entry, uint64_t& counter, std::map<uint64_t, uint64_t>& numbers, bool& error) {
  if (!entry.content) return;
  const StreamList* list = nullptr;
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Lfe> || std::is_same_v<T, Lossless> || std::is_same_v<T, Transparent> ||
                      std::is_same_v<T, Lossy>) {
          list = &value.streams;
        } else if constexpr (std::is_same_v<T, ParametricChannels>) {
          list = &value.second_streams;
          // The flag does not stop the numbering; a stream in both lists keeps the number it gets
          // from the first.
          if (overlap(value.second_streams, value.third_streams)) error = true;
        } else if constexpr (std::is_same_v<T, ParametricObjects>) {
          list = &value.second_streams;
        } else if constexpr (std::is_same_v<T, VimoCodecGroup> || std::is_same_v<T, VimoCodecPassThrough>) {
          list = &value.third_streams;
          if (overlap(value.third_streams, value.second_streams)) error = true;
        }
      },
      *entry.content);
  // Kinds without coded streams of their own, such as the parametric sets, leave here and use up
  // no numbers.
  if (list == nullptr) return;
  // A stream keeps the number an earlier entry gave it (a carrier's streams
  // are coded by the lossless group fed by the carrier codec too).
  const auto number = [&](uint64_t s) {
    // emplace does nothing for a known stream, and the counter moves only on a real insertion, so
    // repeated streams leave no gaps.
    if (numbers.emplace(s, counter).second) ++counter;
  };
  for (uint64_t s : *list) number(s);
  // The channels a carrier hides, the channels a parametric channel step
  // drops and the objects a parametric object step mixes are numbered
  // after the entry's own.
  const StreamList* hidden = nullptr;
  if (const auto* g = std::get_if<VimoCodecGroup>(&*entry.content)) hidden = &g->second_streams;
  if (const auto* g = std::get_if<VimoCodecPassThrough>(&*entry.content)) hidden = &g->second_streams;
  if (const auto* g = std::get_if<ParametricChannels>(&*entry.content)) hidden = &g->third_streams;
  if (const auto* g = std::get_if<ParametricObjects>(&*entry.content)) hidden = &g->streams;
  if (hidden != nullptr)
    for (uint64_t s : *hidden) number(s);
}

void add_slot_bits(ConcurrentConfig& config, const Entry& entry, uint32_t sample_rate, bool& error) {
  if (!entry.content) return;
  // Null has two meanings: an index out of range also raises the error, while a slot with quality
  // offset 2 or -2 is skipped silently and takes no estimate.
  const auto slot_of = [&](uint64_t index) -> BitRateSlot* {
    if (index >= config.slots.size()) {
      error = true;
      return nullptr;
    }
    BitRateSlot& s = config.slots[index];
    return (s.quality_offset == 2 || s.quality_offset == -2) ? nullptr : &s;
  };
  // The slot's total must have been given a starting value beforehand; an unset total is an error
  // and is not treated as zero.
  const auto add = [&](BitRateSlot& s, uint64_t kbps) {
    if (!s.estimated_total) {
      error = true;
      return;
    }
    *s.estimated_total += kbps;
  };
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Transparent> || std::is_same_v<T, Lossy>) {
          BitRateSlot* s = slot_of(value.slot);
          if (s == nullptr) return;
          // A divisor of 0 stands for the full rate. With 48000 Hz, 0 and 1 both give 48000 and 2
          // gives 24000.
          const uint64_t divisor = value.rate_divisor == 0 ? 1 : value.rate_divisor;
          const auto rate = static_cast<uint32_t>(sample_rate / divisor);
          const auto kbps = vimo::zu::estimate_bit_rate(static_cast<uint32_t>(value.streams.size()), rate, s->type,
                                                        static_cast<vimo_vpm_v1_ZuV1QualityLevel_t>(s->quality_offset));
          if (!kbps.has_value()) {
            error = true;
            return;
          }
          // Reached only with a valid estimate, so a failed one leaves the total as it was.
          add(*s, kbps.value());
        } else if constexpr (std::is_same_v<T, ParametricChannels>) {
          if (BitRateSlot* s = slot_of(value.slot))
            add(*s, 5u * static_cast<uint64_t>(std::popcount(value.carrier_mask)));
        } else if constexpr (std::is_same_v<T, ParametricObjects>) {
          // Parametric steps cost a flat 5 kbit/s per unit, whatever the sample rate: here per
          // object stream, so 3 objects add 15, and above per set bit of the carrier mask, so a
          // mask of binary 101 adds 10.
          if (BitRateSlot* s = slot_of(value.slot)) add(*s, 5u * value.streams.size());
        }
      },
      *entry.content);
}

// First of two passes: it must have visited every rated entry before set_group_share divides by
// the sums.
void add_group_weight(ConcurrentConfig& config, Entry& entry, SlotWeights& weights) {
  with_rated_group(entry, [&](auto& g) {
    // Both lists grow together and stay equally long. Slot 3 on empty lists makes four elements,
    // and the skipped slots hold zero.
    if (weights.weight.size() <= g.slot) {
      weights.weight.resize(g.slot + 1, 0.0F);
      weights.groups.resize(g.slot + 1, 0);
    }
    weights.weight[g.slot] += group_weight(g);
    weights.groups[g.slot] += 1;
    // Written again for each rated group with the same value; a plan without such groups leaves
    // the setting untouched.
    config.plan_setting = config.overrides.flag ? 2 : 0;
    if (config.overrides.setting) g.setting = *config.overrides.setting;
  });
}

// Second pass over the same entries. The weight is worked out again here, so streams and halving
// must not change between the passes, or a slot's shares no longer add up to 1.
void set_group_share(const ConcurrentConfig& config, Entry& entry, const SlotWeights& weights, float total) {
  with_rated_group(entry, [&](auto& g) {
    const float sum = g.slot < weights.weight.size() ? weights.weight[g.slot] : 0.0F;
    if (sum > 0.0F) {
      // Two groups of one stream, one of them halved, weigh 1 and 0.5, so their shares are 2/3 and
      // 1/3.
      g.share = group_weight(g) / sum;
    } else {
      // Every group of the slot weighs nothing: equal parts, not 0/0.
      const uint32_t n = g.slot < weights.groups.size() ? weights.groups[g.slot] : 0;
      g.share = n == 0 ? 1.0F : 1.0F / static_cast<float>(n);
    }
    // The slot's part of the overall total, split by share: a slot with 128 out of 256 and a share
    // of 2/3 gives about 0.33. When the slot has no estimate or the total is not positive, the
    // earlier fraction stays.
    if (g.slot < config.slots.size() && config.slots[g.slot].estimated_total && total > 0.0F)
      g.budget_fraction = static_cast<float>(*config.slots[g.slot].estimated_total) / total * g.share;
  });
}

void collect_tool_entry(ConcurrentConfig& config, const Entry& entry) {
  if (!entry.content || !entry.id) return;
  // Selects by variant index, so the constants have to follow the order of the alternatives in the
  // entry's variant.
  switch (entry.content->index()) {
    case kVimoCodecGroup:
    case kVimoCodecPassThrough:
    case kLfe:
    case kParametricChannels:
    case kParametricObjects:
    case kParametricSet14:
    case kParametricSet15:
      // Ids are appended in visiting order without a check for repeats, so each entry should be
      // passed once.
      config.tool_entries.push_back(*entry.id);
      break;
    default:
      break;
  }
}

void match_covering_entry(const ConcurrentConfig& config, const Entry& entry, uint64_t bed, uint64_t v,
                          std::optional<uint64_t> set, uint64_t& matches, bool& error) {
  if (!entry.content) return;
  const StreamList* first = nullptr;
  if (const auto* g = std::get_if<VimoCodecGroup>(&*entry.content)) first = &g->streams;
  if (const auto* g = std::get_if<VimoCodecPassThrough>(&*entry.content)) first = &g->streams;
  if (first == nullptr || config.zu == nullptr) return;
  // An unknown bed yields an empty channel span, and covers_variant decides on that.
  const auto* b = config.zu->channel_bed(bed);
  const std::span<const vimo_zu_schema_Channel_t> channels =
      b != nullptr ? std::span<const vimo_zu_schema_Channel_t>(b->channels.data, b->channels.count)
                   : std::span<const vimo_zu_schema_Channel_t>();
  if (!covers_variant(channels, v, *first)) return;
  if (!set) {
    error = true;
    return;
  }
  ++matches;
}

void move_parametric_entry(ConcurrentConfig& config, const Entry& entry, uint64_t bed, uint64_t v, bool& error) {
  if (!entry.content || !entry.id) return;
  bool ours = false;
  // Bed and variant must both agree; a step for another variant of the same bed keeps its place.
  if (const auto* p = std::get_if<ParametricChannels>(&*entry.content)) ours = p->bed == bed && p->variant == v;
  if (const auto* p = std::get_if<ParametricObjects>(&*entry.content)) ours = p->bed == bed && p->variant == v;
  if (!ours) return;
  auto& order = config.plan->order;
  const auto it = std::find(order.begin(), order.end(), *entry.id);
  if (it == order.end()) {
    error = true;
    return;
  }
  // Moving 5 in {3, 5, 8} gives {3, 8, 5}. Repeated calls leave the moved steps in the order in
  // which they were visited.
  order.erase(it);
  order.push_back(*entry.id);
}

vimo_ReturnCode_t order_after_parametric_set(ConcurrentConfig& config, uint64_t bed, uint64_t v,
                                             std::optional<uint64_t> set) {
  bool error = false;
  uint64_t matches = 0;
  // This visit only counts and leaves the order alone, so a failure here or in the search for the
  // set changes nothing.
  for (const Entry& e : config.plan->entries) match_covering_entry(config, e, bed, v, set, matches, error);
  if (error || matches > 1) return VIMO_FAIL(VIMO_RC_ERROR, "a bed variant covered by more than one parametric set");
  // A match is counted only when the set has an id, so reading it below is valid. Without a match
  // the set keeps its place.
  if (matches == 1) {
    auto& order = config.plan->order;
    const auto it = std::find(order.begin(), order.end(), *set);
    if (it == order.end()) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric set is not in the order");
    order.erase(it);
    order.push_back(*set);
  }
  // Runs after the set has moved, so the parametric steps land behind it: with set 9 and step 4,
  // {9, 4, 6, 2} becomes {4, 6, 2, 9} and then {6, 2, 9, 4}. If a step is missing from the order,
  // earlier moves are not undone.
  for (const Entry& e : config.plan->entries) move_parametric_entry(config, e, bed, v, error);
  if (error) return VIMO_FAIL(VIMO_RC_ERROR, "a parametric entry could not be moved");
  return VIMO_RC_OK;
}

void mark_streams(const Entry& entry, uint64_t program, StreamTables& tables, const vimo_zu_schema_Config_t& config) {
  if (!entry.content) return;
  const uint32_t rate = config.header.sample_rate;
  // Plain assignment: when two entries name the same stream, the one visited last decides its rate
  // and its free flag.
  const auto mark = [&](const StreamList& streams, uint64_t divisor, bool free) {
    for (uint64_t s : streams) {
      tables.coded_rate[s] = static_cast<uint32_t>(rate / (divisor == 0 ? 1 : divisor));
      tables.free[s] = free;
    }
  };
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, VimoCodecGroup> || std::is_same_v<T, VimoCodecPassThrough>) {
          mark(value.third_streams, value.rate_divisor, false);
          // The channels outside the carrier travel inside it.
          mark(value.second_streams, value.rate_divisor, true);
        } else if constexpr (std::is_same_v<T, Lfe>) {
          // No coded rate is written for these streams, unlike for the other coding kinds.
          for (uint64_t s : value.streams) {
            tables.lfe_coded[s] = true;
            tables.free[s] = false;
          }
        } else if constexpr (std::is_same_v<T, Lossless> || std::is_same_v<T, Transparent> ||
                             std::is_same_v<T, Lossy>) {
          mark(value.streams, value.rate_divisor, false);
        } else if constexpr (std::is_same_v<T, ParametricChannels>) {
          mark(value.second_streams, value.rate_divisor, false);
          // The dropped channels travel as side data of the carrier.
          mark(value.third_streams, value.rate_divisor, true);
        } else if constexpr (std::is_same_v<T, ParametricObjects>) {
          // The objects travel mixed into the bed channels.
          mark(value.streams, value.rate_divisor, true);
          // The bed channels that carry the objects count as free only if the presenting programme
          // found is the one being profiled. The same entry can therefore mark them differently
          // for two programmes, and without a hit they are not free.
          const auto hit = find_presenting_program(value.bed, value.object_groups, config);
          mark(value.second_streams, value.rate_divisor, hit.has_value() && hit->program == program);
        }
      },
      *entry.content);
}

}  // namespace vimo::v3denc::v1::encode::zu
