#pragma once
// Coding a range of an integer matrix with LDC: the rows are cut into row
// groups, each coded as one vector of its values gathered column by column;
// the range may first be replaced by a two-dimensional first difference.
// The search keeps its scratch in a context the caller reuses per job slot.

#include <cstdint>
#include <span>
#include <utility>

#include "comp/zu/ldc/vector_encode.h"

namespace vimo::zu::ldc::matrix {

template <typename T>
using List = ::vimo::vector::Dynamic<T>;

// Element (i, j) is data[i * stride0 + j * stride1].
struct View {
  const int32_t* data = nullptr;
  uint64_t size0 = 0;  // rows
  uint64_t size1 = 0;  // columns
  int64_t stride0 = 0;
  int64_t stride1 = 1;

  int32_t at(uint64_t i, uint64_t j) const {
    return data[static_cast<int64_t>(i) * stride0 + static_cast<int64_t>(j) * stride1];
  }
};

struct Range {
  uint64_t row_begin = 0;
  uint64_t row_end = 0;
  uint64_t column_begin = 0;
  uint64_t column_end = 0;

  uint64_t rows() const { return row_end - row_begin; }
  uint64_t columns() const { return column_end - column_begin; }
};

// Default groups shared by both ends.
struct Constraints {
  Constraints() : Constraints(memory::Manager::heap()) {}
  explicit Constraints(memory::Manager manager)
      : raw_column_groups(manager),
        delta_column_groups(manager),
        raw_row_groups(manager),
        delta_row_groups(std::move(manager)) {}

  List<uint64_t> raw_column_groups;
  List<uint64_t> delta_column_groups;
  List<uint64_t> raw_row_groups;
  List<uint64_t> delta_row_groups;
  uint8_t truncatable = 0;

  [[nodiscard]] bool assign(uint64_t rows, uint64_t columns, uint64_t rows_per_group, uint64_t columns_per_group);
};

// The row-group header of a coded matrix and one vector header per row group.
struct Layout {
  Layout() : Layout(memory::Manager::heap()) {}
  explicit Layout(memory::Manager manager) : merge_counts(manager), row_counts(manager), group_codings(manager) {}

  uint64_t count_width = 0;
  uint64_t group_count = 0;
  uint8_t grouped = 0;
  uint64_t merge_width = 0;
  List<uint64_t> merge_counts;
  List<uint64_t> row_counts;
  List<vector::Coding> group_codings;

  [[nodiscard]] bool write(BitWriter& writer) const;

  // Exchanges two layouts field by field, the lists by their storage (see
  // vector::Coding::swap).
  void swap(Layout& o) noexcept {
    std::swap(count_width, o.count_width);
    std::swap(group_count, o.group_count);
    std::swap(grouped, o.grouped);
    std::swap(merge_width, o.merge_width);
    merge_counts.swap(o.merge_counts);
    row_counts.swap(o.row_counts);
    group_codings.swap(o.group_codings);
  }
  friend void swap(Layout& a, Layout& b) noexcept { a.swap(b); }
};

namespace encoder {

// The decision for one matrix range. The transform buffers hold the range's
// differences row by row (direction 0 and direction 1).
struct Params {
  Params() : Params(memory::Manager::heap()) {}
  explicit Params(memory::Manager manager) : layout(manager), transform0(manager), transform1(std::move(manager)) {}

  uint8_t delta = 0;
  uint8_t direction = 0;
  Layout layout;
  List<int32_t> transform0;
  List<int32_t> transform1;
  uint64_t rows = 0;
  uint64_t columns = 0;
};

// Scratch of the matrix search and of the writer; keeps nothing from one
// call to the next but its storage.
class Context {
 public:
  Context() : Context(memory::Manager::heap()) {}
  explicit Context(memory::Manager manager);

  // Keeps what each search finds of the row groups it codes for the next
  // search through this context (see Optimizer::Recall): for a caller that
  // codes the same place again, a context per place.
  void recall_groups(bool on) { recalls_on_ = on; }

 private:
  friend bool encode(Context&, uint64_t&, Params&, const View&, const Range&, const CodingOptions&, const Constraints&,
                     bool);
  friend bool serialize_data(Context&, const Params&, const View&, const Range&, bool, BitWriter&);
  struct Source;
  bool gather_(const Source& source, uint64_t row, uint64_t rows);
  // The values of a run of rows in coding order: where they lie, or
  // gathered; empty when storage fails.
  std::span<const int32_t> rows_(const Source& source, uint64_t row, uint64_t rows);
  bool column_groups_(std::span<const uint64_t> groups, uint64_t rows, uint64_t columns);
  // Searches the coding of a run of rows; with the sums of its column groups
  // given (see Optimizer::configure_summed), the values are only read for
  // their zero runs, unless truncation may shorten the last group.
  bool code_rows_(const Source& source, uint64_t row, uint64_t rows, std::span<const uint64_t> column_groups,
                  bool is_signed, const CodingOptions& options, bool truncatable, vector::Coding& coding,
                  uint64_t& bits, std::span<const ListStats> plain, std::span<const ListStats> nonzero_less,
                  Optimizer::Recall* recall);
  // The recall of default row group j of a source (0 raw, 1 and 2 the
  // differences); null when none is kept or storage fails.
  Optimizer::Recall* recall_(int source, uint64_t j);
  // Keeps the sums of every column group of the row group just coded into
  // `coding` (n values), as row group j's.
  void keep_sums_(uint64_t j, uint64_t width, uint64_t n, const vector::Coding& coding);
  bool search_(int which, const Source& source, std::span<const uint64_t> row_groups,
               std::span<const uint64_t> column_groups, bool is_signed, const CodingOptions& options, bool truncatable,
               Layout& layout, uint64_t& bits);

  memory::Manager manager_;
  Optimizer optimizer_;
  List<int32_t> gathered_;
  List<uint64_t> groups_;
  List<vector::Coding> default_codings_;
  List<uint64_t> default_costs_;
  vector::Coding merged_;
  List<uint64_t> origin_;
  Layout custom_;
  Layout candidate_;
  // The plain and v - 1 sums of the column groups: of each default row
  // group (row by row), of the current custom group and of its trial merge.
  List<ListStats> row_plain_;
  List<ListStats> row_less_;
  List<ListStats> run_plain_;
  List<ListStats> run_less_;
  List<ListStats> trial_plain_;
  List<ListStats> trial_less_;
  bool recalls_on_ = false;
  List<Optimizer::Recall> recalls_[3];  // per source, per default row group
};

// Chooses the decision for the range by the options' matrix mode and answers
// the bits serialize writes (delta and direction bits included). Raw values
// are zigzag-mapped when `raw_signed`; differences always are.
[[nodiscard]] bool encode(Context& context, uint64_t& bits, Params& params, const View& view, const Range& range,
                          const CodingOptions& options, const Constraints& constraints, bool raw_signed);
// Writes the decision and the data; an empty range writes nothing.
[[nodiscard]] bool serialize(Context& context, const Params& params, const View& view, const Range& range,
                             const Constraints& constraints, bool raw_signed, BitWriter& writer);
// The two halves of serialize for a non-empty range: the delta and direction
// bits with the row-group layout, then the coded values.
[[nodiscard]] bool serialize_header(const Params& params, BitWriter& writer);
[[nodiscard]] bool serialize_data(Context& context, const Params& params, const View& view, const Range& range,
                                  bool raw_signed, BitWriter& writer);

}  // namespace encoder
}  // namespace vimo::zu::ldc::matrix
