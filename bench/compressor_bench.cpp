// bench-deps: comp_audio
// The compressor on a stereo signal that is mostly above its threshold,
// against a plain gain multiply of the same buffers (target: within 3x).
// Items are frames.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "comp/audio/compressor/compressor_api.h"

namespace {

constexpr uint32_t kFrames = 4096;

// Peaks at 0.9 and advances 0.05 rad per frame, so a period is about 126 frames and the buffer
// holds roughly 32 of them.
std::vector<float> compressor_input() {
  std::vector<float> x(kFrames);
  for (uint32_t n = 0; n < kFrames; ++n) x[n] = 0.9F * std::sin(0.05F * static_cast<float>(n));
  return x;
}

void BM_PlainGain(benchmark::State& state) {
  auto left = compressor_input();
  auto right = compressor_input();
  for (auto _ : state) {
    for (auto* ch : {left.data(), right.data()}) {
      for (uint32_t n = 0; n < kFrames; ++n) ch[n] *= 0.999F;
    }
    // Nothing else reads the scaled samples, so these calls keep the compiler from dropping the
    // multiplies.
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  // Counts a stereo frame once, 4096 per iteration, as BM_Compressor does, so their items/s
  // compare directly.
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainGain);

void BM_Compressor(benchmark::State& state) {
  const auto& api = *vimo_compressor_v1_api_Processor_get();
  const vimo_compressor_v1_parameter_Static_t statics{48000, 2, 32, static_cast<uint32_t>(state.range(0)),
                                                      static_cast<uint32_t>(state.range(1))};
  // 64-bit words give the instance 8-byte alignment; dividing by 8 and adding 1 covers any
  // remainder, so 20 bytes get 3 words.
  std::vector<uint64_t> storage(api.header.instance_size(&statics) / 8 + 1);
  void* instance = api.header.construct(storage.data(), &statics);
  auto left = compressor_input();
  auto right = compressor_input();
  float* channels[] = {left.data(), right.data()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(api.process_in_place(instance, channels, kFrames));
    benchmark::DoNotOptimize(left.data());
  }
  // The instance lives inside storage, so it must be destructed before that vector is freed on
  // return.
  api.header.destruct(instance);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
// {mode, linked}
BENCHMARK(BM_Compressor)->Args({0, 1})->Args({1, 1})->Args({0, 0});

}  // namespace
