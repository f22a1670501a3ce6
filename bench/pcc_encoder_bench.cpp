// bench-deps: comp_zu_tools
// Parametric channel coding: the block analysis of a stereo pair over a mono
// carrier (the real DFT alone is in real_dft_bench). Items are samples per
// channel, so items/s is samples per second on one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/signal.h"
#include "comp/zu/pcc/encoder.h"
#include "comp/zu/pcc/testing/bed.h"

namespace {

using namespace vimo::zu::pcc;

using bench::signal;

void BM_PccBlockAnalysis(benchmark::State& state) {
  constexpr uint64_t kBlock = 2048;
  auto bed = vimo::zu::pcc::testing::stereo_into_mono();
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
  view.channels[vimo::zu::pcc::testing::L] = l.data();
  view.channels[vimo::zu::pcc::testing::R] = r.data();
  TransientFlags flags;
  flags.block_size = kBlock;
  for (int32_t c : {vimo::zu::pcc::testing::L, vimo::zu::pcc::testing::R}) {
    flags.data[c] = marks.data();
    flags.size[c] = kBlock;
  }
  Result result;
  for (auto _ : state) {
    if (e.encode(result, view, flags, manager) != VIMO_RC_OK) return state.SkipWithError("encode");
    benchmark::DoNotOptimize(result.gain_indices.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_PccBlockAnalysis)->Arg(0)->Arg(1);

}  // namespace
