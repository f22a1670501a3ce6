#pragma once

// Small list helpers of the plan builders.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vimo::v3denc::v1::util {

// Sorts ascending and removes duplicates.
inline void sort_unique(std::vector<uint64_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

template <class A, class B>
std::vector<A> first_of_pairs(const std::vector<std::pair<A, B>>& pairs) {
  std::vector<A> firsts;
  firsts.reserve(pairs.size());
  for (const auto& p : pairs) firsts.push_back(p.first);
  return firsts;
}

// Stores value under one more than the largest id (0 in an empty map) and
// returns that id.
template <class V>
uint64_t append_with_next_id(std::map<uint64_t, V>& map, V value) {
  const uint64_t id = map.empty() ? 0 : std::prev(map.end())->first + 1;
  map.emplace(id, std::move(value));
  return id;
}

// The first key, in key order, whose value is present and equal to value.
template <class K, class V>
[[nodiscard]] std::optional<K> find_key_by_value(const std::map<K, std::optional<V>>& map, const V& value) {
  for (const auto& [key, v] : map)
    if (v && *v == value) return key;
  return std::nullopt;
}

}  // namespace vimo::v3denc::v1::util
