#pragma once
// Coding one vector of integers with LDC: the header record that says how
// long the non-zero part is, how the values are grouped and which value code
// each group uses; its writer; and the exact, deterministic search that
// chooses it. Every cost is counted arithmetically from the values and equals
// the bits the writers emit.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "comp/zu/ldc/list_stats.h"
#include "comp/zu/ldc/value_code.h"
#include "core/std/dynamic_vector.h"

namespace vimo::zu::ldc {

// What a search may use. Flags: [0] custom grouping; [1]..[4] plain codes
// FixedWidth, TruncatedUnary, Rice, ExpGolomb; [9]..[12] the same for the
// value list of sparse groups, [17]..[20] for their run list; [25] RunLevel,
// [26] ZeroRun, [27] sparse groups. The other flags are carried unread.
struct CodingOptions {
  std::array<uint8_t, 28> flags{};
  int32_t vector_mode = 1;  // 0 raw, 1 raw or first differences, 2 differences
  int32_t matrix_mode = 1;

  // Every flag on.
  static CodingOptions all(int32_t vector_mode = 1, int32_t matrix_mode = 1) {
    CodingOptions o;
    o.flags.fill(1);
    o.vector_mode = vector_mode;
    o.matrix_mode = matrix_mode;
    return o;
  }
};

namespace vector {

template <typename T>
using List = ::vimo::vector::Dynamic<T>;

// The header of one coded vector. The lists are reused from call to call.
struct Coding {
  // What the search was given, kept only while the debug tables are
  // enabled (present 0 otherwise).
  struct Recorded {
    Recorded() : Recorded(memory::Manager::heap()) {}
    explicit Recorded(memory::Manager manager) : default_groups(std::move(manager)) {}
    uint8_t present = 0;
    CodingOptions options;
    List<uint64_t> default_groups;
    uint8_t truncatable = 0;

    void swap(Recorded& o) noexcept {
      std::swap(present, o.present);
      std::swap(options, o.options);
      default_groups.swap(o.default_groups);
      std::swap(truncatable, o.truncatable);
    }
  };

  Coding() = default;
  explicit Coding(memory::Manager manager)
      : merge_counts(manager), group_sizes(manager), group_codings(manager), constraints(manager) {}

  uint8_t non_empty = 0;
  uint32_t length_width = 0;
  uint64_t coded_length = 0;
  uint8_t truncated = 0;
  uint64_t count_width = 0;
  uint64_t merge_width = 0;
  uint64_t group_count = 0;
  uint8_t grouped = 0;
  List<uint64_t> merge_counts;
  List<uint64_t> group_sizes;
  List<GroupCoding> group_codings;
  Recorded constraints;

  // The header bits.
  [[nodiscard]] bool write(BitWriter& writer) const;

  // Exchanges two codings field by field, the lists by their storage: a
  // search hands codings between its scratch and its decision many times a
  // frame, and a swap through a moved temporary frees and re-seats every
  // list's storage and memory manager three times.
  void swap(Coding& o) noexcept {
    std::swap(non_empty, o.non_empty);
    std::swap(length_width, o.length_width);
    std::swap(coded_length, o.coded_length);
    std::swap(truncated, o.truncated);
    std::swap(count_width, o.count_width);
    std::swap(merge_width, o.merge_width);
    std::swap(group_count, o.group_count);
    std::swap(grouped, o.grouped);
    merge_counts.swap(o.merge_counts);
    group_sizes.swap(o.group_sizes);
    group_codings.swap(o.group_codings);
    constraints.swap(o.constraints);
  }
  friend void swap(Coding& a, Coding& b) noexcept { a.swap(b); }
};

// Default groups both ends share: for the vector itself and for its first
// differences.
struct Constraints {
  Constraints() = default;
  explicit Constraints(memory::Manager manager) : raw_groups(manager), delta_groups(std::move(manager)) {}

  List<uint64_t> raw_groups;
  List<uint64_t> delta_groups;
  uint8_t truncatable = 0;

  // Groups of `length` over n values; the difference groups split off the
  // first value.
  [[nodiscard]] bool assign_uniform(uint64_t n, uint64_t length);
};

// The decision for one vector.
struct Params {
  Params() = default;
  explicit Params(memory::Manager manager) : coding(manager), delta_values(std::move(manager)) {}

