#include "comp/zu/perceptual/model.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "comp/zu/pwc/band_tables.h"
#include "core/math/transform/lanes.h"
#include "core/std/vector_clones.h"

namespace vimo::zu::perceptual {

namespace {

double bark_of(double f) { return 13.0 * std::atan(0.00076 * f) + 3.5 * std::atan((f / 7500.0) * (f / 7500.0)); }

// The frequency at Bark z (bisection; the scale rises monotonically).
double frequency_of_bark(double z, double top) {
  double lo = 0.0;
  double hi = top;
  if (bark_of(hi) <= z) return hi;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (bark_of(mid) < z ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The absolute threshold of hearing in dB at f Hz.
double quiet_db(double f) {
  const double k = std::max(f, 20.0) / 1000.0;
  return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * k * k * k * k;
}

// The upper slope of a masker, dB per Bark: steeper for low maskers and
// shallower for loud ones. The lower slope is 27 dB per Bark.
float upper_slope(float inverse_f, float level) { return -24.0F - 230.0F * inverse_f + 0.2F * level; }

}  // namespace

float level_of(float p) { return std::max(10.0F * std::log10(p) + 99.0F, -200.0F); }

Model::Model(uint64_t sample_rate, uint64_t length, int32_t resolution) : length_(length) {
  const auto edges = pwc::long_band_edges(sample_rate, resolution);
  if (edges.empty() || length == 0) return;
  phases_ = static_cast<uint64_t>(resolution) + 1;
  const uint64_t bands = edges.size() - 1;
  partitions_ = bands - phases_ + 1;
  const uint64_t n = length;
  const uint64_t p = partitions_;
  const double rate = static_cast<double>(sample_rate);
  const double line_width = rate / (2.0 * static_cast<double>(n));
  const double nyquist = rate / 2.0;

  line_frequency.resize(n);
  line_bark.resize(n);
  masker_lines_.resize(n);
  for (uint64_t l = 0; l < n; ++l) {
    const double f = (static_cast<double>(l) + 0.5) * line_width;
    line_frequency[l] = static_cast<float>(f);
    line_bark[l] = static_cast<float>(bark_of(f));
    masker_lines_[l] = {line_bark[l], 1.0F / line_frequency[l]};
  }
  // The quiet threshold as a power (level 0 dB at 10^-9.9), the lowest of
  // the band's lines, constant within each scale-factor band.
  quiet_threshold.resize(n);
  const double scale = static_cast<double>(n) / static_cast<double>(edges.back());
  for (uint64_t b = 0; b < bands; ++b) {
    const uint64_t first = std::min<uint64_t>(static_cast<uint64_t>(static_cast<double>(edges[b]) * scale), n);
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(static_cast<double>(edges[b + 1]) * scale), n);
    double lowest = 1e9;
    for (uint64_t l = first; l < end; ++l) lowest = std::min(lowest, quiet_db(line_frequency[l]));
    for (uint64_t l = first; l < end; ++l)
      quiet_threshold[l] = static_cast<float>(std::pow(10.0, (lowest - 99.0) / 10.0));
  }

  centre_frequency.resize(p);
  centre_bark.resize(p);
  inverse_centre_frequency_.resize(p);
  power_lines.resize(p);
  power_weights.resize(p);
  window_lines.resize(p);
  inverse_width.resize(p);
  for (uint64_t j = 0; j < p; ++j) {
    const double z = 0.5 + static_cast<double>(j) / static_cast<double>(phases_);
    centre_bark[j] = static_cast<float>(z);
    centre_frequency[j] = static_cast<float>(frequency_of_bark(z, 1e6));
    inverse_centre_frequency_[j] = 1.0F / centre_frequency[j];
    // The lines that the one-Bark interval touches, with the share of the
    // end lines inside it.
    const double lo = std::min(frequency_of_bark(z - 0.5, 1e6), nyquist) / line_width;
    const double hi = std::min(frequency_of_bark(z + 0.5, 1e6), nyquist) / line_width;
    uint64_t first = std::min<uint64_t>(static_cast<uint64_t>(lo), n - 1);
    uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(hi), n - 1);
    float w_first = static_cast<float>(std::min(static_cast<double>(first + 1), hi) - lo);
    float w_last = static_cast<float>(hi - static_cast<double>(last));
    if (j + 1 == p || hi >= static_cast<double>(n)) {
      last = n - 1;
      w_last = 1.0F;
    }
    if (first == last) w_first = w_last = static_cast<float>(std::min(hi, static_cast<double>(n)) - lo);
    if (first > last) first = last;
    power_lines[j] = {first, last};
    power_weights[j] = {std::clamp(w_first, 0.0F, 1.0F), std::clamp(w_last, 0.0F, 1.0F)};
    window_lines[j] = {edges[j], edges[j + phases_]};
    inverse_width[j] = 1.0F / static_cast<float>(edges[j + phases_] - edges[j]);
  }

