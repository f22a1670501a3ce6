#include "comp/zu/pwc/quantizer.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

#include "core/std/vector_clones.h"

namespace vimo::zu::pwc {

namespace {

std::array<float, kStepCount> make_steps() {
  std::array<float, kStepCount> s{};
  for (uint32_t i = 0; i + 1 < kStepCount; ++i) {
    s[i] = static_cast<float>(std::exp2(-20.0 + 6.0 * static_cast<double>(i) / 85.0));
  }
  s[kStepCount - 1] = 2.0f;
  return s;
}

// Quotients at or beyond 2^31 (and NaN) have no 32-bit integer.
constexpr float kQuotientLimit = 2147483648.0f;

}  // namespace

const std::array<float, kStepCount>& quantizer_steps() {
  static const std::array<float, kStepCount> steps = make_steps();
  return steps;
}

int32_t step_index(float delta) {
  const auto& s = quantizer_steps();
  if (!(delta >= s[0])) return 0;
  if (delta >= s[kSilentBandIndex]) return kSilentBandIndex;
  if (delta >= s[kLargestCodedIndex]) return kLargestCodedIndex;
  // A finite delta in [s[0], s[255]): the index its logarithm (the
  // exponent plus the mantissa's fraction, at most 0.09 below it) points
  // at. Over every float of the range that index is never above the largest
  // i with s[i] <= delta and at most two below it, so two comparisons
  // without a branch finish it (s[255] and s[256] exceed any such delta).
  uint32_t bits = 0;
  std::memcpy(&bits, &delta, sizeof bits);
  const double log2 =
      static_cast<double>(static_cast<int32_t>(bits >> 23) - 127) + static_cast<double>(bits & 0x7fffffU) / 8388608.0;
  const auto i =
      static_cast<size_t>(std::clamp(static_cast<int32_t>((log2 + 20.0) * (85.0 / 6.0)), 0, kLargestCodedIndex - 1));
  return static_cast<int32_t>(i) + static_cast<int32_t>(s[i + 1] <= delta) + static_cast<int32_t>(s[i + 2] <= delta);
}

namespace {

// The factor quality q moves a band's threshold by.
double quality_factor(double quality, double centre_hz, double sample_rate) {
  const double m = -quality;
  if (m > 0.0) {
    const double g = m * 2.0 / sample_rate / 10.0;
    return std::pow(10.0, centre_hz * g);
  }
  return std::pow(10.0, m / 10.0);
}

// A silent band stays silent however far the signal relaxes it (0 times an
// overflowing factor would be NaN).
float moved_threshold(float threshold, double factor) {
  if (threshold == 0.0f) return 0.0f;
  return static_cast<float>(static_cast<double>(threshold) * factor);
}

// The bands of the longest edge table fit.
constexpr size_t kMaxBands = 128;

// The factors of `bands` bands (one for all of them at q >= 0, where the
// threshold falls alike in every band); false for more than kMaxBands.
bool quality_factors(std::span<const float> centres, double quality, double sample_rate,
                     std::array<double, kMaxBands>& factors) {
  if (centres.size() > kMaxBands) return false;
  if (-quality > 0.0) {
    for (size_t k = 0; k < centres.size(); ++k) factors[k] = quality_factor(quality, centres[k], sample_rate);
  } else {
    std::fill_n(factors.begin(), centres.size(), quality_factor(quality, 0.0, sample_rate));
  }
  return true;
}

}  // namespace

float quality_threshold(float threshold, double quality, double centre_hz, double sample_rate) {
  if (threshold == 0.0f) return 0.0f;
  return moved_threshold(threshold, quality_factor(quality, centre_hz, sample_rate));
}

bool scale_factor_indices(std::span<const float> thresholds, std::span<const float> centres, double quality,
                          double sample_rate, std::span<int32_t> indices) {
  if (thresholds.size() != centres.size() || indices.size() != thresholds.size() || !(sample_rate > 0.0)) {
    return false;
  }
  std::array<double, kMaxBands> factors;
  if (quality_factors(centres, quality, sample_rate, factors)) {
    for (size_t k = 0; k < thresholds.size(); ++k)
      indices[k] = step_index(std::sqrt(12.0f * moved_threshold(thresholds[k], factors[k])));
    return true;
  }
  for (size_t k = 0; k < thresholds.size(); ++k) {
    const float t = quality_threshold(thresholds[k], quality, centres[k], sample_rate);
    indices[k] = step_index(std::sqrt(12.0f * t));
  }
  return true;
}

namespace {

// The band centres of a frame of window type t whose groups, thresholds and
// indices fit the layout's band count; none when anything does not fit.
std::optional<std::span<const float>> frame_centres(const BandLayout& layout, int32_t window_type, uint64_t groups,
                                                    std::span<const float> thresholds, std::span<int32_t> indices) {
  const bool short_frame = window_type == 1;
  if (groups != (short_frame ? 2u : 1u)) return std::nullopt;
  const auto centres = short_frame ? layout.short_centres : layout.long_centres;
  const uint64_t bands = short_frame ? layout.short_bands : layout.long_bands;
  if (bands == 0 || centres.size() < bands || thresholds.size() != groups * bands || indices.size() != groups * bands ||
      layout.sample_rate == 0) {
    return std::nullopt;
  }
  return centres.first(bands);
}

}  // namespace

bool frame_scale_factors(const BandLayout& layout, int32_t window_type, uint64_t groups,
                         std::span<const float> thresholds, double quality, std::span<int32_t> indices) {
  const auto centres = frame_centres(layout, window_type, groups, thresholds, indices);
  if (!centres.has_value()) return false;
  const uint64_t bands = centres->size();
  // The groups share their bands' factors.
  std::array<double, kMaxBands> factors;
  if (quality_factors(*centres, quality, static_cast<double>(layout.sample_rate), factors)) {
    for (uint64_t k = 0; k < groups * bands; ++k)
      indices[k] = step_index(std::sqrt(12.0f * moved_threshold(thresholds[k], factors[k % bands])));
    return true;
  }
  for (uint64_t g = 0; g < groups; ++g) {
    if (!scale_factor_indices(thresholds.subspan(g * bands, bands), *centres, quality,
                              static_cast<double>(layout.sample_rate), indices.subspan(g * bands, bands))) {
      return false;
    }
  }
  return true;
}

bool frame_scale_factors(const BandLayout& layout, int32_t window_type, uint64_t groups,
                         std::span<const float> thresholds, double quality, std::vector<float>& band_noise,
                         std::span<int32_t> indices) {
  const auto centres = frame_centres(layout, window_type, groups, thresholds, indices);
  if (!centres.has_value()) return false;
  const uint64_t bands = centres->size();
  const auto rate = static_cast<double>(layout.sample_rate);
  try {
    band_noise.resize(bands);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::array<double, kMaxBands> factors;
  const bool shared = quality_factors(*centres, quality, rate, factors);
  for (uint64_t g = 0; g < groups; ++g) {
    const float* row = thresholds.data() + g * bands;
    for (uint64_t b = 0; b < bands; ++b)
      band_noise[b] =
          shared ? moved_threshold(row[b], factors[b]) : quality_threshold(row[b], quality, (*centres)[b], rate);
    int32_t* out = indices.data() + g * bands;
    for (uint64_t b = 0; b < bands; ++b) out[b] = step_index(std::sqrt(12.0f * band_noise[b]));
  }
  return true;
}

namespace {

void put(int32_t& out, int32_t value, float) { out = value; }
void put(QuantizedLine& out, int32_t value, float step) { out = {value, step}; }

// The quotients of a band of lines whose every quotient has a 32-bit
// integer, in a loop without a branch the compiler vectorises (the same
// division, addition and floor per line); false when some line has none
// (not finite, or beyond the range), which the caller then takes line by
// line.
VIMO_WIDE_VECTOR_CLONES bool quantize_band(const float* lines, uint64_t n, float step, int32_t* out) {
  uint32_t outside = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const float v = std::floor(lines[i] / step + 0.5f);
    const bool inside = std::fabs(v) < kQuotientLimit;
    outside |= static_cast<uint32_t>(!inside);
    out[i] = static_cast<int32_t>(inside ? v : 0.0f);
  }
  return outside == 0;
}
bool quantize_band(const float*, uint64_t, float, QuantizedLine*) { return false; }

// Eight quotients floor(x / step + 1/2) at p, each as the line-by-line form
// computes it (division, addition, floor, in single precision); a lane
// without a 32-bit integer becomes 0 and sets its bit in the answer.
[[gnu::target("avx2")]] inline uint32_t quantize_eight(const float* p, __m256 step, int32_t* out) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 limit = _mm256_set1_ps(kQuotientLimit);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 v = _mm256_floor_ps(_mm256_add_ps(_mm256_div_ps(_mm256_loadu_ps(p), step), half));
  const __m256 inside = _mm256_cmp_ps(_mm256_and_ps(v, magnitude), limit, _CMP_LT_OQ);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvttps_epi32(_mm256_and_ps(v, inside)));
  return static_cast<uint32_t>(_mm256_movemask_ps(inside)) ^ 0xffU;
}

