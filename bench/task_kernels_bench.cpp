// bench-deps: v3denc
// Per-sample kernels of the generic tasks; items processed are samples, so
// the reported items/s is samples per second on one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "comp/zu/lpc/analyzer.h"
#include "comp/zu/sasc/lifting_filters.h"
#include "v3denc/task/audio/sample_convert.h"
#include "v3denc/task/gains/mix_in.h"

namespace {

// Times small audio kernels on blocks of 1024 samples: mixing, gain ramps, sample conversion,
// splitting into two half-length bands and joining them again, and linear prediction. Two
// deterministic generators supply integer and float input, so repeated runs process the same data.
// Buffers and kernel objects are set up before the timed loop, which calls the kernel repeatedly
// and passes a result to DoNotOptimize so that the work is not removed. The templated benchmarks
// run one body for int32_t and float, which makes the two sample types comparable.
constexpr uint32_t kBlock = 1024;

// A linear congruential generator with a fixed start value, so calls of equal length return equal
// data. The state is unsigned because its overflow must wrap modulo 2^32.
std::vector<int32_t> int_signal(size_t n) {
  std::vector<int32_t> x(n);
  uint32_t s = 1;
  for (auto& v : x) {
    s = s * 1664525U + 1013904223U;
    // Keeps the upper 24 bits of the state and centres them on zero, giving -8388608 to 8388607.
    // The first state is 1015568748, which shifts to 3967065 and yields -4421543.
    v = static_cast<int32_t>(s >> 8) - (1 << 23);
  }
  return x;
}

std::vector<float> float_signal(size_t n) {
  std::vector<float> x(n);
  // The remainder keeps the phase below 99.73 and the sine keeps samples within -1 to 1. For i =
  // 100, 10000 % 9973 is 27, so the sample is sin(0.27).
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i * i % 9973)));
  return x;
}

void BM_MixInIntConstant(benchmark::State& state) {
  const auto src = int_signal(kBlock);
  std::vector<int32_t> dst(kBlock, 0);
  for (auto _ : state) {
    vimo::v3denc::v1::task::zu::gains::mix_in_int(dst.data(), src.data(), kBlock, 0x5A0000);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixInIntConstant);

void BM_MixInFloatConstant(benchmark::State& state) {
  const auto src = float_signal(kBlock);
  std::vector<float> dst(kBlock, 0.0F);
  for (auto _ : state) {
    vimo::v3denc::v1::task::zu::gains::mix_in_float(dst.data(), src.data(), kBlock, 0x5A0000);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixInFloatConstant);

template <typename T>
void BM_GainRamp(benchmark::State& state) {
  using namespace vimo::v3denc::v1::task::zu::gains;
  std::vector<T> src(kBlock);
  const auto base = int_signal(kBlock);
  // The values fit in 24 bits, so the float instance holds exactly the same numbers as the integer
  // one, at integer scale rather than within -1 to 1.
  for (size_t i = 0; i < kBlock; ++i) src[i] = static_cast<T>(base[i]);
  std::vector<T> dst(kBlock);
  std::vector<float> ramp(kBlock);
  for (auto _ : state) {
    // Refilled in every iteration, so the reported time covers building the ramp as well as
    // applying it.
    fill_ramp(ramp.data(), kBlock, 0.5F, 1.0F);
    apply_ramp(dst.data(), src.data(), ramp.data(), kBlock);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_GainRamp<int32_t>);
BENCHMARK(BM_GainRamp<float>);

void BM_ConvertFloatToInt32(benchmark::State& state) {
  using namespace vimo::v3denc::v1::task::audio;
  const auto src = float_signal(kBlock);
  std::vector<int32_t> dst(kBlock);
  for (auto _ : state) {
    convert_samples(dst.data(), src.data(), kBlock, to_integer_factor(24));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConvertFloatToInt32);

void BM_ConvertInt32ToFloat(benchmark::State& state) {
  using namespace vimo::v3denc::v1::task::audio;
  const auto src = int_signal(kBlock);
  std::vector<float> dst(kBlock);
  for (auto _ : state) {
    convert_samples(dst.data(), src.data(), kBlock, to_float_factor(24));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConvertInt32ToFloat);

template <typename T>
void BM_SascAnalysis(benchmark::State& state) {
  using namespace vimo::zu;
  sasc::sample_rate::factor2::Analyzer<T> a;
  // No return is needed here: once SkipWithError has been called, the timed loop below runs zero
  // times.
  if (a.initialize(vimo::memory::Manager::heap(), 8) != VIMO_RC_OK) state.SkipWithError("initialize");
  std::vector<T> in(kBlock);
  const auto base = int_signal(kBlock);
  for (size_t i = 0; i < kBlock; ++i) in[i] = static_cast<T>(base[i]);
  // Each band holds half the input, 512 samples for a block of 1024.
  std::vector<T> low(kBlock / 2), high(kBlock / 2);
  for (auto _ : state) {
    if (!a.process(SampleSpan<T>::of(low.data(), low.size()), SampleSpan<T>::of(high.data(), high.size()),
                   SampleSpan<const T>::of(in.data(), in.size()))) {
      state.SkipWithError("process");
      // SkipWithError does not leave a running loop by itself, hence the explicit break.
      break;
    }
    benchmark::DoNotOptimize(low.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SascAnalysis<int32_t>);
BENCHMARK(BM_SascAnalysis<float>);

template <typename T>
void BM_SascSynthesis(benchmark::State& state) {
  using namespace vimo::zu;
  sasc::sample_rate::factor2::Synthesizer<T> s;
  if (s.initialize(vimo::memory::Manager::heap(), 32) != VIMO_RC_OK) state.SkipWithError("initialize");
  const auto base = int_signal(kBlock / 2);
  std::vector<T> low(kBlock / 2), high(kBlock / 2, T{}), out(kBlock);
  for (auto _ : state) {
    // Both bands are passed to process as mutable spans, so they are restored before each call to
    // give every iteration the same input. This copying is part of the measured time.
    for (size_t i = 0; i < low.size(); ++i) low[i] = static_cast<T>(base[i]);
    std::fill(high.begin(), high.end(), T{});
    if (!s.process(SampleSpan<T>::of(out.data(), out.size()), SampleSpan<T>::of(high.data(), high.size()),
                   SampleSpan<T>::of(low.data(), low.size()))) {
      state.SkipWithError("process");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SascSynthesis<int32_t>);
BENCHMARK(BM_SascSynthesis<float>);

void BM_LpcAnalysis(benchmark::State& state) {
  const auto order = static_cast<uint64_t>(state.range(0));
  vimo::zu::lpc::Analyzer a;
  const auto x = int_signal(kBlock);
  for (auto _ : state) {
    const vimo_ReturnCode_t rc = a.compute(x.data(), kBlock, order);
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
// Each Arg is a prediction order, read back through state.range(0); the block length stays the
// same, so the three results show the cost of the order alone.
BENCHMARK(BM_LpcAnalysis)->Arg(8)->Arg(16)->Arg(32);

}  // namespace
