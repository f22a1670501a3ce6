#include "v3denc/task/awc/subblock_detection.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "comp/zu/sasc/sample_conversion.h"
#include "core/std/vector_clones.h"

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

// The largest magnitude of n integer samples and the sum of their squares
// in 64-bit integers (wrapping; exact while the magnitudes are at most 2^26
// and n at most 2^11). Both loops vectorise, where the sum of squares in
// doubles is a chain of additions in sample order.
VIMO_INTEGER_CLONES void integer_peak_and_squares(const int32_t* x, int64_t n, uint32_t& peak, uint64_t& squares) {
  uint32_t top = 0;
  uint64_t sum = 0;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t v = x[j];
    const auto a = static_cast<uint32_t>(v < 0 ? -v : v);
    top = a > top ? a : top;
    sum += static_cast<uint64_t>(v * v);
  }
  peak = top;
  squares = sum;
}

// The sum of squares of a unit of integer samples in doubles, in sample
// order, as the float path takes it.
double squares_in_order(const int32_t* x, int64_t n) {
  double s = 0.0;
  for (int64_t j = 0; j < n; ++j) s += static_cast<double>(x[j]) * static_cast<double>(x[j]);
  return s;
}

// Peak and mean energy of a unit of integer samples, the same values as the
// four-stream loop below gives: the magnitude goes through single precision
// as a rounding that keeps order, so the largest is the largest integer's;
// and while every square (below 2^52) and every partial sum (at most the
// total, at most 2^53) is an integer that a double holds, the sums in
// doubles are exact and equal the integer sum.
// One stream's share of a unit: its peak magnitude and mean energy.
bool integer_share(const v1::audio::Block<int32_t>& block, uint64_t s, int64_t m, int64_t e, float& peak,
                   double& share) {
  constexpr uint32_t kExactMagnitude = uint32_t{1} << 26;
  constexpr int64_t kExactLength = int64_t{1} << 11;
  constexpr uint64_t kExactSum = uint64_t{1} << 53;
  if (s >= block.table.size() || !block.table[s].active) return false;
  const std::vector<int32_t>& samples = block.table[s].samples;
  if (samples.size() < static_cast<size_t>(e)) return false;
  const int32_t* x = samples.data() + m;
  uint32_t top = 0;
  uint64_t sum = 0;
  integer_peak_and_squares(x, e - m, top, sum);
  const bool exact = top <= kExactMagnitude && e - m <= kExactLength && sum <= kExactSum;
  const double squares = exact ? static_cast<double>(sum) : squares_in_order(x, e - m);
  peak = static_cast<float>(top);
  share = squares / static_cast<double>(e - m);
  return true;
}

// Adds a stream's share to the unit's, in stream order.
void add_share(float peak, double share, int32_t& unit_peak, double& unit_energy) {
  if (peak > static_cast<float>(unit_peak)) unit_peak = store_peak(peak, int32_t{});
  unit_energy += share;
}

bool integer_unit(const v1::audio::Block<int32_t>& block, const std::vector<uint64_t>& stream_ixs, int64_t m, int64_t e,
                  int32_t& unit_peak, double& unit_energy) {
  for (const uint64_t s : stream_ixs) {
    float peak = 0.0F;
    double share = 0.0;
    if (!integer_share(block, s, m, e, peak, share)) return false;
    add_share(peak, share, unit_peak, unit_energy);
  }
  return true;
}

// Segments of about 20 ms cut into units of about 10 ms.
bool unit_counts(int64_t length, uint64_t rate, uint64_t& segments, uint64_t& units_per_segment) {
  if (length <= 0 || rate == 0) return false;
  const double c = static_cast<double>(length);
  const double r = static_cast<double>(rate);
  segments = nearest_count(c, r * 20 * 0.001);
  units_per_segment = nearest_count(c / static_cast<double>(segments), r * 10 * 0.001);
  return segments != 0 && units_per_segment != 0;
}

