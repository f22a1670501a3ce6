// bench-deps: comp_zu_format comp_zu_tools
// The lossy coder's numeric layer against its yardsticks, in one run:
// DCT-IV of 1024 points beside the real DFT of 1024 (target: within 2x),
// the masking threshold of a long frame at resolution 2 beside its power
// spectrum (within 10x), the transient detector over the envelope of
// 48 kHz noise struck every 4096 samples beside the follower that makes
// the envelope and the high-pass before it, and the delay line,
// integer/float conversion and the layout mix beside memcpy of the same
// bytes (within 2x). Items are samples (or lines).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/signal.h"
#include "comp/base/layout_mix.h"
#include "comp/zu/perceptual/model.h"
#include "comp/zu/pwc/power_spectrum.h"
#include "comp/zu/stream/streams.h"
#include "comp/zu/transient/envelope.h"
#include "core/math/transform/dct4.h"
#include "core/math/transform/real_dft.h"

namespace {

using bench::signal;
using vimo::zu::streams::details::FloatStreams;

void BM_RealDft1024(benchmark::State& state) {
  const auto x = signal(1024, 1);
  // rdft works in place on a and takes its scratch from the caller. ip starts at zero because
  // Ooura's routine reads ip[0] == 0 as "tables not built": the first call fills ip and w, and
  // later calls reuse them.
  std::vector<float> a(1024);
  std::vector<int32_t> ip(2 + 32, 0);
  std::vector<float> w(512);
  for (auto _ : state) {
    // The transform overwrites its input, so the signal is copied back in for each iteration.
    // Without this, each pass would transform the last one's unnormalised output and the values
    // would grow without bound. The copy is part of the measured time.
    std::copy(x.begin(), x.end(), a.begin());
    vimo::oourafft::rdft(1024, 1, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_RealDft1024);

void BM_Dct4_1024(benchmark::State& state) {
  const auto x = signal(1024, 2);
  std::vector<float> y(1024);
  vimo::frequency_transform::dct::type4::dft_based::details::DCT4 dct;
  // configure reports success as 0. SkipWithError does not leave the function, but once it is
  // called the loop below runs zero times, so transform is not reached on an unconfigured object.
  if (dct.configure(1024, 1.0F, vimo::memory::Manager::heap()) != 0) state.SkipWithError("configure");
  for (auto _ : state) {
    benchmark::DoNotOptimize(dct.transform(x, y));
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Dct4_1024);

void BM_PowerSpectrumLong(benchmark::State& state) {
  const auto x = signal(2048, 3);
  // 2048 input samples give 1024 spectrum lines; the item count below is in lines, which makes the
  // figure comparable with BM_MaskingThresholdLongRes2.
  std::vector<float> p(1024);
  vimo::zu::pwc::PowerSpectrum ps;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ps.compute(x.data(), x.data() + 2048, p.data(), p.data() + 1024, 2048));
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PowerSpectrumLong);

void BM_MaskingThresholdLongRes2(benchmark::State& state) {
  const auto x = signal(2048, 4);
  vimo::zu::pwc::PowerSpectrum ps;
  vimo::zu::perceptual::Model model(48000, 1024, 2);
  (void)ps.compute(x.data(), x.data() + 2048, model.power.data(), model.power.data() + 1024, 2048);
  for (uint64_t l = 10; l < 1000; l += 37) {
    model.peak_lines.push_back(l);
    model.tonality[l] = 0.5F;
  }
  // Order matters in this set-up: the power spectrum is computed first, the peaks are listed next,
  // and only then are components selected, since the loop below reads each component's level from
  // model.power at its line. All of it stays outside the timed loop.
  model.select_tonal_components();
  for (auto& c : model.components) c.level = model.power[c.line];
  for (auto _ : state) {
    // Only these two steps are timed. The spectrum and the components stay as set up, so selecting
    // components and computing power add nothing to the figure.
    model.masking_threshold();
    model.normalise_threshold();
    benchmark::DoNotOptimize(model.normalised_threshold.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MaskingThresholdLongRes2);

constexpr uint64_t kBlock = 1024;
// 16 streams of 1024 samples are 16384 floats, or 64 KiB. The memcpy, delay and conversion
// benchmarks all process this amount per iteration, so their times compare directly.
constexpr uint64_t kStreams = 16;

void BM_MemcpyBlocks(benchmark::State& state) {
  const auto x = signal(kBlock * kStreams, 5);
  std::vector<float> y(x.size());
  for (auto _ : state) {
    std::memcpy(y.data(), x.data(), x.size() * sizeof(float));
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_MemcpyBlocks);

void BM_DelayerBlocks(benchmark::State& state) {
  FloatStreams io(kBlock, 48000.0, 24);
  const auto x = signal(kBlock, 6);
  // Creates all sixteen streams before timing starts, so the loop does not pay for making them.
  for (uint64_t k = 0; k < kStreams; ++k) std::copy(x.begin(), x.end(), io.get_or_create(k)->data());
  vimo::zu::streams::details::Delayer<FloatStreams> delayer(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(delayer.process(io));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock * kStreams));
}
// 256 is a quarter of a block and 2048 is two whole blocks, so the delay is measured both shorter
// and longer than the block it is applied to.
BENCHMARK(BM_DelayerBlocks)->Arg(256)->Arg(2048);

// The delayed copy into a collection of its own (the input unchanged).
void BM_AllocatedDelayerBlocks(benchmark::State& state) {
  FloatStreams input(kBlock, 48000.0, 24);
  const auto x = signal(kBlock, 6);
  for (uint64_t k = 0; k < kStreams; ++k) std::copy(x.begin(), x.end(), input.get_or_create(k)->data());
  vimo::zu::streams::details::AllocatedDelayer<FloatStreams> delayer(static_cast<uint64_t>(state.range(0)));
  if (!delayer.output().set_block_size(kBlock)) state.SkipWithError("block size");
  for (auto _ : state) {
    benchmark::DoNotOptimize(delayer.process(input));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock * kStreams));
}
BENCHMARK(BM_AllocatedDelayerBlocks)->Arg(256)->Arg(2048);

void BM_IntToFloat(benchmark::State& state) {
  vimo::zu::streams::details::IntStreams ints(kBlock, 48000.0, 24);
  for (uint64_t k = 0; k < kStreams; ++k) {
    int32_t* d = ints.get_or_create(k)->data();
    // A ramp inside the signed 24-bit range: i = 0 gives -8388608, i = 1 gives -8380689 and i =
    // 1023 gives -287471. The cast comes before the subtraction so that the subtraction is signed;
    // in uint64_t it would wrap.
    for (uint64_t i = 0; i < kBlock; ++i) d[i] = static_cast<int32_t>(i * 7919 % 16777216) - 8388608;
  }
  FloatStreams floats(kBlock, 0.0, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(floats.convert_from(ints));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock * kStreams));
}
BENCHMARK(BM_IntToFloat);

void BM_FloatToInt(benchmark::State& state) {
  FloatStreams floats(kBlock, 48000.0, 24);
  const auto x = signal(kBlock, 7);
  for (uint64_t k = 0; k < kStreams; ++k) std::copy(x.begin(), x.end(), floats.get_or_create(k)->data());
  vimo::zu::streams::details::IntStreams ints(kBlock, 0.0, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ints.convert_from(floats));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock * kStreams));
}
BENCHMARK(BM_FloatToInt);

// 5.1 to L R C: seven entries over six channel buffers, compared with a
// memcpy of the six buffers.
void BM_MixApplyFloat(benchmark::State& state) {
  vimo::layout::DownmixPlan plan;
  vimo::layout::Mix mix;
  // 0x3F sets bits 0 to 5, the six channels of 5.1, and 0x7 sets bits 0 to 2, for L R C. The ||
  // keeps from_plan from running on a plan that plan_downmix failed to fill.
  if (!vimo::layout::plan_downmix(vimo::layout::DownmixOptions{}, plan, 0x3F, 0x7) ||
      !vimo::layout::Mix::from_plan(mix, plan, vimo::layout::default_mix_table())) {
    state.SkipWithError("plan");
  }
  std::vector<std::vector<float>> channels(6, signal(kBlock, 8));
  vimo::layout::MixBuffers<float> buffers;
  buffers.sample_count = kBlock;
  // buffers holds raw pointers into the vectors of channels, which therefore must outlive the loop
  // and must not be resized.
  for (int c = 0; c < 6; ++c) buffers.channels[c] = channels[c].data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vimo::layout::Mix::apply_float(mix, buffers));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock * 6));
}
BENCHMARK(BM_MixApplyFloat);

}  // namespace

