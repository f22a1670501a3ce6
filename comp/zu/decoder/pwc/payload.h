#pragma once
// Reading the perceptual waveform coding PDU of one access unit: per
// 1024-sample frame the window mode and, per stream group, the band
// resolution, the pair lists, the coded line count and the scale factors;
// per stream its gain, quantised lines and bandwidth-extension levels. Every
// count, width and position is checked against the bits left and the shapes
// before it is used; a payload that fails any check is refused whole.

#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/value_code.h"
#include "comp/zu/pwc/window_modes.h"

namespace vimo::zu::decoder::pwc {

// Rows x columns 32-bit values, row-major; empty when either is 0.
struct Matrix {
  uint64_t rows = 0;
  uint64_t columns = 0;
  std::vector<int32_t> data;

  bool empty() const { return rows == 0 || columns == 0; }
  int32_t* row(uint64_t r) { return data.data() + r * columns; }
  const int32_t* row(uint64_t r) const { return data.data() + r * columns; }
  // The shape, every value zero; keeps the storage.
  void reset(uint64_t r, uint64_t c) {
    rows = r;
    columns = c;
    data.assign(r * c, 0);
  }
  void clear() { reset(0, 0); }
};

struct DiffPair {
  uint64_t reference = 0;  // positions inside the group
  uint64_t dependent = 0;
};

struct PcaPair {
  uint64_t first = 0;
  uint64_t second = 0;
  uint32_t per_band = 0;
  std::vector<uint32_t> angles;  // one per rotation band, 0 to 31
};

struct StreamRecord {
  uint64_t stream_index = 0;
  Matrix mdct_coeffs;  // windows x lines
  int32_t global_gain = 0;
  uint32_t bwe_grid = 0;
  Matrix bwe_gains;  // windows x (grid bands - bwe_start); empty when absent
  uint32_t bwe_gain_step = 0;
  uint64_t bwe_start = 0;
  uint64_t bwe_source_begin = 0;
  uint64_t bwe_source_end = 0;
  Matrix bwe_powers;
  uint32_t bwe_power_step = 0;
};

struct GroupRecord {
  uint32_t band_resolution = 0;
  std::vector<DiffPair> bwe_diff_pairs;
  std::vector<PcaPair> pca_pairs;
  uint64_t bandwidth = 0;  // coded lines per window
  Matrix scale_factors;    // 1 row (2 in short frames) x scale-factor bands
  std::vector<StreamRecord> streams;
};

struct FrameRecord {
  vimo_filter_bank_lapped_transform_block_switching_window_Mode_t window_mode = 0;
  std::vector<GroupRecord> groups;
};

struct Payload {
  std::vector<uint64_t> group_sizes;
  std::vector<FrameRecord> frames;
};

// The element's shape as the reader needs it.
struct ReadShape {
  uint64_t stream_first = 0;
  uint64_t stream_count = 0;
  uint64_t frame_count = 0;
  uint32_t coded_rate = 0;  // 32000, 44100 or 48000
};

// The reader's reusable lists: differential group sizes, the LDC context and
// the merge's work row.
struct ReadScratch {
  ReadScratch();
  ldc::group_sizes::List differential_rows;
  ldc::group_sizes::List differential_columns;
  ldc::decoder::MatrixContext context;
  std::vector<int32_t> work_row;
};

// The level that marks an explicitly coded grid band: 120, 60, 30, 24 by
// step index; 0 beyond 3.
int32_t sentinel_level(uint32_t step);

// Reads one payload into `out` (its storage reused). False on any failure;
// `out` is then partly written and must not be used.
[[nodiscard]] bool read_payload(bitstream::Reader& r, const ReadShape& shape, Payload& out, ReadScratch& scratch);

// dependent += reference, element by element, when the reference is not
// empty and the shapes are equal; false (nothing added) otherwise.
bool add_levels(Matrix& dependent, const Matrix& reference);

// Spreads the packed coded lines of the extension region of every stream
// with replication levels onto their grid bands; the other extension bands
// become 0.
void merge_coded_bands(FrameRecord& frame, std::vector<int32_t>& work_row);

}  // namespace vimo::zu::decoder::pwc
