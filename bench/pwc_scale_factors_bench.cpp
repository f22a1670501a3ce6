// bench-deps: comp_zu_tools
// The lossy coder's scale factors as its rate search finds them: a frame's
// masking thresholds moved by a quality and turned into step indices, for
// long frames at 48 kHz and resolution 2 (the default document's bed). The
// thresholds spread evenly in decibels over the range music gives, so that
// the indices land anywhere in the table; each frame takes another quality:
// argument 0 from 0 to 18 (every band moved alike), 1 from -12 to 18 (a
// negative one moves each band by its centre, a power of ten per band).
// Items are frames.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/quantizer.h"

namespace {

void BM_PwcFrameScaleFactors(benchmark::State& state) {
  const vimo::zu::pwc::BandLayout layout(48000, 1024, 128, 2);
  const uint64_t bands = layout.long_bands;
  constexpr uint64_t kFrames = 512;
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> decibels(-130.0, -10.0);
  std::vector<float> thresholds(kFrames * bands);
  for (float& t : thresholds) t = static_cast<float>(std::pow(10.0, decibels(rng) / 10.0));
  std::vector<double> qualities(kFrames);
  std::uniform_real_distribution<double> quality(state.range(0) == 0 ? 0.0 : -12.0, 18.0);
  for (double& q : qualities) q = quality(rng);
  std::vector<int32_t> indices(bands);
  for (auto _ : state) {
    int64_t sum = 0;
    for (uint64_t f = 0; f < kFrames; ++f) {
      const std::span<const float> frame(thresholds.data() + f * bands, bands);
      if (!vimo::zu::pwc::frame_scale_factors(layout, 0, 1, frame, qualities[f], indices)) state.SkipWithError("no");
      sum += indices[f % bands];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_PwcFrameScaleFactors)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