// Whether all eight values at p are finite.
[[gnu::target("avx2")]] inline bool finite_eight(const float* p) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  const __m256 a = _mm256_and_ps(_mm256_loadu_ps(p), magnitude);
  return _mm256_movemask_ps(_mm256_cmp_ps(a, largest, _CMP_LE_OQ)) == 0xff;
}

// A window's bands eight lines at a time. A band's last eight lines reach
// into the next band, whose own pass then writes them again, or, at the end
// of the window, end at its end and write some of its lines twice alike; a
// band too short for that is taken line by line. A band with a line whose
// quotient has no 32-bit integer (or a next band's line, for the lanes that
// reach into it) is handed back for the line-by-line form: `fallback` gets
// its index, in order, and the answer is their count; -1 when a silent band
// holds a value that is not finite and `clamp` is not set.
[[gnu::target("avx2")]] int64_t quantize_bands_avx2(const float* lines, const uint64_t* edges, uint64_t bands,
                                                    const int32_t* indices, int32_t* out, bool clamp,
                                                    uint32_t* fallback) {
  const auto& s = quantizer_steps();
  const uint64_t total = edges[bands];
  int64_t handed = 0;
  for (uint64_t b = 0; b < bands; ++b) {
    const uint64_t first = edges[b];
    const uint64_t end = edges[b + 1];
    const int32_t k = indices[b];
    if (k == kSilentBandIndex) {
      uint64_t n = first;
      if (!clamp) {
        for (; n + 8 <= end; n += 8)
          if (!finite_eight(lines + n)) return -1;
        for (; n < end; ++n)
          if (!std::isfinite(lines[n])) return -1;
      }
      std::fill(out + first, out + end, 0);
      continue;
    }
    const __m256 step = _mm256_set1_ps(s[static_cast<size_t>(k)]);
    uint32_t outside = 0;
    uint64_t n = first;
    for (; n + 8 <= end; n += 8) outside |= quantize_eight(lines + n, step, out + n);
    if (n < end) {
      if (n + 8 <= total) {
        outside |= quantize_eight(lines + n, step, out + n);
      } else if (end - first >= 8) {
        outside |= quantize_eight(lines + end - 8, step, out + end - 8);
      } else {
        outside = 1;
      }
    }
    if (outside != 0) fallback[handed++] = static_cast<uint32_t>(b);
  }
  return handed;
}

