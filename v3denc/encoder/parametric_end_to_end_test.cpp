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
#include <map>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/decoder/pcc/decoder.h"
#include "comp/zu/decoder/pcc/payload.h"
#include "comp/zu/decoder/pcc/testing/tables.h"
#include "comp/zu/pcc/coder_setup.h"
#include "v3denc/encode/testing/awc_units.h"
#include "v3denc/encode/testing/one_minute.h"
#include "v3denc/encode/testing/partials.h"
#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/encoder/testing/zu_encoding.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::encode::parametric_end_to_end_test {
namespace v3denc_encoder_parametric_end_to_end_test {

using testing::read_block;
using testing::ReadBlock;
using testing::ReadUnit;

constexpr auto kLossless = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
constexpr uint64_t kBlock = 1024;

// Partials per written channel with a little noise and an onset half-way.
std::vector<std::vector<int32_t>> material(size_t channels, size_t samples, uint32_t seed) {
  return testing::partials(channels, samples, seed);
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

// Encodes; at least four blocks come out, and no error message.
void encode_cleanly(Encode& run, const std::vector<std::vector<int32_t>>& input, uint32_t threads) {
  ASSERT_EQ(run_encode(run, input, threads), VIMO_RC_OK) << run.encoding.last_message();
  ASSERT_GE(run.encoding.blobs.size(), 4u);
  for (size_t m = 0; m < run.encoding.messages.size(); ++m)
    EXPECT_NE(run.encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << run.encoding.messages[m];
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
    ::vimo::zu::pcc::CoderSetup core;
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

// A lossless bed whose channels the carrier lacks are coded parametrically:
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
    const testing::OneMinute minute;
    for (uint32_t threads : {1U, 3U}) {
      SCOPED_TRACE(threads);
      Encode run;
      run.doc.add_bed(c.channels, kLossless);
      run.doc.groups[0].channel_coding_references = run.doc.b.list({run.doc.program_refs[0]});
      ASSERT_NO_FATAL_FAILURE(encode_cleanly(run, input, threads));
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
      else if (minute.holds()) {
        EXPECT_EQ(run.encoding.blobs, first);
      }
    }
  }
}

// The decoder's side of a parametric bed: the lossless units give the
// carrier back, the pcc units their gains, and the parametric decoder
// rebuilds the channels the carrier lacks from both. Each rebuilt height
// carries about the energy of the input channel it stands for.
TEST(ParametricEndToEnd, TheDecoderRebuildsTheLackingChannelsFromTheCarrier) {
  const std::vector<int32_t> channels = {0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  constexpr uint64_t kBlocks = 8;
  const auto input = material(channels.size(), kBlocks * kBlock, 21);
  Encode run;
  run.doc.add_bed(channels, kLossless);
  run.doc.groups[0].channel_coding_references = run.doc.b.list({run.doc.program_refs[0]});
  ASSERT_EQ(run_encode(run, input, 1), VIMO_RC_OK) << run.encoding.last_message();

  ::vimo::zu::pcc::Decoder decoder;
  bool ready = false;
  // The rebuilt channels by channel id, on the input's time line.
  std::map<uint32_t, std::vector<float>> rebuilt;
  for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
    SCOPED_TRACE(b);
    const auto& range = run.encoding.ranges[b];
    if (range.start < 0 || range.length() != static_cast<int64_t>(kBlock)) continue;
    auto manager = memory::Manager::heap();
    ReadBlock block;
    ASSERT_TRUE(read_block(run.encoding.blobs[b], manager, block));
    std::map<uint64_t, std::vector<int32_t>> streams;  // by coded stream index
    const ReadUnit* pcc = nullptr;
    for (const auto& unit : block.units) {
      if (unit.type == 3) pcc = &unit;
      if (unit.type != 0) continue;
      ASSERT_TRUE(restore_awc_unit(unit, block, kBlock, 48000, streams));
    }
    ASSERT_NE(pcc, nullptr);
    const auto& header = pcc->header.pcc;
    const auto& bed = block.config.data.beds.data[header.bed_idx];
    ::vimo::zu::pcc::Settings settings;
    settings.block_length = kBlock;
    settings.sample_rate = 48000;
    settings.bed = &bed;
    settings.original_variant_ix = static_cast<int32_t>(header.original_variant);
    settings.carrier_variant_ix = static_cast<int32_t>(header.carrier_variant);
    if (!ready) {
      ASSERT_EQ(decoder.initialize(settings, memory::Manager::heap(), ::vimo::zu::decoder::testing::pxc_table(), 0, 1),
                VIMO_RC_OK);
      ready = true;
    }
    const auto& core = decoder.core();
    ::vimo::zu::decoder::parametric::PccPayload payload;
    ASSERT_TRUE(testing::read_payload_bits(*pcc, [&](auto& r) {
      return ::vimo::zu::decoder::parametric::read_pcc_payload(r, kBlock, 48000, core.parametric_count(),
                                                               core.carrier_count(), payload);
    }));
    // The carrier's channels from their coded streams, as floats.
    std::map<uint32_t, std::vector<float>> carrier;
    const auto& bed_channels = bed.config.channels.channels;
    for (uint64_t c = 0; c < bed_channels.count; ++c) {
      const auto& channel = bed_channels.data[c];
      if (((channel.variant_mask >> header.carrier_variant) & 1U) == 0) continue;
      const auto stream = streams.find(channel.audio_stream_idx);
      ASSERT_NE(stream, streams.end());
      carrier[static_cast<uint32_t>(channel.id)].assign(stream->second.begin(), stream->second.end());
    }
    ::vimo::zu::pcc::Decoder::Buffers outputs{};
    ::vimo::zu::pcc::Decoder::Inputs inputs{};
    for (auto& [id, samples] : carrier) inputs[id] = samples.data();
    for (uint64_t r = 0; r < core.parametric_count(); ++r) {
      auto& out = rebuilt[core.parametric_channel(r)];
      out.resize(static_cast<size_t>(range.stop));
      outputs[core.parametric_channel(r)] = out.data() + range.start;
    }
    ASSERT_TRUE(decoder.configure(payload.parameters));
    ASSERT_TRUE(decoder.run(outputs, inputs, kBlock, payload.gains, &bed));
  }
  // Heights 9, 10, 13, 14 are written channels 6 to 9; the decoder's output
  // is 512 samples late. Compare energies over the loud second half.
  for (size_t k = 6; k < channels.size(); ++k) {
    const auto id = static_cast<uint32_t>(channels[k]);
    SCOPED_TRACE(id);
    ASSERT_TRUE(rebuilt.count(id));
    const auto& out = rebuilt[id];
    double original = 0, decoded = 0;
    const size_t from = kBlocks * kBlock / 2 + 512;
    ASSERT_GT(out.size(), from + 2048);
    for (size_t i = from; i < out.size(); ++i) {
      decoded += static_cast<double>(out[i]) * out[i];
      original += static_cast<double>(input[k][i - 512]) * input[k][i - 512];
    }
    const double ratio_db = 10 * std::log10(decoded / original);
    EXPECT_NEAR(ratio_db, 0.0, 1.5);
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
  const testing::OneMinute minute;
  for (uint32_t threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    Encode run;
    run.doc.add_bed({0, 1, 2, 3, 4, 5}, kLossless);
    const auto objects = run.doc.add_object_group(kObjects);
    run.doc.groups[0].references = run.doc.b.list({run.doc.program_refs[0], objects});
    run.doc.groups[0].object_coding_references = run.doc.b.list({objects});
    ASSERT_NO_FATAL_FAILURE(encode_cleanly(run, input, threads));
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
    else if (minute.holds()) {
      EXPECT_EQ(run.encoding.blobs, first);
    }
  }
}

// One group codes a 5.1.4 bed parametrically and, against a 5.1 bed it
// also codes, objects parametrically: the group reads the channel step,
// which reads what the object step left (the 5.1 bed with the objects
// rendered in). The coded 5.1 bed therefore depends on the objects' audio,
// and every unit carries one pcc and one poc PDU.
TEST(ParametricEndToEnd, ChannelAndObjectStepsOfOneGroupChain) {
  constexpr uint32_t kObjects = 2;
  const std::vector<int32_t> heights = {0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  const std::vector<int32_t> surround = {0, 1, 2, 3, 4, 5};
  const size_t bed_channels = heights.size() + surround.size();
  const auto input = material(bed_channels + kObjects, 3 * kBlock + 300, 11);
  auto quiet_objects = input;
  for (size_t c = bed_channels; c < quiet_objects.size(); ++c)
    std::fill(quiet_objects[c].begin(), quiet_objects[c].end(), 0);
  std::map<std::string, std::vector<std::vector<uint8_t>>> waveforms;
  const std::pair<std::string, const std::vector<std::vector<int32_t>>*> runs[] = {{"objects", &input},
                                                                                   {"silent objects", &quiet_objects}};
  for (const auto& [name, audio] : runs) {
    SCOPED_TRACE(name);
    Encode run;
    run.doc.add_bed(heights, kLossless);
    run.doc.add_bed(surround, kLossless);
    run.doc.groups.pop_back();
    const auto objects = run.doc.add_object_group(kObjects);
    run.doc.groups[0].references = run.doc.b.list({run.doc.program_refs[0], run.doc.program_refs[1], objects});
    run.doc.groups[0].channel_coding_references = run.doc.b.list({run.doc.program_refs[0]});
    run.doc.groups[0].object_coding_references = run.doc.b.list({objects});
    ASSERT_NO_FATAL_FAILURE(encode_cleanly(run, *audio, 2));
    for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
      SCOPED_TRACE(b);
      auto manager = memory::Manager::heap();
      ReadBlock block;
      ASSERT_TRUE(read_block(run.encoding.blobs[b], manager, block));
      uint64_t position = 0;
      std::map<uint32_t, uint32_t> counts;
      for (const auto& unit : block.units) {
        EXPECT_EQ(unit.first_stream, position);
        position += unit.stream_count;
        ++counts[unit.type];
        if (unit.type == 0) {
          std::vector<uint8_t> bytes(unit.payload.byte_size());
          ASSERT_EQ(unit.payload.copy_to_bytes(bytes.data(), bytes.size()), VIMO_RC_OK);
          waveforms[name].push_back(std::move(bytes));
        }
      }
      EXPECT_EQ(counts[3], 1u);
      EXPECT_EQ(counts[4], 1u);
    }
  }
  EXPECT_NE(waveforms["objects"], waveforms["silent objects"]);
}

// Objects coded parametrically when the group's only bed is coded
// parametrically too: the encode makes a new bed to carry them, whose
// channels start at silence and take the objects rendered in; its streams
// have no input word length and pass the lossless group's input stage as
// they are. Every unit carries one pcc and one poc PDU; one and three
// workers write the same bytes.
TEST(ParametricEndToEnd, ObjectsOnANewCarrierBedEncode) {
  constexpr uint32_t kObjects = 2;
  const std::vector<int32_t> heights = {0, 1, 2, 3, 4, 5, 9, 10, 13, 14};
  const auto input = material(heights.size() + kObjects, 3 * kBlock + 300, 11);
  std::vector<std::vector<uint8_t>> first;
  const testing::OneMinute minute;
  for (uint32_t threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    Encode run;
    run.doc.add_bed(heights, kLossless);
    const auto objects = run.doc.add_object_group(kObjects);
    run.doc.groups[0].references = run.doc.b.list({run.doc.program_refs[0], objects});
    run.doc.groups[0].channel_coding_references = run.doc.b.list({run.doc.program_refs[0]});
    run.doc.groups[0].object_coding_references = run.doc.b.list({objects});
    ASSERT_NO_FATAL_FAILURE(encode_cleanly(run, input, threads));
    auto manager = memory::Manager::heap();
    ReadBlock block;
    ASSERT_TRUE(read_block(run.encoding.blobs[1], manager, block));
    EXPECT_EQ(block.config.data.beds.count, 2u);  // the new carrier bed
    std::map<uint32_t, uint32_t> counts;
    for (const auto& unit : block.units) ++counts[unit.type];
    EXPECT_EQ(counts[3], 1u);
    EXPECT_EQ(counts[4], 1u);
    if (first.empty())
      first = run.encoding.blobs;
    else if (minute.holds()) {
      EXPECT_EQ(run.encoding.blobs, first);
    }
  }
}

}  // namespace v3denc_encoder_parametric_end_to_end_test
}  // namespace vimo::v3denc::v1::encode::parametric_end_to_end_test
