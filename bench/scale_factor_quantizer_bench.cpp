// bench-deps: comp_zu_format
// The 24-bit scale-factor quantiser against a linear search of the same
// levels, over one million step sizes spread evenly in decibels across the
// table (so the linear search does not always stop early or always run to
// the end). The binary search should be at least five times faster; compare
// the two items/s figures of one run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "comp/zu/scale_factor_levels.h"
#include "comp/zu/store_keys.h"

namespace {

// Store keys of fixed names are compile-time constants.
static_assert(vimo::zu::store_key(vimo::zu::encoder::names::lfe_delayer) == 0x9f830090ce81899dull);

const std::vector<float>& step_sizes() {
  static const std::vector<float> values = [] {
    std::mt19937 rng(12345);
    // From below the first 24-bit level to above the last one.
    std::uniform_real_distribution<double> decibels(-150.0, 10.0);
    std::vector<float> v(1'000'000);
    for (float& x : v) x = static_cast<float>(std::pow(10.0, decibels(rng) / 20.0));
    return v;
  }();
  return values;
}

uint32_t linear_quantize(float v) {
  const auto& levels = vimo::zu::scale_factor_levels_24;
  uint32_t index = 0;
  for (uint32_t k = 0; k < levels.size() && levels[k] <= v; ++k) index = k;
  return index;
}

void BM_ScaleFactorQuantizer24Binary(benchmark::State& state) {
  const auto& values = step_sizes();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (float v : values) sum += vimo::zu::scale_factor_quantizer_24.quantize(v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ScaleFactorQuantizer24Binary)->Unit(benchmark::kMillisecond);

void BM_ScaleFactorQuantizer24Linear(benchmark::State& state) {
  const auto& values = step_sizes();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (float v : values) sum += linear_quantize(v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ScaleFactorQuantizer24Linear)->Unit(benchmark::kMillisecond);

}  // namespace
