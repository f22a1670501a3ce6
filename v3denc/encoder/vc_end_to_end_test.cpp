// A Zu encode whose bed is coded as a VimoCodec carrier, through the encoder
// object and the concurrent back-end: the unit encoder folds the bed into
// its carrier, the carrier's channels travel in the bed's lossless group
// and the rest of each unit in a VCC PDU. A decoder reads every unit back,
// puts the carrier and the VCC payload together into carrier PCM and the
// codec's unit decoder restores the bed from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "comp/api/instance.h"
#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/composer.h"
#include "comp/zu/schema/gain_forms.h"
#include "comp/zu/vcc/reader.h"
#include "comp/zu/vcc/unit_data.h"
#include "v3denc/encode/testing/awc_units.h"
#include "v3denc/encode/testing/vc_carrier.h"
#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/encoder/testing/zu_encoding.h"
#include "v3denc/task/awc/testing/test_inverse.h"
#include "v3denc/task/vc/testing/stand_in_decoder.h"

namespace vimo::v3denc::v1::encode::vc_end_to_end_test {
namespace v3denc_encoder_vc_end_to_end_test {

using testing::read_block;
using testing::ReadBlock;
using testing::ReadUnit;

constexpr auto kVimoCodec = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
constexpr uint64_t kBlock = 1024;
constexpr uint32_t kVcc = 5;
const std::vector<int32_t> kChannels = {0, 1, 2, 4, 5};  // 5.0, carried as L R
constexpr uint32_t k50 = 0x37;
constexpr uint32_t kStereo = 0x3;

std::vector<std::vector<int32_t>> material(size_t channels, size_t samples) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> noise(-2000, 2000);
  for (size_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      const double v = 1.2e6 * std::sin(2 * M_PI * (150.0 * static_cast<double>(c + 1)) * t);
      out[c][i] = static_cast<int32_t>(v) + noise(rng);
    }
  return out;
}

struct Encode {
  testing::ZuDocument doc;
  Plan plan;
  testing::ZuEncoding encoding;
};

vimo_ReturnCode_t run_encode(Encode& run, const std::vector<std::vector<int32_t>>& input, uint32_t threads,
                             uint32_t bit_depth = 24) {
  run.doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  run.doc.add_bed(kChannels, kVimoCodec);
  VIMO_RETURN_IF_ERROR(run.doc.plan(run.plan, msg::Sender()));
  return testing::encode_zu(run.encoding, run.doc, input, bit_depth, threads);
}

// One access unit of a VimoCodec bed, decoded: the carrier PCM that the
// lossless carrier streams and the VCC payload compose, and the bed the
// codec's unit decoder restores from it (by channel id).
struct DecodedUnit {
  std::vector<std::vector<int32_t>> carrier;  // ascending carrier channel id
  std::vector<std::vector<int32_t>> bed;      // VIMO_CHANNEL_ID_COUNT channels
  std::vector<uint32_t> widths;               // the audio bits of each carrier channel
  // The secondary downmix gains (dB) the stream's configuration gives the
  // carrier channels, by channel id.
  std::map<uint32_t, float> secondary_db;
};

struct VcDecoder {
  uint32_t original_layout = 0;
  uint32_t carrier_layout = 0;
  vimo::api::Instance<vimo_codec_decoder_v3_api_UnitDecoder_t> decoder;
  codec::v3::unit::encoder::Composer composer;

  VcDecoder(uint32_t original, uint32_t carrier) : original_layout(original), carrier_layout(carrier) {
    const vimo_codec_decoder_v3_unit_decoder_Parameters_t parameters{carrier, kBlock, 48000};
    EXPECT_EQ(decoder.create(vimo_codec_decoder_v3_api_UnitDecoder_get(), &parameters), VIMO_RC_OK);
    EXPECT_EQ(composer.init(carrier), VIMO_RC_OK);
  }

