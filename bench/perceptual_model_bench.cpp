// bench-deps: comp_zu_format comp_zu_tools
// The lossy coder's perceptual model over a run of changing spectra, as
// the perceptual task takes them one analysis after another (the tonality
// and the last thresholds carried over): long frames at 48 kHz and
// resolution 2, the default document's bed, and the two short windows of
// an eight-short frame. The spectra are those of a sum of drifting tones
// over low noise, so that each frame's peaks and tonal components differ.
// Items are frames. Beside them, the power spectra the model reads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/signal.h"
#include "comp/zu/perceptual/band_pass.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/frame_transform.h"
#include "comp/zu/pwc/power_spectrum.h"
#include "core/std/memory_handle.h"

namespace {

constexpr uint64_t kFrames = 64;

// kFrames power spectra of 1024 lines, frame f from samples
// [1024 f, 1024 f + window).
std::vector<std::vector<float>> drifting_spectra(uint64_t window) {
  const uint64_t n = 1024 * (kFrames + 1);
  const auto noise = bench::signal(n, 17);
  std::vector<float> x(n);
  for (uint64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    double v = 1e-3 * static_cast<double>(noise[i]);
    for (int k = 1; k <= 12; ++k) {
      const double f = 110.0 * k * (1.0 + 0.02 * std::sin(0.7 * t * k));
      v += 0.3 / k * (1.0 + 0.5 * std::sin(1.3 * t + k)) * std::sin(2.0 * M_PI * f * t);
    }
    x[i] = static_cast<float>(v);
  }
  vimo::zu::pwc::PowerSpectrum power;
  std::vector<std::vector<float>> spectra(kFrames, std::vector<float>(1024));
  for (uint64_t f = 0; f < kFrames; ++f) {
    const float* first = x.data() + 1024 * f;
    (void)power.compute(first, first + window, spectra[f].data(), spectra[f].data() + 1024, 2048);
  }
  return spectra;
}

void run_frames(benchmark::State& state, uint64_t window, bool short_frame, float step) {
  const auto spectra = drifting_spectra(window);
  vimo::zu::perceptual::Model model(48000, 1024, 2);
  const vimo::zu::pwc::BandLayout layout(48000, 1024, 128, 2);
  std::vector<float> lines;
  std::vector<float> out(short_frame ? layout.short_bands : layout.long_bands);
  for (auto _ : state) {
    for (uint64_t f = 0; f < kFrames; ++f) {
      const bool ok = vimo::zu::perceptual::window_band_thresholds(model, spectra[f].data(), window, step / 48000.0F,
                                                                   f % 8 == 3, short_frame, layout, lines, out);
      benchmark::DoNotOptimize(ok);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFrames));
}

void BM_PerceptualLongFrames(benchmark::State& state) { run_frames(state, 2048, false, 1024.0F); }
BENCHMARK(BM_PerceptualLongFrames);

void BM_PerceptualShortWindows(benchmark::State& state) { run_frames(state, 640, true, 512.0F); }
BENCHMARK(BM_PerceptualShortWindows);

// The power spectra the model reads, for each analysis window length:
// 2048 (long), 1600 (start and stop) and 640 (short, padded to the
// transform's 2048). Items are spectra.
void BM_PowerSpectrumOfWindow(benchmark::State& state) {
  const auto window = static_cast<uint64_t>(state.range(0));
  const auto x = bench::signal(2048, 5);
  std::vector<float> p(1024);
  vimo::zu::pwc::PowerSpectrum power;
  for (auto _ : state) {
    benchmark::DoNotOptimize(power.compute(x.data(), x.data() + window, p.data(), p.data() + 1024, 2048));
    benchmark::DoNotOptimize(p.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PowerSpectrumOfWindow)->Arg(2048)->Arg(1600)->Arg(640);

// The bed's transforms of one block as the encoder meets them: the rest of
// a block's work has pushed their tables and buffers out of the core's
// caches first (here a walk that writes one value in each line of 1 MB),
// then each of two streams takes the power spectrum of a long window and
// the MDCT of its frame. Only the transforms are timed. Items are blocks.
void BM_BedTransformsAfterOtherWork(benchmark::State& state) {
  std::vector<uint8_t> other(uint64_t{1} << 20, 0);
  struct Stream {
    std::vector<float> x;
    std::vector<float> p = std::vector<float>(1024);
    std::vector<float> lines = std::vector<float>(1024);
    vimo::zu::pwc::PowerSpectrum power;
    vimo::zu::pwc::FrameTransform mdct;
  };
  std::vector<Stream> streams(2);
  for (uint64_t r = 0; r < streams.size(); ++r) {
    streams[r].x = bench::signal(2048, static_cast<uint32_t>(7 + r));
    if (streams[r].mdct.configure(vimo::memory::Manager::heap()) != 0) {
      state.SkipWithError("transform not configured");
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (uint64_t i = 0; i < other.size(); i += 64) other[i] = static_cast<uint8_t>(other[i] + 1);
    benchmark::DoNotOptimize(other.data());
    state.ResumeTiming();
    for (auto& s : streams) {
      benchmark::DoNotOptimize(s.power.compute(s.x.data(), s.x.data() + 2048, s.p.data(), s.p.data() + 1024, 2048));
      benchmark::DoNotOptimize(s.mdct.transform_window(0, s.x, s.lines));
      benchmark::DoNotOptimize(s.p.data());
      benchmark::DoNotOptimize(s.lines.data());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BedTransformsAfterOtherWork);

}  // namespace

BENCHMARK_MAIN();
