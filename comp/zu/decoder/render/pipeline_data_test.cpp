#include "comp/zu/decoder/render/pipeline_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/decoder/render/unit_renderer.h"

namespace vimo::zu::decoder::v1::render {
namespace comp_zu_decoder_render_pipeline_data_test {

// A pool at `rate` whose slots are claimed as {divisor, offset, latency}.
struct Slot {
  uint64_t index;
  uint32_t divisor;
  uint32_t offset = 0;
  uint32_t latency = 0;
  uint64_t samples = 0;  // 0: the unit's count over the divisor, rounded up
};

struct PoolScene {
  StreamPool pool;
  explicit PoolScene(uint32_t rate, uint32_t block = 1024, uint32_t slots = 8) {
    EXPECT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, rate, 24, slots), VIMO_RC_OK);
    pool.reset(block);
  }
  void fill(std::initializer_list<Slot> slots, float value = 0.0f) {
    for (const Slot& s : slots) {
      const uint64_t n =
          s.samples != 0 ? s.samples : (pool.default_sample_count - s.offset + s.divisor - 1) / s.divisor;
      AudioStream* a = pool.claim(s.index, n, {s.divisor, s.offset}, 24, s.latency, AudioStream::kFloat);
      ASSERT_NE(a, nullptr);
      std::fill_n(a->floats(), n, value);
    }
  }
};

TEST(StreamScans, RatesDivisorsAndCounts) {
  PoolScene p(48000);
  p.fill({{0, 3, 7}, {2, 4, 1}, {3, 4, 2}, {5, 8, 0}});
  PipelineData::Scan scan;
  ASSERT_TRUE(PipelineData::scan_streams(p.pool, std::nullopt, scan));
  EXPECT_EQ(scan.max_rate, 16000u);    // 48000 / 3; 48000 / 8 = 6000 is lower
  EXPECT_EQ(scan.max_divisor, 4u);     // 8 never counts
  EXPECT_EQ(scan.divisor_offset, 1u);  // the first slot with divisor 4
  EXPECT_EQ(scan.stream_count, 4);
  // 44100 is a multiple of 4 but not of 8.
  PoolScene q(44100);
  q.fill({{0, 4}, {1, 8}});
  PipelineData::Scan other;
  ASSERT_TRUE(PipelineData::scan_streams(q.pool, std::nullopt, other));
  EXPECT_EQ(other.max_rate, 11025u);
  // A named slot that is free fails; the used ones pass.
  const std::vector<uint64_t> named{0, 1};
  PipelineData::Scan s2;
  EXPECT_FALSE(PipelineData::scan_streams(p.pool, std::span<const uint64_t>(named), s2));
  const std::vector<uint64_t> used{0, 2};
  PipelineData::Scan s3;
  ASSERT_TRUE(PipelineData::scan_streams(p.pool, std::span<const uint64_t>(used), s3));
  EXPECT_EQ(s3.stream_count, 2);
  std::vector<PipelineData::Adapter> adapters(2);
  EXPECT_FALSE(PipelineData::make_adapters(p.pool, std::span<const uint64_t>(named), adapters, {48000, 1, 0},
                                           memory::Manager::heap()));
  // The used end.
  EXPECT_EQ(p.pool.used_end(), 6u);
  p.pool.release_all();
  EXPECT_EQ(p.pool.used_end(), 0u);
}