  void decode(const std::vector<uint8_t>& blob, DecodedUnit& out) {
    auto manager = memory::Manager::heap();
    ReadBlock block;
    ASSERT_TRUE(read_block(blob, manager, block));
    std::map<uint64_t, std::vector<int32_t>> streams;
    const ReadUnit* vcc = nullptr;
    for (const auto& unit : block.units) {
      if (unit.type == kVcc) {
        EXPECT_EQ(vcc, nullptr);
        vcc = &unit;
        continue;
      }
      ASSERT_EQ(unit.type, 0u);
      ASSERT_TRUE(restore_awc_unit(unit, block, kBlock, 48000, streams));
    }
    ASSERT_NE(vcc, nullptr);
    const auto& header = vcc->header.vcc;
    ASSERT_LT(header.bed_idx, block.config.data.beds.count);
    const auto& bed = block.config.data.beds.data[header.bed_idx].config.channels;
    ASSERT_LT(std::max(header.original_variant, header.carrier_variant), bed.variants.count);
    EXPECT_EQ(bed.variants.data[header.original_variant], original_layout);
    EXPECT_EQ(bed.variants.data[header.carrier_variant], carrier_layout);

    // The payload, read as the decoder reads it: every bit used.
    std::vector<uint32_t> carrier_ids;
    for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id)
      if ((carrier_layout >> id & 1U) != 0) carrier_ids.push_back(id);
    ::vimo::zu::vcc::payload::Context context;
    context.block_size = kBlock;
    context.carrier_channels = carrier_ids;
    context.resample_factor = 1;
    ::vimo::zu::vcc::payload::Encoder payload;
    ASSERT_TRUE(testing::read_payload_bits(
        *vcc, [&](auto& r) { return ::vimo::zu::vcc::read_vcc_payload(r, payload, context); }));
    ASSERT_EQ(payload.elements.size(), carrier_ids.size());

    // Carrier audio (by channel id) from the lossless group's streams.
    std::vector<std::vector<int32_t>> audio(VIMO_CHANNEL_ID_COUNT);
    for (uint64_t c = 0; c < bed.channels.count; ++c) {
      const auto& channel = bed.channels.data[c];
      if (((channel.variant_mask >> header.carrier_variant) & 1U) == 0) continue;
      const auto id = static_cast<uint32_t>(channel.id);
      ASSERT_NE(carrier_layout >> id & 1U, 0u);
      const auto found = streams.find(channel.audio_stream_idx);
      ASSERT_NE(found, streams.end());
      audio[id] = found->second;
      if (channel.downmix.has_value() && channel.downmix.value.secondary_gain.has_value())
        out.secondary_db[id] = ::vimo::zu::gain_to_db(channel.downmix.value.secondary_gain.value).value_in_dB;
    }
    // The codec's own records, the carrier PCM and the restored bed.
    ::vimo::zu::decoder::vcc::Parameters where;
    where.bed_idx = header.bed_idx;
    where.original_variant_ix = header.original_variant;
    where.carrier_variant_ix = header.carrier_variant;
    vimo_codec_v3_MetadataUnitBlock_t unit{};
    ::vimo::zu::vcc::payload::Instructions instructions;
    ASSERT_TRUE(::vimo::zu::vcc::payload::to_unit_data(unit, instructions, payload, where, block.config));
    out.carrier.assign(carrier_ids.size(), std::vector<int32_t>(kBlock));
    vimo_Frames_void_t in{kBlock, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    vimo_Frames_void_t composed = in;
    vimo_Frames_const_int32_t carrier{kBlock, 48000, 24, static_cast<uint32_t>(carrier_ids.size()), {}};
    for (size_t k = 0; k < carrier_ids.size(); ++k) {
      const uint32_t id = carrier_ids[k];
      ASSERT_EQ(audio[id].size(), kBlock);
      in.channels[id] = audio[id].data();
      composed.channels[id] = out.carrier[k].data();
      carrier.channels[k] = out.carrier[k].data();
    }
    out.widths.clear();
    for (uint64_t g = 0; g < unit.group_count; ++g) out.widths.push_back(unit.groups[g].quantization_bit_depth);
    ASSERT_EQ(composer.compose(&composed, in, unit, true), VIMO_RC_OK);
    out.bed.assign(VIMO_CHANNEL_ID_COUNT, std::vector<int32_t>(kBlock));
    vimo_Frames_void_t restored{kBlock, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) restored.channels[id] = out.bed[id].data();
    uint32_t layout = 0;
    ASSERT_EQ(decoder.table()->decode(decoder.instance(), &carrier, &restored, &layout), VIMO_RC_OK);
    EXPECT_EQ(layout, original_layout);
  }
};

// The restored bed against `input` (one vector per channel of kChannels) over
// the block at `range`: SNR per channel above `floor` dB.
void expect_restored(const DecodedUnit& decoded, const std::vector<std::vector<int32_t>>& input,
                     const time::Range& range, double floor) {
  for (size_t c = 0; c < kChannels.size(); ++c) {
    double signal = 0, noise = 0;
    for (uint64_t i = 0; i < kBlock; ++i) {
      const double x = input[c][static_cast<size_t>(range.start) + i];
      const double e = decoded.bed[static_cast<size_t>(kChannels[c])][i] - x;
      signal += x * x;
      noise += e * e;
    }
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), floor) << "channel " << kChannels[c];
  }
}

