#include "comp/zu/pwc/rotation.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/bwe.h"
#include "core/std/vector_clones.h"

namespace vimo::zu::pca {

AngleTable::AngleTable() {
  for (int k = 0; k < 32; ++k) angles[k] = std::round(k * std::numbers::pi / 64.0 * 1e8) / 1e8;
  for (int k = 0; k < 31; ++k) thresholds[k] = (angles[k] + angles[k + 1]) / 2.0;
}

namespace {

// The sum of the values in doubles, in order.
template <typename T>
double sum_in_order(const T* x, uint64_t n) {
  double s = 0.0;
  for (uint64_t i = 0; i < n; ++i) s += x[i];
  return s;
}

VIMO_INTEGER_CLONES int64_t integer_sum(const int32_t* x, uint64_t n) {
  int64_t s = 0;
  for (uint64_t i = 0; i < n; ++i) s += x[i];
  return s;
}

// Every partial sum of at most 2^22 values of 32 bits is an integer below
// 2^53, which a double holds: the sum in doubles is exact and equals the
// 64-bit integer sum, which vectorises where the doubles are a chain of
// additions.
double sum_in_order(const int32_t* x, uint64_t n) {
  constexpr uint64_t kExact = uint64_t{1} << 22;
  if (n <= kExact) return static_cast<double>(integer_sum(x, n));
  return sum_in_order<int32_t>(x, n);
}

// The sums of x and of y in doubles, each in order.
template <typename T>
void sums_in_order(const T* x, const T* y, uint64_t n, double& sx, double& sy) {
  sx = sum_in_order(x, n);
  sy = sum_in_order(y, n);
}

// The sums of dx dx, dx dy and dy dy (d the distance from the mean) in
// doubles, each in order.
template <typename T>
void moments_in_order(const T* x, const T* y, uint64_t n, double mx, double my, double& sxx, double& sxy, double& syy) {
  for (uint64_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
}

// The float forms with the sums side by side in the lanes of one register
// (x's and y's; xx, xy and yy): each lane adds its own terms in their order,
// so every sum has the bits of the one-at-a-time loop, four lines a load.
[[gnu::target("avx2")]] void sums_avx2(const float* x, const float* y, uint64_t n, double& sx, double& sy) {
  __m128d acc = _mm_setzero_pd();
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 vx = _mm_loadu_ps(x + i);
    const __m128 vy = _mm_loadu_ps(y + i);
    const __m256d first = _mm256_cvtps_pd(_mm_unpacklo_ps(vx, vy));
    const __m256d second = _mm256_cvtps_pd(_mm_unpackhi_ps(vx, vy));
    acc = _mm_add_pd(acc, _mm256_castpd256_pd128(first));
    acc = _mm_add_pd(acc, _mm256_extractf128_pd(first, 1));
    acc = _mm_add_pd(acc, _mm256_castpd256_pd128(second));
    acc = _mm_add_pd(acc, _mm256_extractf128_pd(second, 1));
  }
  double s[2];
  _mm_storeu_pd(s, acc);
  for (; i < n; ++i) {
    s[0] += x[i];
    s[1] += y[i];
  }
  sx = s[0];
  sy = s[1];
}

// Four lines' values of x (or y) as doubles, each converted exactly as the
// one-at-a-time loop converts it.
[[gnu::target("avx2")]] inline __m256d four_lines(const float* x) { return _mm256_cvtps_pd(_mm_loadu_ps(x)); }
[[gnu::target("avx2")]] inline __m256d four_lines(const int32_t* x) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
}

// The terms of four lines added to the lanes xx, xy, yy of acc, line by
// line: the products of four lines take three multiplies (xx, xy and yy of
// each line in its own lane), and a transpose puts each line's three in the
// lanes of its sums. Lane 3 gathers throwaway terms.
[[gnu::target("avx2")]] inline __m256d add_four_moments(__m256d acc, __m256d dx, __m256d dy) {
  const __m256d xx = _mm256_mul_pd(dx, dx);
  const __m256d xy = _mm256_mul_pd(dx, dy);
  const __m256d yy = _mm256_mul_pd(dy, dy);
  const __m256d even = _mm256_unpacklo_pd(xx, xy);                       // xx0 xy0 xx2 xy2
  const __m256d odd = _mm256_unpackhi_pd(xx, xy);                        // xx1 xy1 xx3 xy3
  const __m256d yy_odd = _mm256_unpackhi_pd(yy, yy);                     // yy1 yy1 yy3 yy3
  acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(even, yy, 0x20));      // xx0 xy0 yy0
  acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(odd, yy_odd, 0x20));   // xx1 xy1 yy1
  acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(even, yy, 0x31));      // xx2 xy2 yy2
  return _mm256_add_pd(acc, _mm256_permute2f128_pd(odd, yy_odd, 0x31));  // xx3 xy3 yy3
}

