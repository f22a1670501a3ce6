/*
 * Reads a matrix region from a bit stream and writes it through a strided view. One flag picks
 * direct or differential coding, and each has its own default group sizes. Either way the band
 * sizes and all band headers are read first into the context, then the bands' values are read in
 * the same order, so the partition step must succeed on a region before the row step runs on it.
 * Differences are summed in place once every band is stored. A failure midway can leave part of
 * the region written.
 */
#include "comp/zu/ldc/matrix_decode.h"

namespace vimo::zu::ldc::decoder {

namespace {

// Checking begin against end first means the end bound covers both, and later subtractions cannot
// wrap. An empty region at the edge passes, such as rows 2 to 2 of a two-row view.
bool region_fits(const MatrixView& view, const MatrixRegion& region) {
  return region.row_begin <= region.row_end && region.row_end <= view.rows &&
         region.column_begin <= region.column_end && region.column_end <= view.columns;
}

bool decode_matrix(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                   const MatrixGroups& groups, MatrixContext& context, bool signed_direct) {
  // These may wrap for a reversed region, but they are used only after the check below has
  // rejected it.
  const uint64_t rows = region.row_end - region.row_begin;
  const uint64_t columns = region.column_end - region.column_begin;
  if (!region_fits(view, region)) return false;
  if (rows == 0 || columns == 0) return true;
  uint32_t differential = 0;
  if (!reader.read_flag(differential)) return false;
  if (!differential) {
    return read_row_partition(context, reader, region, groups.direct_rows, groups.direct_columns) &&
           decode_matrix_rows(reader, view, region, context, signed_direct);
  }
  uint32_t down_first = 0;
  if (!reader.read_flag(down_first)) return false;
  if (!read_row_partition(context, reader, region, groups.differential_rows, groups.differential_columns) ||
      !decode_matrix_rows(reader, view, region, context, true)) {
    return false;
  }
  // Integrated through the view's own strides, where the values were stored.
  // Wrapping 32-bit sums, as the encoder's differences were taken.
  const auto add = [&](uint64_t r, uint64_t c, uint64_t pr, uint64_t pc) {
    int32_t& v = view.at(r, c);
    v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(view.at(pr, pc)));
  };
  const uint64_t r0 = region.row_begin, r1 = region.row_end, c0 = region.column_begin, c1 = region.column_end;
  // The first column must be complete before the rows, as each row starts from its own first
  // value. Differences 1 1 1 over 0 1 0 give 1 2 3 over 1 2 2 here, but 1 2 3 over 1 3 3 in the
  // other branch.
  if (down_first) {
    for (uint64_t r = r0 + 1; r < r1; ++r) add(r, c0, r - 1, c0);
    for (uint64_t r = r0; r < r1; ++r) {
      for (uint64_t c = c0 + 1; c < c1; ++c) add(r, c, r, c - 1);
    }
  } else {
    for (uint64_t c = c0 + 1; c < c1; ++c) add(r0, c, r0, c - 1);
    for (uint64_t r = r0 + 1; r < r1; ++r) {
      for (uint64_t c = c0; c < c1; ++c) add(r, c, r - 1, c);
    }
  }
  return true;
}

}  // namespace

bool read_row_partition(MatrixContext& context, bitstream::Reader& reader, const MatrixRegion& region,
                        GroupSizes row_groups, GroupSizes column_groups) {
  const uint64_t rows = region.row_end - region.row_begin;
  const uint64_t columns = region.column_end - region.column_begin;
  // Stays zero until every header is read, so a failed call leaves no half-read bands counted.
  context.band_count = 0;
  // Every band reads at least its coded flag.
  if (!read_partition(reader, row_groups, rows, 1, context.band_rows, context.width)) return false;
  uint64_t total = 0;
  for (uint64_t i = 0; i < context.band_rows.size(); ++i) {
    // Without this check a wrapped sum could equal the row count by chance.
    if (__builtin_add_overflow(total, context.band_rows[i], &total)) return false;
  }
  // One band per row group must cover the region exactly, as a custom
  // partition does by construction.
  if (total != rows) return false;
  const uint64_t b = context.band_rows.size();
  // The list never shrinks, so entries past band_count may be left from an earlier, larger matrix.
  while (context.bands.size() < b) {
    if (!context.bands.emplace_back(context.manager_)) return false;
  }
  for (uint64_t i = 0; i < b; ++i) {
    const uint64_t h = context.band_rows[i];
    uint64_t n = 0;
    if (__builtin_mul_overflow(h, columns, &n)) return false;
    // The column groups scaled by the band's rows, cut to its values.
    (void)context.column_groups_.resize(0);
    uint64_t left = n;
    // With column groups 1 and 2, a band of two rows and three columns has 6 values in groups of 2
    // and 4. With only two columns the second group is cut to 2.
    for (uint64_t g : column_groups) {
      if (left == 0) break;
      uint64_t size = 0;
      if (__builtin_mul_overflow(g, h, &size)) return false;
      const uint64_t take = size < left ? size : left;
      if (!context.column_groups_.push_back(take)) return false;
      left -= take;
    }
    if (!read_header(context.bands[i], reader, n,
                     GroupSizes(context.column_groups_.data(), context.column_groups_.size()))) {
      return false;
    }
  }
  context.band_count = b;
  return true;
}

bool decode_matrix_rows(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                        MatrixContext& context, bool is_signed) {
  // Repeated because this function can be called without decode_matrix, and the writes below rely
  // on it.
  if (!region_fits(view, region)) return false;
  const uint64_t columns = region.column_end - region.column_begin;
  uint64_t row = region.row_begin;
  for (uint64_t i = 0; i < context.band_count; ++i) {
    const uint64_t h = context.band_rows[i];
    // row never passes row_end, so the subtraction cannot wrap.
    if (h > region.row_end - row) return false;
    const uint64_t n = h * columns;  // within the region, so no overflow
    if (!context.values_.resize(n)) return false;
    // Taken after the resize, which may move the storage.
    const std::span<uint32_t> values(context.values_.data(), n);
    if (!zu::decoder::read_ldc_field(reader, values, context.bands[i], is_signed)) return false;
    // Column after column: h values per column, in row order.
    uint64_t j = 0;
    for (uint64_t c = region.column_begin; c < region.column_end; ++c) {
      // Values 1 to 6 in a band of two rows become 1 3 5 over 2 4 6.
      for (uint64_t r = row; r < row + h; ++r) view.at(r, c) = static_cast<int32_t>(values[j++]);
    }
    row += h;
  }
  // Full coverage is not checked again, so the region must be the one the partition was read for.
  return true;
}

bool decode_matrix_signed(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                          const MatrixGroups& groups, MatrixContext& context) {
  return decode_matrix(reader, view, region, groups, context, true);
}

bool decode_matrix_unsigned(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                            const MatrixGroups& groups, MatrixContext& context) {
  return decode_matrix(reader, view, region, groups, context, false);
}

// The context lasts for this call only, so its storage is not kept for the next matrix as it is
// with a caller's context.
bool decode_matrix_signed(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                          const MatrixGroups& groups, const memory::Manager& manager) {
  MatrixContext context(manager);
  return decode_matrix(reader, view, region, groups, context, true);
}

bool decode_matrix_unsigned(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                            const MatrixGroups& groups, const memory::Manager& manager) {
  MatrixContext context(manager);
  return decode_matrix(reader, view, region, groups, context, false);
}

}  // namespace vimo::zu::ldc::decoder
