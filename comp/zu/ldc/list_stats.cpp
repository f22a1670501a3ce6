#include "comp/zu/ldc/list_stats.h"

#include "comp/zu/ldc/value_code.h"

namespace vimo::zu::ldc {

namespace {

// The shift from which (v >> k) + 1 is a power of two: one above the highest
// zero bit below the top bit (0 when v is all ones or 0).
inline uint32_t ones_shift(uint32_t v, uint32_t w) {
  const uint64_t mask = (uint64_t{1} << w) - 1;
  return bitwidth(~uint64_t{v} & mask);
}

}  // namespace

void ListStats::add(uint32_t v) {
  ++m;
  nonzero += v != 0;
  max = v > max ? v : max;
  for (uint32_t k = 0; k <= kMaxK; ++k) rice[k] += v >> k;
  const uint32_t w = bitwidth(v);
  ++width[w];
  ++ones_from[ones_shift(v, w)];
}

void ListStats::add_list(std::span<const uint32_t> list, bool minus_one) {
  uint32_t mx = max;
  uint64_t count = 0;
  uint64_t nz = 0;
  for (uint32_t v : list) {
    if (minus_one && v == 0) continue;
    const uint32_t u = minus_one ? v - 1 : v;
    ++count;
    nz += u != 0;
    mx = u > mx ? u : mx;
    const uint32_t w = bitwidth(u);
    ++width[w];
    ++ones_from[ones_shift(u, w)];
  }
  // The shifted sums go k by k over the list, which the compiler vectorises.
  for (uint32_t k = 0; k <= kMaxK; ++k) {
    uint64_t s = 0;
    if (minus_one) {
      for (uint32_t v : list) s += (v - (v != 0)) >> k;
    } else {
      for (uint32_t v : list) s += v >> k;
    }
    rice[k] += s;
    if (s == 0) break;  // every larger shift sums to 0 too
  }
  m += count;
  nonzero += nz;
  max = mx;
}

void ListStats::merge(const ListStats& o) {
  m += o.m;
  nonzero += o.nonzero;
  max = o.max > max ? o.max : max;
  for (uint32_t k = 0; k <= kMaxK; ++k) rice[k] += o.rice[k];
  for (size_t w = 0; w < width.size(); ++w) {
    width[w] += o.width[w];
    ones_from[w] += o.ones_from[w];
  }
}

uint64_t ListStats::exp_golomb_widths(uint32_t k) const {
  uint64_t s = 0;
  for (uint32_t w = k + 1; w < width.size(); ++w) s += width[w] * (w - k);
  for (uint32_t t = 0; t <= k && t < ones_from.size(); ++t) s += ones_from[t];
  return s;
}

void SpanStats::assign(std::span<const uint32_t> list) {
  *this = SpanStats{};
  plain.add_list(list);
  nonzero_less.add_list(list, true);
  nonzero = plain;
  const uint64_t zeros = plain.m - plain.nonzero;
  nonzero.m -= zeros;
  nonzero.width[0] -= zeros;
  nonzero.ones_from[0] -= zeros;
  const uint64_t n = list.size();
  uint64_t previous = n;  // position of the last non-zero value seen
  // Neighbouring non-zero values (gap 0, the common case of dense values)
  // are counted and added at the end as zeros: add(0) for each would sum
  // every shift of a 0 once per value.
  uint64_t no_gap = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (list[i] == 0) continue;
    if (previous == n) {
      lead = i;
    } else if (const uint64_t gap = i - previous - 1; gap == 0) {
      ++no_gap;
    } else {
      gaps.add(static_cast<uint32_t>(gap));
      inner_runs.add(static_cast<uint32_t>(gap - 1));
    }
    previous = i;
  }
  gaps.add_zeros(no_gap);
  if (previous == n) {
    lead = trail = n;
  } else {
    trail = n - previous - 1;
  }
}

void SpanStats::append(const SpanStats& next) {
  const bool here = nonzero.m != 0;
  const bool there = next.nonzero.m != 0;
  if (here && there) {
    const uint64_t gap = trail + next.lead;
    gaps.add(static_cast<uint32_t>(gap));
    if (gap > 0) inner_runs.add(static_cast<uint32_t>(gap - 1));
    trail = next.trail;
  } else if (there) {
    lead = plain.m + next.lead;
    trail = next.trail;
  } else if (here) {
    trail += next.plain.m;
  } else {
    lead = trail = plain.m + next.plain.m;
  }
  gaps.merge(next.gaps);
  inner_runs.merge(next.inner_runs);
  plain.merge(next.plain);
  nonzero.merge(next.nonzero);
  nonzero_less.merge(next.nonzero_less);
}

bool SpanStats::zero_run_lists(ListStats& values, ListStats& runs) const {
  values = ListStats{};
  runs = ListStats{};
  if (plain.m == 0) return false;
  if (nonzero.m == 0) {
    // One run over the whole span: a final run of one zero has no run entry.
    values.add_zeros(1);
    if (plain.m > 1) runs.add(static_cast<uint32_t>(plain.m - 1));
    return runs.m != 0;
  }
  values = nonzero;
  values.add_zeros(inner_runs.m + (lead > 0) + (trail > 0));
  runs = inner_runs;
  if (lead > 0) runs.add(static_cast<uint32_t>(lead - 1));
  if (trail > 1) runs.add(static_cast<uint32_t>(trail - 1));
  return runs.m != 0;
}

bool SpanStats::run_level_lists(ListStats& values, ListStats& runs) const {
  if (nonzero.m == 0) return false;
  values = nonzero_less;
  runs = gaps;
  runs.add(static_cast<uint32_t>(lead));
  if (trail > 0) runs.add(static_cast<uint32_t>(trail));
  return true;
}

}  // namespace vimo::zu::ldc
