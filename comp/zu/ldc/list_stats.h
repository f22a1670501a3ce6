#pragma once
// What the LDC search needs to know of a list of mapped values to cost every
// value code, kept as sums so that the summary of two adjacent lists is the
// sum of theirs: the grouping search merges neighbouring groups without
// scanning their values again. The sparse layouts (zero runs, run-level)
// are summarised the same way, with the zero runs at both ends kept apart
// so that runs crossing a boundary join when two spans merge.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "comp/zu/ldc/value_code.h"

namespace vimo::zu::ldc {

// The shift from which (v >> k) + 1 is a power of two: one above the highest
// zero bit below the top bit (0 when v is all ones or 0); `w` is v's width.
inline uint32_t ones_shift(uint32_t v, uint32_t w) {
  const uint64_t mask = (uint64_t{1} << w) - 1;
  return bitwidth(~uint64_t{v} & mask);
}

struct ListStats {
  static constexpr uint32_t kMaxK = 15;
  // A narrow summary's values are below kNarrowLimit: its counts lie in the
  // first kNarrow of each table.
  static constexpr uint32_t kNarrow = 8;
  static constexpr uint32_t kNarrowLimit = 1u << (kNarrow - 1);

  uint64_t m = 0;
  uint64_t nonzero = 0;
  uint32_t max = 0;
  uint64_t width_sum = 0;                  // sum of the values' bit widths
  std::array<uint64_t, kMaxK + 1> rice{};  // sum of v >> k
  std::array<uint64_t, 33> width{};        // count of values by bit width
  // Count of values by the lowest shift k from which (v >> k) + 1 is a power
  // of two: there bitwidth((v >> k) + 1) = max(width - k, 0) + 1.
  std::array<uint64_t, 33> ones_from{};

  // Empties the summary, or makes it a copy of `o`. No count past the
  // width of a summary's largest value is non-zero, so while both are
  // narrow only the first few of each count are written: a whole summary
  // is several hundred bytes, and writing all of it cost about as much as
  // summing a spectrum's small list.
  void clear() {
    if (max >= kNarrowLimit) {
      *this = ListStats{};
      return;
    }
    m = nonzero = width_sum = 0;
    max = 0;
    std::fill_n(rice.begin(), kNarrow, 0);
    std::fill_n(width.begin(), kNarrow, 0);
    std::fill_n(ones_from.begin(), kNarrow, 0);
  }
  void copy(const ListStats& o) {
    if ((max | o.max) >= kNarrowLimit) {
      *this = o;
      return;
    }
    m = o.m;
    nonzero = o.nonzero;
    max = o.max;
    width_sum = o.width_sum;
    // Copies of a fixed size, which the compiler makes a few vector moves
    // (a copy_n of the counts went through the library's memmove).
    std::memcpy(rice.data(), o.rice.data(), kNarrow * sizeof(uint64_t));
    std::memcpy(width.data(), o.width.data(), kNarrow * sizeof(uint64_t));
    std::memcpy(ones_from.data(), o.ones_from.data(), kNarrow * sizeof(uint64_t));
  }

  // Makes the summary that of `a`'s values and `b`'s together, as copy(a)
  // and then merge(b) would, in one pass that reads each once: the
  // grouping search sums two neighbouring groups for most trials it makes.
  void assign_sum(const ListStats& a, const ListStats& b);

  void add(uint32_t v);
  void add_zeros(uint64_t count) {
    m += count;
    width[0] += count;
    ones_from[0] += count;
  }
  // Every value of a list; `minus_one` maps each non-zero v to v - 1 and
  // leaves zeros out.
  void add_list(std::span<const uint32_t> list, bool minus_one = false);
  // Every value of a list into `plain` and, when given, v - 1 of its
  // non-zero values into `nonzero_less`, in one pass over the list.
  static void add_lists(std::span<const uint32_t> list, ListStats& plain, ListStats* nonzero_less);
  void merge(const ListStats& o);

