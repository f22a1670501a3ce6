#include "comp/zu/pwc/power_spectrum.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "core/std/vector_clones.h"

namespace vimo::zu::pwc {

namespace {
// The longest transform whose folds and halves (L values each) are kept on
// the stack: the coder's 2048.
constexpr uint64_t kStackLength = 2048;
}  // namespace

namespace {

PowerSpectrum::Window make_window(uint64_t n) {
  PowerSpectrum::Window window;
  window.values.resize(n);
  const float step = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(n));
  float energy = 0.0F;
  for (uint64_t i = 0; i < n; ++i) {
    const double angle = (static_cast<double>(i) + 0.5) * static_cast<double>(step);
    const float w = static_cast<float>((1.0 - std::cos(angle)) * 0.5);
    window.values[i] = w;
    energy += w * w;
  }
  window.energy = static_cast<double>(energy);
  return window;
}

// The windows of the power spectra of the process, by length, made on first
// use and kept (the map's entries stay in place): the streams' spectra of a
// block read one window, which the first leaves in cache for the next,
// instead of each its own, and each length's cosines are taken once. The
// coder's segments come in a few fixed lengths; past kSharedWindows lengths
// a spectrum makes its own. An object looks a length up here once, then
// keeps the pointer.
constexpr size_t kSharedWindows = 64;

struct SharedWindows {
  std::mutex mutex;
  std::unordered_map<uint64_t, PowerSpectrum::Window> windows;
};

// Null when the shared lengths are taken up.
const PowerSpectrum::Window* shared_window(uint64_t n) {
  static auto* const shared = new SharedWindows;
  const std::lock_guard lock(shared->mutex);
  const auto found = shared->windows.find(n);
  if (found != shared->windows.end()) return &found->second;
  if (shared->windows.size() >= kSharedWindows) return nullptr;
  return &shared->windows.emplace(n, make_window(n)).first->second;
}

}  // namespace

const PowerSpectrum::Window* PowerSpectrum::window_for(uint64_t n) {
  if (n == 0) return nullptr;
  const auto found = windows_.find(n);
  if (found != windows_.end()) return found->second;
  try {
    const Window* window = shared_window(n);
    if (window == nullptr) window = &own_windows_.emplace(n, make_window(n)).first->second;
    windows_.emplace(n, window);
    return window;
  } catch (...) {
    return nullptr;
  }
}

PowerSpectrum::TransformSet* PowerSpectrum::transform_for(uint64_t length) {
  const auto found = transforms_.find(length);
  if (found != transforms_.end()) return &found->second;
  if (length % 2 != 0 || length == 0) return nullptr;
  try {
    TransformSet set;
    set.length = length;
    set.half = length / 2;
    const memory::Manager manager = memory::Manager::heap();
    if (set.dct.configure(set.half, 1.0F, manager) != 0 || set.dst.configure(set.half, manager) != 0) return nullptr;
    if (length > kStackLength) {
      set.difference.assign(set.half, 0.0F);
      set.sum.assign(set.half, 0.0F);
    }
    return &transforms_.emplace(length, std::move(set)).first->second;
  } catch (...) {
    return nullptr;
  }
}

namespace {

// x = first * w over `used` samples, zeros up to `length`.
VIMO_VECTOR_CLONES void windowed(const float* __restrict first, const float* __restrict w, float* __restrict x,
                                 uint64_t used, uint64_t length) {
  for (uint64_t i = 0; i < used; ++i) x[i] = first[i] * w[i];
  for (uint64_t i = used; i < length; ++i) x[i] = 0.0F;
}

// d[i] = x[i] - x[L - 1 - i] and s[i] = x[i] + x[L - 1 - i] for i < L / 2;
// four at a time, the upper half read backward.
void folded(const float* __restrict x, float* __restrict d, float* __restrict s, uint64_t length) {
  const uint64_t h = length / 2;
  uint64_t i = 0;
  for (; i + 4 <= h; i += 4) {
    const __m128 lo = _mm_loadu_ps(x + i);
    const __m128 r = _mm_loadu_ps(x + length - 4 - i);
    const __m128 hi = _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 1, 2, 3));
    _mm_storeu_ps(d + i, _mm_sub_ps(lo, hi));
    _mm_storeu_ps(s + i, _mm_add_ps(lo, hi));
  }
  for (; i < h; ++i) {
    d[i] = x[i] - x[length - 1 - i];
    s[i] = x[i] + x[length - 1 - i];
  }
}

// windowed() then folded() of a segment that fills the whole length, the
// products taken as the two halves are folded.
VIMO_VECTOR_CLONES void windowed_folded(const float* __restrict first, const float* __restrict w, float* __restrict d,
                                        float* __restrict s, uint64_t length) {
  const uint64_t h = length / 2;
  for (uint64_t i = 0; i < h; ++i) {
    const float lo = first[i] * w[i];
    const float hi = first[length - 1 - i] * w[length - 1 - i];
    d[i] = lo - hi;
    s[i] = lo + hi;
  }
}

