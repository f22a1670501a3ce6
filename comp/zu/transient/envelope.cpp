#include "comp/zu/transient/envelope.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "comp/zu/transient/highpass_coefficients.h"
#include "core/math/transform/lanes.h"
#include "core/math/transform/real_dft.h"
#include "core/std/vector_clones.h"

namespace vimo::zu::transient {

float release_coefficient(uint64_t sample_rate) {
  switch (sample_rate) {
    case 32000:
    case 44100:
    case 48000:
      return static_cast<float>(std::pow(0.998, 48000.0 / static_cast<double>(sample_rate)));
    default:
      return 0.0F;
  }
}

uint64_t detector_lookback(uint64_t sample_rate) {
  switch (sample_rate) {
    case 32000:
      return 256;
    case 44100:
      return 352;
    case 48000:
      return 384;
    default:
      return 0;
  }
}

namespace {

// One step of the follower: the larger of the released value and the
// sample's magnitude, never below the floor.
[[gnu::always_inline]] inline float follow_step(float v, float x, float floor, float release) {
  const float m = std::fabs(x);
  const float a = floor > m ? floor : m;
  const float r = release * v;
  return r > a ? r : a;
}

void follow_plain(float* out, const float* in, uint64_t n, float& e, float floor, float release) {
  float v = e;
  for (uint64_t i = 0; i < n; ++i) out[i] = v = follow_step(v, in[i], floor, release);
  e = v;
}

// a[i] = max(floor, |x[i]|), the value each step compares the released
// one with.
void magnitudes_sse(float* a, const float* x, uint64_t n, float floor) {
  const __m128 f = _mm_set1_ps(floor);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(a + i, _mm_max_ps(f, _mm_and_ps(_mm_loadu_ps(x + i), magnitude)));
  for (; i < n; ++i) {
    const float m = std::fabs(x[i]);
    a[i] = floor > m ? floor : m;
  }
}

[[gnu::target("avx2")]] void magnitudes_avx2(float* a, const float* x, uint64_t n, float floor) {
  const __m256 f = _mm256_set1_ps(floor);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(a + i, _mm256_max_ps(f, _mm256_and_ps(_mm256_loadu_ps(x + i), magnitude)));
  magnitudes_sse(a + i, x + i, n - i, floor);
}

// The envelope is one chain of dependent steps (a multiply, then a compare),
// each waiting for the one before it. Cut into kParts runs, it becomes as
// many chains side by side: each run after the first is followed from 0
// instead of from the value the run before it ends with (the true value v),
// and is then mended from its start: while v, released step by step, stays
// above what the run found alone (w), it is the envelope; at the first
// sample where it does not, the envelope is w, and the run's own values
// hold from there on, as both follow the same steps.
//
// Why w is the envelope there: v >= w at every sample before (the release
// f(x) = release * x, rounded to nearest, is monotone for release > 0, and v
// started at or above 0), so f(v) >= f(w), and a compare that found f(v) not
// above w found them equal (the same bits: every value is positive, so no
// zeros of two signs), or w was the sample's own magnitude, which bounds
// the envelope there from below as it bounds w. A NaN sample makes both
// NaN, and the step after it starts afresh from its sample in both.
constexpr uint64_t kParts = 4;

}  // namespace

bool follow_envelope(std::span<float> out, std::span<const float> in, float& e, const FollowerParams& p) {
  if (out.size() != p.count || in.size() != p.count) return false;
  const uint64_t n = p.count;
  const float floor = p.floor;
  const float release = p.release;
  if (n < 16 * kParts || !(release > 0.0F && release <= 1.0F && floor > 0.0F)) {
    follow_plain(out.data(), in.data(), n, e, floor, release);
    return true;
  }
  // From here on `out` holds each sample's a = max(floor, |x|).
  float* o = out.data();
  if (cpu::has_avx2())
    magnitudes_avx2(o, in.data(), n, floor);
  else
    magnitudes_sse(o, in.data(), n, floor);
  // The first step from whatever running value came in; from then on every
  // value is at least the floor, or a NaN where the sample is one.
  {
    const float r = release * e;
    o[0] = r > o[0] ? r : o[0];
  }
  const uint64_t length = (n - 1) / kParts;
  float* run[kParts];
  float v[kParts];
  for (uint64_t k = 0; k < kParts; ++k) {
    run[k] = o + 1 + k * length;
    v[k] = 0.0F;
  }
  v[0] = o[0];
  for (uint64_t i = 0; i < length; ++i) {
    for (uint64_t k = 0; k < kParts; ++k) {
      const float r = release * v[k];
      const float a = run[k][i];
      v[k] = r > a ? r : a;
      run[k][i] = v[k];
    }
  }
  // The last run takes the samples left over.
  float last = v[kParts - 1];
  for (float* t = o + 1 + kParts * length; t < o + n; ++t) {
    const float r = release * last;
    last = r > *t ? r : *t;
    *t = last;
  }
  for (uint64_t k = 1; k < kParts; ++k) {
    const float* end = k + 1 < kParts ? run[k + 1] : o + n;
    float u = run[k][-1];
    for (float* t = run[k]; t < end; ++t) {
      u = release * u;
      if (!(u > *t)) break;
      *t = u;
    }
  }
  e = o[n - 1];
  return true;
}

bool EnvelopeDetector::configure(uint64_t block_size, uint64_t lookback) {
  // Without a look-back there is no sample before the first peak candidate.
  if (lookback == 0 || block_size == 0 || block_size % 32 != 0 || (block_size + lookback) % 32 != 0) return false;
  b_ = block_size;
  d_ = lookback;
  return true;
}

void EnvelopeDetector::prepare(State& state) const { state.minima.resize(d_ / 32, kEnvelopeFloor); }

namespace {

// The strict local maxima among x[0 .. n), n <= 64, as the bits of a word
// (bit k for x[k] above both x[k - 1] and x[k + 1], which must exist):
// eight comparisons at a time, their signs gathered into bits.
using ::vimo::frequency_transform::lanes::Floats;
using ::vimo::frequency_transform::lanes::Ints;
using ::vimo::frequency_transform::lanes::load;

VIMO_VECTOR_CLONES uint64_t peak_bits(const float* x, int64_t n) {
  uint64_t mask = 0;
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const Floats v = load(x + k);
    const Ints peak = (v > load(x + k - 1)) & (v > load(x + k + 1));
    __m128 half[2];
    std::memcpy(half, &peak, sizeof half);
    const auto bits = static_cast<uint64_t>(_mm_movemask_ps(half[0]) | _mm_movemask_ps(half[1]) << 4);
    mask |= bits << k;
  }
  for (; k < n; ++k) {
    const float v = x[k];
    mask |= static_cast<uint64_t>((v > x[k - 1]) & (v > x[k + 1])) << k;
  }
  return mask;
}

// The smallest of x[0 .. 32), the first of them as std::min_element finds
// it: eight vectors' minima, unless a NaN or a zero (whose sign depends on
// which one comes first) is among them; then one value at a time.
float segment_minimum(const float* x) {
  __m128 low = _mm_loadu_ps(x);
  __m128 unordered = _mm_cmpunord_ps(low, low);
  for (int k = 4; k < 32; k += 4) {
    const __m128 v = _mm_loadu_ps(x + k);
    low = _mm_min_ps(low, v);
    unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
  }
  low = _mm_min_ps(low, _mm_movehl_ps(low, low));
  low = _mm_min_ss(low, _mm_shuffle_ps(low, low, 1));
  const float smallest = _mm_cvtss_f32(low);
  if (_mm_movemask_ps(unordered) != 0 || smallest == 0.0F) return *std::min_element(x, x + 32);
  return smallest;
}

// Calls f(j) for every strict local maximum j of e in [from, to), in
// order; e[from - 1] and e[to] must exist. The maxima of 64 samples are
// found first as the bits of a word, without a branch per sample: on an
// envelope that rises and falls often a branch per sample is mispredicted
// at every turn.
template <class F>
void for_each_peak(std::span<const float> e, int64_t from, int64_t to, F&& f) {
  const float* x = e.data();
  for (int64_t base = from; base < to; base += 64) {
    for (uint64_t mask = peak_bits(x + base, std::min<int64_t>(64, to - base)); mask != 0; mask &= mask - 1)
      f(base + std::countr_zero(mask));
  }
}

// The last segment s in [lowest, from] whose minimum lies below peak / 5
// (peak > 5 m, the test the samples get), or lowest - 1: a segment none of
// whose samples is low enough is skipped whole, four segments a step.
int64_t last_low_segment(const float* minima, int64_t from, int64_t lowest, float peak) {
  const __m128 top = _mm_set1_ps(peak);
  const __m128 five = _mm_set1_ps(5.0F);
  int64_t s = from;
  for (; s - 3 >= lowest; s -= 4) {
    const int low = _mm_movemask_ps(_mm_cmplt_ps(_mm_mul_ps(five, _mm_loadu_ps(minima + s - 3)), top));
    if (low != 0) return s - 4 + std::bit_width(static_cast<unsigned>(low));
  }
  for (; s >= lowest; --s)
    if (peak > 5.0F * minima[s]) return s;
  return s;
}

}  // namespace