// The moments of floats, and of integers, eight lines a round: each sum
// takes its terms one by one in order, so it has the bits of the
// one-at-a-time loop.
template <typename T>
[[gnu::target("avx2")]] void moments_avx2(const T* x, const T* y, uint64_t n, double mx, double my, double& sxx,
                                          double& sxy, double& syy) {
  const __m256d mean_x = _mm256_set1_pd(mx);
  const __m256d mean_y = _mm256_set1_pd(my);
  __m256d acc = _mm256_setr_pd(sxx, sxy, syy, 0.0);
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d dx0 = _mm256_sub_pd(four_lines(x + i), mean_x);
    const __m256d dy0 = _mm256_sub_pd(four_lines(y + i), mean_y);
    const __m256d dx1 = _mm256_sub_pd(four_lines(x + i + 4), mean_x);
    const __m256d dy1 = _mm256_sub_pd(four_lines(y + i + 4), mean_y);
    acc = add_four_moments(acc, dx0, dy0);
    acc = add_four_moments(acc, dx1, dy1);
  }
  if (i + 4 <= n) {
    acc = add_four_moments(acc, _mm256_sub_pd(four_lines(x + i), mean_x), _mm256_sub_pd(four_lines(y + i), mean_y));
    i += 4;
  }
  double s[4];
  _mm256_storeu_pd(s, acc);
  sxx = s[0];
  sxy = s[1];
  syy = s[2];
  moments_in_order<T>(x + i, y + i, n - i, mx, my, sxx, sxy, syy);
}

// Four values widened to 64-bit lanes.
[[gnu::target("avx2")]] inline __m256i wide(const int32_t* p) {
  return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The 64-bit sums of x and of y in one pass, eight lines a round in four
// registers of 64-bit lanes: integer sums, the same in any order.
[[gnu::target("avx2")]] void integer_sums_avx2(const int32_t* x, const int32_t* y, uint64_t n, int64_t& sx,
                                               int64_t& sy) {
  __m256i x0 = _mm256_setzero_si256();
  __m256i x1 = _mm256_setzero_si256();
  __m256i y0 = _mm256_setzero_si256();
  __m256i y1 = _mm256_setzero_si256();
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    x0 = _mm256_add_epi64(x0, wide(x + i));
    x1 = _mm256_add_epi64(x1, wide(x + i + 4));
    y0 = _mm256_add_epi64(y0, wide(y + i));
    y1 = _mm256_add_epi64(y1, wide(y + i + 4));
  }
  alignas(32) int64_t lanes_x[4];
  alignas(32) int64_t lanes_y[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes_x), _mm256_add_epi64(x0, x1));
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes_y), _mm256_add_epi64(y0, y1));
  sx = lanes_x[0] + lanes_x[1] + lanes_x[2] + lanes_x[3];
  sy = lanes_y[0] + lanes_y[1] + lanes_y[2] + lanes_y[3];
  for (; i < n; ++i) {
    sx += x[i];
    sy += y[i];
  }
}