  uint8_t delta = 0;
  Coding coding;
  List<int32_t> delta_values;
};

// The coded values (zigzag-mapped first when `is_signed`); values past the
// coded length are not written.
[[nodiscard]] bool write_data(std::span<const int32_t> values, bool is_signed, const Coding& coding, BitWriter& writer);
// The same over values already mapped.
[[nodiscard]] bool write_mapped(std::span<const uint32_t> values, const Coding& coding, BitWriter& writer);
// Delta bit, header and data of a decision for `values` (the differences
// when the decision says so; a raw vector is written as `is_signed` says).
[[nodiscard]] bool write_params(std::span<const int32_t> values, bool is_signed, const Params& params,
                                BitWriter& writer);

}  // namespace vector

// The search scratch: reused from call to call so that a caller who keeps
// one allocates nothing once sizes settle. Nothing carries over.
class Optimizer {
 public:
  // The custom grouping: per custom group its default groups and values.
  struct Path {
    explicit Path(memory::Manager manager) : merge_counts(manager), group_sizes(std::move(manager)) {}
    vector::List<uint64_t> merge_counts;
    vector::List<uint64_t> group_sizes;

    [[nodiscard]] bool push(uint64_t size) { return merge_counts.push_back(1) && group_sizes.push_back(size); }
    void increment_last(uint64_t size) {
      merge_counts.back() += 1;
      group_sizes.back() += size;
    }
    [[nodiscard]] bool assign(std::span<const uint64_t> default_groups);
  };

  // What a search of one vector found of its default groups, kept for the
  // next search of a vector in the same place (a rate search codes each
  // frame again at another quality, and many of its groups quantise alike):
  // a group whose values are those it had keeps its summary and its coding,
  // which follow from the values and the options alone, and only the groups
  // that changed are summed and costed again. Kept by the caller, one per
  // place; the answers are those of a fresh search.
  class Recall {
   public:
    Recall() : Recall(memory::Manager::heap()) {}
    explicit Recall(memory::Manager manager);

   private:
    friend class Optimizer;
    // Whether group j holds `list` as kept; the groups start where the
    // default groups the recall was kept for put them.
    bool holds_(uint64_t j, std::span<const uint32_t> list, uint64_t at) const;
    // Keeps group j's values (its summary and coding are in place).
    void keep_(uint64_t j, std::span<const uint32_t> list, uint64_t at);
    // Starts a search: what was kept for other options or default groups
    // is dropped; every list is grown to `groups` groups of `values` values.
    [[nodiscard]] bool begin_(const CodingOptions& options, std::span<const uint64_t> default_groups, uint64_t groups,
                              uint64_t values);

    vector::List<uint64_t> default_groups_;
    vector::List<uint32_t> values_;  // each kept group's values at its place
    vector::List<uint64_t> sizes_;   // per group: the values kept, 0 for none
    vector::List<SpanStats> stats_;
    vector::List<GroupCoding> codings_;
    vector::List<uint64_t> costs_;
    vector::List<uint8_t> valid_;
    // Per group j: the greedy merge's trial of the custom group from
    // default group trial_starts_[j] to j (kNoTrial: none kept), as found
    // while none of its groups has changed.
    static constexpr uint64_t kNoTrial = ~uint64_t{0};
    vector::List<uint64_t> trial_starts_;
    vector::List<GroupCoding> trial_codings_;
    vector::List<uint64_t> trial_costs_;
    vector::List<uint8_t> trial_valid_;
    CodingOptions options_;
  };

  Optimizer() : Optimizer(memory::Manager::heap()) {}
  explicit Optimizer(memory::Manager manager);

  // Clips the default groups to the coded length when truncated, then runs
  // the grouping search over the coded values (already mapped). Fills the
  // coding's groups and answers the header-plus-data bits; false when some
  // group cannot be coded or storage fails.
  [[nodiscard]] bool step(vector::Coding& coding, std::span<const uint32_t> mapped, const CodingOptions& options,
                          std::span<const uint64_t> default_groups, uint64_t& bits);

