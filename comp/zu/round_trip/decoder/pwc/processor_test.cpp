#include "comp/zu/decoder/pwc/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "comp/zu/round_trip/decoder/pwc/testing/lossy_units.h"

namespace vimo::zu::decoder::pdu::generation::pwc {
namespace comp_zu_decoder_pwc_processor_test {

using decoder::pwc::testing::LossyEncoder;
using decoder::pwc::testing::PwcHarness;

TEST(PwcProcessor, RateDivisors) {
  struct Case {
    uint32_t rate;
    std::optional<uint32_t> divisor;
  };
  const Case cases[] = {{32000, 1},       {44100, 1},  {48000, 1},  {88200, 2},
                        {96000, 2},       {176400, 4}, {192000, 4}, {22050, std::nullopt},
                        {0, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(decoder::pwc::rate_divisor(c.rate), c.divisor) << c.rate;
}

// The encoder's transform and a fine quantiser, written by the encoder's
// pwc writer, decode back to the input two hops later, across long, start,
// short and stop frames.
TEST(PwcProcessor, EncodedUnitsDecodeToTheirInput) {
  const uint64_t S = 2, block = 2048, units = 6;
  LossyEncoder encoder(48000, block, S);
  PwcHarness harness(48000, block, S, /*continuation=*/1);
  ASSERT_EQ(harness.status, VIMO_RC_OK);
  std::mt19937 rng(4);
  std::vector<std::vector<float>> input(S, std::vector<float>(units * block));
  for (uint64_t k = 0; k < S; ++k) {
    double phase = 0.0;
    for (uint64_t t = 0; t < input[k].size(); ++t) {
      phase += 0.03 * static_cast<double>(k + 1);
      input[k][t] = static_cast<float>(0.3 * std::sin(phase)) + static_cast<float>(rng() % 1000) * 1e-5F;
    }
  }
  std::vector<bool> modes(4, false);
  double worst = 0.0;
  for (uint64_t u = 0; u < units; ++u) {
    std::vector<std::vector<float>> block_in(S);
    for (uint64_t k = 0; k < S; ++k)
      block_in[k].assign(input[k].begin() + static_cast<int64_t>(u * block),
                         input[k].begin() + static_cast<int64_t>((u + 1) * block));
    // A transient in the third unit switches to short windows.
    const std::vector<uint8_t> bytes = encoder.encode(block_in, u == 2 ? std::optional<uint64_t>(700) : std::nullopt);
    ASSERT_FALSE(bytes.empty());
    for (uint32_t m : encoder.last_modes()) modes[m] = true;
    ASSERT_EQ(harness.decode(bytes), VIMO_RC_OK) << u;
    for (uint64_t k = 0; k < S; ++k) {
      const AudioStream* s = harness.pool.find_used(k);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(s->sample_count, block);
      ASSERT_EQ(s->format, AudioStream::kFloat);
      EXPECT_EQ(s->latency, 512u);
      for (uint64_t t = 0; t < block; ++t) {
        const uint64_t at = u * block + t;
        if (at < 2048) continue;  // two hops of delay
        worst = std::max(worst, static_cast<double>(std::fabs(s->floats()[t] - input[k][at - 2048])));
      }
    }
    // Every stream starts with a long overlap or a short one.
    const bool long_start = encoder.last_modes()[0] == 0 || encoder.last_modes()[0] == 2;
    EXPECT_EQ(harness.records[1],
              (ResamplingRecord{1, 0, long_start ? 512 : 64, long_start ? 1024u : 128u, 1, 0, 0, 1}));
  }
  EXPECT_TRUE(modes[0] && modes[1] && modes[2] && modes[3]);
  EXPECT_LT(worst, 2e-4);
}

// The first block of a processor that is not continuing a stream is
// repaired: 512 samples cleared, the next ones divided by the squared
// window rise.
TEST(PwcProcessor, FirstBlockIsRepairedOnce) {
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    LossyEncoder encoder(48000, 1024, 1);
    const std::vector<uint8_t> bytes = encoder.encode_random(mode, 17);
    PwcHarness plain(48000, 1024, 1, 1), repaired(48000, 1024, 1, 0);
    ASSERT_EQ(plain.decode(bytes), VIMO_RC_OK);
    ASSERT_EQ(repaired.decode(bytes), VIMO_RC_OK);
    const float* a = plain.pool.find_used(0)->floats();
    const float* b = repaired.pool.find_used(0)->floats();
    const uint64_t K = mode == 0 ? 512 : 64;
    const double n = mode == 0 ? 2048.0 : 256.0;
    for (uint64_t i = 0; i < 512; ++i) ASSERT_EQ(b[i], 0.0F) << i;
    for (uint64_t i = 0; i < K; ++i) {
      const double w = std::sin(std::numbers::pi * (static_cast<double>(K + i) + 0.5) / n);
      ASSERT_NEAR(b[512 + i], a[512 + i] / (w * w), 1e-5 * (1.0 + std::fabs(a[512 + i]))) << i;
    }
    for (uint64_t i = 512 + K; i < 1024; ++i) ASSERT_EQ(b[i], a[i]) << i;
    EXPECT_NE(a[600], 0.0F);
    // Only once: the next block is the same either way.
    const std::vector<uint8_t> next = encoder.encode_random(0, 18);
    ASSERT_EQ(plain.decode(next), VIMO_RC_OK);
    ASSERT_EQ(repaired.decode(next), VIMO_RC_OK);
    EXPECT_EQ(std::vector<float>(plain.pool.find_used(0)->floats(), plain.pool.find_used(0)->floats() + 1024),
              std::vector<float>(repaired.pool.find_used(0)->floats(), repaired.pool.find_used(0)->floats() + 1024));
  }
}

// The hand-over ends the streams: the encoder coded silence after the
// last samples, so the tail's first 512 samples are those last samples
// (the window's fall divided out) and the rest is silence, after a long end
// (1024 samples) and after a long-to-short one (576).
TEST(PwcProcessor, FinishEndsTheStreamsWithTheirLastSamples) {
  for (const bool short_end : {false, true}) {
    SCOPED_TRACE(short_end ? "short end" : "long end");
    const uint64_t S = 2;
    LossyEncoder encoder(48000, 1024, S);
    PwcHarness a(48000, 1024, S, 1);
    EXPECT_EQ(a.finish(), VIMO_RC_ERROR) << "no block yet";
    std::vector<std::vector<float>> tone(S, std::vector<float>(1024)), last(S, std::vector<float>(1024, 0.0F)),
        silence(S, std::vector<float>(1024, 0.0F));
    for (uint64_t k = 0; k < S; ++k)
      for (uint64_t t = 0; t < 1024; ++t) {
        tone[k][t] = static_cast<float>(0.4 * std::sin(0.05 * static_cast<double>((k + 1) * t)));
        if (t < 512) last[k][t] = static_cast<float>(0.3 * std::cos(0.07 * static_cast<double>((k + 2) * t)));
      }
    // The decoder is two hops behind: after the fourth unit the last block
    // is still in the synthesizers. An attack just after it makes that
    // block's window end short.
    const std::vector<std::vector<float>>* blocks[] = {&tone, &tone, &last, &silence};
    for (uint64_t u = 0; u < 4; ++u) {
      const bool attack = short_end && u == 3;
      const std::vector<uint8_t> bytes =
          encoder.encode(*blocks[u], attack ? std::optional<uint64_t>(100) : std::nullopt);
      ASSERT_FALSE(bytes.empty());
      ASSERT_EQ(a.decode(bytes), VIMO_RC_OK) << u;
    }
    ASSERT_EQ(encoder.last_modes()[0], short_end ? 2u : 0u);
    ASSERT_EQ(a.finish(), VIMO_RC_OK);
    const uint64_t count = short_end ? 576 : 1024;
    for (uint64_t k = 0; k < S; ++k) {
      EXPECT_EQ(a.records[k], short_end ? (ResamplingRecord{1, 1, -64, 128, 1, 0, 0, 1})
                                        : (ResamplingRecord{1, 1, -512, 1024, 1, 0, 0, 1}));
      const AudioStream* tail = a.pool.find_used(k);
      ASSERT_NE(tail, nullptr);
      ASSERT_EQ(tail->sample_count, count);
      EXPECT_EQ(tail->latency, 512u);
      double worst = 0.0;
      for (uint64_t t = 0; t < 512; ++t)
        worst = std::max(worst, static_cast<double>(std::fabs(tail->floats()[t] - last[k][t])));
      EXPECT_LT(worst, 2e-4) << "stream " << k;
      for (uint64_t t = 512; t < count; ++t) ASSERT_EQ(tail->floats()[t], 0.0F) << t;
    }
  }
}

TEST(PwcProcessor, ConfigurationsItCannotServe) {
  // No divisor for 22050 Hz: the claim and the processor both fail.
  PwcHarness low(22050, 1024, 1, 1);
  EXPECT_EQ(low.status, VIMO_RC_ERROR);
  // 96 kHz with 1024 samples leaves 512 at the coded rate.
  PwcHarness half(96000, 1024, 1, 1);
  EXPECT_EQ(half.status, VIMO_RC_ERROR);
  PwcHarness fine(96000, 2048, 1, 1);
  ASSERT_EQ(fine.status, VIMO_RC_OK);
  auto* p = static_cast<Processor*>(fine.controller.processor());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->divisor(), 2u);
  EXPECT_EQ(p->coded_rate(), 48000u);
  EXPECT_EQ(p->block_length(), 1024u);
  // The coded block decodes at the base rate.
  LossyEncoder encoder(48000, 1024, 1);
  ASSERT_EQ(fine.decode(encoder.encode_random(0, 1)), VIMO_RC_OK);
  EXPECT_EQ(fine.pool.find_used(0)->sample_count, 1024u);
  EXPECT_EQ(fine.pool.find_used(0)->rate_divisor, 2u);
  EXPECT_EQ(fine.records[0].resample_factor, 2u);
}

// A stream the plan does not need is reconstructed but not synthesised.
TEST(PwcProcessor, UnneededStreamsGetNoSlot) {
  PwcHarness h(48000, 1024, 2, 1, /*used=*/{true, false});
  ASSERT_EQ(h.status, VIMO_RC_OK);
  auto* p = static_cast<Processor*>(h.controller.processor());
  EXPECT_EQ(p->layer(0), 4u);
  EXPECT_EQ(p->layer(1), decoder::pwc::kNoLayer);
  LossyEncoder encoder(48000, 1024, 2);
  ASSERT_EQ(h.decode(encoder.encode_random(0, 2)), VIMO_RC_OK);
  EXPECT_NE(h.pool.find_used(0), nullptr);
  EXPECT_EQ(h.pool.find_used(1), nullptr);
  ASSERT_NE(p->spectra(1), nullptr);
  EXPECT_EQ((*p->spectra(1))[0].lines, 1024u);
}

}  // namespace comp_zu_decoder_pwc_processor_test
}  // namespace vimo::zu::decoder::pdu::generation::pwc