TEST(StreamAlignment, ConnectChoosesTheRateAndTheLatency) {
  struct Case {
    std::vector<Slot> slots;
    PipelineData::Options options;
    vimo_ReturnCode_t rc;
    uint32_t render_rate, ratio;
    uint64_t latency;
    bool active;
  } cases[] = {
      {{{0, 1}, {1, 2}}, {}, VIMO_RC_OK, 48000, 1, 18, true},  // the half-rate stream is interpolated
      {{{0, 1}, {1, 1}}, {}, VIMO_RC_OK, 48000, 1, 0, false},
      {{{0, 2}, {1, 2}}, {}, VIMO_RC_OK, 24000, 2, 0, false},
      {{{0, 1}, {1, 4}}, {}, VIMO_RC_OK, 48000, 1, 40, true},
      {{{0, 1}}, {24000, std::nullopt}, VIMO_RC_OK, 24000, 2, 9, true},  // decimated: (0 + 18) / 2
      {{{0, 1}}, {std::nullopt, 5}, VIMO_RC_OK, 48000, 1, 5, true},
      {{{0, 1}, {1, 2}}, {std::nullopt, 17}, VIMO_RC_ERROR, 0, 0, 0, false},  // below the adapters' 18
      {{{0, 1}}, {36000, std::nullopt}, VIMO_RC_ERROR, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.slots.size() << " streams, rate " << c.options.render_rate.value_or(0));
    PoolScene p(48000);
    for (const Slot& s : c.slots) p.fill({s});
    PipelineData d;
    ASSERT_EQ(d.connect(p.pool, memory::Manager::heap(), std::nullopt, c.options), c.rc);
    if (c.rc != VIMO_RC_OK) continue;
    EXPECT_EQ(d.render_rate(), c.render_rate);
    EXPECT_EQ(d.ratio(), c.ratio);
    EXPECT_EQ(d.latency(), c.latency);
    EXPECT_EQ(d.active(), c.active);
    for (const auto& a : d.adapters()) EXPECT_EQ(a.stage.latency(), c.latency);
  }
  PoolScene odd(44100);
  odd.fill({{0, 1}});
  PipelineData d;
  EXPECT_EQ(d.connect(odd.pool, memory::Manager::heap(), std::nullopt, {48000, std::nullopt}), VIMO_RC_ERROR);
}

TEST(StreamAlignment, AnOddBlockAtRatioTwoCarriesItsPhase) {
  PoolScene p(48000, 1025);
  p.fill({{0, 2}, {1, 2}});
  PipelineData d;
  ASSERT_EQ(d.connect(p.pool, memory::Manager::heap(), std::nullopt, {}), VIMO_RC_OK);
  ASSERT_EQ(d.ratio(), 2u);
  ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
  EXPECT_EQ(d.last_count(), 513u);
  EXPECT_EQ(d.phase(), 1u);
  p.pool.reset(1025);
  p.fill({{0, 2, 1}, {1, 2, 1}});
  PipelineInput input;
  ASSERT_EQ(d.stage_streams(input, p.pool), VIMO_RC_OK);
  EXPECT_EQ(d.last_count(), 512u);
  EXPECT_EQ(d.phase(), 0u);
  EXPECT_EQ(input.samples(), 512u);
  EXPECT_EQ(input.render_rate, 24000u);
  EXPECT_EQ(input.used_end(), 2u);
  // A stream whose latency changed since the connection is refused.
  p.pool.reset(1025);
  p.fill({{0, 2}, {1, 2, 0, 3}});
  EXPECT_EQ(d.bind_streams(p.pool), VIMO_RC_ERROR);
  EXPECT_EQ(d.stage_streams(input, p.pool), VIMO_RC_ERROR);
}

TEST(StreamAlignment, BindingInPlaceResamplesAndDelays) {
  PoolScene p(48000, 64);
  p.fill({{0, 1}, {1, 2}}, 0.5f);
  PipelineData d;
  ASSERT_EQ(d.connect(p.pool, memory::Manager::heap(), std::nullopt, {}), VIMO_RC_OK);
  ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
  for (const uint64_t i : {0u, 1u}) {
    const AudioStream* s = p.pool.find_used(i);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sample_count, 64u);
    EXPECT_EQ(s->rate_divisor, 1u);
    EXPECT_EQ(s->latency, 18u);
    EXPECT_EQ(s->format, AudioStream::kFloat);
  }
  // The full-rate stream comes 18 samples late.
  const float* full = p.pool.find_used(0)->floats();
  for (uint64_t t = 0; t < 64; ++t) EXPECT_EQ(full[t], t < 18 ? 0.0f : 0.5f) << t;
  // Collecting with a stream absent primes it with silence.
  p.pool.reset(64);
  p.fill({{0, 1}}, 0.25f);
  PipelineInput input;
  ASSERT_EQ(d.collect(input, p.pool), VIMO_RC_OK);
  EXPECT_EQ(input.find(1).size(), 64u);
  EXPECT_EQ(input.find(0)[0], 0.5f);  // the held samples of the last block come first
}