  inverse_coverage.assign(n, 0.0F);
  for (uint64_t j = 0; j < p; ++j) {
    for (uint64_t l = window_lines[j].first; l < window_lines[j].last && l < n; ++l) inverse_coverage[l] += 1.0F;
  }
  for (float& c : inverse_coverage) c = c > 0.0F ? 1.0F / c : 0.0F;
  // Both ends of the window lines rise with the partition, so the
  // partitions covering a line are the run from the first that ends above
  // it to the last that starts at or below it.
  threshold_lines_.assign(n, {});
  for (uint64_t l = 0; l < n; ++l) {
    uint64_t begin = 0;
    while (begin < p && window_lines[begin].last <= l) ++begin;
    uint64_t end = begin;
    while (end < p && window_lines[end].first <= l) ++end;
    threshold_lines_[l] = {static_cast<uint32_t>(begin), static_cast<uint32_t>(std::max(begin, end)),
                           quiet_threshold[l], inverse_coverage[l]};
  }

  phase_sizes_.resize(phases_);
  for (uint64_t g = 0; g < phases_; ++g) phase_sizes_[g] = p > g ? (p - g + phases_ - 1) / phases_ : 0;

  tonality.assign(n, 0.0F);
  tonality_spread.assign(n, 0.0F);
  peak_row_.assign(n + 6, 0.0F);  // the narrowest spread, 3 lines each side
  power.assign(n, 0.0F);
  threshold.assign(p, 0.0F);
  partition_power_.assign(p, 0.0F);
  partition_levels_.assign(p, 0.0F);
  component_powers_.assign(n, 0.0F);
  component_levels_.assign(n, 0.0F);
  spread_threshold.assign(p, 0.0F);
  normalised_threshold.assign(p, 0.0F);
  previous_threshold.assign(p, 0.0F);
  components.reserve(n);
  peak_lines.reserve(n);
  // Eight lines past the last: the vector pass stores whole vectors.
  peak_scratch_.assign(n + kLanes, 0);
  tonal_scratch_.assign(n + kLanes, 0);

