// Zu encodes with parametric groups through the encoder object and the
// concurrent back-end. A bed coded parametrically travels as its carrier
// layout (coded by the bed's waveform group) plus a PDU of per-band gains
// for the channels the carrier lacks; objects coded parametrically travel
// rendered into a bed plus a PDU of their levels. Every unit reads back
// with the decoder's readers, the parametric payloads with the decoder's
// payload readers, and one and three workers write the same bytes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/decoder/pcc/payload.h"
#include "comp/zu/pcc/encoder.h"
#include "v3denc/encode/testing/zu_encoding.h"
#include "v3denc/encode/testing/zu_units.h"

namespace vimo::v3denc::v1::encode::parametric_end_to_end_test {
namespace {

using testing::read_block;
using testing::ReadBlock;

constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr uint64_t kBlock = 1024;

// Partials per written channel with a little noise and an onset half-way.
std::vector<std::vector<int32_t>> material(size_t channels, size_t samples, uint32_t seed) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> noise(-3000, 3000);
  for (size_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      double v = 1.5e6 * std::sin(2 * M_PI * (130.0 * static_cast<double>(c + 1)) * t) +
                 3.0e5 * std::sin(2 * M_PI * (1700.0 + 90.0 * static_cast<double>(c)) * t);
      if (i < samples / 2) v *= 0.1;
      out[c][i] = std::clamp(static_cast<int32_t>(v) + noise(rng), -(1 << 23), (1 << 23) - 1);
    }
  return out;
}

struct Encode {
  testing::ZuDocument doc;
  Plan plan;
  testing::ZuEncoding encoding;
};

vimo_ReturnCode_t run_encode(Encode& run, const std::vector<std::vector<int32_t>>& input, uint32_t threads) {
  run.doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  VIMO_RETURN_IF_ERROR(run.doc.plan(run.plan, msg::Sender()));
  return testing::encode_zu(run.encoding, run.doc, input, 24, threads);
}

// What a block's parametric channel unit says.
struct PccUnit {
  uint64_t count = 0;
  uint64_t channels = 0;  // with parameters
  vimo_zu_schema_pdu_pcc_Header_t header{};
  ::vimo::zu::decoder::parametric::PccPayload payload;
};

// Reads every unit of `blob`; the pcc unit's payload with the decoder's
// reader, which takes its channel counts from the parametric core set up
// on the bed the unit's configuration carries, as the decoder does.
void read_units(const std::vector<uint8_t>& blob, uint64_t streams, PccUnit& pcc, uint32_t& waveform_units) {
  auto manager = memory::Manager::heap();
  ReadBlock block;
  ASSERT_TRUE(read_block(blob, manager, block));
  uint64_t position = 0;
  for (const auto& unit : block.units) {
    EXPECT_EQ(unit.first_stream, position);
    position += unit.stream_count;
    if (unit.type == 0 || unit.type == 1) ++waveform_units;
    if (unit.type != 3) continue;
    ++pcc.count;
    pcc.header = unit.header.pcc;
    ASSERT_LT(pcc.header.bed_idx, block.config.data.beds.count);
    const auto& bed = block.config.data.beds.data[pcc.header.bed_idx];
    ASSERT_EQ(bed.config.tag, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
    const auto& variants = bed.config.channels.variants;
    ASSERT_LT(std::max(pcc.header.original_variant, pcc.header.carrier_variant), variants.count);
    // The unit's streams: the channels the carrier lacks.
    const uint32_t lacking = variants.data[pcc.header.original_variant] & ~variants.data[pcc.header.carrier_variant];
    EXPECT_EQ(unit.stream_count, static_cast<uint64_t>(std::popcount(lacking)));
    ::vimo::zu::pcc::Encoder core;
    ::vimo::zu::pcc::Settings settings;
    settings.block_length = kBlock;
    settings.sample_rate = 48000;
    settings.bed = &bed;
    settings.original_variant_ix = static_cast<int32_t>(pcc.header.original_variant);
    settings.carrier_variant_ix = static_cast<int32_t>(pcc.header.carrier_variant);
    ASSERT_EQ(core.initialize(settings, memory::Manager::heap()), VIMO_RC_OK);
    pcc.channels = core.parametric_count();
    EXPECT_TRUE(testing::read_payload_bits(unit, [&](auto& r) {
      return ::vimo::zu::decoder::parametric::read_pcc_payload(r, kBlock, 48000, core.parametric_count(),
                                                               core.carrier_count(), pcc.payload);
    }));
  }
  // Every input channel has its stream: carrier, LFE and parametric ones.
  EXPECT_EQ(position, streams);
}

// A lossy bed whose channels the carrier lacks are coded parametrically:
// the configuration adds the carrier as a variant of the bed, the waveform
// group codes the carrier's channels (the others mixed into them), and each
// unit ends with the pcc PDU of the lacking channels' gains.
TEST(ParametricEndToEnd, ABedCodedParametricallyTravelsAsItsCarrierAndAPccPdu) {
  const struct {
    const char* name;
    std::vector<int32_t> channels;
  } cases[] = {
      {"5.1.4", {0, 1, 2, 3, 4, 5, 9, 10, 13, 14}},
      {"7.1", {0, 1, 2, 3, 4, 5, 7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = material(c.channels.size(), 3 * kBlock + 300, 5);
    std::vector<std::vector<uint8_t>> first;
    for (uint32_t threads : {1U, 3U}) {
      SCOPED_TRACE(threads);
      Encode run;
      run.doc.add_bed(c.channels, kLossless);
      run.doc.groups[0].channel_coding_references = run.doc.b.list({run.doc.program_refs[0]});
      ASSERT_EQ(run_encode(run, input, threads), VIMO_RC_OK) << run.encoding.last_message();
      ASSERT_GE(run.encoding.blobs.size(), 4u);
      for (size_t m = 0; m < run.encoding.messages.size(); ++m)
        EXPECT_NE(run.encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << run.encoding.messages[m];
      const auto* zu = std::get<Plan::ZuConcurrent>(run.plan.kind).config.get();
      ASSERT_NE(zu, nullptr);
      const auto* bed = zu->channel_bed(0);
      ASSERT_NE(bed, nullptr);
      ASSERT_EQ(bed->variants.count, 2u);
      for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
        SCOPED_TRACE(b);
        PccUnit pcc;
        uint32_t waveform = 0;
        read_units(run.encoding.blobs[b], c.channels.size(), pcc, waveform);
        if (HasFatalFailure()) return;
        EXPECT_EQ(pcc.count, 1u);
        EXPECT_EQ(waveform, 1u);
        EXPECT_EQ(pcc.header.bed_idx, 0u);
        EXPECT_EQ(pcc.header.original_variant, 0u);
        EXPECT_EQ(pcc.header.carrier_variant, 1u);
        EXPECT_EQ(pcc.payload.gains.gain_shape[0], pcc.channels);
        EXPECT_GT(pcc.channels, 0u);
      }
      if (first.empty())
        first = run.encoding.blobs;
      else
        EXPECT_EQ(run.encoding.blobs, first);
    }
  }
}

// Objects coded parametrically against a 5.1 bed: the bed's group
// codes the bed with the objects rendered in, and each unit carries the
// poc PDU of the objects' levels right after it, whose payload the
// decoder's reader takes whole.
TEST(ParametricEndToEnd, ObjectsCodedParametricallyTravelAsTheirBedAndAPocPdu) {
  constexpr uint32_t kObjects = 3;
  const auto input = material(6 + kObjects, 3 * kBlock + 300, 9);
  std::vector<std::vector<uint8_t>> first;
  for (uint32_t threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    Encode run;
    run.doc.add_bed({0, 1, 2, 3, 4, 5}, kLossless);
    const auto objects = run.doc.add_object_group(kObjects);
    run.doc.groups[0].references = run.doc.b.list({run.doc.program_refs[0], objects});
    run.doc.groups[0].object_coding_references = run.doc.b.list({objects});
    ASSERT_EQ(run_encode(run, input, threads), VIMO_RC_OK) << run.encoding.last_message();
    ASSERT_GE(run.encoding.blobs.size(), 4u);
    for (size_t m = 0; m < run.encoding.messages.size(); ++m)
      EXPECT_NE(run.encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << run.encoding.messages[m];
    for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
      SCOPED_TRACE(b);
      auto manager = memory::Manager::heap();
      ReadBlock block;
      ASSERT_TRUE(read_block(run.encoding.blobs[b], manager, block));
      uint64_t position = 0;
      uint32_t poc_units = 0;
      int32_t previous_type = -1;
      for (const auto& unit : block.units) {
        EXPECT_EQ(unit.first_stream, position);
        position += unit.stream_count;
        if (unit.type == 4) {
          ++poc_units;
          EXPECT_EQ(previous_type, 0);  // after the bed's waveform unit
          EXPECT_EQ(unit.stream_count, kObjects);
          EXPECT_EQ(unit.header.poc.bed_idx, 0u);
          ::vimo::zu::poc::Payload payload;
          EXPECT_TRUE(testing::read_payload_bits(unit, [&](auto& r) {
            return ::vimo::zu::decoder::parametric::read_poc_payload(r, kBlock, 48000, kObjects, payload);
          }));
        }
        previous_type = static_cast<int32_t>(unit.type);
      }
      EXPECT_EQ(poc_units, 1u);
      EXPECT_EQ(position, 6u + kObjects);
    }
    if (first.empty())
      first = run.encoding.blobs;
    else
      EXPECT_EQ(run.encoding.blobs, first);
  }
}

}  // namespace
}  // namespace vimo::v3denc::v1::encode::parametric_end_to_end_test
