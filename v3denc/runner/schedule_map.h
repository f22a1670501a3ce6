#pragma once
// The dependency map of a plan in blocks: for every entry, the tasks of
// which blocks it waits for. All nodes sit at block N (the runner's history
// depth); a dependency at N is in the same block, N - k is k blocks earlier
// (look-back), N + k is k blocks later (look-ahead).

#include <cstdint>
#include <map>
#include <vector>

#include "core/std/debug_check.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1::schedule {

struct Key {
  int64_t block = 0;
  uint64_t entry = 0;

  friend constexpr bool operator==(const Key&, const Key&) = default;
  friend constexpr bool operator<(const Key& a, const Key& b) {
    return a.block != b.block ? a.block < b.block : a.entry < b.entry;
  }
};

using Map = std::map<Key, std::vector<Key>>;

// The ring slot of a block: floor-mod(block, n), also for negative blocks.
inline uint64_t slot_of(int64_t block, uint64_t n) {
  VIMO_DASSERT(n > 0 && n <= static_cast<uint64_t>(INT64_MAX));
  const auto m = static_cast<int64_t>(n);
  const int64_t r = block % m;
  return static_cast<uint64_t>(r < 0 ? r + m : r);
}

// Largest entry id and largest block among keys and dependencies.
uint64_t max_entry(const Map& map);
int64_t max_block(const Map& map);

// Every key at one block and no duplicate dependency: 0, else 9.
vimo_ReturnCode_t check_single_block(const Map& map);

// Numbers the entries along the same-block dependencies (producers first);
// entries without a same-block edge get 0. 1 when the same-block graph has
// a cycle.
vimo_ReturnCode_t topological_order(const Map& map, std::map<uint64_t, uint64_t>& numbers);

// With look-ahead present, every look-ahead producer must come before its
// consumer in the topological order: 0, else 9 (1 for a cycle).
vimo_ReturnCode_t check_lookahead_order(const Map& map);

vimo_ReturnCode_t validate(const Map& map);

// Blocks of look-ahead accumulated along same-block and look-ahead
// dependency chains; look-back does not count.
uint64_t latency_span(const Map& map);

}  // namespace vimo::v3denc::v1::schedule
