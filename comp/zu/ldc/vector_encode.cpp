#include "comp/zu/ldc/vector_encode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/std/vector_clones.h"

namespace vimo::zu::ldc {

namespace vector {

bool Coding::write(BitWriter& writer) const {
  if (!writer.write_bit(non_empty != 0)) return false;
  if (!non_empty) return true;
  if (!writer.write_bit(truncated != 0)) return false;
  if (truncated && !writer.write_uint(coded_length - 1, length_width)) return false;
  if (!write_group_header(grouped, group_count, count_width, merge_width, {merge_counts.data(), merge_counts.size()},
                          writer))
    return false;
  for (uint64_t i = 0; i < group_count; ++i)
    if (!write_group_coding(group_codings[i], writer)) return false;
  return true;
}

bool Constraints::assign_uniform(uint64_t n, uint64_t length) {
  return group_sizes::split_uniform(raw_groups, n, length) &&
         group_sizes::assign_split_first(delta_groups, {raw_groups.data(), raw_groups.size()});
}

bool write_mapped(std::span<const uint32_t> values, const Coding& coding, BitWriter& writer) {
  if (!coding.non_empty) return true;
  uint64_t at = 0;
  for (uint64_t i = 0; i < coding.group_count; ++i) {
    const uint64_t size = coding.group_sizes[i];
    if (size > values.size() - at) return false;
    if (!write_group(values.subspan(at, size), coding.group_codings[i], writer)) return false;
    at += size;
  }
  return true;
}

bool write_data(std::span<const int32_t> values, bool is_signed, const Coding& coding, BitWriter& writer) {
  if (!coding.non_empty) return true;
  // No group reaches past the coded length, signed or not.
  const uint64_t n = coding.coded_length;
  if (n > values.size()) return false;
  if (!is_signed) {
    // Same representation; a raw unsigned vector is written as it stands.
    return write_mapped({reinterpret_cast<const uint32_t*>(values.data()), n}, coding, writer);
  }
  // Each value is zigzag-mapped as it is written.
  uint64_t at = 0;
  for (uint64_t i = 0; i < coding.group_count; ++i) {
    const uint64_t size = coding.group_sizes[i];
    if (size > n - at || !write_signed_group(values.subspan(at, size), coding.group_codings[i], writer)) return false;
    at += size;
  }
  return true;
}

bool write_params(std::span<const int32_t> values, bool is_signed, const Params& params, BitWriter& writer) {
  if (!writer.write_bit(params.delta != 0) || !params.coding.write(writer)) return false;
  if (params.delta)
    return write_data({params.delta_values.data(), params.delta_values.size()}, true, params.coding, writer);
  return write_data(values, is_signed, params.coding, writer);
}

}  // namespace vector

namespace {

// A cost that may be invalid (the values cannot be written).
struct Cost {
  uint64_t bits = 0;
  bool valid = false;
};

// Flag offsets of the three code sets.
constexpr int kPlainCodes = 1;
constexpr int kValueCodes = 9;
constexpr int kRunCodes = 17;

// Bits of a code's kind and parameter.
uint64_t choice_bits(const CodeChoice& c) {
  switch (c.kind) {
    case ValueCode::FixedWidth:
      return 2 + (c.width == 0 ? 1 : 6);
    case ValueCode::TruncatedUnary:
      return 2;
    default:
      return 2 + 4;
  }
}

// The first local minimum over k of a per-k data cost; false when no k is valid.
template <typename DataBits>
bool first_minimum(DataBits data_bits, uint32_t& best_k, uint64_t& best) {
  bool found = false;
  for (uint32_t k = 0; k <= 15; ++k) {
    uint64_t bits = 0;
    if (!data_bits(k, bits)) {
      if (found) break;
      continue;
    }
    if (found && bits >= best) break;
    best = bits;
    best_k = k;
    found = true;
  }
  return found;
}

// The cheapest plain code of a list among those enabled at `base`, tried in
// the order Rice, TruncatedUnary, FixedWidth, ExpGolomb; a later one wins
// only when strictly cheaper. The cost includes kind and parameter bits.
// `kBare`: nothing was added to the view (a group's own values); a sparse
// layout's lists, which mostly have values added, take the general way,
// right for any view. A branch on the view went each way as the two kinds
// took turns.
template <bool kBare>
Cost choose_plain(const ListView& list, const CodingOptions& options, int base, CodeChoice& out) {
  const uint64_t m = list.m();
  const uint32_t max = list.max();
  Cost best;
  auto offer = [&](const CodeChoice& c, uint64_t data) {
    const uint64_t bits = data + choice_bits(c);
    if (!best.valid || bits < best.bits) {
      best = {bits, true};
      out = c;
    }
  };
  if (options.flags[base + 2]) {
    uint32_t k = 0;
    uint64_t data = 0;
    const bool ok = first_minimum(
        [&](uint32_t kk, uint64_t& bits) {
          bits = list.rice(kk) + m * (1 + kk);
          return true;
        },
        k, data);
    if (ok) offer({0, k, ValueCode::Rice}, data);
  }
  if (options.flags[base + 1] && (m == 0 || max == 2)) offer({0, 0, ValueCode::TruncatedUnary}, m + list.nonzero());
  if (options.flags[base + 0]) {
    const uint32_t w = bitwidth(max);
    if (w <= 31) offer({w, 0, ValueCode::FixedWidth}, uint64_t{w} * m);
  }
  if (options.flags[base + 3]) {
    // The writer limits a suffix to 32 bits, which no k up to 15 reaches:
    // (max >> k) + 1 is at most bitwidth(max) - k + 1 bits wide, so the
    // suffix of the largest value is at most max(bitwidth(max), k) bits.
    // Every k is a candidate, and the search runs k by k to the first
    // minimum (`next_widths` gives the widths' sum at k = 0, 1 ... in turn).
    auto minimum = [m](auto next_widths, uint32_t& best_k) {
      uint64_t best = 2 * next_widths() - m;
      best_k = 0;
      for (uint32_t k = 1; k <= ListStats::kMaxK; ++k) {
        const uint64_t bits = 2 * next_widths() + m * k - m;
        if (bits >= best) break;
        best = bits;
        best_k = k;
      }
      return best;
    };
    // No k codes a value v in fewer than bitwidth(v) + 1 bits (a quotient
    // q = v >> k takes 2 bitwidth(q + 1) - 1 + k, at least bitwidth(q) + k
    // + 1), so a list whose earlier code costs no more than its widths'
    // sum and a bit per value cannot be coded cheaper: the search over k
    // is left out, and the earlier code wins as it would.
    const uint64_t kind_bits = choice_bits({0, 0, ValueCode::ExpGolomb});
    auto beaten = [&](uint64_t width_sum) { return best.valid && best.bits <= width_sum + m + kind_bits; };
    uint32_t k = 0;
    uint64_t data = 0;
    if constexpr (kBare) {
      const ListStats& s = list.base();
      // From k to k + 1 every value wider than k + 1 loses a bit of its
      // excess width and the values whose ones_shift is k + 1 gain their
      // extra bit (as ListStats::exp_golomb_widths_each, held in registers
      // and stopped at the minimum: quantised spectra stop at the first few
      // k, residuals near their width).
      uint64_t excess = s.width_sum;    // sum over w > k of width[w] (w - k)
      uint64_t wider = m - s.width[0];  // count of the values wider than k
      if (beaten(excess)) return best;
      uint64_t ones = s.ones_from[0];
      uint32_t at = 0;
      data = minimum(
          [&]() {
            const uint64_t widths = excess + ones;
            const uint32_t next = ++at;
            if (next <= ListStats::kMaxK) {
              excess -= wider;
              wider -= s.width[next];
              ones += s.ones_from[next];
            }
            return widths;
          },
          k);
    } else {
      ListView::ExpGolombWidths widths(list);
      if (beaten(widths.width_sum())) return best;
      data = minimum([&]() { return widths.next(); }, k);
    }
    offer({0, k, ValueCode::ExpGolomb}, data);
  }
  return best;
}

// No code writes a list in fewer bits, kind and parameter included: fixed
// width spends the largest value's width on every value, truncated unary
// (values up to 2) a bit per value and one more per non-zero one, and Rice
// and Exp-Golomb at least bitwidth(v) + 1 bits on each v at every k (a
// quotient q = v >> k takes q + 1 + k or 2 bitwidth(q + 1) - 1 + k bits).
// Inline and without a branch: a search asks it of four lists in most
// groups it costs.
[[gnu::always_inline]] inline uint64_t least_bits(const ListView& list) {
  const uint64_t m = list.m();
  const uint32_t max = list.max();
  const uint64_t w = bitwidth(max);
  const uint64_t fixed = w * m + 3 + 5 * static_cast<uint64_t>(w != 0);
  const uint64_t unary = max <= 2 ? m + list.nonzero() + 2 : ~uint64_t{0};
  const uint64_t others = list.width_sum() + m + 6;
  return std::min(std::min(fixed, unary), others);
}

// The cheapest coding of a span: plain, or a sparse layout when strictly
// cheaper. `cost` includes the sparse bit.
bool choose_span(const SpanStats& span, const CodingOptions& options, GroupCoding& coding, uint64_t& cost) {
  GroupCoding plain_coding;
  const Cost plain = choose_plain<true>(ListView{span.plain}, options, kPlainCodes, plain_coding.plain);
  Cost sparse;
  GroupCoding sparse_coding;
  sparse_coding.sparse = 1;
  if (options.flags[27]) {
    ListView values;
    ListView runs;
    for (SparseMode mode : {SparseMode::ZeroRun, SparseMode::RunLevel}) {
      if (!options.flags[mode == SparseMode::ZeroRun ? 26 : 25]) continue;
      const bool has =
          mode == SparseMode::ZeroRun ? span.zero_run_lists(values, runs) : span.run_level_lists(values, runs);
      if (!has) continue;
      // A layout wins only when strictly cheaper than the best before it:
      // one that cannot come out below that is not costed.
      const uint64_t least_runs = least_bits(runs) + 1;
      auto out_of_reach = [&](uint64_t least) {
        return (plain.valid && least >= plain.bits) || (sparse.valid && least >= sparse.bits);
      };
      if (out_of_reach(least_bits(values) + least_runs)) continue;
      CodeChoice value_code;
      CodeChoice run_code;
      const Cost cv = choose_plain<false>(values, options, kValueCodes, value_code);
      // The values' own cost beside the least the runs can take: the runs
      // are not costed when the layout cannot come out strictly cheaper.
      if (!cv.valid || out_of_reach(cv.bits + least_runs)) continue;
      const Cost cr = choose_plain<false>(runs, options, kRunCodes, run_code);
      if (!cv.valid || !cr.valid) continue;
      const uint64_t bits = cv.bits + cr.bits + 1;
      if (!sparse.valid || bits < sparse.bits) {
        sparse = {bits, true};
        sparse_coding.sparse_mode = mode;
        sparse_coding.values = value_code;
        sparse_coding.runs = run_code;
      }
    }
  }
  if (sparse.valid && (!plain.valid || sparse.bits < plain.bits)) {
    coding = sparse_coding;
    cost = sparse.bits + 1;
    return true;
  }
  if (!plain.valid) return false;
  coding = plain_coding;
  cost = plain.bits + 1;
  return true;
}

// Whether two option sets are the same, and two lists of default groups:
// asked once a search, in a few word compares (through the library's
// compare call, the call cost more than the compare).
bool same_options(const CodingOptions& a, const CodingOptions& b) {
  constexpr uint64_t kWords = (sizeof a.flags + 7) / 8;
  uint64_t x[kWords] = {};
  uint64_t y[kWords] = {};
  std::memcpy(x, a.flags.data(), sizeof a.flags);
  std::memcpy(y, b.flags.data(), sizeof b.flags);
  uint64_t differ =
      static_cast<uint64_t>(a.vector_mode ^ b.vector_mode) | static_cast<uint64_t>(a.matrix_mode ^ b.matrix_mode);
  for (uint64_t i = 0; i < kWords; ++i) differ |= x[i] ^ y[i];
  return differ == 0;
}

// The values as a search reads them (zigzag-mapped when signed) into
// `out`, in loops built for the processor's vector level (the baseline's
// 16-byte mapping cost a residual search as much as its own work on the
// values); answers one past the last non-zero value, found by a separate
// scan from the end, which keeps the mapping a plain loop.
VIMO_INTEGER_CLONES uint64_t map_values(const int32_t* values, uint64_t n, bool is_signed, uint32_t* out) {
  if (is_signed) {
    for (uint64_t i = 0; i < n; ++i) out[i] = zigzag(values[i]);
  } else {
    for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(values[i]);
  }
  uint64_t last = n;
  while (last > 0 && out[last - 1] == 0) --last;
  return last;
}

bool same_groups(std::span<const uint64_t> a, const vector::List<uint64_t>& b) {
  if (a.size() != b.size()) return false;
  uint64_t differ = 0;
  for (uint64_t i = 0; i < a.size(); ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

}  // namespace

bool Optimizer::Path::assign(std::span<const uint64_t> default_groups) {
  if (!merge_counts.resize(0) || !group_sizes.resize(0)) return false;
  for (uint64_t g : default_groups)
    if (!push(g)) return false;
  return true;
}

Optimizer::Recall::Recall(memory::Manager manager)
    : default_groups_(manager),
      values_(manager),
      sizes_(manager),
      stats_(manager),
      codings_(manager),
      costs_(manager),
      valid_(manager),
      trial_starts_(manager),
      trial_codings_(manager),
      trial_costs_(manager),
      trial_valid_(std::move(manager)) {}

bool Optimizer::Recall::holds_(uint64_t j, std::span<const uint32_t> list, uint64_t at) const {
  return sizes_[j] == list.size() && std::equal(list.begin(), list.end(), values_.data() + at);
}

void Optimizer::Recall::keep_(uint64_t j, std::span<const uint32_t> list, uint64_t at) {
  std::copy(list.begin(), list.end(), values_.data() + at);
  sizes_[j] = list.size();
  // A merge trial over the group was found for other values.
  for (uint64_t t = j; t < trial_starts_.size(); ++t)
    if (trial_starts_[t] <= j) trial_starts_[t] = kNoTrial;
}

bool Optimizer::Recall::begin_(const CodingOptions& options, std::span<const uint64_t> default_groups, uint64_t groups,
                               uint64_t values) {
  // A group's place and its coding follow from the default groups and the
  // options: kept for others, nothing holds.
  const bool same = same_options(options, options_) && same_groups(default_groups, default_groups_);
  if (!same) {
    // Nothing holds before the key changes, so a failure leaves no group
    // kept under a key it was not found for. Every group is then costed
    // again, which drops each merge trial over it.
    std::fill(sizes_.begin(), sizes_.end(), 0);
    if (!default_groups_.resize(default_groups.size())) return false;
    std::copy(default_groups.begin(), default_groups.end(), default_groups_.data());
    options_ = options;
  }
  // The lists only grow: what a shorter search leaves past its groups stays
  // kept for the next.
  const uint64_t n = std::max(groups, sizes_.size());
  const uint64_t before = trial_starts_.size();
  if (!trial_starts_.resize(n)) return false;
  std::fill(trial_starts_.begin() + before, trial_starts_.end(), kNoTrial);
  return sizes_.resize(n) && stats_.resize(n) && codings_.resize(n) && costs_.resize(n) && valid_.resize(n) &&
         trial_codings_.resize(n) && trial_costs_.resize(n) && trial_valid_.resize(n) &&
         (values_.size() >= values || values_.resize(values));
}

Optimizer::Optimizer(memory::Manager manager)
    : mapped_(manager),
      clipped_(manager),
      group_costs_(manager),
      group_codings_(manager),
      group_valid_(manager),
      group_stats_(manager),
      path_(manager),
      path_costs_(manager),
      path_codings_(manager),
      spare_(manager) {}

bool Optimizer::choose_group(std::span<const uint32_t> group, const CodingOptions& options, GroupCoding& coding,
                             uint64_t& cost) {
  SpanStats span;
  span.assign(group);
  return choose_span(span, options, coding, cost);
}

bool Optimizer::clip_(std::span<const uint64_t> groups, uint64_t coded_length) {
  if (!clipped_.resize(0)) return false;
  if (groups.size() == 1) return clipped_.push_back(coded_length);
  uint64_t left = coded_length;
  for (uint64_t g : groups) {
    if (left == 0) break;
    const uint64_t take = g < left ? g : left;
    if (take == 0) continue;
    if (!clipped_.push_back(take)) return false;
    left -= take;
  }
  return left == 0;
}

bool Optimizer::step(vector::Coding& coding, std::span<const uint32_t> mapped, const CodingOptions& options,
                     std::span<const uint64_t> default_groups, uint64_t& bits) {
  return step_(coding, mapped, options, default_groups, bits, {}, {}, nullptr);
}

bool Optimizer::step_(vector::Coding& coding, std::span<const uint32_t> mapped, const CodingOptions& options,
                      std::span<const uint64_t> default_groups, uint64_t& bits, std::span<const ListStats> plain,
                      std::span<const ListStats> nonzero_less, Recall* recall) {
  (void)coding.merge_counts.resize(0);
  (void)coding.group_sizes.resize(0);
  (void)coding.group_codings.resize(0);
  coding.group_count = 0;
  coding.grouped = 0;
  coding.count_width = coding.merge_width = 0;
  if (!coding.non_empty) {
    bits = 1;
    return true;
  }
  // Clipping to the coded length only drops groups, so every list below is
  // sized once for all of the default groups: the coded length changes from
  // call to call, and a search over codings the caller keeps then allocates
  // nothing after its first call. The size is the most this optimizer has
  // seen, as the codings pass between calls of different group counts.
  most_groups_ = std::max<uint64_t>(most_groups_, default_groups.size());
  const uint64_t most = most_groups_;
  if (!coding.merge_counts.reserve(most) || !coding.group_sizes.reserve(most) || !coding.group_codings.reserve(most) ||
      !clipped_.reserve(most) || !group_costs_.reserve(most) || !group_codings_.reserve(most) ||
      !group_valid_.reserve(most) || !group_stats_.reserve(most) || !path_.merge_counts.reserve(most) ||
      !path_.group_sizes.reserve(most) || !path_costs_.reserve(most) || !path_codings_.reserve(most))
    return false;
  if (coding.coded_length > mapped.size() || !clip_(default_groups, coding.coded_length)) return false;
  const uint64_t d = clipped_.size();
  const uint64_t head = 2 + (coding.truncated ? coding.length_width : 0);
  const bool summed = !plain.empty();
  if (summed && (plain.size() != d || nonzero_less.size() != d)) return false;
  // The groups' summaries and codings: this search's own, or those a recall
  // keeps (sums given by the caller are never kept).
  Recall* kept = summed ? nullptr : recall;
  vector::List<SpanStats>& stats = kept ? kept->stats_ : group_stats_;
  vector::List<GroupCoding>& codings = kept ? kept->codings_ : group_codings_;
  vector::List<uint64_t>& costs = kept ? kept->costs_ : group_costs_;
  vector::List<uint8_t>& valid = kept ? kept->valid_ : group_valid_;
  if (kept) {
    if (!kept->begin_(options, default_groups, d, coding.coded_length)) return false;
  } else if (!group_costs_.resize(d) || !group_codings_.resize(d) || !group_valid_.resize(d) ||
             !group_stats_.resize(d)) {
    return false;
  }
  searched_stats_ = stats.data();
  uint64_t sum = 0;
  bool all_valid = true;
  uint64_t at = 0;
  for (uint64_t j = 0; j < d; ++j) {
    const std::span<const uint32_t> list = mapped.subspan(at, clipped_[j]);
    if (kept == nullptr || !kept->holds_(j, list, at)) {
      if (summed)
        stats[j].assign_runs(list, plain[j], nonzero_less[j]);
      else
        stats[j].assign(list);
      valid[j] = choose_span(stats[j], options, codings[j], costs[j]);
      if (kept) kept->keep_(j, list, at);
    }
    all_valid = all_valid && valid[j];
    sum += valid[j] ? costs[j] : 0;
    at += clipped_[j];
  }
  auto take_default = [&]() {
    coding.group_count = d;
    for (uint64_t j = 0; j < d; ++j) {
      if (!coding.merge_counts.push_back(1) || !coding.group_sizes.push_back(clipped_[j]) ||
          !coding.group_codings.push_back(codings[j]))
        return false;
    }
    return true;
  };
  if (d == 1) {
    if (!all_valid) return false;
    bits = head + sum;
    return take_default();
  }
  const uint32_t cw = bitwidth(d - 2);
  coding.count_width = coding.merge_width = cw;
  const Cost default_total{head + 1 + sum, all_valid};
  if (!options.flags[0]) {
    if (!default_total.valid) return false;
    bits = default_total.bits;
    return take_default();
  }
  // Greedy merge from left to right; the current custom group's summary
  // grows by adding its neighbour's, never by scanning values again.
  if (!path_.assign({clipped_.data(), 1}) || !path_costs_.resize(0) || !path_codings_.resize(0)) return false;
  if (!path_costs_.push_back(costs[0]) || !path_codings_.push_back(codings[0])) return false;
  bool current_valid = valid[0];
  bool custom_valid = true;
  // The current custom group starts at default group `start`. Its merged
  // summary is needed only while it grows, so the next merge is made in it
  // in place (`merged_` holds groups start..built; a default group's own
  // summary is copied first: the caller may read it). A trial a recall
  // holds is not summed at all; the summary is then made again when a
  // later trial of the same custom group needs it.
  constexpr uint64_t kNone = ~uint64_t{0};
  uint64_t start = 0;
  uint64_t built = kNone;
  for (uint64_t j = 1; j < d; ++j) {
    const uint64_t size = clipped_[j];
    GroupCoding merged;
    uint64_t merged_cost = 0;
    bool merged_valid = false;
    if (kept != nullptr && kept->trial_starts_[j] == start) {
      merged = kept->trial_codings_[j];
      merged_cost = kept->trial_costs_[j];
      merged_valid = kept->trial_valid_[j];
    } else {
      SpanStats& trial = merged_;
      if (built == j - 1) {
        trial.append(stats[j]);
      } else if (start + 1 == j) {
        // The first trial after a group was left alone: two default groups.
        trial.assign_joined(stats[start], stats[j]);
      } else {
        trial.copy(stats[start]);
        for (uint64_t k = start + 1; k < j; ++k) trial.append(stats[k]);
        trial.append(stats[j]);
      }
      built = j;
      merged_valid = choose_span(trial, options, merged, merged_cost);
      if (kept != nullptr) {
        kept->trial_starts_[j] = start;
        kept->trial_codings_[j] = merged;
        kept->trial_costs_[j] = merged_cost;
        kept->trial_valid_[j] = merged_valid;
      }
    }
    const bool merge = merged_valid && (!current_valid || !valid[j] || merged_cost < path_costs_.back() + costs[j]);
    if (merge) {
      path_.increment_last(size);
      path_costs_.back() = merged_cost;
      path_codings_.back() = merged;
      current_valid = true;
    } else {
      if (!path_.push(size) || !path_costs_.push_back(costs[j]) || !path_codings_.push_back(codings[j])) return false;
      custom_valid = custom_valid && current_valid;
      current_valid = valid[j];
      start = j;
      built = kNone;
    }
  }
  // Every custom group must be codable.
  custom_valid = custom_valid && current_valid;
  const uint64_t g = path_.group_sizes.size();
  uint64_t custom_sum = 0;
  for (uint64_t i = 0; i < g; ++i) custom_sum += path_costs_[i];
  const Cost custom_total{head + 1 + (cw > 0 ? cw + (g - 1) * cw : 0) + custom_sum, custom_valid};
  if (custom_total.valid && (!default_total.valid || default_total.bits > custom_total.bits)) {
    coding.grouped = 1;
    coding.group_count = g;
    for (uint64_t i = 0; i < g; ++i) {
      if (!coding.merge_counts.push_back(path_.merge_counts[i]) ||
          !coding.group_sizes.push_back(path_.group_sizes[i]) || !coding.group_codings.push_back(path_codings_[i]))
        return false;
    }
    bits = custom_total.bits;
    return true;
  }
  if (!default_total.valid) return false;
  bits = default_total.bits;
  return take_default();
}

bool Optimizer::configure(uint64_t& bits, vector::Coding& coding, std::span<const int32_t> values, bool is_signed,
                          const CodingOptions& options, bool truncatable, std::span<const uint64_t> default_groups,
                          Recall* recall) {
  const uint64_t n = values.size();
  if (!mapped_.resize(n)) return false;
  const uint64_t last = map_values(values.data(), n, is_signed, mapped_.data());
  return begin_(coding, n, last, options, truncatable, default_groups) &&
         step_(coding, {mapped_.data(), n}, options, default_groups, bits, {}, {}, recall);
}

bool Optimizer::configure_summed(uint64_t& bits, vector::Coding& coding, std::span<const int32_t> values,
                                 const CodingOptions& options, bool truncatable,
                                 std::span<const uint64_t> default_groups, std::span<const ListStats> plain,
                                 std::span<const ListStats> nonzero_less) {
  const uint64_t n = values.size();
  uint64_t last = n;
  while (last > 0 && values[last - 1] == 0) --last;
  if (truncatable && last != 0 && last != n) return false;
  if (plain.empty() || !begin_(coding, n, last, options, truncatable, default_groups)) return false;
  // Zero exactly where the mapped values are: the runs are read from the
  // values as they stand.
  return step_(coding, {reinterpret_cast<const uint32_t*>(values.data()), n}, options, default_groups, bits, plain,
               nonzero_less, nullptr);
}

bool Optimizer::begin_(vector::Coding& coding, uint64_t n, uint64_t last, const CodingOptions& options,
                       bool truncatable, std::span<const uint64_t> default_groups) {
  coding.non_empty = last > 0;
  coding.coded_length = coding.non_empty ? (truncatable ? last : n) : 0;
  coding.truncated = coding.non_empty && coding.coded_length < n;
  coding.length_width = n >= 2 ? bitwidth(n - 2) : 0;
  coding.constraints.present = 0;
  if (vector::encoder::debug_tables_enabled()) {
    auto& recorded = coding.constraints;
    recorded.options = options;
    recorded.truncatable = truncatable;
    if (!recorded.default_groups.resize(default_groups.size())) return false;
    std::copy(default_groups.begin(), default_groups.end(), recorded.default_groups.data());
    recorded.present = 1;
  }
  return true;
}

bool Optimizer::encode(uint64_t& bits, vector::Params& params, std::span<const int32_t> values,
                       const CodingOptions& options, const vector::Constraints& constraints) {
  const bool truncatable = constraints.truncatable != 0;
  const std::span<const uint64_t> raw{constraints.raw_groups.data(), constraints.raw_groups.size()};
  const std::span<const uint64_t> delta{constraints.delta_groups.data(), constraints.delta_groups.size()};
  auto differences = [&]() {
    if (!params.delta_values.resize(values.size())) return false;
    uint32_t previous = 0;
    for (uint64_t i = 0; i < values.size(); ++i) {
      // Wrapping differences: the reader's running sum wraps back.
      const auto u = static_cast<uint32_t>(values[i]);
      params.delta_values[i] = static_cast<int32_t>(u - previous);
      previous = u;
    }
    return true;
  };
  switch (options.vector_mode) {
    case 0:
      params.delta = 0;
      return configure(bits, params.coding, values, true, options, truncatable, raw);
    case 1: {
      params.delta = 0;
      uint64_t raw_bits = 0;
      if (!configure(raw_bits, params.coding, values, true, options, truncatable, raw)) return false;
      uint64_t delta_bits = 0;
      if (!differences()) return false;
      const std::span<const int32_t> dv{params.delta_values.data(), values.size()};
      if (configure(delta_bits, spare_, dv, true, options, truncatable, delta) && delta_bits < raw_bits) {
        params.coding.swap(spare_);
        params.delta = 1;
        bits = delta_bits;
        return true;
      }
      bits = raw_bits;
      return true;
    }
    case 2:
      params.delta = 1;
      if (!differences()) return false;
      return configure(bits, params.coding, {params.delta_values.data(), values.size()}, true, options, truncatable,
                       delta);
    default:
      // Other modes code nothing a reader could follow.
      return false;
  }
}

namespace vector::encoder {

bool configure(uint64_t& bits, Coding& coding, std::span<const int32_t> values, bool is_signed,
               const CodingOptions& options, bool truncatable, std::span<const uint64_t> default_groups) {
  Optimizer optimizer(coding.merge_counts.manager());
  return optimizer.configure(bits, coding, values, is_signed, options, truncatable, default_groups);
}

bool encode(uint64_t& bits, Params& params, std::span<const int32_t> values, const CodingOptions& options,
            const Constraints& constraints) {
  Optimizer optimizer(params.delta_values.manager());
  return optimizer.encode(bits, params, values, options, constraints);
}

}  // namespace vector::encoder

}  // namespace vimo::zu::ldc