void expect_no_errors(const testing::ZuEncoding& encoding) {
  for (size_t m = 0; m < encoding.messages.size(); ++m)
    EXPECT_NE(encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << encoding.messages[m];
}

TEST(VcEndToEnd, TheCarrierAndTheVccPduRestoreTheBed) {
  constexpr uint64_t kBlocks = 4;
  const auto input = material(kChannels.size(), kBlocks * kBlock);
  // The unit encoder seeds its searches from the clock, so two encodes of
  // the same material need not write the same bits: each must decode.
  for (uint32_t threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    Encode run;
    ASSERT_EQ(run_encode(run, input, threads), VIMO_RC_OK) << run.encoding.last_message();
    expect_no_errors(run.encoding);
    ASSERT_GE(run.encoding.blobs.size(), kBlocks);
    VcDecoder decoder(k50, kStereo);
    uint32_t decoded_blocks = 0;
    for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
      SCOPED_TRACE(b);
      DecodedUnit decoded;
      ASSERT_NO_FATAL_FAILURE(decoder.decode(run.encoding.blobs[b], decoded));
      const auto& range = run.encoding.ranges[b];
      if (range.start < 0 || range.stop > static_cast<int64_t>(kBlocks * kBlock)) continue;
      expect_restored(decoded, input, range, 40.0);
      ++decoded_blocks;
    }
    EXPECT_GE(decoded_blocks, kBlocks - 1);
  }
}

// A bed that arrives as a VimoCodec carrier with the encode's block size is
// passed through: its units are read out of the carrier, the clean carrier
// is coded losslessly and the side information travels in the VCC PDU, so
// a decoder composes the carrier PCM that came in and restores the bed.
// Besides their groups the units carry a room type, a loudness value and
// their encoder's version and build identifier: the composed carrier is the
// one that came in, bit for bit. Units that carry downmix gains for their
// carrier channels hand them to the stream's configuration, which states
// them for every unit: the carrier then differs from the input in the data
// bits of the units that did not repeat them, never in its audio bits.
TEST(VcEndToEnd, ACodedBedIsPassedThrough) {
  constexpr uint64_t kBlocks = 4;
  const auto original = material(kChannels.size(), kBlocks * kBlock);
  for (const bool gains : {false, true}) {
    SCOPED_TRACE(gains ? "with downmix gains" : "without downmix gains");
    vimo_codec_v3_Metadata_t metadata{};
    if (gains) {
      metadata.secondary_downmix_gains[0] = {1, {0, -3.0f}};
      metadata.secondary_downmix_gains[1] = {1, {0, -6.0f}};
    }
    metadata.room_type = {1, 2};
    metadata.loudness_instruction_count = 1;
    metadata.loudness_instructions[0] = {0, {0, -23.0f}, {}, {}};
    std::vector<std::vector<int32_t>> carrier;
    ASSERT_TRUE(testing::vc_carrier_of(original, k50, kBlock, 48000, carrier, &metadata));
    ASSERT_EQ(carrier.size(), 2u);
    for (uint32_t threads : {1U, 3U}) {
      SCOPED_TRACE(threads);
      Encode run;
      run.doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
      run.doc.add_coded_bed({0, 1}, k50, kBlock, kVimoCodec);
      ASSERT_EQ(run.doc.plan(run.plan, msg::Sender()), VIMO_RC_OK);
      ASSERT_EQ(testing::encode_zu(run.encoding, run.doc, carrier, 24, threads), VIMO_RC_OK)
          << run.encoding.last_message();
      expect_no_errors(run.encoding);
      ASSERT_GE(run.encoding.blobs.size(), kBlocks);
      VcDecoder decoder(k50, kStereo);
      uint32_t decoded_blocks = 0;
      for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
        SCOPED_TRACE(b);
        const auto& range = run.encoding.ranges[b];
        if (range.start < 0 || range.stop > static_cast<int64_t>(kBlocks * kBlock)) continue;
        DecodedUnit decoded;
        ASSERT_NO_FATAL_FAILURE(decoder.decode(run.encoding.blobs[b], decoded));
        for (size_t k = 0; k < 2; ++k) {
          ASSERT_GE(decoded.widths[k], 10u);
          const int64_t data_bits = int64_t{1} << (24 - decoded.widths[k]);
          size_t differing = 0;
          size_t in_audio_bits = 0;
          for (size_t i = 0; i < kBlock; ++i) {
            const int64_t e = int64_t{decoded.carrier[k][i]} - carrier[k][static_cast<size_t>(range.start) + i];
            differing += e != 0;
            in_audio_bits += std::abs(e) >= data_bits;
          }
          EXPECT_EQ(in_audio_bits, 0u) << "carrier channel " << k;
          if (!gains) {
            EXPECT_EQ(differing, 0u) << "carrier channel " << k;
          }
        }
        expect_restored(decoded, original, range, 40.0);
        if (gains) {
          // The codec keeps gains in 1.5 dB steps (-3 -> -2.25, -6 ->
          // -5.25), the configuration in tenths of a dB.
          ASSERT_EQ(decoded.secondary_db.size(), 2u);
          EXPECT_NEAR(decoded.secondary_db[0], -2.25f, 0.06f);
          EXPECT_NEAR(decoded.secondary_db[1], -5.25f, 0.06f);
        }
        ++decoded_blocks;
      }
      EXPECT_EQ(decoded_blocks, kBlocks);
    }
  }
}