TEST(StreamAlignment, BindingInputsCreatesTheAbsentOnesAndCutsToTheCount) {
  PoolScene p(48000, 64);
  p.fill({{0, 1}, {1, 2}}, 0.5f);
  PipelineData d;
  ASSERT_EQ(d.connect(p.pool, memory::Manager::heap(), std::nullopt, {}), VIMO_RC_OK);
  ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
  // The half-rate stream is absent in the next block: its slot is claimed
  // and filled from what its interpolator still holds, then silence.
  p.pool.reset(64);
  p.fill({{0, 1}}, 0.25f);
  ASSERT_EQ(d.bind_inputs(p.pool, 60), VIMO_RC_OK);
  for (const uint64_t i : {0u, 1u}) {
    const AudioStream* s = p.pool.find_used(i);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->sample_count, 60u) << i;
    EXPECT_EQ(s->latency, 18u) << i;
    EXPECT_EQ(s->format, AudioStream::kFloat) << i;
  }
  // The full-rate stream: the held 18 samples of the last block, then its own.
  const float* full = p.pool.find_used(0)->floats();
  for (uint64_t t = 0; t < 60; ++t) EXPECT_EQ(full[t], t < 18 ? 0.5f : 0.25f) << t;
  const float* half = p.pool.find_used(1)->floats();
  EXPECT_NE(half[0], 0.0f);  // the tail of the last block's signal
  EXPECT_EQ(half[59], 0.0f);
  // A stream that yields fewer samples than asked for fails.
  p.pool.reset(64);
  p.fill({{0, 1, 0, 0, 8}}, 0.25f);
  EXPECT_EQ(d.bind_inputs(p.pool, 40), VIMO_RC_ERROR);
}

TEST(StreamAlignment, StreamReferencesNeedAValidRecordAndComeToTheRenderRate) {
  PoolScene p(48000, 64);
  p.fill({{0, 1}, {2, 2}});
  PipelineNode node;
  ASSERT_EQ(node.connect(p.pool, memory::Manager::heap(), std::nullopt, {}), VIMO_RC_OK);
  TimingTable streams;
  streams.records.resize(3);
  streams.records[0] = {0, 0, 5, 64, 1, 0, 0, 1};
  streams.records[2] = {0, 0, 5, 32, 4, 3, 0, 1};
  TimingTable missing = streams;
  missing.records[2].valid = 0;
  EXPECT_FALSE(node.is_ready(missing));
  EXPECT_EQ(missing.records[0], streams.records[0]);  // nothing rescaled
  TimingTable short_table = streams;
  short_table.records.resize(2);
  EXPECT_EQ(node.check_refs(short_table), VIMO_RC_ERROR);
  ASSERT_TRUE(node.is_ready(streams));
  // The full-rate stream's record stays; the half-rate one is twice as fine.
  EXPECT_EQ(streams.records[0].whole, 5);
  EXPECT_EQ(streams.records[0].block_length, 64);
  EXPECT_EQ(streams.records[2].whole, 11);
  EXPECT_EQ(streams.records[2].numerator, 1u);
  EXPECT_EQ(streams.records[2].denominator, 2u);
  EXPECT_EQ(streams.records[2].block_length, 64);
}