namespace vimo::zu::decoder::pdu::generation::pwc {
namespace comp_zu_decoder_pwc_processor_test {

// The coding groups' folds are re-applied to the spectra when the target's
// layer allows it, and otherwise left to the time-domain undo.
TEST(PwcProcessor, GroupFoldsAreReappliedInTheSpectrum) {
  LossyEncoder encoder(48000, 1024, 2);
  const std::vector<uint8_t> unit = encoder.encode_random(0, 8);
  PwcHarness plain(48000, 1024, 2, 1), top(48000, 1024, 2, 1), low(48000, 1024, 2, 1);
  std::vector<context::PlanStep> top_plan = {{0, 1, 0x800000, 4, 0}};
  std::vector<context::PlanStep> low_plan = {{0, 1, 0x800000, 1, 0}};
  std::vector<context::PlanStep>* top_plans[] = {&top_plan};
  std::vector<context::PlanStep>* low_plans[] = {&low_plan};
  top.ctx.scg_plans = top_plans;
  low.ctx.scg_plans = low_plans;
  ASSERT_EQ(plain.decode(unit), VIMO_RC_OK);
  ASSERT_EQ(top.decode(unit), VIMO_RC_OK);
  ASSERT_EQ(low.decode(unit), VIMO_RC_OK);
  EXPECT_EQ(top_plan[0].skip, 0);
  EXPECT_EQ(low_plan[0].skip, 1);
  const float* a = plain.pool.find_used(0)->floats();
  const float* b = plain.pool.find_used(1)->floats();
  const float* folded = top.pool.find_used(1)->floats();
  const float* kept = low.pool.find_used(1)->floats();
  for (uint64_t i = 0; i < 1024; ++i) {
    ASSERT_NEAR(folded[i], a[i] + b[i], 1e-5F * (1.0F + std::fabs(a[i]) + std::fabs(b[i]))) << i;
    ASSERT_EQ(kept[i], b[i]) << i;
  }
}

}  // namespace comp_zu_decoder_pwc_processor_test
}  // namespace vimo::zu::decoder::pdu::generation::pwc