  // Sum over the values of bitwidth((v >> k) + 1).
  uint64_t exp_golomb_widths(uint32_t k) const;
  // The same for every k from 0 to kMaxK, in one pass over the counts.
  std::array<uint64_t, kMaxK + 1> exp_golomb_widths_each() const;
};

// A list's summary with zeros and at most two values added, read without
// copying it: a sparse layout's lists are a span's own sums and its end
// runs, and a search costs both layouts of every group it tries. Every
// answer equals that of the summary the values would be added to.
class ListView {
 public:
  ListView() : base_(&empty_) {}
  explicit ListView(const ListStats& base) : base_(&base) {}

  void add_zeros(uint64_t count) { zeros_ += count; }
  void add(uint32_t v) { extra_[extras_++] = v; }

  // The summary the values are added to; nothing added when `bare`.
  const ListStats& base() const { return *base_; }
  bool bare() const { return zeros_ == 0 && extras_ == 0; }

  // A slot no value was added to holds 0, which adds nothing to the counts
  // of non-zero values, the largest value or the shifted sums: those read
  // both slots without a loop over the added values.
  uint64_t m() const { return base_->m + zeros_ + extras_; }
  uint64_t nonzero() const { return base_->nonzero + (extra_[0] != 0) + (extra_[1] != 0); }
  uint32_t max() const { return std::max({base_->max, extra_[0], extra_[1]}); }
  uint64_t width_sum() const { return base_->width_sum + bitwidth(extra_[0]) + bitwidth(extra_[1]); }
  // Sum over the values of v >> k, k <= ListStats::kMaxK.
  uint64_t rice(uint32_t k) const { return base_->rice[k] + (extra_[0] >> k) + (extra_[1] >> k); }

  // Sum over the values of bitwidth((v >> k) + 1) for k = 0, 1 ... in
  // turn: a search that stops at the first minimum over k pays only for
  // the k it reaches (quantised spectra stop at the first few).
  class ExpGolombWidths {
   public:
    // Inline: a search makes one for most lists it costs.
    explicit ExpGolombWidths(const ListView& view) : base_(*view.base_) {
      // A zero is one bit wide at every k.
      ones_ = base_.ones_from[0] + view.zeros_;
      excess_ = base_.width_sum;
      wider_ = base_.m - base_.width[0];
      for (uint32_t e = 0; e < view.extras_; ++e) {
        widths_[e] = bitwidth(view.extra_[e]);
        shifts_[e] = ones_shift(view.extra_[e], widths_[e]);
        excess_ += widths_[e];
        wider_ += widths_[e] != 0;
        ones_ += shifts_[e] == 0;
      }
    }
    // The sum of the values' bit widths (read before the first next).
    uint64_t width_sum() const { return excess_; }
    // The sum at the next k (at most ListStats::kMaxK + 1 calls).
    uint64_t next() {
      const uint64_t s = excess_ + ones_;
      if (k_ < ListStats::kMaxK) {
        // From k to k + 1 every value wider than k + 1 loses a bit of its
        // excess width and the values whose ones_shift is k + 1 gain their
        // extra bit; the added values are counted beside the base's.
        const uint32_t next = k_ + 1;
        excess_ -= wider_;
        wider_ -= base_.width[next] + (widths_[0] == next) + (widths_[1] == next);
        ones_ += base_.ones_from[next] + (shifts_[0] == next) + (shifts_[1] == next);
      }
      ++k_;
      return s;
    }

   private:
    const ListStats& base_;
    uint32_t k_ = 0;
    uint64_t excess_ = 0;  // sum over w > k of width[w] (w - k)
    uint64_t wider_ = 0;   // count of the values wider than k
    uint64_t ones_ = 0;    // count of the values whose ones_shift is k or less
    // Width and ones_shift of each added value (past every k when none).
    uint32_t widths_[2] = {64, 64};
    uint32_t shifts_[2] = {64, 64};
  };
  // The same for every k from 0 to ListStats::kMaxK.
  std::array<uint64_t, ListStats::kMaxK + 1> exp_golomb_widths_each() const;
  // The summary itself, the values added.
  ListStats stats() const;

