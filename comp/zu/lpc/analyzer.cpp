#include "comp/zu/lpc/analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/std/vector_clones.h"

#if defined(VIMO_HAS_AVX2_CHECK)
#include <immintrin.h>
#endif

namespace vimo::zu::lpc {

namespace {

constexpr double kPi = 3.141592653589793;

// m[k] = tanh(k / 8) for k = 0 .. 32 in single precision.
constexpr float kMagnitudes[33] = {0.0F,         0.124353051F, 0.244918704F, 0.35835743F,  0.462117195F, 0.554599762F,
                                   0.635149002F, 0.703905582F, 0.761594176F, 0.809301019F, 0.848283648F, 0.879826665F,
                                   0.905148268F, 0.925346255F, 0.941375494F, 0.954045296F, 0.964027524F, 0.971872687F,
                                   0.978026152F, 0.982845068F, 0.986614347F, 0.98955977F,  0.991859674F, 0.993654609F,
                                   0.995054722F, 0.99614656F,  0.996997595F, 0.997660995F, 0.998177886F, 0.998580694F,
                                   0.998894453F, 0.999138832F, 0.999329329F};

std::array<float, 64> make_levels() {
  std::array<float, 64> levels{};
  for (int k = 0; k <= 31; ++k) levels[32 + k] = kMagnitudes[k];
  for (int k = 1; k <= 32; ++k) levels[32 - k] = -kMagnitudes[k];
  return levels;
}

constexpr uint64_t kMaxLags = 20;  // lags of order 16, rounded up to lanes

#if defined(VIMO_HAS_AVX2_CHECK)
// The products of sample j with the 4 V samples from it, added to the lags'
// lanes.
template <int V>
[[gnu::target("avx2"), gnu::always_inline]] inline void add_products(const double* y, uint64_t j, __m256d* sum) {
  const __m256d yj = _mm256_broadcast_sd(y + j);
  for (int v = 0; v < V; ++v) sum[v] = _mm256_add_pd(sum[v], _mm256_mul_pd(_mm256_loadu_pd(y + j + 4 * v), yj));
}

// Samples a round of the loops below takes: the loop's own count and test
// cost as many instructions as a sample's multiplies and adds of the
// shorter lags; a round adds its samples in their order all the same.
constexpr uint64_t kRound = 4;

// Lags 0 .. 4 V - 1 summed over the products y[j + k] y[j] for j below
// `count`, all lags at once: each lane adds the same products in the same
// order as a loop over its lag alone (a multiply, then an add: no fused
// multiply-add in this target). Reads 4 V - 1 samples past the last j (the
// caller's padding).
template <int V>
[[gnu::target("avx2")]] void lag_sums(const double* y, uint64_t count, double* r) {
  __m256d sum[V];
  for (int v = 0; v < V; ++v) sum[v] = _mm256_setzero_pd();
  uint64_t j = 0;
  for (; j + kRound <= count; j += kRound)
    for (uint64_t u = 0; u < kRound; ++u) add_products<V>(y, j + u, sum);
  for (; j < count; ++j) add_products<V>(y, j, sum);
  for (int v = 0; v < V; ++v) _mm256_storeu_pd(r + 4 * v, sum[v]);
}

// The lanes' part of autocorrelate: the j for which every lag has its
// product; answers how many j it took.
uint64_t lag_lanes(const double* y, uint64_t n, uint64_t lags, double* lanes) {
  if (!cpu::has_avx2() || n < lags || lags > kMaxLags) return 0;
  const uint64_t full = n - lags + 1;
  if (lags <= 4) {
    lag_sums<1>(y, full, lanes);
  } else if (lags <= 8) {
    lag_sums<2>(y, full, lanes);
  } else if (lags <= 12) {
    lag_sums<3>(y, full, lanes);
  } else if (lags <= 16) {
    lag_sums<4>(y, full, lanes);
  } else {
    lag_sums<5>(y, full, lanes);
  }
  return full;
}

// lag_sums of two series in one pass: each series adds its products in its
// own order, as alone, but the additions of one need not wait for those of
// the other (one series keeps a core's adder waiting on its own latency).
template <int V>
[[gnu::target("avx2")]] void lag_sums_two(const double* y, uint64_t count, double* r, const double* z, uint64_t z_count,
                                          double* q) {
  __m256d sum[V];
  __m256d other[V];
  for (int v = 0; v < V; ++v) sum[v] = other[v] = _mm256_setzero_pd();
  const uint64_t both = std::min(count, z_count);
  uint64_t j = 0;
  for (; j + kRound <= both; j += kRound) {
    for (uint64_t u = 0; u < kRound; ++u) {
      add_products<V>(y, j + u, sum);
      add_products<V>(z, j + u, other);
    }
  }
  for (; j < both; ++j) {
    add_products<V>(y, j, sum);
    add_products<V>(z, j, other);
  }
  for (j = both; j < count; ++j) add_products<V>(y, j, sum);
  for (j = both; j < z_count; ++j) add_products<V>(z, j, other);
  for (int v = 0; v < V; ++v) {
    _mm256_storeu_pd(r + 4 * v, sum[v]);
    _mm256_storeu_pd(q + 4 * v, other[v]);
  }
}

// lag_lanes of two series; false (nothing summed) when either could not go
// through the lanes.
bool lag_lanes_two(const double* y, uint64_t n, const double* z, uint64_t z_n, uint64_t lags, double* lanes,
                   double* z_lanes) {
  if (!cpu::has_avx2() || n < lags || z_n < lags || lags > kMaxLags) return false;
  const uint64_t full = n - lags + 1;
  const uint64_t z_full = z_n - lags + 1;
  if (lags <= 4) {
    lag_sums_two<1>(y, full, lanes, z, z_full, z_lanes);
  } else if (lags <= 8) {
    lag_sums_two<2>(y, full, lanes, z, z_full, z_lanes);
  } else if (lags <= 12) {
    lag_sums_two<3>(y, full, lanes, z, z_full, z_lanes);
  } else if (lags <= 16) {
    lag_sums_two<4>(y, full, lanes, z, z_full, z_lanes);
  } else {
    lag_sums_two<5>(y, full, lanes, z, z_full, z_lanes);
  }
  return true;
}
#else
uint64_t lag_lanes(const double*, uint64_t, uint64_t, double*) { return 0; }
bool lag_lanes_two(const double*, uint64_t, const double*, uint64_t, uint64_t, double*, double*) { return false; }
#endif

// r[k] = sum over j of y[j + k] y[j] for k below `lags`, each sum in the
// order of j (the rounding of the sequential loop). y holds kMaxLags zeros
// after its n samples.
// The lags the lanes left: from j = done on (all of them when done is 0).
void finish_lags(const double* y, uint64_t n, uint64_t lags, const double* lanes, uint64_t done, double* r) {
  for (uint64_t k = 0; k < lags; ++k) {
    // Lanes ran only for at most kMaxLags lags; more start from 0.
    double sum = done != 0 ? lanes[k] : 0.0;
    for (uint64_t j = done; j + k < n; ++j) sum += y[k + j] * y[j];
    r[k] = sum;
  }
}

void autocorrelate(const double* y, uint64_t n, uint64_t lags, double* r) {
  double lanes[kMaxLags] = {};
  finish_lags(y, n, lags, lanes, lag_lanes(y, n, lags, lanes), r);
}

// The same for two series at once, each summed as alone.
void autocorrelate_two(const double* y, uint64_t n, double* r, const double* z, uint64_t z_n, uint64_t lags,
                       double* q) {
  double lanes[kMaxLags] = {};
  double z_lanes[kMaxLags] = {};
  if (!lag_lanes_two(y, n, z, z_n, lags, lanes, z_lanes)) {
    autocorrelate(y, n, lags, r);
    autocorrelate(z, z_n, lags, q);
    return;
  }
  finish_lags(y, n, lags, lanes, n - lags + 1, r);
  finish_lags(z, z_n, lags, z_lanes, z_n - lags + 1, q);
}

// y = x w; false when every product is 0 (a NaN counts as sound).
template <typename T>
bool window_of(const T* __restrict x, const double* __restrict w, double* __restrict y, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) y[i] = static_cast<double>(x[i]) * w[i];
  for (uint64_t i = 0; i < n; ++i)
    if (y[i] != 0.0) return true;
  return false;
}
VIMO_VECTOR_CLONES bool apply_window(const int32_t* x, const double* w, double* y, uint64_t n) {
  return window_of(x, w, y, n);
}
VIMO_VECTOR_CLONES bool apply_window(const float* x, const double* w, double* y, uint64_t n) {
  return window_of(x, w, y, n);
}

}  // namespace

