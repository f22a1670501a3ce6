#include "comp/zu/encoder/model/waveform_coding/lossless/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "comp/zu/decoder/pdu/awc.h"
#include "comp/zu/encoder/model/model.h"
#include "comp/zu/encoder/model/waveform_coding/factory.h"
#include "comp/zu/encoder/view.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::model::waveform_coding::lossless {
namespace comp_zu_encoder_model_waveform_coding_lossless_model_test {

namespace ar = details::autoregressive;
using Block = std::vector<std::vector<int32_t>>;

// Partials under a slow envelope, a little noise, at `amplitude`.
std::vector<int32_t> tones(uint64_t n, uint64_t offset, double amplitude, double f0, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, amplitude * 0.01);
  std::vector<int32_t> v(n);
  for (uint64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i + offset) / 48000.0;
    const double s = 0.5 * std::sin(2 * M_PI * f0 * t) + 0.3 * std::sin(2 * M_PI * f0 * 1.51 * t + 1) +
                     0.15 * std::sin(2 * M_PI * 1250 * t);
    v[i] = static_cast<int32_t>(std::lround(amplitude * s + noise(rng)));
  }
  return v;
}

// A unit of `streams` streams, coded block by block through the slots in
// the order the agent calls them.
struct Harness {
  view::View view;
  Context context;
  planner::UnitPlan unit;
  vimo_Frames_const_int32_t frames{};
  Block staged;
  Model model{&view.waveform_coding};

  Harness(uint64_t streams, std::vector<planner::PcaPair> pairs, uint64_t latency = 0) {
    unit.is_lossless = true;
    unit.latency_samples = latency;
    unit.index = 3;
    for (uint64_t s = 0; s < streams; ++s) {
      unit.streams.push_back(s);
      unit.stream_order.push_back(s);
    }
    unit.pca_pairs = std::move(pairs);
  }

  // Codes one block; the PDU's payload, or none when a slot failed.
  const pdu::generation::awc::Payload* encode(const Block& block, uint32_t depth, uint32_t rate = 48000) {
    staged = block;
    frames = {};
    frames.frame_size = static_cast<uint32_t>(block[0].size());
    frames.sample_rate = rate;
    frames.bit_depth = depth;
    frames.channel_count = static_cast<uint32_t>(block.size());
    for (size_t c = 0; c < block.size(); ++c) frames.channels[c] = staged[c].data();
    context.block_size = frames.frame_size;
    context.sample_rate = rate;
    context.input.block_size = frames.frame_size;
    context.input.sample_rate = rate;
    context.input.bit_depth = depth;
    context.input.channel_count = frames.channel_count;
    context.input.reset(&frames);
    context.unit = &unit;
    if (!context.solution_set.reset(context.input, model.create_state(), &unit)) return nullptr;
    if (!model.begin_search(context) || !model.set_signal(context, 0.0) || !model.encode_unit(context) ||
        !model.new_best(context) || !model.end_unit(context))
      return nullptr;
    const auto* pdu =
        dynamic_cast<const pdu::generation::awc::PDU*>(context.solution_set.current().waveform_coding_pdu.get());
    return pdu != nullptr ? &pdu->payload() : nullptr;
  }
};

// The payload through the PDU writer and the decoder's awc reader, every
// stream brought back to the signal's bit depth.
decoder::pdu::testing::Decoded decode(const pdu::generation::awc::Payload& payload, uint32_t depth, uint32_t block) {
  uint64_t bits = 0;
  const std::vector<uint8_t> bytes = decoder::pdu::testing::write_awc(payload, 48000, depth, block, bits);
  if (bytes.empty()) return {};
  auto out = decoder::pdu::testing::decode_awc(bytes, payload.streams.size(), 1, 1,
                                               {48000, static_cast<uint8_t>(depth), block});
  for (size_t k = 0; k < out.streams.size(); ++k)
    for (auto& x : out.streams[k])
      x = static_cast<int32_t>(static_cast<uint32_t>(x) << (depth - static_cast<uint32_t>(out.depths[k])));
  return out;
}

Block music(uint64_t streams, uint64_t n, uint64_t offset, uint32_t depth, uint32_t significant) {
  Block block;
  const double amplitude = std::ldexp(0.4, static_cast<int>(significant) - 1);
  for (uint64_t k = 0; k < streams; ++k) {
    auto v = tones(n, offset, amplitude / static_cast<double>(1 + k % 3), 110.0 * static_cast<double>(1 + k),
                   static_cast<uint32_t>(k + offset));
    for (auto& x : v) x = static_cast<int32_t>(static_cast<uint32_t>(x) << (depth - significant));
    block.push_back(std::move(v));
  }
  return block;
}