// Integers' sums as the exact integer sums where those are the doubles'
// (see sum_in_order), else in doubles in order.
void sums_in_order(const int32_t* x, const int32_t* y, uint64_t n, double& sx, double& sy) {
  constexpr uint64_t kExact = uint64_t{1} << 22;
  if (n < kExact && cpu::has_avx2()) {
    int64_t ix = 0;
    int64_t iy = 0;
    integer_sums_avx2(x, y, n, ix, iy);
    sx = static_cast<double>(ix);
    sy = static_cast<double>(iy);
    return;
  }
  sx = sum_in_order(x, n);
  sy = sum_in_order(y, n);
}

void sums_in_order(const float* x, const float* y, uint64_t n, double& sx, double& sy) {
  if (cpu::has_avx2()) return sums_avx2(x, y, n, sx, sy);
  sx = sum_in_order(x, n);
  sy = sum_in_order(y, n);
}

void moments_in_order(const float* x, const float* y, uint64_t n, double mx, double my, double& sxx, double& sxy,
                      double& syy) {
  if (cpu::has_avx2()) return moments_avx2(x, y, n, mx, my, sxx, sxy, syy);
  moments_in_order<float>(x, y, n, mx, my, sxx, sxy, syy);
}

void moments_in_order(const int32_t* x, const int32_t* y, uint64_t n, double mx, double my, double& sxx, double& sxy,
                      double& syy) {
  if (cpu::has_avx2()) return moments_avx2(x, y, n, mx, my, sxx, sxy, syy);
  moments_in_order<int32_t>(x, y, n, mx, my, sxx, sxy, syy);
}

template <typename T>
PairAngle principal_angle(const T* x, uint64_t n, const T* y, double a) {
  PairAngle out;
  out.ok = true;
  if (n == 0) return out;
  double mx = 0.0;
  double my = 0.0;
  sums_in_order(x, y, n, mx, my);
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0.0;
  double sxy = 0.0;
  double syy = 0.0;
  moments_in_order(x, y, n, mx, my, sxx, sxy, syy);
  sxx /= static_cast<double>(n);
  sxy /= static_cast<double>(n);
  syy /= static_cast<double>(n);
  const double c00 = sxx;
  const double c01 = a * sxy;
  const double c11 = a * a * syy;
  const double root = std::sqrt(c00 * c11);
  out.correlation = root == 0.0 ? 0.0 : c01 / root;
  const double d = c00 - c11;
  if (std::fabs(d) <= DBL_EPSILON) {
    out.angle = std::fabs(c00) <= DBL_EPSILON ? 0.0 : (c01 > 0.0 ? std::numbers::pi / 4 : -std::numbers::pi / 4);
  } else {
    out.angle = std::atan(2.0 * c01 / d) / 2.0;
    if (d < 0.0) out.angle += std::numbers::pi / 2;
  }
  return out;
}

}  // namespace

PairAngle angle_of_pair(const float* x, uint64_t n, const float* y, double scale) {
  return principal_angle(x, n, y, scale);
}
PairAngle angle_of_pair(const int32_t* x, uint64_t n, const int32_t* y, double scale) {
  return principal_angle(x, n, y, scale);
}

uint32_t quantize_angle(const AngleTable& table, double theta) {
  if (theta > std::numbers::pi / 2) theta -= std::numbers::pi / 2;
  if (theta < 0.0) theta += std::numbers::pi / 2;
  uint32_t index =
      static_cast<uint32_t>(std::upper_bound(table.thresholds, table.thresholds + 31, theta) - table.thresholds);
  if (index == 31 && theta > table.angles[31] && theta - table.angles[31] > std::numbers::pi / 2 - theta) index = 0;
  return index;
}

}  // namespace vimo::zu::pca

namespace vimo::zu::pwc::pca {

PairAngle band_angle(const float* x, const float* y, uint64_t n) { return angle_of_pair(x, n, y, 1.0); }

}  // namespace vimo::zu::pwc::pca