const std::array<float, 64>& reflection_levels() {
  static const std::array<float, 64> levels = make_levels();
  return levels;
}

std::optional<uint64_t> kept_stages(const Solver& solver, bool solved, uint64_t order) {
  if (solved) return solver.order_reached;
  // Without matrix storage the recursion never ran: nothing of this solve
  // stands in the solver.
  if (solver.matrix.size() != order * order || solver.errors.size() != order + 1 || solver.errors[0] == 0.0)
    return std::nullopt;
  for (uint64_t i = 1; i <= order; ++i)
    if (solver.errors[i] == 0.0) return i - 1;
  return std::nullopt;
}

Analyzer::Analyzer(Window shape) : shape_(shape), quantizer_(reflection_levels().data()) {}

void Analyzer::prepare_window_(uint64_t n) {
  if (window_.size() == n) return;
  // Zeros after the samples for the lag sums' lanes.
  windowed_.assign(n + kMaxLags, 0.0);
  // Frames of a few lengths take turns (the blocks' subblocks): a window
  // made before is taken back, the current one kept in its place, where
  // each change of length allocated and took a cosine per sample anew.
  for (std::vector<double>& spare : spare_windows_) {
    if (spare.size() != n) continue;
    window_.swap(spare);
    return;
  }
  if (!window_.empty()) {
    if (spare_windows_.size() < kSpareWindows) {
      spare_windows_.push_back(std::move(window_));
    } else {
      // The first spare gives way, its storage reused.
      std::rotate(spare_windows_.begin(), spare_windows_.begin() + 1, spare_windows_.end());
      spare_windows_.back().swap(window_);
    }
  }
  window_.resize(n);
  // A one-sample frame has no window shape; it passes unweighted.
  if (n == 1) {
    window_[0] = 1.0;
    return;
  }
  const double denominator = static_cast<double>(n - 1);
  for (uint64_t i = 0; i < n; ++i) {
    const double c = std::cos(2.0 * kPi * static_cast<double>(i) / denominator);
    window_[i] = shape_ == Window::hann ? (1.0 - c) / 2.0 : 0.54 - 0.46 * c;
  }
}