// windowed() then folded() of a segment no longer than half the length:
// every value of the upper half is a padding zero, so each fold is the
// windowed sample minus and plus a zero (as the fold takes it: the sum
// turns -0 into +0), and the lines past the segment fold two zeros.
VIMO_VECTOR_CLONES void windowed_folded_short(const float* __restrict first, const float* __restrict w,
                                              float* __restrict d, float* __restrict s, uint64_t used,
                                              uint64_t length) {
  const uint64_t h = length / 2;
  for (uint64_t i = 0; i < used; ++i) {
    const float lo = first[i] * w[i];
    d[i] = lo - 0.0F;
    s[i] = lo + 0.0F;
  }
  for (uint64_t i = used; i < h; ++i) {
    d[i] = 0.0F;
    s[i] = 0.0F;
  }
}

// 2 |re + i im|^2 scale, the product taken in double.
[[gnu::always_inline]] inline float power_of(float re, float im, float scale) {
  const float power = re * re + im * im;
  return static_cast<float>(static_cast<double>(power) * static_cast<double>(scale) * 2.0);
}

// out[k] = power_of(re[k], im[k]) over h lines, re and im the interleaved
// outputs of the cosine and sine transforms, each value taken from its
// transform's halves with the gain the transform would give it.
VIMO_VECTOR_CLONES void powers(const float* __restrict re_first, const float* __restrict re_second,
                               const float* __restrict im_first, const float* __restrict im_second,
                               float* __restrict out, uint64_t h, float re_g_first, float re_g_second, float im_g_first,
                               float im_g_second, float scale) {
  const uint64_t q = h / 2;
  for (uint64_t i = 0; i < q; ++i) {
    out[2 * i] = power_of(re_g_first * re_first[i], im_g_first * im_first[i], scale);
    out[2 * i + 1] = power_of(re_g_second * re_second[q - 1 - i], im_g_second * im_second[q - 1 - i], scale);
  }
}

}  // namespace

bool PowerSpectrum::compute(const float* first, const float* last, float* out, float* /*out_end*/, uint64_t length) {
  if (length % 2 != 0 || first == nullptr || last <= first) return false;
  const uint64_t m = static_cast<uint64_t>(last - first);
  // Most calls ask for the window and transform of the call before (the
  // map keeps its entries in place, so the pointers stay valid).
  if (m != last_segment_ || last_window_ == nullptr) {
    last_window_ = window_for(m);
    last_segment_ = m;
  }
  if (length != last_length_ || last_set_ == nullptr) {
    last_set_ = last_window_ != nullptr ? transform_for(length) : nullptr;
    last_length_ = length;
  }
  const Window* window = last_window_;
  TransformSet* set = last_set_;
  if (window == nullptr || set == nullptr) return false;
  // The coder's transforms fold and transform in arrays on the stack: the
  // spectra a thread takes one after another then write the same lines,
  // still in the core's caches, instead of each set its own, which the work
  // between two blocks has evicted. Longer ones use the set's arrays.
  const uint64_t h = set->half;
  alignas(64) float stack[2 * kStackLength];
  const bool on_stack = length <= kStackLength;
  float* difference = on_stack ? stack : set->difference.data();
  float* sum = on_stack ? stack + h : set->sum.data();
  if (m >= length) {
    windowed_folded(first, window->values.data(), difference, sum, length);
  } else if (m <= length / 2) {
    windowed_folded_short(first, window->values.data(), difference, sum, m, length);
  } else {
    try {
      work_.resize(length);
    } catch (...) {
      return false;
    }
    float* x = work_.data();
    windowed(first, window->values.data(), x, m, length);
    folded(x, difference, sum, length);
  }
  using frequency_transform::dct::type4::dft_based::details::Type4Halves;
  Type4Halves re;
  Type4Halves im;
  // Either the halves of both transforms go to the stack, L/2 values each
  // after the folds, or each stays in its own kernel.
  const std::span<const float> d_in(difference, h);
  const std::span<const float> s_in(sum, h);
  if (on_stack) {
    if (!set->dct.transform_halves(d_in, re, {stack + length, h}) ||
        !set->dst.transform_halves(s_in, im, {stack + length + h, h}))
      return false;
  } else if (!set->dct.transform_halves(d_in, re) || !set->dst.transform_halves(s_in, im)) {
    return false;
  }
  const float scale = static_cast<float>(1.0 / (static_cast<double>(length) * window->energy));
  powers(re.first, re.second, im.first, im.second, out, set->half, re.g_first, re.g_second, im.g_first, im.g_second,
         scale);
  return true;
}

}  // namespace vimo::zu::pwc