namespace vimo::zu::pwc::rotation {

namespace {

const uint64_t* edges_of(uint32_t rate, bool short_windows) {
  return bwe::band_table(static_cast<int32_t>(rate), short_windows ? 1 : 0);
}

bool spectra_fit(const Buffer2d<float>& x1, const Buffer2d<float>& x2) {
  return x1.rows == x2.rows && x1.rows != 0 && x1.cols == x2.cols && x1.rows * x1.cols == 1024 && x1.count >= 1024 &&
         x2.count >= 1024;
}

// Whether group j of window w stays coded in a stream.
bool coded(const vimo_zu_bwe_Data_t& r, uint64_t w, uint64_t j, int32_t off) {
  if (j < r.first_band) return true;
  const uint64_t c = j - r.first_band;
  if (w < r.gains.rows && c < r.gains.cols) return r.gains(w, c) == off;
  // No gain for the group: replaced when the record codes BWE powers,
  // coded when it holds no BWE at all.
  return r.powers.count == 0;
}

// Walks the accepted (window, line range) parts of the coded-lines layout
// in gather order; visit(band end?) is told about each part and each band
// end.
template <typename Part, typename BandEnd>
bool walk_coded(const vimo_zu_bwe_Data_t& r1, const vimo_zu_bwe_Data_t& r2, bool short_windows, uint32_t rate,
                Part part, BandEnd band_end) {
  const uint64_t* e = edges_of(rate, short_windows);
  if (e == nullptr || r1.resolution != r2.resolution || r1.gain_step < 0 || r1.gain_step > 3 || r2.gain_step < 0 ||
      r2.gain_step > 3) {
    return false;
  }
  const auto geo = bwe::geometry(r1.resolution, short_windows);
  if (geo.bands == 0) return false;
  const int32_t off1 = static_cast<int32_t>(bwe::off_code(static_cast<uint64_t>(r1.gain_step)));
  const int32_t off2 = static_cast<int32_t>(bwe::off_code(static_cast<uint64_t>(r2.gain_step)));
  const uint64_t g = geo.band_width;
  const uint64_t h = geo.bands;
  const uint64_t windows = short_windows ? 8 : 1;
  uint64_t j = 0;
  for (int band = 0; band < 5; ++band) {
    bool more = true;
    while (more) {
      if (j >= h) return false;
      const uint64_t t = std::max(e[band], j * g);
      const uint64_t u = std::min((j + 1) * g, e[band + 1]);
      if (t >= u) return false;
      for (uint64_t w = 0; w < windows; ++w) {
        if (coded(r1, w, j, off1) && coded(r2, w, j, off2) && !part(w, t, u)) return false;
      }
      more = (j + 1) * g < e[band + 1];
      if ((j + 1) * g <= e[band + 1]) ++j;
    }
    if (!band_end()) return false;
  }
  return true;
}

// The lines of the five bands of every window.
uint64_t gathered_count(const uint64_t* e, const Buffer2d<float>& x) {
  uint64_t total = 0;
  for (int band = 0; band < 5; ++band) {
    const uint64_t end = std::min(e[band + 1], x.cols);
    if (end > e[band]) total += x.rows * (end - e[band]);
  }
  return total;
}

}  // namespace

bool gather_lines(Vector& a, Vector& b, Offsets& offsets, const Buffer2d<float>& x1, const Buffer2d<float>& x2,
                  bool short_windows, uint32_t rate) {
  const uint64_t* e = edges_of(rate, short_windows);
  if (e == nullptr || !spectra_fit(x1, x2)) return false;
  // Sized once (their storage kept), then filled line by line.
  const uint64_t total = gathered_count(e, x1);
  if (!a.resize(total) || !b.resize(total) || !offsets.resize(6)) return false;
  float* pa = a.data();
  float* pb = b.data();
  uint64_t next = 0;
  offsets[0] = 0;
  for (int band = 0; band < 5; ++band) {
    const uint64_t end = std::min(e[band + 1], x1.cols);
    for (uint64_t w = 0; w < x1.rows; ++w) {
      const float* r1 = x1.row(w);
      const float* r2 = x2.row(w);
      for (uint64_t n = e[band]; n < end; ++n, ++next) {
        pa[next] = r1[n];
        pb[next] = r2[n];
      }
    }
    offsets[static_cast<uint64_t>(band) + 1] = next;
  }
  return true;
}

bool scatter_lines(Buffer2d<float>& x1, Buffer2d<float>& x2, const Vector& a, const Vector& b, bool short_windows,
                   uint32_t rate) {
  const uint64_t* e = edges_of(rate, short_windows);
  if (e == nullptr || !spectra_fit(x1, x2)) return false;
  // The lines the gather took, in its order: refused at once when the
  // vectors hold fewer.
  if (gathered_count(e, x1) > std::min(a.size(), b.size())) return false;
  const float* pa = a.data();
  const float* pb = b.data();
  uint64_t next = 0;
  for (int band = 0; band < 5; ++band) {
    const uint64_t end = std::min(e[band + 1], x1.cols);
    for (uint64_t w = 0; w < x1.rows; ++w) {
      float* r1 = x1.row(w);
      float* r2 = x2.row(w);
      for (uint64_t n = e[band]; n < end; ++n, ++next) {
        r1[n] = pa[next];
        r2[n] = pb[next];
      }
    }
  }
  return true;
}

bool gather_coded_lines(Vector& a, Vector& b, Offsets& offsets, const Buffer2d<float>& x1, const Buffer2d<float>& x2,
                        const vimo_zu_bwe_Data_t& r1, const vimo_zu_bwe_Data_t& r2, bool short_windows, uint32_t rate) {
  // Emptied, keeping their storage.
  if (!a.resize(0) || !b.resize(0) || !offsets.resize(0)) return false;
  if (!offsets.push_back(0)) return false;
  const uint64_t lines = short_windows ? 128 : 1024;
  if (x1.cols != lines || x2.cols != lines || x1.count < 1024 || x2.count < 1024) return false;
  const bool ok = walk_coded(
      r1, r2, short_windows, rate,
      [&](uint64_t w, uint64_t t, uint64_t u) {
        for (uint64_t n = t; n < u; ++n) {
          if (!a.push_back(x1(w, n)) || !b.push_back(x2(w, n))) return false;
        }
        return true;
      },
      [&] { return offsets.push_back(a.size()); });
  return ok && offsets.size() == 6;
}

bool scatter_coded_lines(Buffer2d<float>& x1, Buffer2d<float>& x2, const Vector& a, const Vector& b,
                         const vimo_zu_bwe_Data_t& r1, const vimo_zu_bwe_Data_t& r2, bool short_windows,
                         uint32_t rate) {
  const uint64_t lines = short_windows ? 128 : 1024;
  if (x1.cols != lines || x2.cols != lines || x1.count < 1024 || x2.count < 1024) return false;
  uint64_t next = 0;
  return walk_coded(
      r1, r2, short_windows, rate,
      [&](uint64_t w, uint64_t t, uint64_t u) {
        if (next + (u - t) > a.size() || next + (u - t) > b.size()) return false;
        for (uint64_t n = t; n < u; ++n, ++next) {
          x1(w, n) = a[next];
          x2(w, n) = b[next];
        }
        return true;
      },
      [] { return true; });
}

namespace {

// The largest magnitudes of a and of b (n values each), a value that is
// not a number passed over, as one at a time from 0 gives them: eight
// lanes each keep the largest of their own values, and the largest of a
// set does not depend on the order it is looked at in.
[[gnu::target("avx2")]] void peaks_avx2(const float* a, const float* b, uint64_t n, float& peak_a, float& peak_b) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 ma = _mm256_setzero_ps();
  __m256 mb = _mm256_setzero_ps();
  uint64_t i = 0;
  // max(v, m) is m where v is not a number, as std::max(m, v) is.
  for (; i + 8 <= n; i += 8) {
    ma = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(a + i), magnitude), ma);
    mb = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(b + i), magnitude), mb);
  }
  float la[8];
  float lb[8];
  _mm256_storeu_ps(la, ma);
  _mm256_storeu_ps(lb, mb);
  for (int k = 0; k < 8; ++k) {
    peak_a = std::max(peak_a, la[k]);
    peak_b = std::max(peak_b, lb[k]);
  }
  for (; i < n; ++i) {
    peak_a = std::max(peak_a, std::fabs(a[i]));
    peak_b = std::max(peak_b, std::fabs(b[i]));
  }
}

