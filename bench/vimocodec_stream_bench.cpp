// bench-deps: comp_codec core_std
// The stream encoder against the unit encoder alone on the same input (its
// overhead: cutting, queueing, the worker hand-over; target at most 10%),
// and a transcoder filter branch pair against a direct 26-tap convolution of
// the same samples (target: at least as fast).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "comp/codec/stream_encoder.h"
#include "comp/codec/stream_resampler.h"
#include "comp/codec/unit_encoder.h"

namespace {

using namespace vimo::codec::v3;

// Sets two pairs of benchmarks side by side: the stream encoder against the bare unit encoder, and
// the library's decimator against a hand-written convolution. Within a pair both sides get the
// same tones and count the same items, so their rates compare directly. Items are units of 1000
// samples in the encoder pair and input samples in the filter pair.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kUnit = 1000;
constexpr uint32_t kUnits = 16;

// The peak of 3000000 stays within the 24-bit range of 8388607; the cast drops the fraction
// towards zero.
std::vector<int32_t> tone(double step) {
  std::vector<int32_t> s(static_cast<size_t>(kUnit) * kUnits);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int32_t>(3000000 * std::sin(step * static_cast<double>(i)));
  return s;
}

void BM_UnitEncoderAlone(benchmark::State& state) {
  const std::vector<int32_t> left = tone(0.01), right = tone(0.017);
  std::vector<int32_t> centre(kUnit);
  for (auto _ : state) {
    unit::encoder::Parameters p;
    p.statics.sample_rate = kRate;
    p.statics.original_layout = 3;
    p.statics.block_size = kUnit;
    // Constructed inside the timed loop, as in the stream benchmark, so both sides include set-up
    // and teardown and start each iteration with a fresh encoder.
    unit::encoder::Encoder encoder(p);
    for (uint32_t u = 0; u < kUnits; ++u) {
      vimo_Frames_const_int32_t mix{kUnit, kRate, 24, 2, {}};
      mix.channels[0] = left.data() + u * kUnit;
      mix.channels[1] = right.data() + u * kUnit;
      vimo_Frames_void_t carrier{kUnit, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      carrier.channels[2] = centre.data();
      benchmark::DoNotOptimize(encoder.encode(&carrier, &mix));
    }
  }
  state.SetItemsProcessed(state.iterations() * kUnits);
}
// Wall time is used for both encoders, since the calling thread's CPU time would leave out work
// done on a worker thread.
BENCHMARK(BM_UnitEncoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamEncoder(benchmark::State& state) {
  const std::vector<int32_t> left = tone(0.01), right = tone(0.017);
  std::vector<int32_t> centre(kUnit);
  for (auto _ : state) {
    stream::StreamEncoderParameters p{};
    p.original_layout = 3;
    p.sample_rate = kRate;
    p.block_size = kUnit;
    p.unit_block_size = kUnit;
    (void)stream::smallest_latency(&p.latency, kUnit, kUnit, 0, 0);
    stream::StreamEncoder encoder(p);
    for (uint32_t u = 0; u < kUnits; ++u) {
      vimo_Frames_const_int32_t mix{kUnit, kRate, 24, 2, {}};
      mix.channels[0] = left.data() + u * kUnit;
      mix.channels[1] = right.data() + u * kUnit;
      vimo_Frames_void_t carrier{kUnit, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      carrier.channels[2] = centre.data();
      benchmark::DoNotOptimize(encoder.encode(&carrier, &mix));
    }
    // Kept within the timed loop so that finishing the queued units counts towards the stream
    // encoder's time.
    encoder.drain();
  }
  state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_StreamEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint64_t kSamples = 1 << 16;

void BM_BranchDecimate(benchmark::State& state) {
  std::vector<int32_t> in = tone(0.013);
  // The tone has 16000 samples, so the resize appends 49536 zeros. The direct convolution prepares
  // its input the same way.
  in.resize(kSamples);
  std::vector<int32_t> out(kSamples / 2);
  stream::resampler::transcoder::Down down;
  (void)down.initialize(4, 96000, 3, std::nullopt, false);
  stream::resampler::View vin{kSamples, 96000, {}};
  stream::resampler::View vout{kSamples / 2, 48000, {}};
  vin.channels[2] = in.data();
  vout.channels[2] = out.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(down.decimate(vin, vout, 4));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_BranchDecimate);

// The same decimation as one 26-tap convolution per output sample.
void BM_DirectConvolution(benchmark::State& state) {
  std::vector<int32_t> in = tone(0.013);
  in.resize(kSamples);
  // The 24 leading zeros stand for the history before the first sample, so the inner loop needs no
  // bounds check.
  std::vector<float> padded(kSamples + 24, 0.0f);
  std::vector<int32_t> out(kSamples / 2);
  const auto& h = stream::resampler::filter_taps();
  for (auto _ : state) {
    // The conversion to float is timed too, because the decimator also starts from integer
    // samples.
    for (uint64_t i = 0; i < kSamples; ++i) padded[24 + i] = static_cast<float>(in[i]);
    for (uint64_t n = 0; n < kSamples / 2; ++n) {
      float y = 0.0f;
      // Advancing two inputs per output does the decimation. Output n covers inputs 2n - 24 to 2n
      // + 1: n = 0 sees 24 zeros and the first two samples, and n = 32767 ends exactly on the last
      // element of padded.
      const float* x = padded.data() + 2 * n;
      for (int m = 0; m < 26; ++m) y += h[m] * x[m];
      out[n] = static_cast<int32_t>(y);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_DirectConvolution);

}  // namespace