// A coded bed whose group codes another way is decoded by the input
// preparation (this program's registry holds a stand-in stream decoder: the
// decoded audio is checked in the application's tests): the request names
// the carrier's written channels and the decoded streams, the lossless group
// codes the decoded bed and no VCC PDU is written.
TEST(VcEndToEnd, ACodedBedOfALosslessGroupIsDecodedFirst) {
  constexpr uint64_t kBlocks = 2;
  const auto original = material(kChannels.size(), kBlocks * kBlock);
  std::vector<std::vector<int32_t>> carrier;
  ASSERT_TRUE(testing::vc_carrier_of(original, k50, kBlock, 48000, carrier));
  Encode run;
  run.doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  // Written channel 0 idles: the carrier's R and L come on channels 2 and 1.
  run.doc.sources.push_back(vimo_vpm_v1_Source_t{});
  run.doc.sources.back().id = 99;
  run.doc.add_coded_bed({1, 0}, k50, kBlock, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  ASSERT_EQ(run.doc.plan(run.plan, msg::Sender()), VIMO_RC_OK);
  ASSERT_EQ(run.plan.requests.coded_beds.size(), 1u);
  const auto& request = run.plan.requests.coded_beds[0];
  EXPECT_EQ(request.bed_id, 1u);
  EXPECT_EQ(request.variant_id, 1u);
  EXPECT_EQ(request.channels, (std::vector<uint64_t>{2, 1}));  // by carrier channel id: L, R
  EXPECT_EQ(request.carrier_mask, kStereo);
  EXPECT_EQ(request.channel_mask, k50);
  ASSERT_EQ(request.streams.size(), kChannels.size());
  for (uint64_t s : request.streams) EXPECT_EQ(run.plan.stream_table.at(s), std::nullopt);  // made by the decoder

  std::vector<std::vector<int32_t>> written{std::vector<int32_t>(carrier[0].size()), carrier[1], carrier[0]};
  ASSERT_EQ(testing::encode_zu(run.encoding, run.doc, written, 24, 2), VIMO_RC_OK) << run.encoding.last_message();
  expect_no_errors(run.encoding);
  ASSERT_GE(run.encoding.blobs.size(), kBlocks);
  for (const auto& blob : run.encoding.blobs) {
    auto manager = memory::Manager::heap();
    ReadBlock block;
    ASSERT_TRUE(read_block(blob, manager, block));
    std::map<uint64_t, std::vector<int32_t>> streams;
    for (const auto& unit : block.units) {
      ASSERT_EQ(unit.type, 0u);
      ASSERT_TRUE(restore_awc_unit(unit, block, kBlock, 48000, streams));
    }
    EXPECT_EQ(streams.size(), kChannels.size());
    ASSERT_EQ(block.config.data.beds.count, 1u);
    const auto& bed = block.config.data.beds.data[0].config.channels;
    ASSERT_EQ(bed.variants.count, 1u);
    EXPECT_EQ(bed.variants.data[0], k50);
  }
}

TEST(VcEndToEnd, SixteenBitInputIsRefusedWithAMessage) {
  Encode run;
  EXPECT_EQ(run_encode(run, material(kChannels.size(), kBlock), 1, 16), VIMO_V3DENC_V1_RC_BIT_DEPTH_INVALID);
  EXPECT_NE(run.encoding.last_message().find("VimoCodec carrier groups need 24-bit input"), std::string::npos)
      << run.encoding.last_message();
}

}  // namespace v3denc_encoder_vc_end_to_end_test
}  // namespace vimo::v3denc::v1::encode::vc_end_to_end_test
