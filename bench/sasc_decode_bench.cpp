// bench-deps: comp_zu_decoder
// Sample-rate scalable decoding: Factor2 rebuilding a full-rate stream of
// 1,024 samples per block in the stream pool (low band plus a transmitted
// high band) against the encoder's factor-2 analysis of the same block, in
// the same run. Items are full-rate samples.

#include <benchmark/benchmark.h>

#include <vector>

#include "comp/zu/decoder/sasc/sample_rate_decoder.h"

namespace {

using namespace vimo::zu;
// Runs the two directions of the factor-2 split on synthetic integers: the analysis turns 1,024
// samples into two bands of 512, and the decoder starts from two 512-sample streams. Tables,
// decoder and input are prepared before the loops, but refilling the pool is part of the decoder's
// timed work, since every block needs fresh bands.
constexpr uint32_t kBlock = 1024;

// Repeatable 24-bit noise from a linear congruential generator that relies on unsigned
// wrap-around. The top 24 bits are shifted down to the range -2^23 to 2^23 - 1: the first state is
// 1015568748, which gives 3967065 - 8388608 = -4421543.
std::vector<int32_t> signal(size_t n) {
  std::vector<int32_t> x(n);
  uint32_t state = 1;
  for (auto& v : x) {
    state = state * 1664525U + 1013904223U;
    v = static_cast<int32_t>(state >> 8) - (1 << 23);
  }
  return x;
}

void BM_EncoderFactor2Analysis(benchmark::State& state) {
  sasc::sample_rate::factor2::Analyzer<int32_t> a;
  if (a.initialize(vimo::memory::Manager::heap(), 8) != VIMO_RC_OK) state.SkipWithError("initialize");
  const std::vector<int32_t> in = signal(kBlock);
  std::vector<int32_t> low(kBlock / 2), high(kBlock / 2);
  for (auto _ : state) {
    if (!a.process(SampleSpan<int32_t>::of(low.data(), low.size()), SampleSpan<int32_t>::of(high.data(), high.size()),
                   SampleSpan<const int32_t>::of(in.data(), in.size()))) {
      state.SkipWithError("process");
      // SkipWithError does not leave a running loop by itself, hence the break.
      break;
    }
    benchmark::DoNotOptimize(low.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EncoderFactor2Analysis);

void BM_DecoderFactor2(benchmark::State& state) {
  // `config` and `layer` only point at these locals, so they must live as long as the decoder. The
  // zeroed object refers to stream 0, and `companion` names stream 1 as the other band.
  vimo_zu_schema_Object_t object{};
  vimo_zu_schema_ObjectGroup_t group{};
  group.objects = {1, &object};
  vimo_zu_schema_Config_t config{};
  config.header.nr_object_groups = 1;
  config.data.object_groups = {1, &group};
  vimo::Optional<uint64_t> companion{1, 1};
  vimo_zu_schema_pdu_sasc_Header_t layer{};
  layer.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  layer.downsample_factor = 2;
  layer.upsample_info.count = 1;
  layer.upsample_info.data[0].factor = 2;
  layer.upsample_info.data[0].streams = {1, &companion};
  auto decoder = sasc::sample_rate::decoder::make_decoder(2, layer, schema::Composer(&config), std::nullopt,
                                                          vimo::memory::Manager::heap());
  decoder::StreamPool pool;
  if (decoder == nullptr || pool.configure(vimo::memory::Manager::heap(), 0, 48000, 24, 2) != VIMO_RC_OK) {
    state.SkipWithError("set-up");
    return;
  }
  const std::vector<int32_t> band = signal(kBlock / 2);
  for (auto _ : state) {
    // Starts each block with the pool's streams unclaimed, so both can be claimed again at half
    // length.
    pool.reset(kBlock);
    for (uint64_t index : {0, 1}) {
      decoder::AudioStream* s = pool.claim(index, kBlock / 2, {2, 0}, 24, 0, decoder::AudioStream::kInt);
      if (s == nullptr) {
        state.SkipWithError("claim");
        return;
      }
      std::copy(band.begin(), band.end(), s->ints());
    }
    if (decoder->execute(pool) != VIMO_RC_OK) {
      state.SkipWithError("execute");
      break;
    }
    benchmark::DoNotOptimize(pool.find_used(0)->data);
  }
  // Counts the 1,024 rebuilt samples, not the 2 x 512 put in, so the rate compares directly with
  // the analysis.
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DecoderFactor2);

}  // namespace
