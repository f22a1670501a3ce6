// bench-deps: comp_zu_decoder
// Q23 gains on one decoder stream of 1,024 samples, against a plain copy of
// the same samples: scaling in place (float and integer) and mixing one
// stream into another. Items are samples.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "comp/zu/decoder/stream_helpers.h"
#include "comp/zu/decoder/stream_pool.h"

namespace {

using vimo::zu::decoder::AudioStream;
using vimo::zu::decoder::StreamPool;

// The gain benchmarks claim streams from a pool, fill them once and then apply gains to the same
// memory in every iteration. The benchmark argument selects the sample format, so float and
// integer streams get separate figures. The copy gives the cost of merely moving as many four-byte
// samples.
constexpr uint64_t kSamples = 1024;

void fill(AudioStream* s) {
  for (uint64_t i = 0; i < kSamples; ++i) {
    if (s->format == AudioStream::kInt) {
      // The product is cut to its low 32 bits and shifted down by 8, which leaves a signed value
      // of 24 bits: i = 1 gives -6408327.
      s->ints()[i] = static_cast<int32_t>(i * 2654435761u) >> 8;
    } else {
      // A ramp that repeats every 200 samples, from -0.5 up to 0.495.
      s->floats()[i] = static_cast<float>(i % 200) / 200.0F - 0.5F;
    }
  }
}

void BM_CopyReference(benchmark::State& state) {
  std::vector<float> a(kSamples, 0.25F), b(kSamples);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kSamples * sizeof(float));
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_CopyReference);

void BM_ScaleQ23(benchmark::State& state) {
  StreamPool pool;
  if (pool.configure(vimo::memory::Manager::heap(), 12, 48000, 24, 1) != VIMO_RC_OK) state.SkipWithError("pool");
  AudioStream* s = pool.claim(0, kSamples, {}, 24, 0, static_cast<int32_t>(state.range(0)));
  fill(s);
  // Alternating gains keep the values from collapsing to zero or growing.
  int64_t gains[2] = {0x7F0000, 0x810000};
  uint64_t k = 0;
  for (auto _ : state) {
    s->apply_gain_q23(gains[k++ & 1]);
    benchmark::DoNotOptimize(s->data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_ScaleQ23)->Arg(AudioStream::kFloat)->Arg(AudioStream::kInt);

void BM_MixQ23(benchmark::State& state) {
  StreamPool pool;
  if (pool.configure(vimo::memory::Manager::heap(), 12, 48000, 24, 2) != VIMO_RC_OK) state.SkipWithError("pool");
  const auto format = static_cast<int32_t>(state.range(0));
  AudioStream* d = pool.claim(0, kSamples, {}, 24, 0, format);
  AudioStream* s = pool.claim(1, kSamples, {}, 24, 0, format);
  fill(d);
  fill(s);
  // The gain 0x5A827A is 5931642 / 8388608, about 0.7071 or -3 dB. Both streams are filled before
  // the loop, so only the mixing is timed.
  for (auto _ : state) {
    (void)vimo::zu::decoder::mix_stream_q23(*d, *s, 0x5A827A, 0, kSamples);
    benchmark::DoNotOptimize(d->data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}
BENCHMARK(BM_MixQ23)->Arg(AudioStream::kFloat)->Arg(AudioStream::kInt);

}  // namespace
