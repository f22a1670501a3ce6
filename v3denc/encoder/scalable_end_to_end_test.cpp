// Zu encodes whose beds are coded as sample-rate scalable sets, through the
// encoder object and the concurrent back-end: each set's layers are coded
// from the set's layer plan, and the access unit carries the set's PDU, from
// which the decoder's planner finds the very mix the coded streams carry.
// One and three workers write the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/sasc/planner.h"
#include "v3denc/encode/testing/one_minute.h"
#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/encoder/testing/zu_encoding.h"
#include "v3denc/task/awc/testing/test_inverse.h"
#include "v3denc/task/gains/mix_in.h"

namespace vimo::v3denc::v1::encode::scalable_end_to_end_test {
namespace v3denc_encoder_scalable_end_to_end_test {

constexpr int32_t kL = 0, kR = 1, kC = 2, kLfe = 3, kLs = 4, kRs = 5;
constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr uint64_t kBlock = 1024;

std::vector<std::vector<int32_t>> material(size_t channels, size_t samples, uint32_t seed) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> noise(-2000, 2000);
  for (size_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      const double v = 2.0e6 * std::sin(2 * M_PI * (110.0 * static_cast<double>(c + 1)) * t);
      out[c][i] = std::clamp(static_cast<int32_t>(v) + noise(rng), -(1 << 23), (1 << 23) - 1);
    }
  return out;
}

struct Encode {
  testing::ZuDocument doc;
  Plan plan;
  testing::ZuEncoding encoding;
};

vimo_ReturnCode_t run_encode(Encode& run, const std::vector<std::vector<int32_t>>& input, uint32_t threads,
                             uint32_t rate = 48000) {
  run.doc.rate = rate;
  run.doc.scalable = true;
  run.doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  run.doc.add_bed({kL, kR, kC, kLfe, kLs, kRs}, kLossless);
  VIMO_RETURN_IF_ERROR(run.doc.plan(run.plan, msg::Sender()));
  return testing::encode_zu(run.encoding, run.doc, input, 24, threads);
}

// Per block: the lossless streams restored by their coded index, and the
// mix the unit's SASC PDU names.
struct Decoded {
  std::map<uint64_t, std::vector<int32_t>> streams;
  std::vector<::vimo::zu::sasc::scg::Step> steps;
  uint32_t sasc_units = 0;
  uint32_t fallback_units = 0;
};

void decode(const std::vector<uint8_t>& blob, Decoded& out) {
  auto manager = memory::Manager::heap();
  testing::ReadBlock block;
  ASSERT_TRUE(testing::read_block(blob, manager, block));
  uint64_t position = 0;
  for (const auto& unit : block.units) {
    if (unit.type == 6) {
      // After the layers it describes: at the running stream position.
      ++out.sasc_units;
      EXPECT_EQ(unit.header.sasc.audio_stream_idx_range.first, position);
      EXPECT_EQ(unit.header.sasc.element.tag, static_cast<uint32_t>(VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed));
      EXPECT_EQ(unit.header.sasc.process_scg, 1u);
      EXPECT_EQ(unit.header.sasc.upsample_info.count, 0u);
      ::vimo::zu::sasc::scg::Planner planner;
      ASSERT_EQ(planner.initialize(unit.header.sasc, block.config, memory::Manager::heap(), true, true), VIMO_RC_OK);
      out.steps.assign(planner.steps().begin(), planner.steps().end());
      continue;
    }
    position += unit.stream_count;
    if (unit.type == 1) ++out.fallback_units;
    if (unit.type != 0) continue;
    task::testing::AwcGroup group;
    const uint32_t depth = block.config.header.bit_depth;
    const auto frame_at = [&](uint32_t) {
      return ::vimo::zu::encoder::pdu::generation::awc::Frame{depth, kBlock, 48000 / 50};
    };
    ASSERT_TRUE(task::testing::read_awc_group(unit.bits, block.index_bits, frame_at, group));
    EXPECT_EQ(group.is_lossless, 1u);
    std::vector<std::vector<int32_t>> restored;
    ASSERT_TRUE(task::testing::restore_group(group, depth, restored));
    ASSERT_EQ(restored.size(), unit.stream_count);
    for (uint64_t k = 0; k < restored.size(); ++k) out.streams[unit.first_stream + k] = restored[k];
  }
}

// A lossless five-channel bed with its LFE as one scalable set at 48 kHz:
// two layers coded losslessly (the core pair and the rest), the set's PDU
// after them, and the stereo fallback of the programme. The core pair
// carries the layer mix of the input, exactly as the PDU's plan names it;
// the other streams carry the input itself.
TEST(ScalableEndToEnd, ALosslessFiveOneBedCarriesTheLayerMixItsPduNames) {
  const auto input = material(6, 3 * kBlock + 200, 11);
  Encode one, three;
  const testing::OneMinute minute;
  ASSERT_EQ(run_encode(one, input, 1), VIMO_RC_OK) << one.encoding.last_message();
  ASSERT_EQ(run_encode(three, input, 3), VIMO_RC_OK) << three.encoding.last_message();
  ASSERT_GE(one.encoding.blobs.size(), 4u);
  if (minute.holds()) {
    EXPECT_EQ(one.encoding.blobs, three.encoding.blobs);
  }

  // The input as the coded streams name it.
  std::map<uint64_t, std::vector<int32_t>> expected;
  for (const auto& [stream, coded] : one.plan.stream_order) {
    const auto source = one.plan.stream_table.find(stream);
    if (source == one.plan.stream_table.end() || !source->second || *source->second >= input.size()) continue;
    expected[coded] = input[*source->second];
  }
  ASSERT_EQ(expected.size(), 6u);

  for (size_t b = 0; b < one.encoding.blobs.size(); ++b) {
    SCOPED_TRACE(b);
    Decoded got;
    decode(one.encoding.blobs[b], got);
    if (HasFatalFailure()) return;
    EXPECT_EQ(got.sasc_units, 1u);
    EXPECT_EQ(got.fallback_units, 1u);
    ASSERT_EQ(got.streams.size(), 6u);
    ASSERT_FALSE(got.steps.empty());
    // The block's part of the input, mixed as the plan says.
    const int64_t start = one.encoding.ranges[b].start;
    std::map<uint64_t, std::vector<int32_t>> mixed;
    for (const auto& [stream, samples] : expected) {
      auto& to = mixed[stream];
      to.assign(kBlock, 0);
      for (uint64_t i = 0; i < kBlock; ++i) {
        const auto at = static_cast<size_t>(start) + i;
        to[i] = at < samples.size() ? samples[at] : 0;
      }
    }
    for (const auto& step : got.steps) {
      if (step.source_id == step.destination_id) continue;
      ASSERT_TRUE(mixed.count(step.source_id) && mixed.count(step.destination_id));
      task::zu::gains::mix_in_int(mixed[step.destination_id].data(), mixed[step.source_id].data(), kBlock, step.gain);
    }
    for (const auto& [stream, samples] : got.streams) {
      ASSERT_GE(samples.size(), kBlock);
      size_t mismatches = 0;
      for (uint64_t i = 0; i < kBlock; ++i) mismatches += samples[i] != mixed[stream][i];
      EXPECT_EQ(mismatches, 0u) << "stream " << stream;
    }
  }
}

// The same bed at 96 kHz is coded at 48 kHz: each stream's low band and the
// high band beside it, both at half the rate, the set's PDU right after the
// high bands, naming them as its companions. One and three workers write the
// same bytes.
TEST(ScalableEndToEnd, AHighRateBedIsCodedAsBandsAtHalfTheRate) {
  const auto input = material(6, 3 * 2048 + 200, 13);
  Encode one, three;
  const testing::OneMinute minute;
  ASSERT_EQ(run_encode(one, input, 1, 96000), VIMO_RC_OK) << one.encoding.last_message();
  ASSERT_EQ(run_encode(three, input, 3, 96000), VIMO_RC_OK) << three.encoding.last_message();
  ASSERT_GE(one.encoding.blobs.size(), 4u);
  if (minute.holds()) {
    EXPECT_EQ(one.encoding.blobs, three.encoding.blobs);
  }

  auto manager = memory::Manager::heap();
  testing::ReadBlock block;
  ASSERT_TRUE(testing::read_block(one.encoding.blobs[1], manager, block));
  uint64_t position = 0;
  uint64_t reduced = 0;
  bool seen = false;
  for (const auto& unit : block.units) {
    if (unit.type == 6) {
      seen = true;
      const auto& h = unit.header.sasc;
      EXPECT_EQ(h.downsample_factor, 2u);
      ASSERT_EQ(h.upsample_info.count, 1u);
      EXPECT_EQ(h.upsample_info.data[0].factor, 2u);
      ASSERT_EQ(h.upsample_info.data[0].streams.count, 6u);
      // The companions are the six streams just before the PDU.
      for (uint64_t k = 0; k < 6; ++k) {
        ASSERT_TRUE(h.upsample_info.data[0].streams.data[k].has_value());
        EXPECT_EQ(h.upsample_info.data[0].streams.data[k].value, position - 6 + k);
      }
      continue;
    }
    if (unit.type == 0 && !seen) {
      EXPECT_EQ(unit.header.awc.resample_factor, 2u);
      reduced += unit.stream_count;
    }
    position += unit.stream_count;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(reduced, 12u);  // six low bands, six high bands
}

}  // namespace v3denc_encoder_scalable_end_to_end_test
}  // namespace vimo::v3denc::v1::encode::scalable_end_to_end_test
