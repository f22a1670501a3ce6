#pragma once

#include <cstdint>

namespace vimo::naft {
class Scope;
}

namespace vimo::v3denc::v1::time {

// Half-open interval [start, stop) of sample positions counted at sample_rate
// (0 means the range carries no rate). Positions may be negative: windows can
// reach before the first written sample.
struct Range {
  int64_t start = 0;
  int64_t stop = 0;
  uint64_t sample_rate = 0;

  constexpr int64_t length() const { return stop - start; }
  [[nodiscard]] constexpr bool empty() const { return start == stop; }

  Range shifted(uint64_t n) const;
  Range shifted_back(uint64_t n) const;
  Range& operator+=(uint64_t n);
  Range& operator-=(uint64_t n);

  // Becomes the range of length n that follows the current one.
  void next(uint64_t n);
  Range following(uint64_t n) const;
  Range preceding(uint64_t n) const;
  void grow_back(uint64_t n);
  void grow_front(uint64_t n);

  // Both refuse (and change nothing) when n exceeds the length.
  [[nodiscard]] bool consume_front(uint64_t n);
  bool consume_back(uint64_t n);

  // Rates are neither compared nor changed by merge and contains.
  void merge(const Range& other);
  [[nodiscard]] bool contains(const Range& other) const;

  // False (out untouched) when the rates differ; an empty intersection is
  // reported as the empty range at the later start.
  [[nodiscard]] static bool intersect(Range& out, const Range& a, const Range& b);

  // Rate conversions by integer factors only; lowering rounds both ends up
  // (toward positive infinity). False leaves out untouched.
  [[nodiscard]] bool to_rate(Range& out, uint64_t rate) const;
  bool to_higher_rate(Range& out, uint64_t rate) const;
  [[nodiscard]] bool to_lower_rate(Range& out, uint64_t rate) const;

  // Node "time.Range" with the leaves start, stop and sample_rate.
  void describe(naft::Scope& parent) const;

  friend constexpr bool operator==(const Range&, const Range&) = default;
};

}  // namespace vimo::v3denc::v1::time