template <typename T>
bool Analyzer::apply_window_(const T* samples, uint64_t n) {
  prepare_window_(n);
  return apply_window(samples, window_.data(), windowed_.data(), n);
}

void Analyzer::silence_(uint64_t order) {
  reflection_.assign(order, 0.0);
  prediction_gain_ = 1.0;
}

vimo_ReturnCode_t Analyzer::solve_(uint64_t order) {
  // Squares that underflow to zero carry no signal either.
  if (autocorrelation_[0] == 0.0) {
    silence_(order);
    return VIMO_RC_OK;
  }
  const bool solved = solver_.solve(autocorrelation_);
  const std::optional<uint64_t> stages = kept_stages(solver_, solved, order);
  if (!stages) return VIMO_RC_OUT_OF_MEMORY;
  const auto kept = static_cast<std::ptrdiff_t>(*stages);
  reflection_.assign(order, 0.0);
  std::copy(solver_.reflection_coefficients.begin(), solver_.reflection_coefficients.begin() + kept,
            reflection_.begin());
  // The error of the last stage kept, not the last entry: after an early
  // stop the entries beyond it are left from earlier frames.
  prediction_gain_ = autocorrelation_[0] / solver_.errors[*stages];
  return VIMO_RC_OK;
}

template <typename T>
vimo_ReturnCode_t Analyzer::compute_(const T* samples, uint64_t n, uint64_t order) {
  if (n < order || n == 0) return VIMO_RC_OUT_OF_DATA;
  if (!apply_window_(samples, n)) {
    silence_(order);
    return VIMO_RC_OK;
  }
  autocorrelation_.assign(order + 1, 0.0);
  autocorrelate(windowed_.data(), n, order + 1, autocorrelation_.data());
  return solve_(order);
}

template <typename T>
std::array<vimo_ReturnCode_t, 2> Analyzer::compute_two_(Analyzer& first, const T* a, uint64_t na, Analyzer& second,
                                                        const T* b, uint64_t nb, uint64_t order) {
  if (na < order || na == 0 || nb < order || nb == 0 || !first.apply_window_(a, na) || !second.apply_window_(b, nb))
    return {first.compute_(a, na, order), second.compute_(b, nb, order)};
  first.autocorrelation_.assign(order + 1, 0.0);
  second.autocorrelation_.assign(order + 1, 0.0);
  autocorrelate_two(first.windowed_.data(), na, first.autocorrelation_.data(), second.windowed_.data(), nb, order + 1,
                    second.autocorrelation_.data());
  return {first.solve_(order), second.solve_(order)};
}

vimo_ReturnCode_t Analyzer::compute(const int32_t* samples, uint64_t n, uint64_t order) {
  return compute_(samples, n, order);
}
vimo_ReturnCode_t Analyzer::compute(const float* samples, uint64_t n, uint64_t order) {
  return compute_(samples, n, order);
}
std::array<vimo_ReturnCode_t, 2> Analyzer::compute_two(Analyzer& first, const int32_t* a, uint64_t na, Analyzer& second,
                                                       const int32_t* b, uint64_t nb, uint64_t order) {
  return compute_two_(first, a, na, second, b, nb, order);
}
std::array<vimo_ReturnCode_t, 2> Analyzer::compute_two(Analyzer& first, const float* a, uint64_t na, Analyzer& second,
                                                       const float* b, uint64_t nb, uint64_t order) {
  return compute_two_(first, a, na, second, b, nb, order);
}

bool Analyzer::quantize(std::vector<int32_t>& indices) {
  indices.resize(reflection_.size());
  for (size_t t = 0; t < reflection_.size(); ++t) {
    if (!quantizer_.quantize(static_cast<float>(reflection_[t]))) return false;
    indices[t] = static_cast<int32_t>(quantizer_.index());
  }
  return true;
}

}  // namespace vimo::zu::lpc
