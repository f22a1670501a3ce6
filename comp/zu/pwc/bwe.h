#pragma once
// Bandwidth extension of the lossy coder: per band of the upper spectrum a
// gain that scales a mirrored copy of the spectrum below (mode 0), a noise
// power (mode 1) or both (mode 2); the MDCT lines of replaced bands are
// cleared so that the quantiser spends nothing on them. The geometry, step
// and threshold tables are part of the format and shared with the decoder.

#include <cstdint>
#include <span>
#include <vector>

#include "comp/zu/pwc/buffers.h"
#include "comp/zu/pwc/bwe_data.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::pwc::bwe {

struct Geometry {
  uint64_t band_width = 0;
  uint64_t bands = 0;  // per window
  uint64_t first_band = 0;
  uint64_t windows = 0;
  uint64_t lines = 0;  // per window
  uint64_t source_begin = 0;
  uint64_t source_end() const { return first_band * band_width; }
  uint64_t coded_columns() const { return bands - first_band; }
};

// Resolution 0 to 2 and window kind; none (bands 0) for another resolution.
Geometry geometry(int32_t resolution, bool short_windows);

}  // namespace vimo::zu::pwc::bwe

namespace vimo::zu::pwc {

// Bands of the uniform extension grid (resolution) 0, 1, 2: 64, 32, 128 in
// a 1024-line window, 16, 8, 32 in a 128-line one; 0 for another grid.
uint64_t window_size(int32_t grid, bool short_windows);
// The grid's bands from `first` on (the columns of a stream's level
// matrices); 0 for another grid or a first band past the last.
uint64_t remaining_values(int32_t grid, bool short_windows, uint64_t first);
// The noise reference energy of each band of the grid (line-power units)
// for the rate: the threshold of the encoder's extension search and the
// level of the decoder's noise filling. Empty for an unsupported rate or
// grid. Grid 1 long and grid 2 short share one table.
std::span<const float> noise_reference_tables(uint32_t sample_rate, int32_t grid, bool short_windows);

}  // namespace vimo::zu::pwc

namespace vimo::zu::pwc::bwe {

// The patch of a spectrum or power row: from line `from` up to n, the
// source lines [begin, end) walked down from the top, then up, then down,
// turning at each end without taking the end line twice in a row; a
// one-line source repeats that line. False unless from < n, begin < end and
// end <= n.
[[nodiscard]] bool patch(const float* p, float* q, uint64_t from, uint64_t n, uint64_t begin, uint64_t end);

// Step sizes in dB by step index (0.75, 1.5, 3.0, 3.75).
inline constexpr float kSteps[4] = {0.75F, 1.5F, 3.0F, 3.75F};
// The gain code that leaves a band coded: 120, 60, 30, 24 by step index.
uint64_t off_code(uint64_t step_index);

// out[i] = (a[i]^2 + b[i]^2) / 2; returns the end of the output.
float* line_powers(const float* a_first, const float* a_last, const float* b_first, float* out);

struct Settings {
  int32_t resolution = 0;
  uint64_t gain_step = 0;
  uint64_t power_step = 0;
  int32_t mode = 0;  // 0 gains, 1 powers, 2 both; anything else codes nothing
};

// The search's working vectors, kept by the model and reused.
struct Workspace {
  std::vector<float> powers;
  std::vector<float> patched;
  std::vector<int32_t> packed;
};

// Fills the record for one stream and frame and clears the replaced MDCT
// lines. mdct and mdst must have the geometry's windows x lines. False on a
// rejected input or a failed allocation (the record then keeps at least its
// reset values). The arrays the mode codes are written into the storage the
// record already holds when it is large enough (so the record's arrays must
// be its own, from a manager still alive, or empty), else into new storage
// from the manager; an array the mode does not code is left empty.
[[nodiscard]] bool search_parameters(uint32_t sample_rate, bool short_windows, Workspace& workspace,
                                     vimo_zu_bwe_Data_t& record, Buffer2d<float>& mdct, const Buffer2d<float>& mdst,
                                     const Settings& settings, const memory::Manager& manager);

// Removes the replaced bands' lines from a quantised spectrum: above the
// first BWE line the row keeps the coded bands, packed in order, then
// zeros. A record without gains changes nothing.
[[nodiscard]] bool pack_lines(Workspace& workspace, Buffer2d<int32_t>& spectrum, const vimo_zu_bwe_Data_t& record,
                              bool short_windows);

namespace detail {
// Drops the power codes of the bands whose gain is the off code, moving the
// rest to the front and zeroing the freed entries.
void compact_powers(const int32_t* gains, int32_t* powers, uint64_t count, int32_t off);
}  // namespace detail

}  // namespace vimo::zu::pwc::bwe
