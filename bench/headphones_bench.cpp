// bench-deps: comp_headphones
// Renderer 2.0.3 on a 7.1.4 bed at the "Full" and "Low" presets (target:
// at least 10x real time per core at Full), and its inner loops: the
// component filter pair, the late reverb and the chunk delay. Items are
// frames; the real-time factor is the counter "x_realtime".

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "comp/headphones/api.h"
#include "comp/headphones/configurator.h"
#include "comp/headphones/kernels.h"
#include "comp/headphones/late_reverb.h"
#include "comp/headphones/renderer.h"

namespace {

namespace hp = vimo::headphones;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t k714 = 0x663F | (1u << 7) | (1u << 8);

void BM_Renderer714(benchmark::State& state) {
  const auto preset = vimo_headphones_v2_parameter_PerformancePreset_t(state.range(0));
  vimo_headphones_v2_parameter_Static_t s{};
  vimo_headphones_v2_parameter_Dynamic_t d{};
  hp::v2::Configurator configurator{};
  (void)hp::v2::set_format(&s, 48000, kBlock);
  (void)hp::v2::select_hrtf_preset(&s, VIMO_HEADPHONES_V2_HRTF_PRESET_HPV2);
  (void)hp::v2::set_performance_preset(&s, preset);
  vimo_headphones_v2_parameter_Configuration_t c{};
  (void)hp::v2::get_user_preset(&c, VIMO_HEADPHONES_V2_USER_PRESET_HOME_CINEMA);
  if (configurator.configure(&s, &d, &c, k714) != VIMO_RC_OK) {
    state.SkipWithError("configure failed");
    return;
  }
  std::vector<uint64_t> memory(hp::v2::Renderer::instance_size(&s) / 8 + 1);
  auto* r = hp::v2::Renderer::construct(memory.data(), &s);
  if (r == nullptr || r->set_dynamic_parameters(&d) != VIMO_RC_OK) {
    state.SkipWithError("construct failed");
    return;
  }
  const uint32_t n = uint32_t(s.source_count);
  std::vector<float> samples((n + 2) * kBlock);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.001f * float(i * (i % 13 + 1)));
  std::vector<float*> channels;
  for (uint32_t i = 0; i < n + 2; ++i) channels.push_back(samples.data() + i * kBlock);
  vimo_headphones_v2_Frames_t in{kBlock, 48000, 32, n, 0, channels.data()};
  vimo_headphones_v2_Frames_t lfe{kBlock, 48000, 32, 2, 0, channels.data() + n};
  lfe.channel_count = s.lfe_source_count;
  std::vector<float> left(kBlock), right(kBlock);
  vimo_Frames_void_t out{};
  out.frame_size = kBlock;
  out.channels[0] = left.data();
  out.channels[1] = right.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(r->process(&in, &lfe, &out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  state.counters["x_realtime"] =
      benchmark::Counter(double(kBlock) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Renderer714)
    ->Arg(VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL)
    ->Arg(VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_LOW);

void BM_ComponentFilterPair(benchmark::State& state) {
  std::vector<float> rows;
  for (int k = 0; k < 5; ++k) {
    for (float v : {0.9f, -0.3f, 0.1f, 1.0f, -0.5f, 0.2f}) rows.push_back(v);
  }
  std::vector<uint8_t> memory(4096);
  vimo::memory::Arena arena(memory.data(), memory.size());
  hp::ComponentFilter a, b;
  (void)a.build(arena, 10, 0.6f, rows.data());
  (void)b.build(arena, 10, 0.6f, rows.data());
  float in0[32], in1[32], out0[32], out1[32];
  for (int i = 0; i < 32; ++i) in0[i] = in1[i] = float(i % 5) * 0.1f;
  for (auto _ : state) {
    hp::filter_component_pair(a, b, in0, in1, out0, out1);
    benchmark::DoNotOptimize(out0);
    benchmark::DoNotOptimize(out1);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_ComponentFilterPair);

void BM_LateReverb16(benchmark::State& state) {
  const hp::LateReverbConfig config{0.02f, 8000.0f, 1, 0.5f, 0.5f, 1, 250.0f, 48000, 2, 3, 4};
  vimo::memory::SizeCounter counter;
  hp::LateReverb::count_size(counter, config);
  std::vector<uint8_t> memory(counter.bytes);
  vimo::memory::Arena arena(memory.data(), memory.size());
  auto reverb = std::make_unique<hp::LateReverb>();
  if (!reverb->init(arena, config, nullptr, 0)) {
    state.SkipWithError("init failed");
    return;
  }
  reverb->set_parameters(0.7f, 0.5f, 0.8f);
  float in[32], outs[8][32];
  float* out[8];
  for (int o = 0; o < 8; ++o) out[o] = outs[o];
  for (int i = 0; i < 32; ++i) in[i] = float(i % 3) * 0.1f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reverb->process(in, out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_LateReverb16);

void BM_ChunkDelay(benchmark::State& state) {
  std::vector<uint8_t> memory(65536);
  vimo::memory::Arena arena(memory.data(), memory.size());
  hp::ChunkDelay line;
  (void)line.init(arena, 3000);
  float in[32] = {1.0f}, out[32];
  uint32_t d = 0;
  for (auto _ : state) {
    line.write(in);
    benchmark::DoNotOptimize(line.read(d, out));
    d = (d + 37) % 3000;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_ChunkDelay);

}  // namespace