  phase_start_.resize(phases_ + 1);
  for (uint64_t g = 0; g < phases_; ++g)
    phase_start_[g + 1] = phase_start_[g] + (phase_sizes_[g] + kLanes - 1) / kLanes * kLanes;
  phase_bark_.assign(phase_start_[phases_], 0.0F);
  lower_count_.assign(p, 0);
  for (uint64_t j = 0; j < p; ++j) phase_bark_[phase_start_[j % phases_] + j / phases_] = centre_bark[j];
  for (uint64_t i = 0; i < p; ++i) {
    const uint64_t g = i % phases_;
    int32_t lower = 0;
    for (uint64_t j = g; j < p; j += phases_) lower += centre_bark[i] < centre_bark[j] ? 0 : 1;
    lower_count_[i] = lower;
  }
  const uint64_t widest = (phase_sizes_.empty() ? 0 : phase_sizes_[0] + kLanes - 1) / kLanes * kLanes;
  phase_sum_.assign(widest, 0.0F);
}

namespace {

// Half away from zero, as the peak tests count their distances.
int64_t round_distance(double v) { return static_cast<int64_t>(std::llround(v)); }

}  // namespace

namespace {

// The tonality test of the peak at line k (Model::update_tonality), for
// any line: the lines it compares lie round(M) and round(2M) away, and an
// index outside the spectrum counts as a quiet line. Every test is
// evaluated (a line outside reads line 0 and is then ignored), so the
// outcome takes no branch.
inline float peak_tonality(const float* p, int64_t n, int64_t k, int64_t d1, int64_t d2, float t, float step) {
  auto below = [&](int64_t l, float level) {
    const bool inside = static_cast<uint64_t>(l) < static_cast<uint64_t>(n);
    return !inside | (p[inside ? l : 0] < level);
  };
  const float v = p[k];
  const bool upper = k < d1 || (k + d1 < n && p[k + d1] > p[k - d1]);
  const int64_t side = upper ? 1 : -1;
  const int64_t quiet_near = k - side * d1;
  const int64_t loud_near = k + side * d1;
  const int64_t quiet_far = k - side * d2;
  const int64_t loud_far = below(loud_near, v * 0.5011872F) ? k + side * d2 : k + side * (d1 + d2);
  const int64_t check = k + side * d2;
  const bool prominent = below(quiet_far, v * 0.19952624F) & below(loud_far, v * 0.19952624F);
  const bool sharp = below(quiet_near, v * 0.31622776F) & (below(loud_near, v * 0.31622776F) | below(check, v * 0.1F));
  const float up = std::min(t + step, 0.064F);
  const float down = std::max(t - step, 0.0F);
  return sharp | prominent ? up : down;
}

}  // namespace

// Lines [from, to) one at a time: whether each is a peak (a line at either
// end compares with a zero beyond it), the tonality of each peak, and
// whether it is then tonal.
void Model::tonality_lines_(const float* p, int64_t from, int64_t to, int64_t d1, int64_t d2, float step,
                            Found& found) {
  const auto n = static_cast<int64_t>(length_);
  for (int64_t k = from; k < to; ++k) {
    const float v = p[k];
    const float before = k > 0 ? p[k - 1] : 0.0F;
    const float after = k + 1 < n ? p[k + 1] : 0.0F;
    if (!((before < v) & (v > after))) continue;
    float& t = tonality[static_cast<uint64_t>(k)];
    t = peak_tonality(p, n, k, d1, d2, t, step);
    peak_scratch_[found.peaks++] = static_cast<uint64_t>(k);
    if (t > kTonal) tonal_scratch_[found.tonal++] = static_cast<uint64_t>(k);
  }
}

void Model::extract_tonal_components(const float* p, double ratio) {
  const auto n = static_cast<int64_t>(length_);
  if (partitions_ == 0) return;
  std::copy(p, p + n, power.begin());
  const int64_t r = round_distance(ratio);
  for (Component& c : components) {
    const auto k = static_cast<int64_t>(c.line);
    int64_t low = k > 0 && p[k - 1] > 0.5011872F * p[k] ? k - r - 1 : k - r;
    low = std::max<int64_t>(low, 0);
    for (int64_t i = k - 2; i >= low; --i) {
      if (p[i] > p[i + 1]) {
        low = i + 1;
        break;
      }
    }
    int64_t high = k + 1 < n && p[k + 1] > 0.5011872F * p[k] ? k + r + 2 : k + r + 1;
    high = std::min(high, n);
    for (int64_t i = k + 2; i < high; ++i) {
      if (p[i] > p[i - 1]) {
        high = i - 1;
        break;
      }
    }
    float energy = 0.0F;
    for (int64_t i = low; i < high; ++i) {
      energy += p[i];
      power[static_cast<uint64_t>(i)] = 0.0F;
    }
    c.level = energy;
  }
}

void Model::line_thresholds(float* out) const {
  const uint64_t n = length_;
  std::fill(out, out + n, 0.0F);
  if (partitions_ == 0) return;
  for (uint64_t j = 0; j < partitions_; ++j) {
    const float share = inverse_width[j] * normalised_threshold[j];
    for (uint64_t l = window_lines[j].first; l < window_lines[j].last && l < n; ++l) out[l] += share;
  }
  for (uint64_t l = 0; l < n; ++l) out[l] = std::max(quiet_threshold[l], out[l] * inverse_coverage[l]);
  const uint64_t first = std::min(window_lines[0].first, n);
  std::fill(out, out + first, 3.4028235e38F);
}

float Model::line_threshold(uint64_t l) const {
  if (partitions_ == 0 || l >= length_) return 0.0F;
  if (l < window_lines[0].first) return 3.4028235e38F;
  // The partitions covering the line, in order, added as line_thresholds()
  // adds them.
  const ThresholdLine& line = threshold_lines_[l];
  float sum = 0.0F;
  for (uint64_t j = line.begin; j < line.end; ++j) sum += inverse_width[j] * normalised_threshold[j];
  return std::max(line.quiet, sum * line.inverse_coverage);
}

void Model::select_tonal_components() {
  components.resize(peak_lines.size());
  uint64_t count = 0;
  for (const uint64_t line : peak_lines) {
    components[count] = {line, 0.0F};
    count += static_cast<uint64_t>((line < length_) && tonality[line] > kTonal);
  }
  components.resize(count);
}

namespace {

// out[m] = the largest of t[m .. m + span), from 0 up, taken in order: the
// largest of each line's neighbours within the span, over contiguous lines
// that the compiler turns into vector code.
// The span is a constant for the usual spread (Span, the whole inner loop
// unrolled) or taken at run time (Span 0).
template <uint64_t Span>
[[gnu::always_inline]] inline void sliding_maxima_lines(const float* __restrict t, float* __restrict out, uint64_t n,
                                                        uint64_t span) {
  using Lanes = float __attribute__((vector_size(32)));
  const uint64_t width = Span != 0 ? Span : span;
  uint64_t m = 0;
  for (; m + 8 <= n; m += 8) {
    Lanes largest{};
    for (uint64_t o = 0; o < width; ++o) {
      Lanes v;
      std::memcpy(&v, t + m + o, sizeof v);
      largest = largest < v ? v : largest;  // std::max(largest, v)
    }
    std::memcpy(out + m, &largest, sizeof largest);
  }
  for (; m < n; ++m) {
    float largest = 0.0F;
    for (uint64_t o = 0; o < width; ++o) largest = std::max(largest, t[m + o]);
    out[m] = largest;
  }
}

VIMO_VECTOR_CLONES void sliding_maxima(const float* __restrict t, float* __restrict out, uint64_t n, uint64_t span) {
  // Three lines each side: every analysis window of 640 samples or more.
  if (span == 7)
    sliding_maxima_lines<7>(t, out, n, span);
  else
    sliding_maxima_lines<0>(t, out, n, span);
}

}  // namespace

// Each line takes the largest tonality of the peaks within d lines of it,
// taken from the lowest peak up as a walk over the peaks would take them:
// the peaks' tonalities stand in a row padded with d zeros at each end
// (zeros elsewhere), and each line takes the largest of its 2d + 1
// neighbours there. The tonality never falls below zero, so the zeros of
// the lines that are not peaks leave every maximum as it is. The row is
// all zeros again when the spread is done.
void Model::spread_tonal_maxima(uint64_t width) {
  const uint64_t d = width < 4 ? 3 : width;
  if (peak_row_.size() < length_ + 2 * d) {
    try {
      peak_row_.assign(length_ + 2 * d, 0.0F);
    } catch (const std::bad_alloc&) {
      // A spread wider than the row made at construction, without the
      // memory for a wider one: the walk over the peaks.
      std::fill(tonality_spread.begin(), tonality_spread.end(), 0.0F);
      for (const uint64_t l : peak_lines) {
        if (l >= length_) continue;
        const uint64_t end = std::min(length_, l + d + 1);
        for (uint64_t m = l > d ? l - d : 0; m < end; ++m)
          tonality_spread[m] = std::max(tonality_spread[m], tonality[l]);
      }
      std::copy(tonality_spread.begin(), tonality_spread.end(), tonality.begin());
      return;
    }
  }
  for (const uint64_t l : peak_lines) {
    if (l < length_) peak_row_[d + l] = tonality[l];
  }
  sliding_maxima(peak_row_.data(), tonality.data(), length_, 2 * d + 1);
  for (const uint64_t l : peak_lines) {
    if (l < length_) peak_row_[d + l] = 0.0F;
  }
}

namespace {

// Lanes of the spreading: kLanes floats, as one AVX register where the
// processor has it and two SSE registers otherwise. Each lane computes what
// the one-value formula computes, in the same order and without fused
// multiply-adds, so the two builds and the lane count give the same bits.
using ::vimo::frequency_transform::lanes::all;
using ::vimo::frequency_transform::lanes::Floats;
using ::vimo::frequency_transform::lanes::Ints;
using ::vimo::frequency_transform::lanes::load;
using ::vimo::frequency_transform::lanes::store;

// The masker's spread onto the centres z, for whole blocks of 8: fast_pow10
// of max(((z - zm) 27 - offset) / 10, -37.9) for the first `lower` centres
// and of max((slope (z - zm) - offset) / 10, -37.9) above them.
[[gnu::always_inline]] inline Floats spread_block(const float* z, uint64_t b, float zm, float slope, float offset,
                                                  int32_t lower) {
  Ints index{0, 1, 2, 3, 4, 5, 6, 7};
  index += static_cast<int32_t>(8 * b);
  const Floats d = load(z + 8 * b) - zm;
  const Floats a = index < (Ints{} + lower) ? all(27.0F) : all(slope);
  Floats x = (a * d - offset) * 0.1F;
  const Floats floor = all(-37.9F);
  const Floats ceiling = all(38.0F);
  x = x < floor ? floor : x;
  x = ceiling < x ? ceiling : x;
  const Ints bits = __builtin_convertvector(x * 3.321928F * 8388608.0F, Ints) + 1064960000;
  Floats power;
  std::memcpy(&power, &bits, sizeof power);
  return power;
}

struct Baseline {};
struct Avx2 {};

// The square roots of eight values, rounded as std::sqrt rounds them (not
// forced inline: only a caller built for AVX2 may take it in, which the
// compiler does).
// The result goes through a reference: a 32-byte vector returned by value
// from an AVX2 function to a caller compiled without AVX would be passed in
// another way on each side, which some compilers refuse.
[[gnu::target("avx2")]] inline void roots_avx2(const Floats& x, Floats& r) {
  __m256 v;
  std::memcpy(&v, &x, sizeof v);
  v = _mm256_sqrt_ps(v);
  std::memcpy(&r, &v, sizeof r);
}
[[gnu::always_inline]] inline Floats roots_baseline(const Floats& x) {
  __m128 half[2];
  std::memcpy(half, &x, sizeof half);
  half[0] = _mm_sqrt_ps(half[0]);
  half[1] = _mm_sqrt_ps(half[1]);
  Floats r;
  std::memcpy(&r, half, sizeof r);
  return r;
}
template <class V>
[[gnu::always_inline]] inline Floats roots(const Floats& x) {
  if constexpr (std::is_same_v<V, Avx2>) {
    Floats r;
    roots_avx2(x, r);
    return r;
  } else {
    return roots_baseline(x);
  }
}

// sum += 1 * sqrt(spread t), block by block in registers.
template <class V>
[[gnu::always_inline]] inline void add_root_of_scaled(float* sum, const float* z, uint64_t blocks, float zm,
                                                      float slope, int32_t lower, float t) {
  for (uint64_t b = 0; b < blocks; ++b) {
    const Floats row = spread_block(z, b, zm, slope, 0.0F, lower) * t;
    store(sum + 8 * b, load(sum + 8 * b) + 1.0F * roots<V>(row));
  }
}

}  // namespace

// Each masker of partition i (its tonal components, then its own power)
// spreads over the partitions of its phase; the square roots of the sums
// add up per partition over i in order.
template <class V>
[[gnu::always_inline]] inline void Model::masking_threshold_lanes_() {
  const uint64_t p = partitions_;
  const uint64_t k = phases_;
  float* sum = phase_sum_.data();
  for (uint64_t g = 0; g < k && g < p; ++g) {
    const uint64_t size = phase_sizes_[g];
    const uint64_t blocks = (size + kLanes - 1) / kLanes;
    const float* z = phase_bark_.data() + phase_start_[g];
    std::fill(sum, sum + blocks * kLanes, 0.0F);
    // Four blocks at a time (every phase of the layouts has three or
    // four), each partition's sums kept in registers.
    for (uint64_t first = 0; first < blocks; first += 4) {
      switch (std::min<uint64_t>(blocks - first, 4)) {
        case 1:
          masking_phase_<V, 1>(g, z, sum, first);
          break;
        case 2:
          masking_phase_<V, 2>(g, z, sum, first);
          break;
        case 3:
          masking_phase_<V, 3>(g, z, sum, first);
          break;
        default:
          masking_phase_<V, 4>(g, z, sum, first);
          break;
      }
    }
    for (uint64_t s = 0; s < size; ++s) threshold[g + s * k] = sum[s];
  }
}

// Blocks [first, first + B) of the partitions of phase g: each partition's
// sum of maskers stays in registers (zeros, then each masker added in turn,
// as onto a cleared row), then its square roots are added to the phase's
// sums.
template <class V, uint64_t B>
[[gnu::always_inline]] inline void Model::masking_phase_(uint64_t g, const float* z, float* sum, uint64_t first) {
  const uint64_t p = partitions_;
  const uint64_t k = phases_;
  uint64_t next = 0;
  while (next < components.size() && components[next].line < window_lines[0].last) ++next;
  // own: i's place in its phase, (i - g) / k.
  int32_t own = 0;
  for (uint64_t i = g; i < p; i += k, ++own) {
    Floats acc[B];
    for (uint64_t b = 0; b < B; ++b) acc[b] = all(0.0F);
    // Tonal maskers of partition i: below their partition's centre the
    // centre itself takes the upper slope.
    for (; next < components.size() && components[next].line < window_lines[i].last; ++next) {
      const Component& c = components[next];
      const MaskerLine line = masker_lines_[c.line];
      const float zm = line.bark;
      const float inverse_f = line.inverse_frequency;
      const float level = component_levels_[next];
      const float offset = tonality[c.line] * 12.5F * 15.624999F + 5.5F;
      const int32_t lower = zm < centre_bark[i] ? own : own + 1;
      const float slope = upper_slope(inverse_f, level);
      for (uint64_t b = 0; b < B; ++b) acc[b] = acc[b] + c.level * spread_block(z, first + b, zm, slope, offset, lower);
    }
    // Noise masker: the partition's weighted power; then the roots.
    const float pi = partition_power_[i];
    const float slope = upper_slope(inverse_centre_frequency_[i], partition_levels_[i]);
    for (uint64_t b = 0; b < B; ++b) {
      const Floats total = acc[b] + pi * spread_block(z, first + b, centre_bark[i], slope, 5.5F, lower_count_[i]);
      float* to = sum + 8 * (first + b);
      store(to, load(to) + 1.0F * roots<V>(total));
    }
  }
}

template <class V>
[[gnu::always_inline]] inline void Model::normalise_threshold_lanes_() {
  const uint64_t p = partitions_;
  const uint64_t k = phases_;
  float* sum = phase_sum_.data();
  for (uint64_t g = 0; g < k && g < p; ++g) {
    const uint64_t size = phase_sizes_[g];
    const uint64_t blocks = (size + kLanes - 1) / kLanes;
    const float* z = phase_bark_.data() + phase_start_[g];
    std::fill(sum, sum + blocks * kLanes, 0.0F);
    for (uint64_t i = g; i < p; i += k) {
      const float t = threshold[i];
      add_root_of_scaled<V>(sum, z, blocks, centre_bark[i],
                            upper_slope(inverse_centre_frequency_[i], partition_levels_[i]), lower_count_[i], t);
    }
    for (uint64_t s = 0; s < size; ++s) spread_threshold[g + s * k] = sum[s];
  }
}

[[gnu::target("avx2")]] void Model::masking_threshold_avx2_() { masking_threshold_lanes_<Avx2>(); }

[[gnu::target("avx2")]] void Model::normalise_threshold_avx2_() { normalise_threshold_lanes_<Avx2>(); }

namespace {

// The lanes set in m (one per float lane, each all ones or zero) as the bits
// of a word, lane 0 lowest; SSE instructions serve both builds.
[[gnu::always_inline]] inline uint32_t lane_bits(const Ints& m) {
  __m128 half[2];
  std::memcpy(half, &m, sizeof half);
  return static_cast<uint32_t>(_mm_movemask_ps(half[0])) | static_cast<uint32_t>(_mm_movemask_ps(half[1])) << 4;
}

// For each of the 256 sets of eight lanes, the set lanes in order, then
// zeros.
constexpr auto kLaneOrders = [] {
  std::array<std::array<uint8_t, 8>, 256> orders{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    uint32_t count = 0;
    for (uint8_t lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1U) != 0) orders[mask][count++] = lane;
    }
  }
  return orders;
}();