int64_t EnvelopeDetector::onset(State& state, std::span<const float> e, int64_t p, int64_t d) {
  int64_t lb = std::max<int64_t>(0, p - d);
  const double level = 0.9 * static_cast<double>(e[static_cast<size_t>(p)]);
  // The qualifying peak nearest the front of the list bounds the search: the
  // first one found from the front, so that a loud early peak ends the walk
  // at once instead of after every later peak of the block.
  for (const int64_t q : state.peaks) {
    if (q >= 0 && q<p&& static_cast<double>(e[static_cast<size_t>(q)])> level) {
      lb = q + 1;
      break;
    }
  }
  state.peaks.push_back(p);
  const float peak = e[static_cast<size_t>(p)];
  const int64_t last = p - 1;
  if (last < lb) return -1;
  // The 32-sample segments from the one of the sample before the peak back
  // to the one of lb; one past the minimum list ends the search.
  int64_t s = last / 32;
  const int64_t lowest = lb / 32;
  if (static_cast<uint64_t>(s) >= state.minima.size()) return -1;
  const float* minima = state.minima.data();
  for (;; --s) {
    s = last_low_segment(minima, s, lowest, peak);
    if (s < lowest) return -1;
    const int64_t first = std::max(lb, s * 32);
    for (int64_t i = std::min(last, s * 32 + 31); i >= first; --i)
      if (peak > 5.0F * e[static_cast<size_t>(i)]) return i;
  }
}