TEST(StreamAlignment, ALaterUnitMayCarryAnotherStreamSet) {
  // Without a delay: a stream may fall silent and another appear.
  {
    PoolScene p(48000, 64);
    p.fill({{0, 1}, {1, 1}, {2, 1}}, 0.5f);
    PipelineData d;
    ASSERT_EQ(d.connect(p.pool, memory::Manager::heap(), std::nullopt, {}), VIMO_RC_OK);
    ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
    p.pool.reset(64);
    p.fill({{0, 1}, {2, 1}}, 0.5f);
    ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
    EXPECT_EQ(p.pool.find_used(1), nullptr);
    p.pool.reset(64);
    p.fill({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 0.5f);
    ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
    EXPECT_EQ(d.adapters().size(), 4u);
    EXPECT_EQ(d.latency(), 0u);
  }
  // With a half-rate stream every stream is 18 samples late.
  PoolScene p(48000, 64);
  p.fill({{0, 1}, {1, 2}}, 0.5f);
  PipelineData d;
  ASSERT_EQ(d.connect(p.pool, memory::Manager::heap(), std::nullopt, {}), VIMO_RC_OK);
  ASSERT_EQ(d.latency(), 18u);
  ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
  // The half-rate stream falls silent: its held samples still come out
  // first, then silence, on the render grid.
  p.pool.reset(64);
  p.fill({{0, 1}}, 0.25f);
  ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
  const AudioStream* lfe = p.pool.find_used(1);
  ASSERT_NE(lfe, nullptr);
  EXPECT_EQ(lfe->rate_divisor, 1u);
  ASSERT_EQ(lfe->sample_count, 64u);
  EXPECT_NE(lfe->floats()[0], 0.0f);
  EXPECT_EQ(lfe->floats()[63], 0.0f);
  const float* full = p.pool.find_used(0)->floats();
  for (uint64_t t = 0; t < 64; ++t) EXPECT_EQ(full[t], t < 18 ? 0.5f : 0.25f) << t;
  // A new full-rate stream joins 18 samples late like the others.
  p.pool.reset(64);
  p.fill({{0, 1}, {1, 2}}, 0.25f);
  p.fill({{2, 1}}, 0.75f);
  ASSERT_EQ(d.bind_streams(p.pool), VIMO_RC_OK);
  const float* added = p.pool.find_used(2)->floats();
  for (uint64_t t = 0; t < 64; ++t) EXPECT_EQ(added[t], t < 18 ? 0.0f : 0.75f) << t;
  EXPECT_EQ(p.pool.find_used(2)->latency, 18u);
}

TEST(StreamAlignment, ResamplingAFreeSlotClaimsItFromTheAdapterAlone) {
  PoolScene p(48000, 64);
  uint64_t calls = 0;
  AudioStream* s = p.pool.resample_in_place(3, {1, 0}, 16, [&](std::span<float> out, std::span<const float> in) {
    ++calls;
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(out.size(), 16u);
    return VIMO_RC_OK;
  });
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(s->sample_count, 16u);
  EXPECT_EQ(s->latency, 0u);
  EXPECT_EQ(s->floats()[15], 0.0f);
  // A failing adapter leaves none.
  EXPECT_EQ(p.pool.resample_in_place(4, {1, 0}, 8, [](auto, auto) { return VIMO_RC_ERROR; }), nullptr);
  // A used slot trades buffers with the spare; its latency follows the rate.
  p.fill({{5, 2, 0, 6}}, 1.0f);
  AudioStream* r = p.pool.resample_in_place(5, {1, 0}, 64, [](std::span<float> out, std::span<const float> in) {
    EXPECT_EQ(in.size(), 32u);
    std::fill(out.begin(), out.end(), in[0]);
    return VIMO_RC_OK;
  });
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->latency, 12u);
  EXPECT_EQ(r->sample_count, 64u);
  EXPECT_EQ(r->floats()[63], 1.0f);
}

// A 5.1 bed rendered unit by unit through a unit renderer into 5.1 output
// at a rate; the output frames of every channel are kept.
struct BedRender {
  static constexpr uint32_t kFiveOne = 0x3f;
  static constexpr uint32_t kBlock = 64;
  static constexpr uint64_t kTail = 256;  // at 48 kHz
  std::vector<vimo_zu_schema_Channel_t> channels;
  vimo_zu_schema_Bed_t bed{};
  std::shared_ptr<Config> config = std::make_shared<Config>();
  std::shared_ptr<Plan> plan = std::make_shared<Plan>();
  vimo_zu_schema_Config_t header{};
  std::vector<std::vector<float>> out = std::vector<std::vector<float>>(6);
  std::optional<int64_t> first_position;
  UnitRenderer renderer;
  StreamPool pool;

