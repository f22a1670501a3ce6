// bench-deps: comp_zu_decoder comp_zu_round_trip
// Lossy (pwc) decoding: the long inverse transform of 2,048 samples against
// the encoder's forward MDCT of the same size, and the whole pwc decoding of
// one second of a 7.1.4 stream at 48 kHz (payload reading, dequantisation,
// replication and noise on every extension band, synthesis). The decoding
// reports the seconds of 7.1.4 audio decoded per second of one core as
// `x_realtime`.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "comp/zu/decoder/pwc/synthesizer.h"
#include "comp/zu/round_trip/decoder/pwc/testing/lossy_units.h"
#include "core/math/transform/mdxt.h"

namespace {

using namespace vimo::zu;

std::vector<float> random_values(uint64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

void BM_InverseTransform2048(benchmark::State& state) {
  lossy::synthesizer::Table table;
  if (table.initialize(vimo::memory::Manager::heap()) != VIMO_RC_OK) state.SkipWithError("table");
  const std::vector<float> x = random_values(1024, 1);
  std::vector<float> out(2048, 0.0F);
  lossy::synthesizer::Scratch<2048> scratch;
  const float* w = table.window_set->windows[0].data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lossy::synthesizer::add_windowed(*table.long_transform, x.data(), w, out.data(), scratch));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InverseTransform2048);

void BM_ForwardMdct2048(benchmark::State& state) {
  vimo::frequency_transform::mdct::dct4_based::Forward mdct;
  if (mdct.configure(2048, 1.0F, vimo::memory::Manager::heap()) != 0) state.SkipWithError("mdct");
  const std::vector<float> x = random_values(2048, 2);
  std::vector<float> out(1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mdct.transform(x.data(), out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ForwardMdct2048);

void BM_PwcDecode714(benchmark::State& state) {
  constexpr uint64_t kStreams = 12, kBlock = 1024, kUnits = 47;  // about one second at 48 kHz
  decoder::pwc::testing::LossyEncoder encoder(48000, kBlock, kStreams);
  std::vector<std::vector<uint8_t>> units;
  for (uint32_t u = 0; u < kUnits; ++u) units.push_back(encoder.encode_extended(u));
  decoder::pwc::testing::PwcHarness harness(48000, kBlock, kStreams, 1);
  if (harness.status != VIMO_RC_OK) state.SkipWithError("harness");
  for (auto _ : state) {
    for (const auto& unit : units)
      if (harness.decode(unit) != VIMO_RC_OK) state.SkipWithError("decode");
  }
  const double seconds = static_cast<double>(kUnits * kBlock) / 48000.0;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PwcDecode714)->Unit(benchmark::kMillisecond);

}  // namespace