bool EnvelopeDetector::detect(State& state, std::span<const float> e, std::span<uint8_t> flags) const {
  if (b_ == 0 || e.size() != b_ + d_ + 1 || flags.size() != b_ || state.minima.size() != d_ / 32) return false;
  const auto B = static_cast<int64_t>(b_);
  const auto D = static_cast<int64_t>(d_);
  std::fill(flags.begin(), flags.end(), uint8_t{0});
  auto set = [&](int64_t from, int64_t to) {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, B);
    if (from < to) std::fill(flags.begin() + from, flags.begin() + to, uint8_t{1});
  };

  // Attacks found in the look-ahead of earlier blocks.
  auto& pending = state.pending;
  size_t done = 0;
  while (done < pending.size() && pending[done].second <= B) {
    set(pending[done].first, pending[done].second);
    ++done;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<int64_t>(done));
  for (auto& [from, to] : pending) {
    if (from < B) {
      set(from, B);
      from = B;
    }
    from -= B;
    to -= B;
  }

  for (int64_t s = D / 32; s < (B + D) / 32; ++s) state.minima.push_back(segment_minimum(e.data() + s * 32));

  for_each_peak(e, D, B, [&](int64_t j) {
    const int64_t i = onset(state, e, j, D);
    if (i >= 0) set(i, j);
  });
  for_each_peak(e, std::max(B, D), B + D, [&](int64_t k) {
    const int64_t i = onset(state, e, k, D);
    if (i < 0) return;
    if (i < B) {
      set(i, B);
      pending.emplace_back(0, k - B);
    } else {
      pending.emplace_back(i - B, k - B);
    }
  });

  auto& peaks = state.peaks;
  peaks.erase(peaks.begin(), std::lower_bound(peaks.begin(), peaks.end(), B));
  for (int64_t& q : peaks) q -= B;
  state.minima.erase(state.minima.begin(), state.minima.begin() + B / 32);
  return true;
}

namespace {

// The magnitude response of the kernel over the n / 2 + 1 bins of an n-point
// transform, computed in a (n zeros) and with the transform tables ip and w
// (sized for n).
void kernel_magnitudes(std::span<const double> taps, uint64_t n, float* a, int32_t* ip, float* w,
                       std::vector<float>& out) {
  for (uint64_t i = 0; i < taps.size(); ++i) a[i] = static_cast<float>(taps[i]);
  oourafft::rdft(static_cast<int32_t>(n), 1, a, ip, w);
  out.assign(n / 2 + 1, 0.0F);
  out[0] = std::fabs(a[0]);
  out[n / 2] = std::fabs(a[1]);
  for (uint64_t k = 1; k < n / 2; ++k) out[k] = std::hypot(a[2 * k], a[2 * k + 1]);
}

uint64_t table_size(uint64_t n) { return 2 + static_cast<uint64_t>(std::sqrt(static_cast<double>(n / 2))) + 1; }

// The magnitudes of the kernel of one table entry at a transform length up
// to 2^kSharedLog2, built on first use and kept for the process (only read
// after that, by any thread): the streams' filters of one rate and length
// read one table, which one stream's filter leaves in cache for the next,
// instead of each its own. Null when memory is short.
constexpr uint64_t kSharedLog2 = 13;
constexpr uint64_t kSharedKernels = 8;

const std::vector<float>* shared_magnitudes(uint64_t kernel, std::span<const double> taps, uint64_t n) {
  static std::once_flag once[kSharedKernels][kSharedLog2 + 1];
  static std::vector<float>* tables[kSharedKernels][kSharedLog2 + 1] = {};
  const auto l = static_cast<uint64_t>(std::countr_zero(n));
  if (kernel >= kSharedKernels || l > kSharedLog2) return nullptr;
  std::call_once(once[kernel][l], [&] {
    try {
      auto made = std::make_unique<std::vector<float>>();
      std::vector<float> a(n);
      std::vector<int32_t> ip(table_size(n), 0);
      std::vector<float> w(n / 2, 0.0F);
      kernel_magnitudes(taps, n, a.data(), ip.data(), w.data(), *made);
      tables[kernel][l] = made.release();
    } catch (const std::bad_alloc&) {
      tables[kernel][l] = nullptr;
    }
  });
  return tables[kernel][l];
}

}  // namespace

