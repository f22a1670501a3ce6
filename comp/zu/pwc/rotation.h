#pragma once
// Band-wise rotation of a stream pair's spectra: the lines of five fixed
// bands per window are gathered into two flat vectors (optionally only the
// lines neither stream replaces by bandwidth extension), rotated by one
// quantised angle per band and scattered back. The band layout and the
// traversal orders are part of the format.

#include <cstdint>
#include <optional>
#include <span>

#include "comp/zu/pwc/buffers.h"
#include "comp/zu/pwc/bwe_data.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::pca {

// 32 reconstruction angles k pi/64 (rounded to 8 decimals) and the 31
// decision thresholds between them.
struct AngleTable {
  double angles[32];
  double thresholds[31];
  AngleTable();
};

struct PairAngle {
  double angle = 0.0;  // radians, in [-pi/4, 3pi/4)
  double correlation = 0.0;
  bool ok = false;
};

// The principal-axis angle and the correlation of x and scale * y (n
// values each); an empty range gives angle 0 and correlation 0.
PairAngle angle_of_pair(const float* x, uint64_t n, const float* y, double scale);
PairAngle angle_of_pair(const int32_t* x, uint64_t n, const int32_t* y, double scale);

// The angle index (0..31) of theta folded into [0, pi/2]; an axis nearer
// pi/2 than the last level wraps to 0.
uint32_t quantize_angle(const AngleTable& table, double theta);

}  // namespace vimo::zu::pca

namespace vimo::zu::pwc::pca {

using namespace ::vimo::zu::pca;  // NOLINT: the shared angle tools, seen from the pwc coder

// The rotation angle and the correlation of one band's n lines of x and y
// (covariance and variances in double).
PairAngle band_angle(const float* x, const float* y, uint64_t n);

}  // namespace vimo::zu::pwc::pca

namespace vimo::zu::pwc::rotation {

using Vector = vector::Dynamic<float>;
using Offsets = vector::Dynamic<uint64_t>;

// Every line of the five bands of both spectra (windows x lines, 1024 lines
// a frame), band by band, window by window.
[[nodiscard]] bool gather_lines(Vector& a, Vector& b, Offsets& offsets, const Buffer2d<float>& x1,
                                const Buffer2d<float>& x2, bool short_windows, uint32_t rate);
[[nodiscard]] bool scatter_lines(Buffer2d<float>& x1, Buffer2d<float>& x2, const Vector& a, const Vector& b,
                                 bool short_windows, uint32_t rate);

// Only the lines that both streams keep coded (judged from their BWE
// records); a group straddling a band edge gives its lower part to one band
// and its upper part to the next.
[[nodiscard]] bool gather_coded_lines(Vector& a, Vector& b, Offsets& offsets, const Buffer2d<float>& x1,
                                      const Buffer2d<float>& x2, const vimo_zu_bwe_Data_t& r1,
                                      const vimo_zu_bwe_Data_t& r2, bool short_windows, uint32_t rate);
[[nodiscard]] bool scatter_coded_lines(Buffer2d<float>& x1, Buffer2d<float>& x2, const Vector& a, const Vector& b,
                                       const vimo_zu_bwe_Data_t& r1, const vimo_zu_bwe_Data_t& r2, bool short_windows,
                                       uint32_t rate);

// One angle index (0..31, 0 = no rotation) per band of the gathered
// vectors; all 0 when no band's correlation reaches min_correlation.
[[nodiscard]] bool quantize_angles(const pca::AngleTable& table, vector::Dynamic<uint32_t>& out, const Vector& a,
                                   const Vector& b, const Offsets& offsets, double min_peak, double min_correlation);

// Bands whose larger magnitude in either stream stays below kMinPeak are
// not analysed; a pair whose best band correlation stays below
// kMinCorrelation is not rotated.
inline constexpr double kMinPeak = 1e-6;
inline constexpr double kMinCorrelation = 0.25;

// The shared angle table.
const pca::AngleTable& angle_table();

// Decides the angle of every gathered band (quantize_angles with kMinPeak
// and kMinCorrelation) and rotates the bands of non-zero index in place:
// a' = c a + s b, b' = c b - s a with c, s of k pi/64 in single precision.
// `angles` receives one index per band; `varying` whether they differ.
// Returns false on a failed step; `rotated` says whether any band turned.
// The angles come from `table`; without it, from the shared table.
[[nodiscard]] bool rotate_pair(const pca::AngleTable& table, Vector& a, Vector& b, const Offsets& offsets,
                               vector::Dynamic<uint32_t>& angles, bool& varying, bool& rotated);
[[nodiscard]] bool rotate_pair(Vector& a, Vector& b, const Offsets& offsets, vector::Dynamic<uint32_t>& angles,
                               bool& varying, bool& rotated);

}  // namespace vimo::zu::pwc::rotation
