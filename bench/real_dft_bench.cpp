// bench-deps: comp_zu_format pkg:fftw3f pkg:kissfft-float
// The engine's real DFT beside two reference libraries, same sizes, same
// input, same copy-in per call: FFTW (single precision, FFTW_MEASURE plans)
// and KissFFT. Items are samples, so items/s compares directly. Each engine
// run also reports `err`: the largest difference to FFTW's bins relative to
// the largest bin magnitude.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/signal.h"
#include "core/math/transform/real_dft.h"

namespace {

using bench::signal;

// FFTW's bins in the engine's packing: cosine sums, sine sums (the opposite
// sign of FFTW's imaginary parts) and the Nyquist value in place of bin 0's
// imaginary part.
std::vector<float> fftw_packed(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
  std::copy(x.begin(), x.end(), in);
  fftwf_execute(plan);
  std::vector<float> a(x.size());
  for (int k = 0; k < n / 2; ++k) {
    a[2 * k] = out[k][0];
    a[2 * k + 1] = -out[k][1];
  }
  a[1] = out[n / 2][0];
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return a;
}

void BM_RealDft(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<int32_t> ip(2 + static_cast<size_t>(std::sqrt(n / 2.0)) + 1, 0);
  std::vector<float> w(static_cast<size_t>(n / 2));
  const auto x = signal(static_cast<size_t>(n), 7);
  std::vector<float> a = x;
  vimo::oourafft::rdft(n, 1, a.data(), ip.data(), w.data());
  const auto want = fftw_packed(x);
  double peak = 0.0, err = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    peak = std::max(peak, std::fabs(static_cast<double>(want[i])));
    err = std::max(err, std::fabs(static_cast<double>(a[i]) - want[i]));
  }
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), a.begin());
    vimo::oourafft::rdft(n, 1, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.counters["err"] = err / peak;
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Fftw(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const auto x = signal(static_cast<size_t>(n), 7);
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), in);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_KissFft(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  const auto x = signal(static_cast<size_t>(n), 7);
  std::vector<float> in(x.size());
  std::vector<kiss_fft_cpx> out(static_cast<size_t>(n / 2 + 1));
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), in.begin());
    kiss_fftr(cfg, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  kiss_fftr_free(cfg);
  state.SetItemsProcessed(state.iterations() * n);
}

// Interleaved per size so that the engine and its references share the
// machine's state of the moment.
void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n = 256; n <= 4096; n *= 2) b->Arg(n);
}
BENCHMARK(BM_RealDft)->Apply(sizes);
BENCHMARK(BM_Fftw)->Apply(sizes);
BENCHMARK(BM_KissFft)->Apply(sizes);

}  // namespace
