#pragma once
// Where the streams of an encode group come from in a Zu task plan: the
// back-end's audio inputs (float and integer, at the full, half and quarter
// rate), or the output a builder registered for another group. The resolver
// turns a group's selection into one producer entry of the sample format the
// group needs, adding conversion, extraction and merge entries on the way.
//
// Entries are handed around as pointers: a plan keeps its entries in a list,
// so they never move while the plan grows. Null stands for "none".

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "v3denc/task/plan.h"

namespace vimo::v3denc::v1::encode::zu {

using EntryPtr = task::Plan::Entry*;
using LayerEntries = std::array<EntryPtr, 3>;

// The streams a group reads: from the inputs at `divisor` (1, 2 or 4), or
// the output of the group `producer`, or layer `layer` of that group's
// sample-rate scalable coding when `layered`.
struct StreamSource {
  std::vector<uint64_t> stream_ixs;
  uint64_t divisor = 1;
  std::optional<uint64_t> producer;
  uint32_t layer = 0;
  bool layered = false;
};

// One item of a group that reads streams at several rates.
struct StreamItem {
  std::optional<uint64_t> producer;
  uint64_t divisor = 1;
  std::vector<uint64_t> stream_ixs;
};

// The rate class of an item of a group at `base_divisor`: 0, 1 or 2 for
// k = base / divisor = 1, 2 or 4; none for any other k.
std::optional<size_t> rate_class_of(uint64_t base_divisor, uint64_t divisor);

class SourceResolver {
 public:
  explicit SourceResolver(task::Plan& plan) : plan_(&plan) {}

  // A producer of 32-bit integer or float blocks for the selection; null
  // when there is none. A producer of the other format gets a conversion in
  // front (a new entry per call).
  EntryPtr int_source(const StreamSource& selection);
  EntryPtr float_source(const StreamSource& selection);

  // The sources of a group's items by rate class (0, 1, 2; null for a class
  // without items). Several items of one class are merged: straight from
  // the one block they are all read from, else each item extracted first;
  // a producer that holds exactly their streams is no merge at all.
  // Empty when an item's class is invalid (nothing added then) or an item
  // has no source.
  std::optional<LayerEntries> collect_int_sources(const std::vector<StreamItem>& items, uint64_t base_divisor);
  std::optional<LayerEntries> collect_float_sources(const std::vector<StreamItem>& items, uint64_t base_divisor);

  // "input.AudioFloat" at divisors 1, 2, 4, then "input.AudioInt".
  std::array<EntryPtr, 6> input_entries{};
  // The float or integer input of rate slot 0, 1 or 2 (divisor 1, 2, 4).
  EntryPtr& float_input(size_t slot) { return input_entries[slot]; }
  EntryPtr& int_input(size_t slot) { return input_entries[3 + slot]; }
  EntryPtr float_input(size_t slot) const { return input_entries[slot]; }
  EntryPtr int_input(size_t slot) const { return input_entries[3 + slot]; }
  std::map<uint64_t, EntryPtr> entries_by_id;
  std::map<uint64_t, LayerEntries> layers_by_id;

 private:
  EntryPtr find_producer_(const StreamSource& selection, bool integer);
  // The input of `divisor` with `streams` added to what it delivers.
  EntryPtr input_for_(uint64_t divisor, const std::vector<uint64_t>& streams, bool integer);
  // `producer` in the wanted format: itself, or a new conversion of
  // `streams`; null when it delivers no audio block.
  EntryPtr convert_(EntryPtr producer, const std::vector<uint64_t>& streams, bool integer);
  std::optional<LayerEntries> collect_(const std::vector<StreamItem>& items, uint64_t base_divisor, bool integer);
  // The streams of the entry's output blocks, in their order, where its
  // spec fixes them; none otherwise.
  std::optional<std::vector<uint64_t>> streams_of_(const task::Plan::Entry& entry) const;
  // Whether the entry's output blocks are content up to their stop (no
  // fill position), as far as the plan shows.
  bool whole_blocks_(const task::Plan::Entry& entry) const;

  task::Plan* plan_;
};

// The three time-range entries of a plan.
struct TimeRanges {
  EntryPtr half = nullptr;
  EntryPtr quarter = nullptr;
  EntryPtr full = nullptr;

  // Half rate for 2, quarter rate for 4, the full rate for anything else.
  EntryPtr for_divisor(uint64_t divisor) const;
};

}  // namespace vimo::v3denc::v1::encode::zu
