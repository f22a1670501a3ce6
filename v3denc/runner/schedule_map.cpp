/*
 * Checks and measures a dependency map before StageRing::set_up sizes its ring from it. The block
 * of the first key serves as N, so validate proves that all keys share one block before it looks
 * at order. Look-ahead is then tested against a numbering of the same-block graph, and
 * latency_span turns chains of look-ahead into a block distance. The functions keep no state
 * between calls and accept an empty map.
 */
#include "v3denc/runner/schedule_map.h"

#include <algorithm>
#include <functional>
#include <set>

namespace vimo::v3denc::v1::schedule {

// Dependencies count too, because an entry may be named there without having a node; set_up sizes
// its per-entry arrays from this value plus one.
uint64_t max_entry(const Map& map) {
  uint64_t best = 0;
  for (const auto& [key, deps] : map) {
    best = std::max(best, key.entry);
    for (const Key& d : deps) best = std::max(best, d.entry);
  }
  return best;
}

int64_t max_block(const Map& map) {
  // Seeded from a real key, since a start of 0 would be wrong when all blocks are negative.
  int64_t best = map.empty() ? 0 : map.begin()->first.block;
  for (const auto& [key, deps] : map) {
    best = std::max(best, key.block);
    for (const Key& d : deps) best = std::max(best, d.block);
  }
  return best;
}

vimo_ReturnCode_t check_single_block(const Map& map) {
  if (map.empty()) return VIMO_RC_OK;
  const int64_t n = map.begin()->first.block;
  for (const auto& [key, deps] : map) {
    if (key.block != n) return VIMO_RC_UNKNOWN_FORMAT;
    std::set<Key> seen;
    for (const Key& d : deps)
      if (!seen.insert(d).second) return VIMO_RC_UNKNOWN_FORMAT;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t topological_order(const Map& map, std::map<uint64_t, uint64_t>& numbers) {
  numbers.clear();
  if (map.empty()) return VIMO_RC_OK;
  const int64_t n = map.begin()->first.block;

  std::set<uint64_t> at_n;                              // entries with a node or a dependency at block N
  std::set<uint64_t> elsewhere;                         // entries named by dependencies into other blocks
  std::map<uint64_t, uint64_t> producers;               // same-block producer count per consumer
  std::map<uint64_t, std::vector<uint64_t>> consumers;  // same-block consumers per producer
  for (const auto& [key, deps] : map) {
    at_n.insert(key.entry);
    for (const Key& d : deps) {
      if (d.block != n) {
        elsewhere.insert(d.entry);
        continue;
      }
      at_n.insert(d.entry);
      ++producers[key.entry];
      consumers[d.entry].push_back(key.entry);
    }
  }

  uint64_t next = 1;  // 0 means "no number"
  // Entries seen only in other blocks have no producer here, so they take the lowest numbers.
  for (uint64_t e : elsewhere)
    if (at_n.count(e) == 0) numbers[e] = next++;

  std::vector<uint64_t> stack;
  // An entry with neither same-block producers nor consumers is not pushed and stays out of
  // numbers.
  for (uint64_t e : at_n)
    if (producers[e] == 0 && !consumers[e].empty()) stack.push_back(e);
  // Popped from the top: the last pushed (highest id) comes first.
  while (!stack.empty()) {
    const uint64_t e = stack.back();
    stack.pop_back();
    numbers[e] = next++;
    for (uint64_t c : consumers[e])
      if (--producers[c] == 0) stack.push_back(c);
  }
  // Entries on a cycle, or downstream of one, never drop to zero and so were never numbered.
  for (const auto& [e, count] : producers)
    if (count != 0) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t check_lookahead_order(const Map& map) {
  if (map.empty()) return VIMO_RC_OK;
  const int64_t n = map.begin()->first.block;
  if (max_block(map) <= n) return VIMO_RC_OK;
  std::map<uint64_t, uint64_t> numbers;
  if (const auto rc = topological_order(map, numbers); rc != VIMO_RC_OK) return rc;
  // A missing number reads as 0, so a consumer without one fails for any look-ahead. If entry 1
  // needs 0 at N and at N+1, 0 gets 1, 1 gets 2, and 1 < 2 passes.
  auto number_of = [&](uint64_t e) {
    const auto it = numbers.find(e);
    return it == numbers.end() ? uint64_t{0} : it->second;
  };
  for (const auto& [key, deps] : map)
    for (const Key& d : deps)
      if (d.block > n && !(number_of(d.entry) < number_of(key.entry))) return VIMO_RC_UNKNOWN_FORMAT;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t validate(const Map& map) {
  if (const auto rc = check_single_block(map); rc != VIMO_RC_OK) return rc;
  return check_lookahead_order(map);
}

uint64_t latency_span(const Map& map) {
  if (map.empty()) return 0;
  const int64_t n = map.begin()->first.block;
  if (max_block(map) == n) return 0;

  // chain(entry): the longest look-ahead reachable from the node of `entry`
  // through dependencies at or after block N. Memoised; an entry met again
  // on its own chain (a same-block cycle, which validation refuses later)
  // contributes nothing instead of recursing forever.
  std::map<uint64_t, uint64_t> memo;
  std::set<uint64_t> visiting;
  std::function<uint64_t(uint64_t)> from_node = [&](uint64_t entry) -> uint64_t {
    if (const auto it = memo.find(entry); it != memo.end()) return it->second;
    const auto node = map.find(Key{n, entry});
    if (node == map.end() || !visiting.insert(entry).second) return 0;
    uint64_t best = 0;
    for (const Key& e : node->second)
      if (e.block >= n) best = std::max(best, static_cast<uint64_t>(e.block - n) + from_node(e.entry));
    visiting.erase(entry);
    memo[entry] = best;
    return best;
  };

  // Starting at look-ahead edges is enough, as leading same-block steps add 0. If 2 needs 1 at N+1
  // and 1 needs 0 at N+2, the span is 1 + 2 = 3, and set_up allows at least 4 blocks in flight.
  uint64_t span = 0;
  for (const auto& [key, deps] : map)
    for (const Key& d : deps)
      if (d.block > n) span = std::max(span, static_cast<uint64_t>(d.block - n) + from_node(d.entry));
  return span;
}

}  // namespace vimo::v3denc::v1::schedule