namespace {
// Two transforms of 512 points per iteration, each with tables of its own, against the single
// 1024-point one of BM_RealDft1024. No item count is set, so time per iteration is the figure to
// read.
void BM_RealDft512Twice(benchmark::State& state) {
  const auto x = bench::signal(512, 1);
  std::vector<float> a(512), b(512);
  std::vector<int32_t> ip(2 + 32, 0), ip2(2 + 32, 0);
  std::vector<float> w(256), w2(256);
  for (auto _ : state) {
    vimo::oourafft::rdft(512, 1, a.data(), ip.data(), w.data());
    vimo::oourafft::rdft(512, 1, b.data(), ip2.data(), w2.data());
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_RealDft512Twice);

// Struck noise: a burst decaying over about 300 samples every 4096, over a
// quiet floor, as the envelope of percussive music reads.
std::vector<float> struck_envelope(uint64_t n) {
  auto x = signal(n, 7);
  // The gain is 1.05 at a strike, about 0.42 after 300 samples and practically the 0.05 floor by
  // sample 4095. The remainder is cast to float before it is negated, because negating the
  // unsigned value would wrap.
  for (uint64_t i = 0; i < n; ++i) x[i] *= 0.05F + std::exp(-static_cast<float>(i % 4096) / 300.0F);
  std::vector<float> e(n);
  float v = 0.0F;
  const vimo::zu::transient::FollowerParams p{n, vimo::zu::transient::kEnvelopeFloor,
                                              vimo::zu::transient::release_coefficient(48000)};
  // An empty vector is how failure reaches the caller; BM_TransientDetector checks for it before
  // timing.
  if (!vimo::zu::transient::follow_envelope(e, x, v, p)) e.clear();
  return e;
}

constexpr uint64_t kDetectorBlock = 1024;
// 64 blocks of 1024 are 65536 samples, which hold sixteen strikes of struck_envelope's 4096-sample
// period.
constexpr uint64_t kDetectorBlocks = 64;

void BM_EnvelopeFollower(benchmark::State& state) {
  const uint64_t n = kDetectorBlock * kDetectorBlocks;
  const auto x = signal(n, 7);
  std::vector<float> e(n);
  const vimo::zu::transient::FollowerParams p{n, vimo::zu::transient::kEnvelopeFloor,
                                              vimo::zu::transient::release_coefficient(48000)};
  for (auto _ : state) {
    // The follower's state starts from zero in every iteration, so each pass over the signal does
    // the same work.
    float v = 0.0F;
    benchmark::DoNotOptimize(vimo::zu::transient::follow_envelope(e, x, v, p));
    benchmark::DoNotOptimize(e.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_EnvelopeFollower);

// The encoder's high-pass of a 48 kHz stream in blocks of 1024: each block
// with its margins through one filter call, as the bed's detector runs it.
void BM_HighPassFilter(benchmark::State& state) {
  vimo::zu::transient::HighPassFilter filter;
  if (!filter.configure(48000, kDetectorBlock)) state.SkipWithError("configure");
  const uint64_t h = filter.margin();
  // The extra 2 * h samples let the last block have its margins too: block 63 starts at 64512 and
  // its span ends at 65536 + 2 * h, exactly the end of x. Changing either length means changing
  // both.
  const auto x = signal(kDetectorBlock * kDetectorBlocks + 2 * h, 7);
  std::vector<float> out(kDetectorBlock);
  for (auto _ : state) {
    for (uint64_t b = 0; b < kDetectorBlocks; ++b) {
      const std::span<const float> wide(x.data() + b * kDetectorBlock, kDetectorBlock + 2 * h);
      benchmark::DoNotOptimize(filter.filter(wide, out));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kDetectorBlock * kDetectorBlocks));
}
BENCHMARK(BM_HighPassFilter);

void BM_TransientDetector(benchmark::State& state) {
  const uint64_t d = vimo::zu::transient::detector_lookback(48000);
  // Each detect call sees its block plus d + 1 further samples, so the envelope is that much
  // longer than the 64 blocks and the last span ends exactly at its end.
  const auto e = struck_envelope(kDetectorBlock * kDetectorBlocks + d + 1);
  vimo::zu::transient::EnvelopeDetector detector;
  // e is tested first, so a failed envelope skips configure as well. After SkipWithError the loop
  // runs zero times, and no span is formed over an empty vector.
  if (e.empty() || !detector.configure(kDetectorBlock, d)) state.SkipWithError("configure");
  std::vector<uint8_t> flags(kDetectorBlock);
  vimo::zu::transient::EnvelopeDetector::State detector_state;
  for (auto _ : state) {
    // State is reset and prepared once per pass, then carried through the 64 blocks in order, as
    // for one continuous stream. Each iteration thus repeats the same detection.
    detector_state = {};
    detector.prepare(detector_state);
    for (uint64_t b = 0; b < kDetectorBlocks; ++b) {
      const std::span<const float> block(e.data() + b * kDetectorBlock, kDetectorBlock + d + 1);
      benchmark::DoNotOptimize(detector.detect(detector_state, block, flags));
    }
    benchmark::DoNotOptimize(flags.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kDetectorBlock * kDetectorBlocks));
}
BENCHMARK(BM_TransientDetector);
}  // namespace