  // configure over this scratch; with a recall, the groups it holds are not
  // searched again and it keeps what this search finds.
  [[nodiscard]] bool configure(uint64_t& bits, vector::Coding& coding, std::span<const int32_t> values, bool is_signed,
                               const CodingOptions& options, bool truncatable, std::span<const uint64_t> default_groups,
                               Recall* recall = nullptr);
  // configure for values whose sums are known per default group: `plain`
  // and `nonzero_less` hold, one per group, what ListStats::add_lists makes
  // of the group's mapped values; the values are read only for their zero
  // runs (a value is zero exactly when its mapping is). The coding and the
  // bits are those configure gives. The sums cover whole groups, so a
  // truncatable vector must not end with a zero unless it is all zeros
  // (false otherwise).
  [[nodiscard]] bool configure_summed(uint64_t& bits, vector::Coding& coding, std::span<const int32_t> values,
                                      const CodingOptions& options, bool truncatable,
                                      std::span<const uint64_t> default_groups, std::span<const ListStats> plain,
                                      std::span<const ListStats> nonzero_less);
  // After a configure or step of a non-empty vector: the default groups it
  // searched, clipped to the coded length, and the summary of each.
  std::span<const uint64_t> searched_groups() const { return {clipped_.data(), clipped_.size()}; }
  std::span<const SpanStats> searched_stats() const { return {searched_stats_, clipped_.size()}; }
  // encode over this scratch: raw, differences or the cheaper one by the
  // vector mode. The count excludes the delta bit.
  [[nodiscard]] bool encode(uint64_t& bits, vector::Params& params, std::span<const int32_t> values,
                            const CodingOptions& options, const vector::Constraints& constraints);

  // The cheapest coding of one group of mapped values; false when no enabled
  // code can write them. `cost` includes the sparse bit.
  [[nodiscard]] bool choose_group(std::span<const uint32_t> group, const CodingOptions& options, GroupCoding& coding,
                                  uint64_t& cost);

 private:
  bool clip_(std::span<const uint64_t> groups, uint64_t coded_length);
  // The coding's length fields for n values of which the last non-zero one
  // is at last - 1, and what the debug tables record.
  bool begin_(vector::Coding& coding, uint64_t n, uint64_t last, const CodingOptions& options, bool truncatable,
              std::span<const uint64_t> default_groups);
  // step, with the groups' sums given (both null: counted from the values)
  // or a recall (with no sums).
  bool step_(vector::Coding& coding, std::span<const uint32_t> mapped, const CodingOptions& options,
             std::span<const uint64_t> default_groups, uint64_t& bits, std::span<const ListStats> plain,
             std::span<const ListStats> nonzero_less, Recall* recall);

  vector::List<uint32_t> mapped_;
  vector::List<uint64_t> clipped_;
  vector::List<uint64_t> group_costs_;
  vector::List<GroupCoding> group_codings_;
  vector::List<uint8_t> group_valid_;
  vector::List<SpanStats> group_stats_;
  const SpanStats* searched_stats_ = nullptr;  // the last search's: these or a recall's
  SpanStats merged_;
  Path path_;
  vector::List<uint64_t> path_costs_;
  vector::List<GroupCoding> path_codings_;
  vector::Coding spare_;
  // The most default groups a call has had: every list is sized to it, so a
  // coding handed between decisions fits any later call once it has been
  // sized, whatever the call that sized it.
  uint64_t most_groups_ = 1;
};

namespace vector::encoder {
// Whether the debug tables record the vectors written (decided once per
// process).
[[nodiscard]] bool debug_tables_enabled();
// Resets the coding, searches the raw vector and answers header-plus-data
// bits. Never considers first differences.
[[nodiscard]] bool configure(uint64_t& bits, Coding& coding, std::span<const int32_t> values, bool is_signed,
                             const CodingOptions& options, bool truncatable, std::span<const uint64_t> default_groups);
// Raw or first differences by the options' vector mode; excludes the delta bit.
[[nodiscard]] bool encode(uint64_t& bits, Params& params, std::span<const int32_t> values, const CodingOptions& options,
                          const Constraints& constraints);
}  // namespace vector::encoder

}  // namespace vimo::zu::ldc