// Appends k + l for every lane l set in `mask`, lowest first, at
// list[count ..], and counts them. The AVX2 form stores eight values
// whatever the mask holds (the list has room for eight past its last
// line), so no branch waits on which lines are peaks; the baseline form
// visits the set lanes.
[[gnu::always_inline]] inline void append_lanes_avx2(uint64_t* list, uint64_t& count, int64_t k, uint32_t mask) {
  using Words = uint64_t __attribute__((vector_size(32)));
  uint64_t order;
  std::memcpy(&order, kLaneOrders[mask].data(), sizeof order);
  const Words bytes = Words{} + order;
  const Words first = ((bytes >> Words{0, 8, 16, 24}) & 0xff) + static_cast<uint64_t>(k);
  const Words second = ((bytes >> Words{32, 40, 48, 56}) & 0xff) + static_cast<uint64_t>(k);
  std::memcpy(list + count, &first, sizeof first);
  std::memcpy(list + count + 4, &second, sizeof second);
  count += static_cast<uint64_t>(std::popcount(mask));
}

[[gnu::always_inline]] inline void append_lanes_baseline(uint64_t* list, uint64_t& count, int64_t k, uint32_t mask) {
  for (; mask != 0; mask &= mask - 1) list[count++] = static_cast<uint64_t>(k + std::countr_zero(mask));
}

