// bench-deps: comp_headphones
// Renderer 1.0.1 on the built-in 9.1 layout (nine speakers with their 54
// image sources, the eight late-reverberation corners and the LFE path) at
// the lowest and highest personalization levels, with a synthetic warped
// bank of nine components standing in for the built-in ones. Items are
// frames; the counter "x_realtime" is the multiple of real time on one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "comp/headphones/testing/v1_test_bank.h"
#include "comp/headphones/v1_api.h"
#include "comp/headphones/v1_renderer.h"

namespace {

namespace hp = vimo::headphones;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kRate = 48000;

void BM_RendererV1Layout91(benchmark::State& state) {
  vimo_headphones_v1_parameter_PersonalizationInfo_t personalization{};
  if (hp::default_personalization(&personalization, int32_t(state.range(0))) != VIMO_RC_OK) {
    state.SkipWithError("no such level");
    return;
  }
  hp::testing::SyntheticV1Bank synthetic(9, uint8_t(personalization.filter_order), 0.75f, {int32_t(kRate)});
  hp::BankRegistry registry;
  (void)registry.register_bank("bench", personalization.filter_order, synthetic.bank.get());
  personalization.pca_bank_name = "bench";

  hp::v1::SpeakerLayout<9, 1> layout;
  vimo_headphones_v1_parameter_Static_t s{};
  s.personalization = personalization;
  s.late_reverb_enabled = 1;
  s.sample_rate = kRate;
  s.block_size = kBlock;
  s.speaker_count = layout.speaker_count;
  s.speakers = layout.speakers;
  s.lfe_channel_count = layout.lfe_count;
  s.lfe_channels = layout.lfe_channels;
  hp::v1::Renderer memory;
  hp::v1::Renderer* r = hp::v1::Renderer::construct(&memory, &s, registry);
  if (r == nullptr) {
    state.SkipWithError("construct failed");
    return;
  }
  std::vector<float> samples(15 * kBlock);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.001f * float(i * (i % 13 + 1)));
  std::vector<const float*> inputs;
  for (uint32_t c = 0; c < 15; ++c) inputs.push_back(samples.data() + c * kBlock);
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    benchmark::DoNotOptimize(r->process(inputs.data(), left.data(), right.data(), kBlock));
    benchmark::ClobberMemory();
  }
  r->destruct();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  state.counters["x_realtime"] =
      benchmark::Counter(double(kBlock) / double(kRate), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RendererV1Layout91)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