// Band b line by line.
template <typename Out>
bool quantize_lines(std::span<const float> lines, std::span<const uint64_t> edges, std::span<const int32_t> indices,
                    size_t b, std::span<Out> out, bool clamp) {
  const int32_t k = indices[b];
  const float step = quantizer_steps()[static_cast<size_t>(k)];
  for (uint64_t n = edges[b]; n < edges[b + 1]; ++n) {
    const float x = lines[n];
    if (!clamp && !std::isfinite(x)) return false;
    if (k == kSilentBandIndex || std::isnan(x)) {
      put(out[n], 0, step);
      continue;
    }
    const float v = std::floor(x / step + 0.5f);
    if (!(std::fabs(v) < kQuotientLimit)) {
      if (!clamp) return false;
      put(out[n], v < 0.0f ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max(), step);
      continue;
    }
    put(out[n], static_cast<int32_t>(v), step);
  }
  return true;
}

// A window of more bands (no edge table has more than 75) takes the
// band-by-band form.
constexpr size_t kFallbackBands = 128;

template <typename Out>
bool quantize_window_(std::span<const float> lines, std::span<const uint64_t> edges, std::span<const int32_t> indices,
                      std::span<Out> out, bool clamp) {
  if (edges.size() != indices.size() + 1 || edges.front() != 0 || edges.back() != lines.size() ||
      out.size() != lines.size()) {
    return false;
  }
  if constexpr (std::is_same_v<Out, int32_t>) {
    if (cpu::has_avx2() && indices.size() <= kFallbackBands) {
      for (size_t b = 0; b < indices.size(); ++b) {
        const int32_t k = indices[b];
        if (k < 0 || k > kSilentBandIndex || edges[b] > edges[b + 1]) return false;
      }
      uint32_t fallback[kFallbackBands];
      const int64_t handed =
          quantize_bands_avx2(lines.data(), edges.data(), indices.size(), indices.data(), out.data(), clamp, fallback);
      if (handed < 0) return false;
      for (int64_t i = 0; i < handed; ++i)
        if (!quantize_lines(lines, edges, indices, fallback[i], out, clamp)) return false;
      return true;
    }
  }
  const auto& s = quantizer_steps();
  for (size_t b = 0; b < indices.size(); ++b) {
    const int32_t k = indices[b];
    if (k < 0 || k > kSilentBandIndex || edges[b] > edges[b + 1]) return false;
    const float step = s[static_cast<size_t>(k)];
    if (k != kSilentBandIndex &&
        quantize_band(lines.data() + edges[b], edges[b + 1] - edges[b], step, out.data() + edges[b]))
      continue;
    if (!quantize_lines(lines, edges, indices, b, out, clamp)) return false;
  }
  return true;
}