// Lines [from, to) in whole vectors, every compared line inside the
// spectrum: lane by lane the tests of peak_tonality (each compared line
// picked by the side the peak leans to, then compared as there), the
// tonality moved only where a line is a peak, and the peaks listed in order
// from `peaks` on, those then tonal from `tonal` on.
template <bool Avx2>
[[gnu::always_inline]] inline void tonality_vectors(const float* p, float* tonality, uint64_t* lines,
                                                    uint64_t* tonal_lines, int64_t from, int64_t to, int64_t d1,
                                                    int64_t d2, float step, uint64_t& peak_count,
                                                    uint64_t& tonal_count) {
  // The counts in registers: the lists' stores could otherwise reach them.
  uint64_t peaks = peak_count;
  uint64_t tonal = tonal_count;
  for (int64_t k = from; k < to; k += 8) {
    const Floats v = load(p + k);
    const Floats a = load(p + k + d1);
    const Floats b = load(p + k - d1);
    const Floats c = load(p + k + d2);
    const Floats e = load(p + k - d2);
    const Ints upper = a > b;
    const Floats quiet_near = upper ? b : a;
    const Floats loud_near = upper ? a : b;
    const Floats quiet_far = upper ? e : c;
    const Floats check = upper ? c : e;
    const Floats beyond = upper ? load(p + k + d1 + d2) : load(p + k - d1 - d2);
    const Floats loud_far = loud_near < v * 0.5011872F ? check : beyond;
    const Floats prominent_level = v * 0.19952624F;
    const Floats sharp_level = v * 0.31622776F;
    const Ints prominent = (quiet_far < prominent_level) & (loud_far < prominent_level);
    const Ints sharp = (quiet_near < sharp_level) & ((loud_near < sharp_level) | (check < v * 0.1F));
    const Floats t = load(tonality + k);
    const Floats raised = t + step;
    const Floats lowered = t - step;
    // std::min(t + step, 0.064F) and std::max(t - step, 0.0F).
    const Floats up = 0.064F < raised ? all(0.064F) : raised;
    const Floats down = lowered < 0.0F ? all(0.0F) : lowered;
    const Ints peak = (load(p + k - 1) < v) & (v > load(p + k + 1));
    const Floats moved = peak ? ((sharp | prominent) ? up : down) : t;
    store(tonality + k, moved);
    const uint32_t peak_bits = lane_bits(peak);
    const uint32_t tonal_bits = lane_bits(peak & (moved > Model::kTonal));
    if constexpr (Avx2) {
      append_lanes_avx2(lines, peaks, k, peak_bits);
      append_lanes_avx2(tonal_lines, tonal, k, tonal_bits);
    } else {
      append_lanes_baseline(lines, peaks, k, peak_bits);
      append_lanes_baseline(tonal_lines, tonal, k, tonal_bits);
    }
  }
  peak_count = peaks;
  tonal_count = tonal;
}

}  // namespace