void peaks(const float* a, const float* b, uint64_t n, float& peak_a, float& peak_b) {
  if (cpu::has_avx2()) return peaks_avx2(a, b, n, peak_a, peak_b);
  for (uint64_t i = 0; i < n; ++i) {
    peak_a = std::max(peak_a, std::fabs(a[i]));
    peak_b = std::max(peak_b, std::fabs(b[i]));
  }
}

}  // namespace

bool quantize_angles(const pca::AngleTable& table, vector::Dynamic<uint32_t>& out, const Vector& a, const Vector& b,
                     const Offsets& offsets, double min_peak, double min_correlation) {
  const uint64_t n = offsets.empty() ? 0 : offsets.size() - 1;
  if (!out.resize(n)) return false;
  std::fill(out.begin(), out.end(), 0U);
  double max_correlation = 0.0;
  for (uint64_t band = 0; band < n; ++band) {
    const uint64_t first = offsets[band];
    const uint64_t end = offsets[band + 1];
    if (first >= end) continue;
    if (end > a.size() || end > b.size()) return false;
    float peak_a = 0.0F;
    float peak_b = 0.0F;
    peaks(a.data() + first, b.data() + first, end - first, peak_a, peak_b);
    if (min_peak > static_cast<double>(peak_a) || min_peak > static_cast<double>(peak_b)) continue;
    const pca::PairAngle pair = pca::band_angle(a.data() + first, b.data() + first, end - first);
    if (!pair.ok) return false;
    out[band] = pca::quantize_angle(table, pair.angle);
    max_correlation = std::max(max_correlation, std::fabs(pair.correlation));
  }
  if (min_correlation > max_correlation) std::fill(out.begin(), out.end(), 0U);
  return true;
}