namespace vimo::zu::decoder::pdu::generation::pwc {
namespace comp_zu_decoder_pwc_processor_test {

// The layer the plan chose for a coding group reaches the streams it lists;
// other decoded streams stay at the top, undecoded ones get none.
TEST(PwcProcessor, AChosenLayerGivesItsStreamsTheirLayer) {
  vimo_zu_schema_Bed_t bed{};
  vimo_zu_schema_Config_t config{};
  config.header.sample_rate = 48000;
  config.data.beds = {1, &bed};
  AssetStore store;
  ASSERT_TRUE(store.initialize(config, 7));
  for (uint64_t s = 1; s <= 4; ++s) store.streams()[s].used = 1;
  std::vector<Variant>& v = store.bed_rows()[0].variants;
  v.resize(3);
  v[0].layered = 1;  // needed below the chosen layer: not the one that decides
  v[0].layer = 0;
  v[0].state = 2;
  v[0].streams = {1, 2};
  v[1].layered = 1;
  v[1].layer = 1;
  v[1].state = 1;
  v[1].streams = {1, 2, 3};
  v[2].state = 1;  // chosen, not layered
  v[2].streams = {4};
  constexpr uint32_t none = decoder::pwc::kNoLayer;
  std::vector<uint32_t> layers;
  ASSERT_TRUE(planned_layers({1, 6}, store, layers));
  EXPECT_EQ(layers, (std::vector<uint32_t>{1, 1, 1, 4, none}));
  ASSERT_TRUE(planned_layers({3, 5}, store, layers)) << "a range inside the layer's streams";
  EXPECT_EQ(layers, (std::vector<uint32_t>{1, 4}));
  EXPECT_FALSE(planned_layers({0, 8}, store, layers)) << "a range beyond the plan";
  v[1].streams.push_back(5);
  EXPECT_FALSE(planned_layers({1, 6}, store, layers)) << "a chosen layer with a stream the plan does not decode";
}

}  // namespace comp_zu_decoder_pwc_processor_test
}  // namespace vimo::zu::decoder::pdu::generation::pwc

