// bench-deps: comp_codec
// The VimoCodec unit encoder: a 7.1.4 original (12 channels) into its 5.1
// carrier at 48 kHz, units of 1000 samples, quality Default (High), with 1
// and with 4 worker threads. Items are frames; real time is 48 k frames/s,
// so a rate of 480 k items/s is 10x real time. The search is expected to
// scale at least 2.5x from 1 to 4 workers. The inner loops (rescaling,
// deltas, scoring) are measured alone on one candidate.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/codec/encode_group.h"
#include "comp/codec/unit_encoder.h"

namespace {

namespace enc = vimo::codec::v3::unit::encoder;

constexpr uint32_t kOriginal = 30271;
constexpr uint32_t kUnit = 1000;
constexpr uint32_t kRate = 48000;

std::vector<std::vector<int32_t>> mix_channels() {
  std::vector<std::vector<int32_t>> channels(31);
  std::mt19937 r(3);
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if (!((kOriginal >> ch) & 1u)) continue;
    channels[ch].resize(kUnit * 8);
    for (size_t i = 0; i < channels[ch].size(); ++i) {
      const double s = 0.2 * std::sin(0.013 * (ch + 1) * static_cast<double>(i)) +
                       0.02 * (static_cast<double>(r() % 2001) / 1000.0 - 1.0);
      channels[ch][i] = static_cast<int32_t>(s * 8388607.0);
    }
  }
  return channels;
}

void BM_UnitEncoder714(benchmark::State& state) {
  enc::Parameters p;
  p.statics.sample_rate = kRate;
  p.statics.original_layout = kOriginal;
  p.statics.block_size = kUnit;
  p.statics.quality = VIMO_CODEC_ENCODER_V3_QUALITY_DEFAULT;
  p.statics.nr_threads = {1, static_cast<uint32_t>(state.range(0))};
  p.use_seed = true;
  p.seed = 1;
  enc::Encoder e(p);
  if (!e.ok()) {
    state.SkipWithError("encoder not constructed");
    return;
  }
  const auto channels = mix_channels();
  std::vector<std::vector<int32_t>> carrier(31, std::vector<int32_t>(kUnit));
  vimo_Frames_void_t out{kUnit, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if ((e.carrier_layout() >> ch) & 1u) out.channels[ch] = carrier[ch].data();
  }
  uint32_t unit = 0;
  timespec cpu_start{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_start);
  for (auto _ : state) {
    vimo_Frames_const_int32_t in{kUnit, kRate, 24, 12, {}};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (!channels[ch].empty()) in.channels[ch] = channels[ch].data() + (unit % 8) * kUnit;
    }
    if (e.encode(&out, &in) != VIMO_RC_OK) {
      state.SkipWithError("encode failed");
      break;
    }
    ++unit;
  }
  timespec cpu_end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_end);
  // CPU time of every thread per unit: the work the search does, which the
  // workers can only share out, whatever the machine's load.
  const double cpu_ms = 1e3 * static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) +
                        1e-6 * static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec);
  state.counters["cpu_ms_per_unit"] = unit == 0 ? 0.0 : cpu_ms / unit;
  // Candidates the filter skips: with more workers scores arrive later and
  // fewer are skipped, so the search does more work.
  state.counters["skipped_per_unit"] = unit == 0 ? 0.0 : static_cast<double>(e.candidates_skipped()) / unit;
  state.counters["candidates_per_unit"] = unit == 0 ? 0.0 : static_cast<double>(e.candidates_run()) / unit;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnit);
}
BENCHMARK(BM_UnitEncoder714)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CandidateInnerLoops(benchmark::State& state) {
  const auto channels = mix_channels();
  vimo::codec::v3::encode::Group base;
  base.lsb_count = 8;
  base.dither = false;
  base.end_sample = kUnit;
  for (uint32_t ch : {0u, 4u, 12u}) {
    base.inputs.push_back(
        {std::vector<int32_t>(channels[ch].begin(), channels[ch].begin() + kUnit), static_cast<int32_t>(ch)});
    base.gain_codes[static_cast<int32_t>(ch)] = 0;
  }
  vimo::codec::v3::encode::DetectSilence(base);
  for (auto _ : state) {
    vimo::codec::v3::encode::Group g = base;
    vimo::codec::v3::encode::Rescale(g, nullptr);
    vimo::codec::v3::encode::ComputeDeltas(g);
    g.indices.assign(kUnit, 0);
    g.codebook_2d = {{0, 0}};
    g.fits = true;
    vimo::codec::v3::encode::Mixer(g);
    vimo::codec::v3::encode::ComputeQuality(nullptr, g);
    benchmark::DoNotOptimize(g.score);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnit);
}
BENCHMARK(BM_CandidateInnerLoops);

}  // namespace

BENCHMARK_MAIN();
