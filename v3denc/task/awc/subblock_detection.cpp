#include "v3denc/task/awc/subblock_detection.h"

#include <algorithm>
#include <cmath>

#include "comp/zu/sasc/sample_conversion.h"

namespace vimo::v3denc::v1::task::zu::awc {

uint64_t nearest_count(double length, double target) {
  const double d = std::floor(length / target);
  if (!(d >= 1.0)) return 1;
  const bool smaller = length / d - target <= target - length / (d + 1.0);
  return static_cast<uint64_t>(smaller ? d : d + 1.0);
}

namespace {

// Magnitudes of integer samples go through single precision, as the
// comparisons do.
inline float magnitude(int32_t x) { return std::fabs(static_cast<float>(x)); }
inline float magnitude(float x) { return std::fabs(x); }
inline int32_t store_peak(float m, int32_t) { return vimo::zu::saturate_to_int32(m); }
inline float store_peak(float m, float) { return m; }

}  // namespace

template <typename T>
bool detect_subblocks(const v1::audio::Block<T>& block, const std::vector<uint64_t>& stream_ixs, SubblockWork<T>& work,
                      TimeSubblocks& out) {
  const int64_t length = block.range.length();
  const uint64_t rate = block.range.sample_rate;
  if (length <= 0 || rate == 0) return false;
  const double c = static_cast<double>(length);
  const double r = static_cast<double>(rate);

  const uint64_t segments = nearest_count(c, r * 20 * 0.001);
  const uint64_t units_per_segment = nearest_count(c / static_cast<double>(segments), r * 10 * 0.001);
  if (segments == 0 || units_per_segment == 0) return false;
  const uint64_t units = segments * units_per_segment;

  work.peaks.assign(units, T{});
  work.energies.assign(units, 0.0);
  work.boundaries.resize(units + 1);

  const double unit_length = c / static_cast<double>(segments) / static_cast<double>(units_per_segment);
  int64_t m = 0;
  for (uint64_t i = 0; i < units; ++i) {
    work.boundaries[i] = m;
    const auto e = std::min<int64_t>(length, static_cast<int64_t>(std::ceil(static_cast<double>(i + 1) * unit_length)));
    if (e <= m) return false;
    // Four streams at a time: each sum of squares is a chain of additions
    // in sample order, and four chains side by side keep the adder busy.
    constexpr size_t kSide = 4;
    for (size_t g = 0; g < stream_ixs.size(); g += kSide) {
      const size_t k = std::min(kSide, stream_ixs.size() - g);
      const T* x[kSide];
      for (size_t q = 0; q < k; ++q) {
        const uint64_t s = stream_ixs[g + q];
        if (s >= block.table.size() || !block.table[s].active) return false;
        const std::vector<T>& samples = block.table[s].samples;
        if (samples.size() < static_cast<size_t>(e)) return false;
        x[q] = samples.data();
      }
      float peak[kSide] = {};
      double squares[kSide] = {};
      for (size_t q = 0; q < k; ++q) peak[q] = magnitude(x[q][m]);
      auto add = [&](size_t q, int64_t j) {
        const float v = magnitude(x[q][j]);
        peak[q] = v > peak[q] ? v : peak[q];
        squares[q] += static_cast<double>(x[q][j]) * static_cast<double>(x[q][j]);
      };
      if (k == kSide) {
        for (int64_t j = m; j < e; ++j)
          for (size_t q = 0; q < kSide; ++q) add(q, j);
      } else {
        for (size_t q = 0; q < k; ++q)
          for (int64_t j = m; j < e; ++j) add(q, j);
      }
      for (size_t q = 0; q < k; ++q) {
        if (peak[q] > static_cast<float>(work.peaks[i])) work.peaks[i] = store_peak(peak[q], T{});
        work.energies[i] += squares[q] / static_cast<double>(e - m);
      }
    }
    m = e;
  }
  work.boundaries[units] = length;

  out.reset(block.range);
  for (uint64_t seg = 0; seg < segments; ++seg) {
    const uint64_t u0 = seg * units_per_segment;
    int64_t v = work.boundaries[u0];
    for (uint64_t u = u0 + 1; u < u0 + units_per_segment; ++u) {
      const bool peak_jump = static_cast<float>(work.peaks[u]) > 5.0F * static_cast<float>(work.peaks[u - 1]);
      const bool energy_jump = static_cast<float>(work.energies[u]) > static_cast<float>(work.energies[u - 1]) * 30.0F;
      if (peak_jump || energy_jump) {
        if (!out.append(static_cast<uint64_t>(work.boundaries[u] - v))) return false;
        v = work.boundaries[u];
      }
    }
    const int64_t end = work.boundaries[u0 + units_per_segment];
    if (end != v && !out.append(static_cast<uint64_t>(end - v))) return false;
  }
  return out.complete();
}

template bool detect_subblocks<int32_t>(const v1::audio::Block<int32_t>&, const std::vector<uint64_t>&,
                                        SubblockWork<int32_t>&, TimeSubblocks&);
template bool detect_subblocks<float>(const v1::audio::Block<float>&, const std::vector<uint64_t>&,
                                      SubblockWork<float>&, TimeSubblocks&);

}  // namespace vimo::v3denc::v1::task::zu::awc
