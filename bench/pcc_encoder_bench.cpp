// bench-deps: comp_zu
// Parametric channel coding: the real DFT of one hop and the block analysis
// of a stereo pair over a mono carrier. Items are samples per channel, so
// items/s is samples per second on one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "comp/zu/pcc/encoder.h"
#include "comp/zu/pcc/testing/bed.h"
#include "comp/zu/transform/real_dft.h"

namespace {

using namespace vimo::zu::pcc;

std::vector<float> signal(size_t n, uint32_t seed) {
  std::vector<float> x(n);
  for (auto& v : x) {
    seed = seed * 1664525U + 1013904223U;
    v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / 8388608.0F;
  }
  return x;
}

void BM_RealDft1024(benchmark::State& state) {
  std::vector<int32_t> ip(2 + 23, 0);
  std::vector<float> w(512);
  const auto x = signal(1024, 7);
  std::vector<float> a(1024);
  for (auto _ : state) {
    a = x;
    vimo::oourafft::rdft(1024, 1, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_RealDft1024);

void BM_PccBlockAnalysis(benchmark::State& state) {
  constexpr uint64_t kBlock = 2048;
  auto bed = testing::stereo_into_mono();
  Encoder e;
  Settings s;
  s.block_length = kBlock;
  s.sample_rate = 48000;
  s.bed = bed.as_bed();
  s.carrier_variant_ix = 1;
  const auto manager = vimo::memory::Manager::heap();
  if (e.initialize(s, manager) != VIMO_RC_OK) return state.SkipWithError("initialize");
  Parameters p;
  p.is_frequency_resolution_high = 1;
  p.is_time_resolution_high = static_cast<uint32_t>(state.range(0));
  if (!e.configure(p) || e.initialize_buffers(manager) != VIMO_RC_OK) return state.SkipWithError("configure");
  const auto l = signal(kBlock, 1);
  const auto r = signal(kBlock, 2);
  std::vector<uint8_t> marks(kBlock, 0);
  vimo::zu::ChannelBlockView view;
  view.frame_count = kBlock;
  view.channels[testing::L] = l.data();
  view.channels[testing::R] = r.data();
  TransientFlags flags;
  flags.block_size = kBlock;
  for (int32_t c : {testing::L, testing::R}) {
    flags.data[c] = marks.data();
    flags.size[c] = kBlock;
  }
  Result result;
  for (auto _ : state) {
    if (!e.encode(result, view, flags, manager)) return state.SkipWithError("encode");
    benchmark::DoNotOptimize(result.gain_indices.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_PccBlockAnalysis)->Arg(0)->Arg(1);

}  // namespace
