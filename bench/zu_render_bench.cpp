// bench-deps: comp_zu_decoder
// A pass-through render of a 5.1 bed (the bed's channels copied into the
// output queue) against a plain copy of the same samples, per block of
// 1,024 frames, alone and followed by the headroom operation the planners
// add (at 0 dB); and the same bed with its LFE carried at half rate,
// aligned (interpolated, the other channels delayed) first.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "comp/zu/decoder/render/pipeline.h"
#include "comp/zu/decoder/render/pipeline_data.h"

namespace {

using namespace vimo::zu::decoder;
using namespace vimo::zu::decoder::v1;

// Bits 0 to 5 set, one for each of the six channels; the same value serves as variant, layout and
// channel mask, so these must change together.
constexpr uint32_t kFiveOne = 0x3f;
constexpr uint64_t kBlock = 1024;

// Holds what a render needs and builds it in the constructor; ok stays false if a step fails, so a
// benchmark must check it before rendering. The bed points into channels, the config points at bed
// and frames points into out, so a Scene must stay where it was built.
struct Scene {
  std::vector<vimo_zu_schema_Channel_t> channels;
  vimo_zu_schema_Bed_t bed{};
  StreamPool pool;
  render::Pipeline pipeline;
  // Planar: channel c starts at c * 1024, so channel 3 begins at sample 3072.
  std::vector<float> out = std::vector<float>(6 * kBlock);
  Frames frames;
  bool ok = false;

  explicit Scene(bool half_rate_lfe = false, bool headroom = false) {
    for (uint32_t k = 0; k < 6; ++k) {
      vimo_zu_schema_Channel_t c{};
      c.id = static_cast<vimo_channel_Id_t>(k);
      c.audio_stream_idx = k;
      c.variant_mask = 1;
      channels.push_back(c);
    }
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.variants.count = 1;
    bed.config.channels.variants.data[0] = kFiveOne;
    // Taken only after the loop, because push_back can move the vector's storage and leave this
    // pointer dangling.
    bed.config.channels.channels = {channels.size(), channels.data()};
    auto config = std::make_shared<render::Config>();
    config->sample_rate = 48000;
    config->beds.push_back(render::BedEntry{&bed, false, false, {}, 0, 0});
    auto plan = std::make_shared<render::Plan>();
    render::description::ChannelBedExtractor d;
    d.bed = 0;
    d.layout = kFiveOne;
    d.channel_mask = kFiveOne;
    (void)plan->chain.add(d);
    if (headroom) {
      render::description::HeadroomProcessor h;
      h.bed = 0;
      h.channel_mask = kFiveOne;
      h.time_constant = 0.1f;
      (void)plan->chain.add(h);
    }
    plan->output_bed = 0;
    plan->sample_rate = 48000;
    if (pool.configure(vimo::memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 8) != VIMO_RC_OK) return;
    pool.reset(kBlock);
    // Set before fill(), which reads it to choose the length and rate of stream 3.
    lfe = half_rate_lfe;
    if (!fill()) return;
    for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = out.data() + c * kBlock;
    ok = pipeline.configure(config, plan, kFiveOne, 48000) == VIMO_RC_OK &&
         (!lfe || alignment.connect(pool, vimo::memory::Manager::heap(), std::nullopt, {}) == VIMO_RC_OK);
  }

  // The unit's streams; the LFE at half rate when asked for.
  bool fill() {
    pool.reset(kBlock);
    for (uint32_t k = 0; k < 6; ++k) {
      // Stream 3 is the LFE; at half rate it claims 512 samples with ratio 2 to cover the same
      // 1,024 frames.
      const bool half = lfe && k == 3;
      const uint64_t n = half ? kBlock / 2 : kBlock;
      AudioStream* s = pool.claim(k, n, {half ? 2u : 1u, 0}, 24, 0, AudioStream::kInt);
      if (s == nullptr) return false;
      // The remainder keeps values within signed 24 bits, -8388608 to 8388607; for k = 1, i = 1 it
      // is 112648, giving -8275960.
      for (uint64_t i = 0; i < n; ++i)
        s->ints()[i] = static_cast<int32_t>((i * 7919 + k * 104729) % 16777216) - 8388608;
    }
    return true;
  }

  bool lfe = false;
  render::PipelineData alignment;
};

void BM_PassThroughBedRender(benchmark::State& state) {
  Scene s(false, state.range(0) != 0);
  if (!s.ok) {
    state.SkipWithError("set-up");
    return;
  }
  // As the decoder does: the frames are handed on where they are queued.
  for (auto _ : state) {
    Frames view;
    // The streams filled at set-up are rendered again on each pass, so filling is not timed here.
    if (s.pipeline.append_block(s.pool, kBlock) != VIMO_RC_OK || !s.pipeline.peek(view, kBlock)) {
      state.SkipWithError("render");
      return;
    }
    benchmark::DoNotOptimize(view.channels[0]);
    // Comes after the last use of view and drops the block, so the queue does not grow with each
    // iteration.
    s.pipeline.consume(kBlock);
  }
  state.SetItemsProcessed(state.iterations() * 6 * kBlock);
}

void BM_BedRenderWithHalfRateLfe(benchmark::State& state) {
  Scene s(true);
  if (!s.ok) {
    state.SkipWithError("set-up");
    return;
  }
  for (auto _ : state) {
    // The steps run in this order and the first failure skips the rest; fill() is inside the timed
    // loop, so its cost counts.
    if (!s.fill() || s.alignment.bind_streams(s.pool) != VIMO_RC_OK ||
        s.pipeline.append_block(s.pool, kBlock) != VIMO_RC_OK ||
        s.pipeline.pull(s.frames, kBlock, false) != VIMO_RC_OK) {
      state.SkipWithError("render");
      return;
    }
    benchmark::DoNotOptimize(s.out.data());
  }
  state.SetItemsProcessed(state.iterations() * 6 * kBlock);
}

void BM_CopyOfTheSamples(benchmark::State& state) {
  std::vector<int32_t> in(6 * kBlock, 3);
  std::vector<float> out(6 * kBlock);
  for (auto _ : state) {
    // Copies 24,576 raw bytes without converting integers to floats, which works because both
    // types take four bytes.
    std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 6 * kBlock);
}

// Argument 0 renders without the headroom step, 1 with it.
BENCHMARK(BM_PassThroughBedRender)->Arg(0)->Arg(1);
BENCHMARK(BM_BedRenderWithHalfRateLfe);
BENCHMARK(BM_CopyOfTheSamples);

}  // namespace