void Model::tonality_vectors_baseline_(const float* p, int64_t from, int64_t to, int64_t d1, int64_t d2, float step,
                                       Found& found) {
  tonality_vectors<false>(p, tonality.data(), peak_scratch_.data(), tonal_scratch_.data(), from, to, d1, d2, step,
                          found.peaks, found.tonal);
}

[[gnu::target("avx2")]] void Model::tonality_vectors_avx2_(const float* p, int64_t from, int64_t to, int64_t d1,
                                                           int64_t d2, float step, Found& found) {
  tonality_vectors<true>(p, tonality.data(), peak_scratch_.data(), tonal_scratch_.data(), from, to, d1, d2, step,
                         found.peaks, found.tonal);
}

void Model::update_tonality(const float* p, float step, double ratio) {
  peak_lines.clear();
  const auto n = static_cast<int64_t>(length_);
  if (partitions_ == 0 || n == 0) return;
  const int64_t d1 = round_distance(ratio);
  const int64_t d2 = round_distance(2.0 * ratio);
  Found found;
  // Lines whose every compared line lies inside the spectrum run in whole
  // vectors; the lines near either end, one at a time.
  const int64_t reach = d1 + d2;
  int64_t first = n;
  int64_t end = n;
  if (d1 > 0 && d2 >= 0 && n > 2 * reach + static_cast<int64_t>(kLanes)) {
    first = reach;
    end = first + (n - 2 * reach) / static_cast<int64_t>(kLanes) * static_cast<int64_t>(kLanes);
  }
  tonality_lines_(p, 0, first, d1, d2, step, found);
  if (first < end) {
    if (cpu::has_avx2())
      tonality_vectors_avx2_(p, first, end, d1, d2, step, found);
    else
      tonality_vectors_baseline_(p, first, end, d1, d2, step, found);
  }
  tonality_lines_(p, end, n, d1, d2, step, found);
  peak_lines.assign(peak_scratch_.begin(), peak_scratch_.begin() + static_cast<int64_t>(found.peaks));
  // The tonal components, as select_tonal_components() finds them.
  components.resize(found.tonal);
  for (uint64_t c = 0; c < found.tonal; ++c) components[c] = {tonal_scratch_[c], 0.0F};
}

