#include "comp/zu/ldc/matrix_encode.h"

#include <algorithm>
#include <utility>

#include "comp/zu/ldc/vector_log.h"

namespace vimo::zu::ldc::matrix {

bool Constraints::assign(uint64_t rows, uint64_t columns, uint64_t rows_per_group, uint64_t columns_per_group) {
  return group_sizes::split_uniform(raw_column_groups, columns, columns_per_group) &&
         group_sizes::assign_split_first(delta_column_groups, {raw_column_groups.data(), raw_column_groups.size()}) &&
         group_sizes::split_uniform(raw_row_groups, rows, rows_per_group) &&
         group_sizes::assign_split_first(delta_row_groups, {raw_row_groups.data(), raw_row_groups.size()});
}

bool Layout::write(BitWriter& writer) const {
  if (!write_group_header(grouped, group_count, count_width, merge_width, {merge_counts.data(), merge_counts.size()},
                          writer))
    return false;
  for (uint64_t i = 0; i < group_count; ++i)
    if (!group_codings[i].write(writer)) return false;
  return true;
}

namespace encoder {

// The values a candidate codes: the range itself, or a difference buffer
// held row by row. Indices are relative to the range.
struct Context::Source {
  const View* view = nullptr;
  Range range;
  const int32_t* buffer = nullptr;