namespace vimo::zu::decoder::pdu::generation::pwc {
namespace comp_zu_decoder_pwc_processor_test {

// Every buffer of the processor is sized from its range, so a range that
// outruns the plan's stream table is refused with its own code before
// anything is allocated: a range of 2^40 streams would otherwise fail (or
// worse, succeed) in the allocation instead.
TEST(PwcProcessor, ARangeBeyondThePlanIsRefusedBeforeAnyAllocation) {
  constexpr uint64_t kStreams = 7;
  AssetStore store;
  ASSERT_TRUE(store.initialize(48000, kStreams));
  UnitContext ctx;
  ctx.info = {48000, 24, 2048};
  ctx.manager = memory::Manager::heap();
  ctx.continuation = 1;
  ctx.store = &store;
  struct Case {
    StreamRange range;
    vimo_ReturnCode_t rc;
  };
  const Case cases[] = {{{0, kStreams}, VIMO_RC_OK},
                        {{5, kStreams + 1}, VIMO_RC_OUT_OF_RANGE},
                        {{0, uint64_t{1} << 40}, VIMO_RC_OUT_OF_RANGE},
                        {{uint64_t{1} << 62, (uint64_t{1} << 62) + 4}, VIMO_RC_OUT_OF_RANGE}};
  for (const Case& c : cases) {
    Processor p(PwcRecord{c.range});
    EXPECT_EQ(p.initialize(ctx), c.rc) << c.range.begin << ".." << c.range.end;
  }
  UnitContext no_plan = ctx;
  no_plan.store = nullptr;
  Processor p(PwcRecord{{0, 2}});
  EXPECT_EQ(p.initialize(no_plan), VIMO_RC_NULLPTR);
}

}  // namespace comp_zu_decoder_pwc_processor_test
}  // namespace vimo::zu::decoder::pdu::generation::pwc