// The end of unit i, after the unit's start m; 0 when it would be empty.
int64_t unit_end(int64_t length, double unit_length, uint64_t i, int64_t m) {
  const auto e = std::min<int64_t>(length, static_cast<int64_t>(std::ceil(static_cast<double>(i + 1) * unit_length)));
  return e <= m ? 0 : e;
}

double unit_length_of(int64_t length, uint64_t segments, uint64_t units_per_segment) {
  return static_cast<double>(length) / static_cast<double>(segments) / static_cast<double>(units_per_segment);
}

// Cuts each segment at the units whose peak is more than 5 times, or whose
// mean energy more than 30 times, that of the unit before.
template <typename T>
bool cut(const time::Range& range, uint64_t segments, uint64_t units_per_segment, const SubblockWork<T>& work,
         TimeSubblocks& out) {
  out.reset(range);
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

}  // namespace

template <typename T>
bool detect_subblocks(const v1::audio::Block<T>& block, const std::vector<uint64_t>& stream_ixs, SubblockWork<T>& work,
                      TimeSubblocks& out) {
  const int64_t length = block.range.length();
  uint64_t segments = 0;
  uint64_t units_per_segment = 0;
  if (!unit_counts(length, block.range.sample_rate, segments, units_per_segment)) return false;
  const uint64_t units = segments * units_per_segment;

  work.peaks.assign(units, T{});
  work.energies.assign(units, 0.0);
  work.boundaries.resize(units + 1);

  const double unit_length = unit_length_of(length, segments, units_per_segment);
  int64_t m = 0;
  for (uint64_t i = 0; i < units; ++i) {
    work.boundaries[i] = m;
    const int64_t e = unit_end(length, unit_length, i, m);
    if (e == 0) return false;
    if constexpr (std::is_same_v<T, int32_t>) {
      if (!integer_unit(block, stream_ixs, m, e, work.peaks[i], work.energies[i])) return false;
      m = e;
      continue;
    }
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
  return cut(block.range, segments, units_per_segment, work, out);
}

bool StreamwiseDetection::prepare(const time::Range& range, uint64_t streams) {
  const int64_t length = range.length();
  if (!unit_counts(length, range.sample_rate, segments_, units_per_segment_)) return false;
  const uint64_t units = segments_ * units_per_segment_;
  range_ = range;
  streams_ = streams;
  work_.boundaries.resize(units + 1);
  ends_.resize(units);
  const double unit_length = unit_length_of(length, segments_, units_per_segment_);
  int64_t m = 0;
  for (uint64_t i = 0; i < units; ++i) {
    work_.boundaries[i] = m;
    ends_[i] = unit_end(length, unit_length, i, m);
    if (ends_[i] == 0) return false;
    m = ends_[i];
  }
  work_.boundaries[units] = length;
  peaks_.resize(units * streams);
  shares_.resize(units * streams);
  return true;
}

bool StreamwiseDetection::measure(const v1::audio::Block<int32_t>& block, uint64_t stream, uint64_t row) {
  const uint64_t units = ends_.size();
  if (row >= streams_ || block.range != range_) return false;
  for (uint64_t i = 0; i < units; ++i)
    if (!integer_share(block, stream, work_.boundaries[i], ends_[i], peaks_[row * units + i], shares_[row * units + i]))
      return false;
  return true;
}

bool StreamwiseDetection::finish(TimeSubblocks& out) {
  const uint64_t units = ends_.size();
  work_.peaks.assign(units, 0);
  work_.energies.assign(units, 0.0);
  for (uint64_t i = 0; i < units; ++i)
    for (uint64_t row = 0; row < streams_; ++row)
      add_share(peaks_[row * units + i], shares_[row * units + i], work_.peaks[i], work_.energies[i]);
  return cut(range_, segments_, units_per_segment_, work_, out);
}

template bool detect_subblocks<int32_t>(const v1::audio::Block<int32_t>&, const std::vector<uint64_t>&,
                                        SubblockWork<int32_t>&, TimeSubblocks&);
template bool detect_subblocks<float>(const v1::audio::Block<float>&, const std::vector<uint64_t>&,
                                      SubblockWork<float>&, TimeSubblocks&);

}  // namespace vimo::v3denc::v1::task::zu::awc