  // The values of `rows` rows from `row` in the order a row group codes
  // them, where they already lie so: one row of contiguous values; null
  // otherwise.
  const int32_t* contiguous(uint64_t row, uint64_t rows) const;
};

Context::Context(memory::Manager manager)
    : manager_(manager),
      optimizer_(manager),
      gathered_(manager),
      groups_(manager),
      default_codings_(manager),
      default_costs_(manager),
      merged_(manager),
      origin_(manager),
      custom_(manager),
      candidate_(manager),
      row_plain_(manager),
      row_less_(manager),
      run_plain_(manager),
      run_less_(manager),
      trial_plain_(manager),
      trial_less_(manager),
      recalls_{List<Optimizer::Recall>(manager), List<Optimizer::Recall>(manager), List<Optimizer::Recall>(manager)} {}

Optimizer::Recall* Context::recall_(int source, uint64_t j) {
  if (!recalls_on_) return nullptr;
  List<Optimizer::Recall>& recalls = recalls_[source];
  while (recalls.size() <= j)
    if (!recalls.emplace_back(manager_)) return nullptr;
  return &recalls[j];
}

const int32_t* Context::Source::contiguous(uint64_t row, uint64_t rows) const {
  if (rows != 1) return nullptr;
  if (buffer) return buffer + row * range.columns();
  if (view->stride1 != 1) return nullptr;
  return view->data + static_cast<int64_t>(range.row_begin + row) * view->stride0 +
         static_cast<int64_t>(range.column_begin);
}

bool Context::gather_(const Source& source, uint64_t row, uint64_t rows) {
  const uint64_t columns = source.range.columns();
  if (!gathered_.resize(rows * columns)) return false;
  int32_t* out = gathered_.data();
  // Rows of contiguous values go row by row, each value to every rows-th
  // place: one long loop a row, where a loop over the rows of each column
  // went round only a few times (a short window frame's row groups).
  auto take_rows = [&](const int32_t* in, int64_t row_stride) {
    for (uint64_t i = 0; i < rows; ++i) {
      const int32_t* from = in + static_cast<int64_t>(i) * row_stride;
      int32_t* to = out + i;
      for (uint64_t j = 0; j < columns; ++j) to[j * rows] = from[j];
    }
  };
  if (source.buffer) {
    take_rows(source.buffer + row * columns, static_cast<int64_t>(columns));
    return true;
  }
  const View& v = *source.view;
  const int32_t* in = v.data + static_cast<int64_t>(source.range.row_begin + row) * v.stride0 +
                      static_cast<int64_t>(source.range.column_begin) * v.stride1;
  if (v.stride1 == 1) {
    take_rows(in, v.stride0);
    return true;
  }
  for (uint64_t j = 0; j < columns; ++j)
    for (uint64_t i = 0; i < rows; ++i)
      *out++ = in[static_cast<int64_t>(i) * v.stride0 + static_cast<int64_t>(j) * v.stride1];
  return true;
}

std::span<const int32_t> Context::rows_(const Source& source, uint64_t row, uint64_t rows) {
  // One row of contiguous values is coded where it lies.
  const uint64_t n = rows * source.range.columns();
  if (const int32_t* values = source.contiguous(row, rows)) return {values, n};
  if (!gather_(source, row, rows)) return {};
  return {gathered_.data(), n};
}

bool Context::column_groups_(std::span<const uint64_t> groups, uint64_t rows, uint64_t columns) {
  if (!groups_.resize(0)) return false;
  uint64_t left = rows * columns;
  for (uint64_t g : groups) {
    if (left == 0) break;
    const uint64_t size = g * rows;
    const uint64_t take = size < left ? size : left;
    if (!groups_.push_back(take)) return false;
    left -= take;
  }
  return true;
}

bool Context::code_rows_(const Source& source, uint64_t row, uint64_t rows, std::span<const uint64_t> column_groups,
                         bool is_signed, const CodingOptions& options, bool truncatable, vector::Coding& coding,
                         uint64_t& bits, std::span<const ListStats> plain, std::span<const ListStats> nonzero_less,
                         Optimizer::Recall* recall) {
  const uint64_t columns = source.range.columns();
  const std::span<const int32_t> values = rows_(source, row, rows);
  if (values.size() != rows * columns || !column_groups_(column_groups, rows, columns)) return false;
  const std::span<const uint64_t> groups{groups_.data(), groups_.size()};
  if (!plain.empty() && !values.empty() && !(truncatable && values.back() == 0))
    return optimizer_.configure_summed(bits, coding, values, options, truncatable, groups, plain, nonzero_less);
  return optimizer_.configure(bits, coding, values, is_signed, options, truncatable, groups, recall);
}

void Context::keep_sums_(uint64_t j, uint64_t width, uint64_t n, const vector::Coding& coding) {
  // The search's summaries cover the groups clipped to the coded length:
  // what truncation cut off is zeros.
  const std::span<const uint64_t> searched = optimizer_.searched_groups();
  const std::span<const SpanStats> stats = optimizer_.searched_stats();
  for (uint64_t k = 0; k < width; ++k) {
    ListStats& plain = row_plain_[j * width + k];
    ListStats& less = row_less_[j * width + k];
    uint64_t counted = 0;
    if (coding.non_empty && k < searched.size()) {
      plain.copy(stats[k].plain);
      less.copy(stats[k].nonzero_less);
      counted = searched[k];
    } else {
      plain.clear();
      less.clear();
    }
    plain.add_zeros((width == 1 ? n : groups_[k]) - counted);
  }
}

bool Context::search_(int which, const Source& source, std::span<const uint64_t> row_groups,
                      std::span<const uint64_t> column_groups, bool is_signed, const CodingOptions& options,
                      bool truncatable, Layout& layout, uint64_t& bits) {
  const uint64_t d = row_groups.size();
  uint64_t total_rows = 0;
  for (uint64_t g : row_groups) total_rows += g;
  if (d == 0 || total_rows != source.range.rows()) return false;
  // The gathered values of any run of row groups and their column groups fit
  // these; sized once, a repeated search allocates nothing.
  if (!gathered_.reserve(total_rows * source.range.columns()) || !groups_.reserve(column_groups.size()) ||
      !default_costs_.reserve(d) || !origin_.reserve(d))
    return false;
  while (default_codings_.size() < d)
    if (!default_codings_.emplace_back(manager_)) return false;
  if (!default_costs_.resize(d)) return false;
  // A merge of row groups is costed from the sums of its column groups,
  // which are those of its row groups added: each column group of a run of
  // rows holds the same values as that column group of every row group in
  // it. Only the zero runs depend on the order the values are gathered in.
  bool summed = options.flags[0] && d > 1;
  for (uint64_t g : column_groups) summed = summed && g != 0;
  uint64_t width = 0;  // column groups of every run of rows
  uint64_t sum = 0;
  uint64_t row = 0;
  for (uint64_t j = 0; j < d; ++j) {
    if (!code_rows_(source, row, row_groups[j], column_groups, is_signed, options, truncatable, default_codings_[j],
                    default_costs_[j], {}, {}, recall_(which, j)))
      return false;
    if (summed && j == 0) {
      width = groups_.size();
      if (!row_plain_.resize(d * width) || !row_less_.resize(d * width) || !run_plain_.resize(width) ||
          !run_less_.resize(width) || !trial_plain_.resize(width) || !trial_less_.resize(width))
        return false;
    }
    summed = summed && groups_.size() == width;
    if (summed) keep_sums_(j, width, row_groups[j] * source.range.columns(), default_codings_[j]);
    sum += default_costs_[j];
    row += row_groups[j];
  }
  auto take_sums = [&](uint64_t j) {
    std::copy_n(row_plain_.data() + j * width, width, run_plain_.data());
    std::copy_n(row_less_.data() + j * width, width, run_less_.data());
  };
  auto reset = [&]() {
    layout.group_count = 0;
    layout.grouped = 0;
    return layout.merge_counts.resize(0) && layout.row_counts.resize(0);
  };
  auto grow_codings = [&](uint64_t count) {
    while (layout.group_codings.size() < count)
      if (!layout.group_codings.emplace_back(manager_)) return false;
    return true;
  };
  // The default layout, taken over from the scratch codings.
  auto take_default = [&]() {
    if (!reset() || !grow_codings(d)) return false;
    layout.group_count = d;
    for (uint64_t j = 0; j < d; ++j) {
      if (!layout.merge_counts.push_back(1) || !layout.row_counts.push_back(row_groups[j])) return false;
      layout.group_codings[j].swap(default_codings_[j]);
    }
    return true;
  };
  if (d == 1) {
    layout.count_width = layout.merge_width = 0;
    bits = sum;
    return take_default();
  }
  const uint32_t cw = bitwidth(d - 2);
  layout.count_width = layout.merge_width = cw;
  const uint64_t default_total = 1 + sum;
  if (!options.flags[0]) {
    bits = default_total;
    return take_default();
  }
  // Greedy merge of adjacent row groups. A custom group that stays one
  // default group keeps that group's coding (taken over only when the custom
  // layout wins); a merged one holds its own.
  constexpr uint64_t kMerged = ~uint64_t{0};
  Layout& custom = custom_;
  custom.group_count = 0;
  if (!custom.merge_counts.resize(0) || !custom.row_counts.resize(0) || !origin_.resize(0)) return false;
  while (custom.group_codings.size() < d)
    if (!custom.group_codings.emplace_back(manager_)) return false;
  uint64_t custom_sum = 0;
  uint64_t current_cost = default_costs_[0];
  uint64_t start = 0;
  if (!custom.merge_counts.push_back(1) || !custom.row_counts.push_back(row_groups[0]) || !origin_.push_back(0))
    return false;
  row = row_groups[0];
  if (summed) take_sums(0);
  for (uint64_t j = 1; j < d; ++j) {
    const uint64_t rows = row_groups[j];
    uint64_t merged_cost = 0;
    std::span<const ListStats> plain;
    std::span<const ListStats> less;
    if (summed) {
      for (uint64_t k = 0; k < width; ++k) {
        trial_plain_[k].assign_sum(run_plain_[k], row_plain_[j * width + k]);
        trial_less_[k].assign_sum(run_less_[k], row_less_[j * width + k]);
      }
      plain = {trial_plain_.data(), width};
      less = {trial_less_.data(), width};
    }
    if (!code_rows_(source, start, row + rows - start, column_groups, is_signed, options, truncatable, merged_,
                    merged_cost, plain, less, nullptr))
      return false;
    const uint64_t g = custom.merge_counts.size();
    if (merged_cost < current_cost + default_costs_[j]) {
      custom.merge_counts.back() += 1;
      custom.row_counts.back() += rows;
      custom.group_codings[g - 1].swap(merged_);
      origin_.back() = kMerged;
      current_cost = merged_cost;
      if (summed) {
        run_plain_.swap(trial_plain_);
        run_less_.swap(trial_less_);
      }
    } else {
      if (summed) take_sums(j);
      custom_sum += current_cost;
      if (!custom.merge_counts.push_back(1) || !custom.row_counts.push_back(rows) || !origin_.push_back(j))
        return false;
      current_cost = default_costs_[j];
      start = row;
    }
    row += rows;
  }
  custom_sum += current_cost;
  const uint64_t g = custom.merge_counts.size();
  const uint64_t custom_total = 1 + (cw > 0 ? cw + (g - 1) * cw : 0) + custom_sum;
  if (custom_total < default_total) {
    for (uint64_t i = 0; i < g; ++i)
      if (origin_[i] != kMerged) custom.group_codings[i].swap(default_codings_[origin_[i]]);
    custom.group_count = g;
    custom.grouped = 1;
    custom.count_width = custom.merge_width = cw;
    layout.swap(custom);
    bits = custom_total;
    return true;
  }
  bits = default_total;
  return take_default();
}

namespace {

bool differences(List<int32_t>& out, const View& view, const Range& range, bool direction) {
  const uint64_t rows = range.rows();
  const uint64_t columns = range.columns();
  if (!out.resize(rows * columns)) return false;
  // Wrapping 32-bit differences; the reader's sums wrap back.
  auto x = [&](uint64_t i, uint64_t j) {
    return static_cast<uint32_t>(view.at(range.row_begin + i, range.column_begin + j));
  };
  for (uint64_t i = 0; i < rows; ++i) {
    for (uint64_t j = 0; j < columns; ++j) {
      uint32_t previous = 0;
      if (direction) {
        if (j > 0)
          previous = x(i, j - 1);
        else if (i > 0)
          previous = x(i - 1, 0);
      } else {
        if (i > 0)
          previous = x(i - 1, j);
        else if (j > 0)
          previous = x(0, j - 1);
      }
      out[i * columns + j] = static_cast<int32_t>(x(i, j) - previous);
    }
  }
  return true;
}

std::span<const uint64_t> span_of(const List<uint64_t>& list) { return {list.data(), list.size()}; }

// Fewer bits than any search can code the values of a source in: every
// code takes at least bitwidth(v) bits for a mapped value v (fixed width
// its group's widest, truncated unary 1 or 2 bits for 0, 1, 2, Rice and
// Exp-Golomb more), and the run-level layout codes v - 1 of a non-zero v,
// at least one bit less; zeros may take no bit at all in a sparse layout,
// nor headers and layouts below their least.
uint64_t least_data_bits(const int32_t* values, uint64_t n, bool is_signed) {
  uint64_t bits = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t v = is_signed ? zigzag(values[i]) : static_cast<uint32_t>(values[i]);
    const uint32_t w = bitwidth(v);
    bits += w - (w != 0);
  }
  return bits;
}

}  // namespace

bool encode(Context& context, uint64_t& bits, Params& params, const View& view, const Range& range,
            const CodingOptions& options, const Constraints& constraints, bool raw_signed) {
  const uint64_t rows = range.rows();
  const uint64_t columns = range.columns();
  if (range.row_end > view.size0 || range.column_end > view.size1 || range.row_begin > range.row_end ||
      range.column_begin > range.column_end)
    return false;
  params.rows = rows;
  params.columns = columns;
  if (rows == 0 || columns == 0) {
    bits = 0;
    params.delta = params.direction = 0;
    params.layout.group_count = 0;
    return true;
  }
  const bool truncatable = constraints.truncatable != 0;
  // 0 raw, 1 direction 1, 2 direction 0, in the order they are tried.
  int order[3] = {-1, -1, -1};
  switch (options.matrix_mode) {
    case 0:
      order[0] = 0;
      break;
    case 1:
      order[0] = 1;
      order[1] = rows >= 2 ? 2 : 0;
      order[2] = rows >= 2 ? 0 : -1;
      break;
    case 2:
      order[0] = 2;
      break;
    case 3:
      order[0] = 1;
      break;
    case 4:
      order[0] = 1;
      order[1] = rows >= 2 ? 2 : -1;
      break;
    default:
      return false;
  }
  bool found = false;
  uint64_t best = 0;
  Layout& candidate = context.candidate_;
  for (int which : order) {
    if (which < 0) break;
    Context::Source source{&view, range, nullptr};
    if (which != 0) {
      List<int32_t>& buffer = which == 1 ? params.transform1 : params.transform0;
      if (!differences(buffer, view, range, which == 1)) return false;
      source.buffer = buffer.data();
    }
    const uint64_t mode_bits = which == 0 ? 1 : 2;
    // A later candidate wins only when strictly cheaper: one whose values
    // alone take as many bits as the best before it is not searched (the
    // raw scale factors, several times wider than their differences).
    if (found) {
      uint64_t least = mode_bits;
      const bool is_signed = which != 0 || raw_signed;
      if (source.buffer != nullptr) {
        least += least_data_bits(source.buffer, rows * columns, is_signed);
      } else {
        for (uint64_t i = 0; i < rows; ++i) {
          const int32_t* row = view.data + static_cast<int64_t>(range.row_begin + i) * view.stride0 +
                               static_cast<int64_t>(range.column_begin) * view.stride1;
          if (view.stride1 == 1) {
            least += least_data_bits(row, columns, is_signed);
          } else {
            for (uint64_t j = 0; j < columns; ++j)
              least += least_data_bits(row + static_cast<int64_t>(j) * view.stride1, 1, is_signed);
          }
        }
      }
      if (least >= best) continue;
    }
    const auto row_groups = span_of(which == 0 ? constraints.raw_row_groups : constraints.delta_row_groups);
    const auto column_groups = span_of(which == 0 ? constraints.raw_column_groups : constraints.delta_column_groups);
    // The search fills the candidate; the decision keeps the cheapest.
    candidate.swap(params.layout);
    uint64_t cost = 0;
    const bool ok = context.search_(which, source, row_groups, column_groups, which != 0 || raw_signed, options,
                                    truncatable, params.layout, cost);
    if (!ok) {
      candidate.swap(params.layout);
      return false;
    }
    cost += mode_bits;
    if (!found || cost < best) {
      found = true;
      best = cost;
      params.delta = which != 0;
      params.direction = which == 1;
    } else {
      candidate.swap(params.layout);  // keep the earlier decision
    }
  }
  bits = best;
  return found;
}

bool serialize_header(const Params& params, BitWriter& writer) {
  if (!writer.write_bit(params.delta != 0)) return false;
  if (params.delta && !writer.write_bit(params.direction != 0)) return false;
  return params.layout.write(writer);
}

bool serialize_data(Context& context, const Params& params, const View& view, const Range& range, bool raw_signed,
                    BitWriter& writer) {
  const uint64_t rows = range.rows();
  const uint64_t columns = range.columns();
  if (params.rows != rows || params.columns != columns) return false;
  Context::Source source{&view, range, nullptr};
  if (params.delta) source.buffer = (params.direction ? params.transform1 : params.transform0).data();
  const bool is_signed = params.delta || raw_signed;
  uint64_t row = 0;
  for (uint64_t g = 0; g < params.layout.group_count; ++g) {
    const uint64_t h = params.layout.row_counts[g];
    if (h > rows - row) return false;
    const std::span<const int32_t> values = context.rows_(source, row, h);
    if (values.size() != h * columns ||
        !vector::encoder::encode_logged(values, is_signed, params.layout.group_codings[g], writer))
      return false;
    row += h;
  }
  return true;
}

bool serialize(Context& context, const Params& params, const View& view, const Range& range,
               const Constraints& constraints, bool raw_signed, BitWriter& writer) {
  (void)constraints;
  if (range.rows() == 0 || range.columns() == 0) return true;
  if (params.rows != range.rows() || params.columns != range.columns()) return false;
  return serialize_header(params, writer) && serialize_data(context, params, view, range, raw_signed, writer);
}

}  // namespace encoder
}  // namespace vimo::zu::ldc::matrix
