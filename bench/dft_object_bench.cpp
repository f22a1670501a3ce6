// bench-deps: comp_zu_format
// The shared real DFT object against the raw kernel on the same tables'
// sizes: the object's checks must cost next to nothing (target: within
// 1.2x of the kernel). Items are samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/math/transform/dft_object.h"
#include "core/math/transform/real_dft.h"

namespace {

std::vector<float> dft_input(size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i * i)));
  return x;
}

void BM_RawKernel(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<int32_t> ip(2 + static_cast<size_t>(std::sqrt(n / 2.0)) + 1, 0);
  std::vector<float> w(static_cast<size_t>(n / 2));
  const auto x = dft_input(static_cast<size_t>(n));
  std::vector<float> a(x.size());
  for (auto _ : state) {
    a = x;
    vimo::oourafft::rdft(n, 1, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RawKernel)->Arg(64)->Arg(512)->Arg(1024);

void BM_DftObject(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  vimo::oourafft::DFT<float> dft;
  if (dft.initialize(n, 0, vimo::memory::Manager::heap()) != VIMO_RC_OK) {
    state.SkipWithError("initialize");
    return;
  }
  const auto x = dft_input(n);
  std::vector<float> a(x.size());
  for (auto _ : state) {
    a = x;
    benchmark::DoNotOptimize(dft.transform(a));
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_DftObject)->Arg(64)->Arg(512)->Arg(1024);

}  // namespace