namespace {

// out[i] = level_of(x[i]) for i < n.
void levels_of(const float* x, float* out, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) out[i] = level_of(x[i]);
}

}  // namespace

void Model::masking_threshold() {
  std::fill(threshold.begin(), threshold.end(), 0.0F);
  if (partitions_ == 0) return;
  // The maskers' levels, each taken once (every phase walks the tonal
  // components), before the spreading that waits on them.
  const uint64_t count = components.size();
  if (component_levels_.size() < count) {  // components set by hand
    component_powers_.resize(count);
    component_levels_.resize(count);
  }
  for (uint64_t c = 0; c < count; ++c) component_powers_[c] = components[c].level;
  levels_of(component_powers_.data(), component_levels_.data(), count);
  for (uint64_t i = 0; i < partitions_; ++i) {
    const LineRange lines = power_lines[i];
    const Weights w = power_weights[i];
    float pi = w.first * power[lines.first];
    if (lines.last > lines.first) {
      for (uint64_t l = lines.first + 1; l < lines.last; ++l) pi += power[l];
      pi += w.last * power[lines.last];
    }
    partition_power_[i] = pi;
  }
  levels_of(partition_power_.data(), partition_levels_.data(), partitions_);
  if (cpu::has_avx2())
    masking_threshold_avx2_();
  else
    masking_threshold_lanes_<Baseline>();
  for (float& t : threshold) t *= t;
}

void Model::normalise_threshold() {
  std::fill(spread_threshold.begin(), spread_threshold.end(), 0.0F);
  const uint64_t p = partitions_;
  if (p == 0) return;
  levels_of(threshold.data(), partition_levels_.data(), p);
  if (cpu::has_avx2())
    normalise_threshold_avx2_();
  else
    normalise_threshold_lanes_<Baseline>();
  for (uint64_t j = 0; j < p; ++j) {
    const float s = spread_threshold[j] * spread_threshold[j];
    spread_threshold[j] = s;
    normalised_threshold[j] = s != 0.0F ? threshold[j] * threshold[j] / s : 0.0F;
  }
}

void Model::temporal_decay() {
  for (uint64_t j = 0; j < partitions_; ++j) {
    const float c = normalised_threshold[j];
    const float p = previous_threshold[j];
    normalised_threshold[j] = std::min(c, std::max(p, 0.5011872F * c));
    previous_threshold[j] = c;
  }
}

}  // namespace vimo::zu::perceptual
