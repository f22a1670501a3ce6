// bench-deps: comp_audio
// The loudness calculator's K-weighting and block energies on 12 channels of
// 1,024 frames, against one plain biquad pass over the same samples
// (target: within 2x). Items are samples.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/signal.h"
#include "comp/audio/biquad_step.h"
#include "comp/audio/loudness/loudness_api.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kChannels = 12;

std::vector<std::vector<float>> channels() {
  std::vector<std::vector<float>> c;
  for (uint32_t i = 0; i < kChannels; ++i) c.push_back(bench::signal(kFrames, 7 + i));
  return c;
}

void BM_PlainBiquadPass(benchmark::State& state) {
  const auto input = channels();
  std::vector<float> work(kFrames);
  const vimo::dsp::BiquadCoefficients c{1.53512485f, -2.69169619f, 1.19839281f, -1.69065929f, 0.73248077f};
  float states[kChannels][2] = {};
  for (auto _ : state) {
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
      for (uint32_t n = 0; n < kFrames; ++n) {
        float x = input[ch][n];
        vimo::dsp::biquad_df2t_process(x, states[ch], c);
        work[n] = x;
      }
      benchmark::DoNotOptimize(work.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kChannels);
}
BENCHMARK(BM_PlainBiquadPass);

void BM_LoudnessProcess(benchmark::State& state) {
  const auto input = channels();
  std::vector<const float*> pointers;
  for (const auto& c : input) pointers.push_back(c.data());
  const auto* api = vimo_loudness_v1_api_Calculator_get();
  const vimo_loudness_v1_parameter_Static_t statics{48000};
  std::vector<unsigned char> storage(api->header.instance_size(&statics));
  void* meter = api->header.construct(storage.data(), &statics);
  const vimo_loudness_v1_Frames_t frames{kFrames, 48000, 32, kChannels, pointers.data()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(api->process(meter, &frames));
  }
  api->header.destruct(meter);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kChannels);
}
BENCHMARK(BM_LoudnessProcess);

}  // namespace