// Stereo and 5.1 at 16 and 24 bits (and 16-bit material in 24-bit
// containers), several blocks in a row: every block's PDU decodes on its
// own to the block's input, bit for bit.
TEST(LosslessModel, UnitsDecodeBitForBitBlockAfterBlock) {
  struct Case {
    const char* name;
    uint64_t streams;
    uint32_t depth;
    uint32_t significant;
    std::vector<planner::PcaPair> pairs;
  };
  const std::vector<Case> cases = {
      {"stereo 16", 2, 16, 16, {{0, 1}}},
      {"stereo 24", 2, 24, 24, {{0, 1}}},
      {"5.1 16-in-24", 6, 24, 16, {{0, 1}, {4, 5}}},
      {"5.1 24", 6, 24, 24, {{0, 1}, {0, 2}, {4, 5}}},
  };
  for (const Case& c : cases) {
    Harness h(c.streams, c.pairs);
    for (uint64_t b = 0; b < 3; ++b) {
      Block block = music(c.streams, 2048, b * 2048, c.depth, c.significant);
      // A correlated pair (the right channel a scaled left plus a little),
      // a full-scale square and a silent stream.
      for (uint64_t i = 0; i < 2048; ++i) block[1][i] = block[0][i] / 2 + block[1][i] / 16;
      if (c.streams > 3) {
        const int32_t top = static_cast<int32_t>((int64_t{1} << (c.depth - 1)) - 1);
        for (uint64_t i = 0; i < 2048; ++i) block[2][i] = ((i + b) / 37) % 2 ? top : -top - 1;
        std::fill(block[3].begin(), block[3].end(), 0);
      }
      const auto* payload = h.encode(block, c.depth);
      ASSERT_NE(payload, nullptr) << c.name << " block " << b;
      EXPECT_TRUE(payload->is_lossless);
      EXPECT_EQ(payload->lpc_order, 6u);
      const auto d = decode(*payload, c.depth, 2048);
      ASSERT_EQ(d.rc, VIMO_RC_OK) << c.name << " block " << b;
      ASSERT_EQ(d.streams.size(), c.streams);
      for (uint64_t k = 0; k < c.streams; ++k) EXPECT_EQ(d.streams[k], block[k]) << c.name << " " << b << " " << k;
    }
  }
}

TEST(LosslessModel, PayloadCarriesTheDecisionsOfTheUnit) {
  Harness h(2, {{0, 1}});
  Block block = music(2, 1024, 0, 24, 16);
  block[1] = block[0];
  const auto* payload = h.encode(block, 24);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->bit_depth_mode, 1u);
  EXPECT_EQ(payload->bit_depth_value, 16u);
  EXPECT_EQ(payload->resample_factor, 1u);
  EXPECT_EQ(payload->resample_offset, 0u);
  ASSERT_EQ(payload->subblocks.size(), 1u);
  EXPECT_EQ(payload->subblocks[0].sample_count, 1024u);
  // Identical streams: the second is fully predicted by the first.
  ASSERT_EQ(payload->subblocks[0].pca.size(), 1u);
  EXPECT_EQ(payload->subblocks[0].pca[0].angle, 47u);
  const auto& second = payload->streams[1].subblocks[0];
  EXPECT_FALSE(second.has_prediction_errors);
  EXPECT_FALSE(second.has_prediction_coefficients);
  EXPECT_EQ(second.errors.size(), 1024u);
  EXPECT_EQ(second.coefficients, std::vector<uint32_t>(6, 32));
  EXPECT_EQ(second.scale_factor, 0u);
  EXPECT_TRUE(payload->streams[0].subblocks[0].has_prediction_coefficients);
}