  explicit BedRender(uint32_t output_rate) {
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
    bed.config.channels.channels = {channels.size(), channels.data()};
    config->sample_rate = 48000;
    config->beds.push_back(BedEntry{&bed, false, false, {}, 0, 0});
    description::ChannelBedExtractor extract;
    extract.bed_entry = 0;
    extract.bed = 0;
    extract.layout = kFiveOne;
    extract.channel_mask = kFiveOne;
    EXPECT_TRUE(plan->chain.add(extract));
    plan->output_bed = 0;
    plan->sample_rate = 48000;
    plan->channel_mask = kFiveOne;
    EXPECT_EQ(renderer.configure(kFiveOne, 0, true,
                                 [this](const Frames& f, std::optional<multi_mode::SwitchState>, int64_t position) {
                                   if (!first_position) first_position = position;
                                   for (uint32_t c = 0; c < 6; ++c)
                                     out[c].insert(out[c].end(), f.channels[c], f.channels[c] + f.count);
                                   return VIMO_RC_OK;
                                 }),
              VIMO_RC_OK);
    header.header.sample_rate = 48000;
    header.header.block_size = kBlock;
    EXPECT_EQ(renderer.begin(header, config, plan, output_rate, {kTail, 48000}), VIMO_RC_OK);
    EXPECT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 6), VIMO_RC_OK);
  }

  // One unit: stream c's sample t is value(c, t), the LFE (stream 3) carried
  // at half rate when asked for.
  template <typename Value>
  void unit(uint64_t u, bool half_rate_lfe, Value value) {
    pool.reset(kBlock);
    for (uint32_t c = 0; c < 6; ++c) {
      const bool half = half_rate_lfe && c == 3;
      const uint64_t n = half ? kBlock / 2 : kBlock;
      AudioStream* s = pool.claim(c, n, {half ? 2u : 1u, 0}, 24, 0, AudioStream::kFloat);
      ASSERT_NE(s, nullptr);
      for (uint64_t i = 0; i < n; ++i) s->floats()[i] = value(c, u * n + i);
    }
    ASSERT_EQ(renderer.decode(header, pool, config), VIMO_RC_OK) << u;
    ASSERT_EQ(renderer.render(renderer.available(), false), VIMO_RC_OK);
  }
};

float full_rate(uint32_t c, uint64_t t) { return static_cast<float>((t * 7 + c * 13) % 101) / 128.0f - 0.3f; }

// A 5.1 bed whose LFE is carried at half the rate: the LFE is interpolated
// into its channel and every channel stays where the decoder's latency puts
// it.
TEST(StreamAlignment, AStreamCarriedAtAReducedRateIsRendered) {
  BedRender r(48000);
  auto half = [](uint64_t k) { return std::sin(static_cast<float>(k) * 0.11f) * 0.5f; };
  constexpr uint64_t kUnits = 8;
  for (uint64_t u = 0; u < kUnits; ++u)
    r.unit(u, true, [&](uint32_t c, uint64_t t) { return c == 3 ? half(t) : full_rate(c, t); });
  EXPECT_EQ(r.renderer.alignment().latency(), 18u);
  EXPECT_EQ(r.first_position, -static_cast<int64_t>(BedRender::kTail));
  const auto& out = r.out;
  ASSERT_EQ(out[0].size(), kUnits * BedRender::kBlock);
  // Output position p sits at index p + kTail.
  for (uint64_t t = 0; t + BedRender::kTail < out[0].size(); ++t) {
    for (const uint32_t c : {0u, 1u, 2u, 4u, 5u})
      ASSERT_EQ(out[c][t + BedRender::kTail], full_rate(c, t)) << c << " " << t;
    if (t % 2 == 0) {
      ASSERT_EQ(out[3][t + BedRender::kTail], half(t / 2)) << t;
    }
  }
  // Between the carried samples the LFE is interpolated, not silent.
  float energy = 0.0f;
  for (uint64_t t = 1; t + BedRender::kTail < out[3].size(); t += 2) energy += std::fabs(out[3][t + BedRender::kTail]);
  EXPECT_GT(energy, 10.0f);
  for (uint64_t t = 0; t < BedRender::kTail; ++t) ASSERT_EQ(out[0][t], 0.0f);
}

// At twice the stream's rate the output upsampler doubles every channel,
// its delay taken out of the lead-in.
TEST(StreamAlignment, OutputAtTwiceTheStreamRate) {
  BedRender r(96000);
  constexpr uint64_t kUnits = 4;
  for (uint64_t u = 0; u < kUnits; ++u) r.unit(u, false, full_rate);
  EXPECT_EQ(r.first_position, -2 * static_cast<int64_t>(BedRender::kTail));
  ASSERT_EQ(r.out[0].size(), 2 * kUnits * BedRender::kBlock);
  // Every other output frame passes a stream sample through.
  for (uint64_t t = 0; 2 * (t + BedRender::kTail) < r.out[0].size(); ++t)
    for (uint32_t c = 0; c < 6; ++c) ASSERT_EQ(r.out[c][2 * (t + BedRender::kTail)], full_rate(c, t)) << c << " " << t;
}

}  // namespace comp_zu_decoder_render_pipeline_data_test
}  // namespace vimo::zu::decoder::v1::render