namespace {

struct RotationCoefficients {
  float c[32];
  float s[32];
  RotationCoefficients() {
    for (int k = 0; k < 32; ++k) {
      c[k] = static_cast<float>(std::cos(k * std::numbers::pi / 64.0));
      s[k] = static_cast<float>(std::sin(k * std::numbers::pi / 64.0));
    }
    c[0] = 1.0F;
    s[0] = 0.0F;
  }
};

}  // namespace

const pca::AngleTable& angle_table() {
  static const pca::AngleTable table;
  return table;
}

bool rotate_pair(Vector& a, Vector& b, const Offsets& offsets, vector::Dynamic<uint32_t>& angles, bool& varying,
                 bool& rotated) {
  return rotate_pair(angle_table(), a, b, offsets, angles, varying, rotated);
}

bool rotate_pair(const pca::AngleTable& table, Vector& a, Vector& b, const Offsets& offsets,
                 vector::Dynamic<uint32_t>& angles, bool& varying, bool& rotated) {
  static const RotationCoefficients coefficients;
  varying = false;
  rotated = false;
  if (!quantize_angles(table, angles, a, b, offsets, kMinPeak, kMinCorrelation)) return false;
  if (offsets.size() != angles.size() + 1) return false;
  for (uint64_t i = 0; i < angles.size(); ++i) {
    if (angles[i] > 31) return false;
    rotated = rotated || angles[i] != 0;
    varying = varying || angles[i] != angles[0];
  }
  if (!rotated) return true;
  for (uint64_t i = 0; i < angles.size(); ++i) {
    const uint32_t k = angles[i];
    if (k == 0) continue;
    if (offsets[i + 1] > a.size() || offsets[i + 1] > b.size()) return false;
    const float c = coefficients.c[k];
    const float s = coefficients.s[k];
    for (uint64_t n = offsets[i]; n < offsets[i + 1]; ++n) {
      const float x = a[n];
      const float y = b[n];
      a[n] = c * x + s * y;
      b[n] = c * y - s * x;
    }
  }
  return true;
}

}  // namespace vimo::zu::pwc::rotation