// A subblock has prediction errors when any error is non-zero, negative
// ones included: a stream of silence with a few negative clicks (no
// predictor to speak of, so the errors are the clicks) keeps them and
// decodes bit for bit.
TEST(LosslessModel, NegativeErrorsAloneAreErrors) {
  Harness h(1, {});
  Block block(1, std::vector<int32_t>(1024, 0));
  for (const uint64_t at : {100u, 400u, 700u, 1000u}) block[0][at] = -1000;
  const auto* payload = h.encode(block, 16);
  ASSERT_NE(payload, nullptr);
  bool negative_only = false;
  for (const auto& sub : payload->streams[0].subblocks) {
    const bool any_negative = std::any_of(sub.errors.begin(), sub.errors.end(), [](int32_t e) { return e < 0; });
    const bool none_positive = std::none_of(sub.errors.begin(), sub.errors.end(), [](int32_t e) { return e > 0; });
    if (any_negative && none_positive) negative_only = true;
    if (any_negative) EXPECT_TRUE(sub.has_prediction_errors);
  }
  ASSERT_TRUE(negative_only) << "no subblock whose errors are all at most zero";
  const auto d = decode(*payload, 16, 1024);
  ASSERT_EQ(d.rc, VIMO_RC_OK);
  ASSERT_EQ(d.streams.size(), 1u);
  EXPECT_EQ(d.streams[0], block[0]);
}

// The analysis entries of every stream and subblock: a silent stream has
// every index 32 and 0 dB; the lossless coder never measures the
// quantised gain.
TEST(LosslessModel, AnalysisEntries) {
  Harness h(2, {});
  Block block = music(2, 2048, 0, 16, 16);
  std::fill(block[1].begin(), block[1].end(), 0);
  ASSERT_NE(h.encode(block, 16), nullptr);
  auto& cache = h.context.solution_set.cache();
  const uint64_t subblocks = h.context.solution_set.int_signal().subblocks.size();
  ASSERT_EQ(subblocks, 2u);
  for (uint64_t k = 0; k < subblocks; ++k) {
    const auto& silent = *std::static_pointer_cast<std::vector<int32_t>>(cache.at(ar::keys::coefficients(1, k)));
    EXPECT_EQ(silent, std::vector<int32_t>(6, 32));
    EXPECT_EQ(*std::static_pointer_cast<double>(cache.at(ar::keys::prediction_gain(1, k))), 0.0);
    const auto& sound = *std::static_pointer_cast<std::vector<int32_t>>(cache.at(ar::keys::coefficients(0, k)));
    EXPECT_EQ(sound.size(), 6u);
    EXPECT_GT(*std::static_pointer_cast<double>(cache.at(ar::keys::prediction_gain(0, k))), 10.0);
    EXPECT_EQ(*std::static_pointer_cast<double>(cache.at(ar::keys::unquantized_prediction_gain(0, k))), 0.0);
  }
}

// One trial value; a second trial with the same state is no change.
TEST(LosslessModel, SearchHasOneSignalAndConcludes) {
  Harness h(1, {});
  ASSERT_NE(h.encode(music(1, 1024, 0, 16, 16), 16), nullptr);
  EXPECT_EQ(h.view.waveform_coding.signal_minimum, 0.0);
  EXPECT_EQ(h.view.waveform_coding.signal_maximum, 0.0);
  EXPECT_EQ(h.view.waveform_coding.signal_default, 0.0);
  EXPECT_TRUE(h.view.waveform_coding.waveform_coding_has_changed);
  ASSERT_TRUE(h.model.set_signal(h.context, 0.0));
  EXPECT_FALSE(h.view.waveform_coding.waveform_coding_has_changed);
  const auto* state = dynamic_cast<const ar::State*>(h.context.solution_set.current().state());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->values.at(0), std::vector<uint32_t>(1, 0));
}

// The same signal coded again gives the same payload: each encoding
// starts its predictors afresh, not from where the last one ended.
TEST(LosslessModel, RepeatedEncodingsGiveTheSamePayload) {
  Harness h(2, {{0, 1}});
  const auto* first = h.encode(music(2, 1024, 0, 16, 16), 16);
  ASSERT_NE(first, nullptr);
  const auto kept = first->streams[0].subblocks[0].errors;
  for (int again = 0; again < 2; ++again) {
    ASSERT_TRUE(h.model.encode_unit(h.context));
    const auto* pdu =
        dynamic_cast<const pdu::generation::awc::PDU*>(h.context.solution_set.current().waveform_coding_pdu.get());
    ASSERT_NE(pdu, nullptr);
    EXPECT_EQ(pdu->payload().streams[0].subblocks[0].errors, kept);
  }
}