 private:
  static const ListStats empty_;
  const ListStats* base_;
  uint64_t zeros_ = 0;
  uint32_t extra_[2] = {};
  uint32_t extras_ = 0;
};

// A span of a vector's mapped values with its two sparse layouts.
struct SpanStats {
  ListStats plain;         // the values
  ListStats nonzero;       // the non-zero values
  ListStats nonzero_less;  // v - 1 of the non-zero values
  ListStats inner_runs;    // zero-run layout: r - 1 of the zero runs between non-zero values
  ListStats gaps;          // run-level layout: the zeros between consecutive non-zero values
  uint64_t lead = 0;       // zeros before the first non-zero value (all of them when none)
  uint64_t trail = 0;      // zeros after the last non-zero value (all of them when none)

  void assign(std::span<const uint32_t> list);
  // The same for a list whose sums are known (`plain_sums` of its values,
  // `nonzero_less_sums` of v - 1 of its non-zero ones, as add_lists makes
  // them): only its zero runs are found in the list.
  void assign_runs(std::span<const uint32_t> list, const ListStats& plain_sums, const ListStats& nonzero_less_sums);
  // Makes the span a copy of `o` (see ListStats::copy).
  void copy(const SpanStats& o) {
    plain.copy(o.plain);
    nonzero.copy(o.nonzero);
    nonzero_less.copy(o.nonzero_less);
    inner_runs.copy(o.inner_runs);
    gaps.copy(o.gaps);
    lead = o.lead;
    trail = o.trail;
  }
  // The span followed by `next`.
  void append(const SpanStats& next);
  // Makes the span `first` followed by `next`, as copy(first) and then
  // append(next) would, without writing the summaries twice.
  void assign_joined(const SpanStats& first, const SpanStats& next);

  // The value and run lists of the zero-run layout; false when it has no
  // run (the lists are then left as they are). The views read the span,
  // which must outlive them.
  [[nodiscard]] bool zero_run_lists(ListView& values, ListView& runs) const;
  [[nodiscard]] bool zero_run_lists(ListStats& values, ListStats& runs) const;
  // The same for the run-level layout; false when it has no value.
  [[nodiscard]] bool run_level_lists(ListView& values, ListView& runs) const;
  [[nodiscard]] bool run_level_lists(ListStats& values, ListStats& runs) const;

 private:
  // The non-zero values' sums from the plain ones and the runs of the list.
  void finish_(std::span<const uint32_t> list);
  // The runs of a list with many zeros, from its first non-zero value (at
  // `lead`) on.
  void sparse_runs_(std::span<const uint32_t> list);
};

// Inline: a search asks for both layouts of every group it costs.
inline bool SpanStats::zero_run_lists(ListView& values, ListView& runs) const {
  // No zero, no run (the common case of residuals).
  if (plain.m == 0 || plain.nonzero == plain.m) return false;
  if (nonzero.m == 0) {
    // One run over the whole span: a final run of one zero has no run entry.
    values = ListView{};
    runs = ListView{};
    values.add_zeros(1);
    if (plain.m > 1) runs.add(static_cast<uint32_t>(plain.m - 1));
    return runs.m() != 0;
  }
  values = ListView{nonzero};
  values.add_zeros(inner_runs.m + (lead > 0) + (trail > 0));
  runs = ListView{inner_runs};
  if (lead > 0) runs.add(static_cast<uint32_t>(lead - 1));
  if (trail > 1) runs.add(static_cast<uint32_t>(trail - 1));
  return runs.m() != 0;
}

inline bool SpanStats::run_level_lists(ListView& values, ListView& runs) const {
  if (nonzero.m == 0) return false;
  values = ListView{nonzero_less};
  runs = ListView{gaps};
  runs.add(static_cast<uint32_t>(lead));
  if (trail > 0) runs.add(static_cast<uint32_t>(trail));
  return true;
}

}  // namespace vimo::zu::ldc
