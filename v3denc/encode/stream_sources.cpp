/*
 * Resolves stream selections to plan entries that deliver 32-bit integer or float blocks. A single
 * selection is first looked up among a registered group's layers, a registered group's output or
 * the audio inputs, and then converted if its format differs. A list of items is classified by
 * rate, checked for blocks that can be shared, given its merges and then wired item by item. Both
 * paths append to the same plan and read the same registration maps, so a group has to be
 * registered before its readers ask for it. Reading straight from an audio input also extends that
 * input's stream list.
 */
#include "v3denc/encode/stream_sources.h"

#include <algorithm>

#include "v3denc/encode/typed_adders.h"

namespace vimo::v3denc::v1::encode::zu {

namespace sp = task::spec;
using task::DataType;

namespace {

// Serves both input divisors and class quotients. The result indexes three-element groups: a slot
// of 3 would make float_input() reach an integer input, so other values must stay none.
std::optional<size_t> input_slot(uint64_t divisor) {
  switch (divisor) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    default:
      return std::nullopt;
  }
}

void add_sorted(std::vector<uint64_t>& list, const std::vector<uint64_t>& streams) {
  list.insert(list.end(), streams.begin(), streams.end());
  std::sort(list.begin(), list.end());
  // std::unique drops only neighbouring repeats, hence the sort before it: {2, 4} with {2, 3}
  // added becomes {2, 2, 3, 4} and then {2, 3, 4}.
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

std::optional<size_t> rate_class_of(uint64_t base_divisor, uint64_t divisor) {
  // The class of a quotient is the input slot of the same divisor.
  if (divisor == 0) return std::nullopt;
  // With base 4, divisor 1 gives 4 and class 2. A divisor above the base gives quotient 0, which
  // has no slot and so no class.
  return input_slot(base_divisor / divisor);
}

EntryPtr SourceResolver::input_for_(uint64_t divisor, const std::vector<uint64_t>& streams, bool integer) {
  const auto slot = input_slot(divisor);
  // Both early returns come before any list is touched, so a refused request leaves no stream
  // behind.
  if (!slot) return nullptr;
  EntryPtr input = integer ? int_input(*slot) : float_input(*slot);
  if (input == nullptr) return nullptr;
  // std::get throws on the wrong alternative, so the integer slots must hold AudioInt entries and
  // the float slots AudioFloat entries.
  if (integer)
    add_sorted(std::get<sp::input::AudioInt>(input->spec).stream_ixs, streams);
  else
    add_sorted(std::get<sp::input::AudioFloat>(input->spec).stream_ixs, streams);
  return input;
}

EntryPtr SourceResolver::find_producer_(const StreamSource& selection, bool integer) {
  if (selection.layered) {
    // A layered selection without a producer yields none instead of falling back to an input. The
    // layer indexes a three-element array, so 2 is the last valid one.
    if (!selection.producer || selection.layer > 2) return nullptr;
    const auto it = layers_by_id.find(*selection.producer);
    return it == layers_by_id.end() ? nullptr : it->second[selection.layer];
  }
  // Once a producer is named, the divisor plays no part, and an unregistered id yields none.
  if (selection.producer) {
    const auto it = entries_by_id.find(*selection.producer);
    return it == entries_by_id.end() ? nullptr : it->second;
  }
  return input_for_(selection.divisor, selection.stream_ixs, integer);
}

EntryPtr SourceResolver::convert_(EntryPtr producer, const std::vector<uint64_t>& streams, bool integer) {
  if (producer == nullptr) return nullptr;
  EntryPtr converted = nullptr;
  switch (producer->data_type) {
    case DataType::AudioBlockFloat:
      if (!integer) return producer;
      converted = &add_stream_task<sp::audio::Convert<float, int>>(*plan_, streams);
      break;
    // 64-bit blocks match neither wanted format, so they are converted for both kinds of request.
    case DataType::AudioBlockInt64:
      converted = integer ? &add_stream_task<sp::audio::Convert<int64_t, int>>(*plan_, streams)
                          : &add_stream_task<sp::audio::Convert<int64_t, float>>(*plan_, streams);
      break;
    case DataType::AudioBlockInt32:
      if (integer) return producer;
      converted = &add_stream_task<sp::audio::Convert<int, float>>(*plan_, streams);
      break;
    default:
      return nullptr;
  }
  // Stage offset 0 makes the conversion read the producer's block of the same stage.
  converted->add_input(*producer, {0});
  return converted;
}

std::optional<std::vector<uint64_t>> SourceResolver::streams_of_(const task::Plan::Entry& entry) const {
  // Only an entry whose output streams are its own list, whatever its input
  // carries: an input's list grows while the plan is built.
  if (const auto* reduce = std::get_if<sp::bit_depth::Reduce>(&entry.spec)) return reduce->stream_ixs;
  return std::nullopt;
}

bool SourceResolver::whole_blocks_(const task::Plan::Entry& entry) const {
  // The audio inputs are handed whole blocks (the prepared input is read
  // into them whole); a word-length reduction or a gain keeps its input's
  // fill position, so its blocks are whole where its audio input's are.
  for (EntryPtr input : input_entries)
    if (input == &entry) return true;
  // Any other kind of entry, a shift or a merge for instance, counts as not whole; the caller then
  // keeps its merge.
  const bool follows = std::holds_alternative<sp::bit_depth::Reduce>(entry.spec) ||
                       std::holds_alternative<sp::zu::gains::Apply<int>>(entry.spec) ||
                       std::holds_alternative<sp::zu::gains::Apply<float>>(entry.spec);
  if (!follows) return false;
  bool any = false;
  for (const auto& in : entry.inputs) {
    const task::Plan::Entry* producer = nullptr;
    for (const auto& e : plan_->entries())
      if (e.id == in.producer) producer = &e;
    if (producer == nullptr) return false;
    // Inputs without audio, such as a gain's time range, say nothing about the fill position and
    // are skipped.
    if (producer->data_type != DataType::AudioBlockInt32 && producer->data_type != DataType::AudioBlockFloat) continue;
    // Requiring a lower producer id makes the ids fall at each step, so the recursion ends.
    if (producer->id >= entry.id || !whole_blocks_(*producer)) return false;
    any = true;
  }
  return any;
}

EntryPtr SourceResolver::int_source(const StreamSource& selection) {
  return convert_(find_producer_(selection, true), selection.stream_ixs, true);
}

EntryPtr SourceResolver::float_source(const StreamSource& selection) {
  return convert_(find_producer_(selection, false), selection.stream_ixs, false);
}

std::optional<LayerEntries> SourceResolver::collect_int_sources(const std::vector<StreamItem>& items,
                                                                uint64_t base_divisor) {
  return collect_(items, base_divisor, true);
}

std::optional<LayerEntries> SourceResolver::collect_float_sources(const std::vector<StreamItem>& items,
                                                                  uint64_t base_divisor) {
  return collect_(items, base_divisor, false);
}

std::optional<LayerEntries> SourceResolver::collect_(const std::vector<StreamItem>& items, uint64_t base_divisor,
                                                     bool integer) {
  // Classes are validated and counted before the plan is touched; an invalid item therefore
  // returns with nothing added.
  std::array<size_t, 3> counts{};
  for (const auto& item : items) {
    const auto k = rate_class_of(base_divisor, item.divisor);
    if (!k) return std::nullopt;
    ++counts[*k];
  }
  // The block an item is read from without a conversion (none when it needs
  // one or has no producer): the items of a class that are all read from
  // the same block are merged straight from it, one copy of each stream,
  // where an extraction per item copied them once more.
  const DataType wanted = integer ? DataType::AudioBlockInt32 : DataType::AudioBlockFloat;
  // Only looks a block up: unlike input_for_(), it adds no stream to an input's list, so it can
  // run before the outcome is known.
  auto direct_of = [&](const StreamItem& item) -> EntryPtr {
    EntryPtr raw = nullptr;
    if (item.producer) {
      const auto it = entries_by_id.find(*item.producer);
      if (it != entries_by_id.end()) raw = it->second;
    } else if (const auto slot = input_slot(item.divisor)) {
      raw = integer ? int_input(*slot) : float_input(*slot);
    }
    return raw != nullptr && raw->data_type == wanted ? raw : nullptr;
  };
  std::array<EntryPtr, 3> shared{};
  std::array<bool, 3> one_block{true, true, true};
  for (const auto& item : items) {
    const size_t k = *rate_class_of(base_divisor, item.divisor);
    EntryPtr raw = direct_of(item);
    // A flag once cleared stays cleared, so resetting shared[k] to null below does no harm. Where
    // a class has items and its flag survives, shared[k] is not null.
    if (raw == nullptr || (shared[k] != nullptr && shared[k] != raw)) one_block[k] = false;
    shared[k] = raw;
  }
  // A producer that already holds exactly the merge's streams, in its
  // order, and whole blocks is read as it is: the merge would copy it whole.
  std::array<std::vector<uint64_t>, 3> wanted_streams;
  for (const auto& item : items) {
    auto& list = wanted_streams[*rate_class_of(base_divisor, item.divisor)];
    list.insert(list.end(), item.stream_ixs.begin(), item.stream_ixs.end());
  }
  LayerEntries results{};
  std::array<bool, 3> as_it_is{};
  for (size_t k = 0; k < 3; ++k) {
    if (counts[k] <= 1) continue;
    auto& list = wanted_streams[k];
    std::sort(list.begin(), list.end());
    const auto streams = one_block[k] ? streams_of_(*shared[k]) : std::nullopt;
    // Compared with the sorted request: items {2, 3} and {0, 1} match a producer listing {0, 1, 2,
    // 3}, but not one listing {2, 0, 1, 3}. The neighbour check also turns down a list that
    // repeats a stream.
    if (streams && *streams == list && std::adjacent_find(list.begin(), list.end()) == list.end() &&
        whole_blocks_(*shared[k])) {
      results[k] = shared[k];
      as_it_is[k] = true;
      continue;
    }
    // Merges are created before the loop that wires the items, so their ids are lower than those
    // of the conversions and extractions they read.
    results[k] =
        integer ? &add_task<sp::audio::MergeStreams<int>>(*plan_) : &add_task<sp::audio::MergeStreams<float>>(*plan_);
  }
  for (const auto& item : items) {
    const size_t k = *rate_class_of(base_divisor, item.divisor);
    if (as_it_is[k]) continue;
    EntryPtr source = nullptr;
    if (item.producer) {
      const auto it = entries_by_id.find(*item.producer);
      if (it != entries_by_id.end()) source = it->second;
    } else {
      // Needed even when the shared block is already known, because this call is what adds the
      // item's streams to the input.
      source = input_for_(item.divisor, item.stream_ixs, integer);
    }
    // Merges, extractions and input streams added up to this point stay in the plan when a later
    // item fails.
    if (source == nullptr) return std::nullopt;
    source = convert_(source, item.stream_ixs, integer);
    if (source == nullptr) return std::nullopt;
    if (counts[k] == 1) {
      if (results[k] != nullptr) return std::nullopt;
      results[k] = source;
      continue;
    }
    auto& merged = integer ? std::get<sp::audio::MergeStreams<int>>(results[k]->spec).stream_ixs
                           : std::get<sp::audio::MergeStreams<float>>(results[k]->spec).stream_ixs;
    if (one_block[k]) {
      // The shared block is connected once, by the first item; later items only append their
      // streams to the merge's list.
      if (results[k]->inputs.empty()) results[k]->add_input(*source, {0});
      merged.insert(merged.end(), item.stream_ixs.begin(), item.stream_ixs.end());
      continue;
    }
    EntryPtr extract = integer ? &add_stream_task<sp::audio::ExtractStreams<int>>(*plan_, item.stream_ixs)
                               : &add_stream_task<sp::audio::ExtractStreams<float>>(*plan_, item.stream_ixs);
    extract->add_input(*source, {0});
    // The list grows in item order, in step with the inputs, and is not sorted.
    merged.insert(merged.end(), item.stream_ixs.begin(), item.stream_ixs.end());
    results[k]->add_input(*extract, {0});
  }
  return results;
}

EntryPtr TimeRanges::for_divisor(uint64_t divisor) const {
  switch (divisor) {
    case 2:
      return half;
    case 4:
      return quarter;
    default:
      return full;
  }
}

}  // namespace vimo::v3denc::v1::encode::zu
