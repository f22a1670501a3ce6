// bench-deps: comp_audio
// Half-band decimation and interpolation by 2 against a direct convolution
// with the same 35 taps computing the same outputs (target: at least 3x
// faster). Items are input samples.

#include <benchmark/benchmark.h>

#include <vector>

#include "comp/audio/multirate/coefficient_tables.h"
#include "comp/audio/multirate/decimation.h"
#include "comp/audio/multirate/interpolation.h"

namespace {

// Times the library's two resamplers, each beside a plain 35-tap loop that serves as its
// yardstick. The loops expand the library's own nine-value tables into full filters, and all four
// benchmarks draw their samples from one fixed-seed generator. Setup stays outside the timed
// loops. Every iteration is credited with kBlock input samples, for interpolation too, so the
// items/s of a pair divide directly into a speed-up.
constexpr size_t kBlock = 4096;
constexpr size_t kTaps = 35;

std::vector<float> multirate_input(size_t n) {
  std::vector<float> x(n);
  uint32_t seed = 12345;
  for (auto& v : x) {
    seed = seed * 1664525U + 1013904223U;
    // The shift leaves 24 bits, which a float holds exactly, and the result lies in [-1, 1): a
    // shifted value of 0 gives -1 and 12582912 gives 0.5.
    v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / 8388608.0F;
  }
  return x;
}

// The full 35-tap half-band filter with the given centre tap.
std::vector<float> full_filter(const float* c, float centre) {
  std::vector<float> h(kTaps, 0.0F);
  h[17] = centre;
  for (size_t i = 0; i < 9; ++i) {
    // The nine values fill the even positions from both ends: c[0] lands in h[0] and h[34], c[8]
    // in h[16] and h[18]. The odd positions other than 17 stay zero. The symmetry lets the loops
    // below run h forwards and still compute a convolution.
    h[2 * i] = c[i];
    h[kTaps - 1 - 2 * i] = c[i];
  }
  return h;
}

void BM_HalfbandDecimate2(benchmark::State& state) {
  vimo::memory::Manager manager = vimo::memory::Manager::heap();
  auto d = vimo::zu::multirate::decimation::make_decimator(2, manager);
  const auto x = multirate_input(kBlock);
  std::vector<float> y(kBlock / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(d->process(x, y));
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_HalfbandDecimate2);

void BM_DirectDecimate2(benchmark::State& state) {
  const auto h = full_filter(vimo::zu::multirate::tables::dec_halfband_k9(), 0.5F);
  // The last output, o = 2047, reads x[4094] to x[4128], so the input must run past the block.
  std::vector<float> x = multirate_input(kBlock + kTaps);
  std::vector<float> y(kBlock / 2);
  for (auto _ : state) {
    for (size_t o = 0; o < y.size(); ++o) {
      const float* w = x.data() + 2 * o;
      float acc = 0.0F;
      for (size_t k = 0; k < kTaps; ++k) acc += h[k] * w[k];
      y[o] = acc;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_DirectDecimate2);

void BM_HalfbandInterpolate2(benchmark::State& state) {
  vimo::memory::Manager manager = vimo::memory::Manager::heap();
  auto s = vimo::zu::multirate::interpolation::make_interpolator(2, manager);
  const auto x = multirate_input(kBlock);
  std::vector<float> y(2 * kBlock);
  for (auto _ : state) {
    benchmark::DoNotOptimize(s->process(x, y));
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_HalfbandInterpolate2);

void BM_DirectInterpolate2(benchmark::State& state) {
  const auto h = full_filter(vimo::zu::multirate::tables::int_halfband_k9(), 1.0F);
  // The zero-stuffed input, convolved at the output rate.
  const auto x = multirate_input(kBlock);
  std::vector<float> stuffed(2 * kBlock + kTaps, 0.0F);
  // The offset of kTaps puts silence before the first sample. y[0] sees only zeros, y[1] is h[34]
  // * x[0], and y[18] has the centre tap on x[0] and returns it unchanged. The last output, o =
  // 8191, ends on index 8225, which holds the last input sample.
  for (size_t i = 0; i < kBlock; ++i) stuffed[kTaps + 2 * i] = x[i];
  std::vector<float> y(2 * kBlock);
  for (auto _ : state) {
    for (size_t o = 0; o < y.size(); ++o) {
      const float* w = stuffed.data() + o;
      float acc = 0.0F;
      for (size_t k = 0; k < kTaps; ++k) acc += h[k] * w[k];
      y[o] = acc;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_DirectInterpolate2);

}  // namespace