template <typename Out>
bool quantize_frame_(std::span<const float> spectrum, uint64_t windows, uint64_t lines_per_window, bool short_frame,
                     std::span<const uint64_t> edges, std::span<const int32_t> indices, std::span<Out> out,
                     bool clamp) {
  if (edges.empty()) return false;
  const uint64_t bands = edges.size() - 1;
  const uint64_t groups = short_frame ? 2 : 1;
  const uint64_t per_group = short_frame ? 4 : 1;
  if (windows != groups * per_group || indices.size() != groups * bands) return false;
  uint64_t total = 0;
  if (__builtin_mul_overflow(windows, lines_per_window, &total)) return false;
  if (spectrum.size() != total || out.size() != total) return false;
  for (uint64_t w = 0; w < windows; ++w) {
    const uint64_t g = w / per_group;
    if (!quantize_window_(spectrum.subspan(w * lines_per_window, lines_per_window), edges,
                          indices.subspan(g * bands, bands), out.subspan(w * lines_per_window, lines_per_window),
                          clamp)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool quantize_window(std::span<const float> lines, std::span<const uint64_t> edges, std::span<const int32_t> indices,
                     std::span<int32_t> out, bool clamp) {
  return quantize_window_(lines, edges, indices, out, clamp);
}

bool quantize_window(std::span<const float> lines, std::span<const uint64_t> edges, std::span<const int32_t> indices,
                     std::span<QuantizedLine> out, bool clamp) {
  return quantize_window_(lines, edges, indices, out, clamp);
}

bool quantize_frame(std::span<const float> spectrum, uint64_t windows, uint64_t lines_per_window, bool short_frame,
                    std::span<const uint64_t> edges, std::span<const int32_t> indices, std::span<int32_t> out,
                    bool clamp) {
  return quantize_frame_(spectrum, windows, lines_per_window, short_frame, edges, indices, out, clamp);
}

bool quantize_frame(std::span<const float> spectrum, uint64_t windows, uint64_t lines_per_window, bool short_frame,
                    std::span<const uint64_t> edges, std::span<const int32_t> indices, std::span<QuantizedLine> out,
                    bool clamp) {
  return quantize_frame_(spectrum, windows, lines_per_window, short_frame, edges, indices, out, clamp);
}

namespace {

// Whether the 32 values at p are all zero.
[[gnu::target("avx2")]] bool zero_32_avx2(const int32_t* p) {
  const auto* v = reinterpret_cast<const __m256i*>(p);
  const __m256i a = _mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1));
  const __m256i b = _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3));
  const __m256i c = _mm256_or_si256(a, b);
  return _mm256_testz_si256(c, c) != 0;
}

bool zero_32(const int32_t* p) {
  if (cpu::has_avx2()) return zero_32_avx2(p);
  int32_t any = 0;
  for (uint64_t k = 0; k < 32; ++k) any |= p[k];
  return any == 0;
}

}  // namespace

uint64_t coded_lines(std::span<const int32_t> values, uint64_t lines_per_window) {
  uint64_t best = 1;
  if (lines_per_window == 0) return best;
  for (uint64_t start = 0; start < values.size(); start += lines_per_window) {
    const uint64_t end = std::min<uint64_t>(start + lines_per_window, values.size());
    // 32 lines at a time over the zeros at the top, which most windows end
    // in, then line by line to the last non-zero one.
    uint64_t top = end;
    while (top - start >= 32 && top - start > best && zero_32(values.data() + top - 32)) top -= 32;
    if (top - start <= best) continue;
    for (uint64_t n = top; n > start; --n) {
      if (values[n - 1] != 0) {
        best = std::max(best, n - start);
        break;
      }
    }
  }
  return best;
}

}  // namespace vimo::zu::pwc