TEST(LosslessModel, LatencyDelaysTheSignalAcrossBlocks) {
  Harness h(1, {}, 100);
  const Block first = music(1, 1024, 0, 16, 16);
  const auto* payload = h.encode(first, 16);
  ASSERT_NE(payload, nullptr);
  auto d = decode(*payload, 16, 1024);
  ASSERT_EQ(d.rc, VIMO_RC_OK);
  std::vector<int32_t> expected(100, 0);
  expected.insert(expected.end(), first[0].begin(), first[0].end() - 100);
  EXPECT_EQ(d.streams[0], expected);
  const Block second = music(1, 1024, 1024, 16, 16);
  payload = h.encode(second, 16);
  ASSERT_NE(payload, nullptr);
  d = decode(*payload, 16, 1024);
  ASSERT_EQ(d.rc, VIMO_RC_OK);
  expected.assign(first[0].end() - 100, first[0].end());
  expected.insert(expected.end(), second[0].begin(), second[0].end() - 100);
  EXPECT_EQ(d.streams[0], expected);
}

TEST(LosslessModel, SlotFailures) {
  // No subblocks: encode fails.
  {
    Harness h(1, {});
    ASSERT_NE(h.encode(music(1, 1024, 0, 16, 16), 16), nullptr);
    h.context.solution_set.int_signal().subblocks.clear();
    EXPECT_FALSE(h.model.encode_unit(h.context));
  }
  // Unit finished without a best solution before it.
  {
    Harness h(1, {});
    ASSERT_NE(h.encode(music(1, 1024, 0, 16, 16), 16), nullptr);
    h.context.solution_set.cache().clear();
    EXPECT_FALSE(h.model.end_unit(h.context));
  }
  // A listed stream the signal lacks fails the subblock step.
  {
    Harness h(2, {});
    h.unit.streams.push_back(7);
    EXPECT_EQ(h.encode(music(2, 1024, 0, 16, 16), 16), nullptr);
  }
  // A new best before any encoding: no coder to keep.
  {
    Harness h(1, {});
    ASSERT_NE(h.encode(music(1, 1024, 0, 16, 16), 16), nullptr);
    h.unit.index = 9;
    EXPECT_FALSE(h.model.new_best(h.context));
  }
}

// A rate whose order would fall below 2 (8 kHz gives 1) is refused when the
// unit is planned; 16 kHz (order 2) and up pass.
TEST(LosslessModel, PlanningRefusesRatesBelowOrderTwo) {
  view::View view;
  Model model(&view.waveform_coding);
  Context context;
  planner::UnitPlan unit;
  schema::Composer composer(nullptr);
  for (const auto& [rate, rc] : std::vector<std::pair<uint64_t, vimo_ReturnCode_t>>{{8000, VIMO_RC_INVALID_SAMPLE_RATE},
                                                                                    {11025, VIMO_RC_OK},
                                                                                    {16000, VIMO_RC_OK},
                                                                                    {48000, VIMO_RC_OK},
                                                                                    {192000, VIMO_RC_OK}}) {
    context.sample_rate = rate;
    EXPECT_EQ(model.plan_unit(context, composer, unit), rc) << rate;
  }
}

TEST(LosslessModel, FactoryGivesTheLosslessCoderForKindZero) {
  view::View view;
  WaveformCodingConfig config;
  config.kind = 0;
  auto made = make_waveform_coding(config, &view.waveform_coding);
  EXPECT_NE(dynamic_cast<Model*>(made.get()), nullptr);
  config.kind = 7;
  EXPECT_EQ(make_waveform_coding(config, &view.waveform_coding), nullptr);
  // Through the composite: a lossless unit gets this coder, and its
  // planning refuses an 8 kHz unit.
  planner::EncodePlan plan;
  plan.bit_rate_kind = 2;
  plan.units.resize(1);
  plan.units[0].waveform_coding.kind = 0;
  plan.units[0].is_lossless = true;
  model::Model composite(view, plan, &make_waveform_coding);
  ASSERT_EQ(composite.create_sub_models(), 0);
  EXPECT_NE(dynamic_cast<Model*>(composite.waveform_coding()), nullptr);
  Context context;
  schema::Composer composer(nullptr);
  context.sample_rate = 8000;
  EXPECT_EQ(composite.plan_unit(context, composer, plan.units[0]), VIMO_RC_INVALID_SAMPLE_RATE);
}

}  // namespace comp_zu_encoder_model_waveform_coding_lossless_model_test
}  // namespace vimo::zu::encoder::model::waveform_coding::lossless
