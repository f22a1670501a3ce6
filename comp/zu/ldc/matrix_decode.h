#pragma once
// Decoding a region of an LDC-coded integer matrix: the rows are cut into
// bands, each band is coded as one vector of (band rows x region columns)
// values, column after column, and a differential matrix is integrated over
// the region afterwards.

#include <cstdint>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/ldc/segment_layout.h"
#include "core/std/dynamic_vector.h"

namespace vimo::zu::ldc::decoder {

// Element (r, c) at data[r * row_stride + c * column_stride].
struct MatrixView {
  int32_t* data = nullptr;
  uint64_t rows = 0;
  uint64_t columns = 0;
  int64_t row_stride = 0;
  int64_t column_stride = 0;

  int32_t& at(uint64_t r, uint64_t c) const {
    return data[static_cast<int64_t>(r) * row_stride + static_cast<int64_t>(c) * column_stride];
  }
};

struct MatrixRegion {
  uint64_t row_begin = 0;
  uint64_t row_end = 0;
  uint64_t column_begin = 0;
  uint64_t column_end = 0;
};

struct MatrixGroups {
  GroupSizes direct_rows;
  GroupSizes direct_columns;
  GroupSizes differential_rows;
  GroupSizes differential_columns;
};

// The row bands of one matrix decode and a header per band; reused and only
// grown, through the owner's Manager.
class MatrixContext {
 public:
  MatrixContext() = default;
  explicit MatrixContext(memory::Manager manager)
      : band_rows(manager), bands(manager), column_groups_(manager), values_(manager), manager_(std::move(manager)) {}

  uint64_t band_count = 0;
  ::vimo::vector::Dynamic<uint64_t> band_rows;
  uint32_t width = 0;  // width of the band fields
  ::vimo::vector::Dynamic<SegmentLayout> bands;

 private:
  friend bool read_row_partition(MatrixContext&, bitstream::Reader&, const MatrixRegion&, GroupSizes, GroupSizes);
  friend bool decode_matrix_rows(bitstream::Reader&, const MatrixView&, const MatrixRegion&, MatrixContext&, bool);
  ::vimo::vector::Dynamic<uint64_t> column_groups_;
  ::vimo::vector::Dynamic<uint32_t> values_;
  memory::Manager manager_;
};

// Reads the row-band partition of the region over the default row groups
// and each band's header over the default column groups scaled by its rows.
[[nodiscard]] bool read_row_partition(MatrixContext& context, bitstream::Reader& reader, const MatrixRegion& region,
                                      GroupSizes row_groups, GroupSizes column_groups);
// Decodes the values of every band and stores them into the region.
[[nodiscard]] bool decode_matrix_rows(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                                      MatrixContext& context, bool is_signed);

// A directly coded matrix is zigzag-mapped by the signed flavour only; a
// differential one is signed in both. The region must lie inside the view.
[[nodiscard]] bool decode_matrix_signed(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                                        const MatrixGroups& groups, MatrixContext& context);
[[nodiscard]] bool decode_matrix_unsigned(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                                          const MatrixGroups& groups, MatrixContext& context);
// The same with a context of their own for one call.
[[nodiscard]] bool decode_matrix_signed(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                                        const MatrixGroups& groups, const memory::Manager& manager);
[[nodiscard]] bool decode_matrix_unsigned(bitstream::Reader& reader, const MatrixView& view, const MatrixRegion& region,
                                          const MatrixGroups& groups, const memory::Manager& manager);

}  // namespace vimo::zu::ldc::decoder