bool HighPassFilter::configure(uint64_t sample_rate, uint64_t block_size) {
  const auto& kernels = ::vimo::transient::detector::highpass_coefficients;
  const auto taps = kernels.find(static_cast<uint32_t>(sample_rate));
  if (!taps || taps->size() % 2 == 0 || block_size == 0) return false;
  const uint64_t l = taps->size();
  const uint64_t n = std::bit_ceil(l + block_size - 1);
  // The FFT runs on lengths from 4 up to 2^30.
  if (n < 4 || n > (uint64_t{1} << 30)) return false;
  b_ = block_size;
  h_ = (l - 1) / 2;
  n_ = n;
  buffer_.assign(n + kBufferSlack, 0.0F);
  w_.assign(n / 2, 0.0F);
  ip_.assign(table_size(n), 0);
  uint64_t kernel = 0;
  while (kernels.begin()[kernel].rate != sample_rate) ++kernel;
  shared_ = shared_magnitudes(kernel, *taps, n);
  if (shared_ == nullptr) kernel_magnitudes(*taps, n, buffer_.data(), ip_.data(), w_.data(), magnitudes_);
  return true;
}

namespace {

// a[2k] and a[2k + 1] times g[k] for 0 < k < half; four bins at a time, each
// gain doubled into the two lanes of its bin.
void scale_bins(float* a, const float* g, uint64_t half) {
  uint64_t k = 1;
  for (; k + 4 <= half; k += 4) {
    const __m128 gains = _mm_loadu_ps(g + k);
    _mm_storeu_ps(a + 2 * k, _mm_mul_ps(_mm_loadu_ps(a + 2 * k), _mm_unpacklo_ps(gains, gains)));
    _mm_storeu_ps(a + 2 * k + 4, _mm_mul_ps(_mm_loadu_ps(a + 2 * k + 4), _mm_unpackhi_ps(gains, gains)));
  }
  for (; k < half; ++k) {
    a[2 * k] *= g[k];
    a[2 * k + 1] *= g[k];
  }
}

}  // namespace

float* HighPassFilter::work() {
  // The first float of the buffer on 32 bytes, where the transform's
  // vectors store whole.
  const auto at = reinterpret_cast<uintptr_t>(buffer_.data());
  return buffer_.data() + (-at / sizeof(float)) % kBufferSlack;
}

bool HighPassFilter::filter(std::span<const float> wide, std::span<float> out) {
  if (n_ == 0 || wide.size() != b_ + 2 * h_ || out.size() != b_) return false;
  const auto n = static_cast<int32_t>(n_);
  const float scale = 2.0F / static_cast<float>(n_);
  // One pass through the spectrum where the length has a shared plan,
  // reading the samples where they are (the transform's tail past them is
  // zeros); the same values as the steps below.
  const float* gains = magnitudes().data();
  if (oourafft::rdft_filter_padded(n, wide.data(), static_cast<int32_t>(wide.size()), gains, scale,
                                   static_cast<int32_t>(h_), static_cast<int32_t>(b_), out.data()))
    return true;
  // The tail past the samples is cleared for every block, so the result
  // depends on this block's samples alone and not on which filter instance
  // ran the blocks before.
  float* a = work();
  std::copy(wide.begin(), wide.end(), a);
  std::fill(a + wide.size(), a + n_, 0.0F);
  oourafft::rdft(n, 1, a, ip_.data(), w_.data());
  a[0] *= gains[0];
  a[1] *= gains[n_ / 2];
  scale_bins(a, gains, n_ / 2);
  oourafft::rdft(n, -1, a, ip_.data(), w_.data());
  for (uint64_t i = 0; i < b_; ++i) out[i] = a[h_ + i] * scale;
  return true;
}

}  // namespace vimo::zu::transient
