// A Zu encode whose bed is coded as a VimoCodec carrier, through the encoder
// object and the concurrent back-end: the unit encoder folds the bed into
// its carrier, the carrier's channels travel in the bed's lossless group
// and the rest of each unit in a VCC PDU. A decoder reads every unit back,
// puts the carrier and the VCC payload together into carrier PCM and the
// codec's unit decoder restores the bed from it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "comp/api/instance.h"
#include "comp/codec/api/unit_decoder_api.h"
#include "comp/codec/composer.h"
#include "comp/zu/vcc/reader.h"
#include "comp/zu/vcc/unit_data.h"
#include "v3denc/encode/testing/awc_units.h"
#include "v3denc/encode/testing/zu_encoding.h"
#include "v3denc/encode/testing/zu_units.h"
#include "v3denc/task/awc/test_inverse.h"

namespace vimo::v3denc::v1::encode::vc_end_to_end_test {
namespace {

using testing::read_block;
using testing::ReadBlock;
using testing::ReadUnit;

constexpr auto kVimoCodec = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
// Samples per block and channel; the material, the payload context, the decoder and the comparison
// all have to agree on it.
constexpr uint64_t kBlock = 1024;
// Type number that marks the VCC unit among a block's units; the others are expected to be of type
// 0.
constexpr uint32_t kVcc = 5;
const std::vector<int32_t> kChannels = {0, 1, 2, 4, 5};  // 5.0, carried as L R

// One sine per channel at multiples of 150 Hz, plus a little noise, so that swapped channels would
// show up in the comparison. The peak stays near 1.2 million, well inside the 24-bit limit of
// 8388607. At sample 80 the 150 Hz tone has run a quarter period and is at its peak.
std::vector<std::vector<int32_t>> material(size_t channels, size_t samples) {
  std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(samples));
  // A fixed seed gives the same material on each run.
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

// Everything one encode needs and leaves behind. run_encode adds a bed to the document, so each
// encode starts from a new object.
struct Encode {
  testing::ZuDocument doc;
  Plan plan;
  testing::ZuEncoding encoding;
};

// Plans the document before encoding, so a document that cannot be planned returns its error
// without touching the samples. The messages sent while encoding stay in run.encoding for the
// caller to check.
vimo_ReturnCode_t run_encode(Encode& run, const std::vector<std::vector<int32_t>>& input, uint32_t threads,
                             uint32_t bit_depth = 24) {
  run.doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
  run.doc.add_bed(kChannels, kVimoCodec);
  VIMO_RETURN_IF_ERROR(run.doc.plan(run.plan, msg::Sender()));
  return testing::encode_zu(run.encoding, run.doc, input, bit_depth, threads);
}

// Encodes four blocks with one and with three threads and restores each unit. The restored bed is
// judged by its signal to noise ratio, since the codec does not give back the exact samples.
TEST(VcEndToEnd, TheCarrierAndTheVccPduRestoreTheBed) {
  constexpr uint64_t kBlocks = 4;
  const auto input = material(kChannels.size(), kBlocks * kBlock);
  // The unit encoder seeds its searches from the clock, so two encodes of
  // the same material need not write the same bits: each must decode.
  for (uint32_t threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    Encode run;
    ASSERT_EQ(run_encode(run, input, threads), VIMO_RC_OK) << run.encoding.last_message();
    for (size_t m = 0; m < run.encoding.messages.size(); ++m)
      EXPECT_NE(run.encoding.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << run.encoding.messages[m];
    // There may be more blobs than input blocks; those that reach beyond the material are decoded
    // but not compared.
    ASSERT_GE(run.encoding.blobs.size(), kBlocks);

    const auto* table = vimo_codec_decoder_v3_api_UnitDecoder_get();
    // One decoder and one composer serve all blobs of a run in order, as in playback, so they are
    // created outside the loop.
    api::Instance<vimo_codec_decoder_v3_api_UnitDecoder_t> decoder;
    const vimo_codec_decoder_v3_unit_decoder_Parameters_t parameters{3, kBlock, 48000};
    ASSERT_EQ(decoder.create(table, &parameters), VIMO_RC_OK);
    codec::v3::unit::encoder::Composer composer;
    ASSERT_EQ(composer.init(3), VIMO_RC_OK);
    uint32_t decoded_blocks = 0;
    for (size_t b = 0; b < run.encoding.blobs.size(); ++b) {
      SCOPED_TRACE(b);
      const auto& range = run.encoding.ranges[b];
      auto manager = memory::Manager::heap();
      ReadBlock block;
      ASSERT_TRUE(read_block(run.encoding.blobs[b], manager, block));
      std::map<uint64_t, std::vector<int32_t>> streams;
      // Stays null until the block's VCC unit is found. The checks demand exactly one: a second
      // trips the expectation in the loop, none the assertion after it.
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
      // The indices come from the coded header, so they are checked against the configuration
      // before they are used.
      ASSERT_LT(header.bed_idx, block.config.data.beds.count);
      const auto& bed = block.config.data.beds.data[header.bed_idx].config.channels;
      ASSERT_LT(std::max(header.original_variant, header.carrier_variant), bed.variants.count);
      // 0x37 has bits 0, 1, 2, 4 and 5 set, the ids in kChannels; 0x3 is the carrier of ids 0 and
      // 1.
      EXPECT_EQ(bed.variants.data[header.original_variant], 0x37u);
      EXPECT_EQ(bed.variants.data[header.carrier_variant], 0x3u);

      // The payload, read as the decoder reads it: every bit used.
      const std::vector<uint32_t> carrier_ids{0, 1};
      ::vimo::zu::vcc::payload::Context context;
      context.block_size = kBlock;
      context.carrier_channels = carrier_ids;
      context.resample_factor = 1;
      ::vimo::zu::vcc::payload::Encoder payload;
      ASSERT_TRUE(testing::read_payload_bits(
          *vcc, [&](auto& r) { return ::vimo::zu::vcc::read_vcc_payload(r, payload, context); }));
      ASSERT_EQ(payload.elements.size(), 2u);

      // Carrier audio (by channel id) from the lossless group's streams.
      std::vector<std::vector<int32_t>> audio(2);
      for (uint64_t c = 0; c < bed.channels.count; ++c) {
        const auto& channel = bed.channels.data[c];
        // The bed lists the channels of both variants. Only those whose mask has the carrier
        // variant's bit belong to the carrier; the others are passed over.
        if (((channel.variant_mask >> header.carrier_variant) & 1U) == 0) continue;
        const auto id = static_cast<uint32_t>(channel.id);
        ASSERT_LT(id, 2u);
        const auto found = streams.find(channel.audio_stream_idx);
        ASSERT_NE(found, streams.end());
        // Stored by channel id and not by position in the bed, because the frames below are
        // indexed by id.
        audio[id] = found->second;
      }
      // The codec's own records, the carrier PCM and the restored bed.
      ::vimo::zu::decoder::vcc::Parameters where;
      where.bed_idx = header.bed_idx;
      where.original_variant_ix = header.original_variant;
      where.carrier_variant_ix = header.carrier_variant;
      vimo_codec_v3_MetadataUnitBlock_t unit{};
      ::vimo::zu::vcc::payload::Instructions instructions;
      ASSERT_TRUE(::vimo::zu::vcc::payload::to_unit_data(unit, instructions, payload, where, block.config));
      std::vector<std::vector<int32_t>> pcm(2, std::vector<int32_t>(kBlock));
      vimo_Frames_void_t in{kBlock, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      vimo_Frames_void_t out = in;
      for (uint32_t id = 0; id < 2; ++id) {
        in.channels[id] = audio[id].data();
        out.channels[id] = pcm[id].data();
      }
      // Joins the lossless audio in `in` with the unit's codec data and writes the carrier PCM to
      // the buffers in pcm, which the decoder then reads.
      ASSERT_EQ(composer.compose(&out, in, unit, true), VIMO_RC_OK);
      vimo_Frames_const_int32_t carrier{kBlock, 48000, 24, 2, {pcm[0].data(), pcm[1].data()}};
      // One buffer for every channel id, so the decoder finds room wherever it writes; the layout
      // it returns tells which ids the bed has.
      std::vector<std::vector<int32_t>> bed_out(VIMO_CHANNEL_ID_COUNT, std::vector<int32_t>(kBlock));
      vimo_Frames_void_t restored{kBlock, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) restored.channels[id] = bed_out[id].data();
      uint32_t layout = 0;
      ASSERT_EQ(table->decode(decoder.instance(), &carrier, &restored, &layout), VIMO_RC_OK);
      EXPECT_EQ(layout, 0x37u);
      // Comes after decoding on purpose: the decoder still sees the blocks outside the material,
      // but there is no input to compare them with. With 4096 samples, a block from 4096 to 5120
      // is skipped here.
      if (range.start < 0 || range.stop > static_cast<int64_t>(kBlocks * kBlock)) continue;
      for (size_t c = 0; c < kChannels.size(); ++c) {
        double signal = 0, noise = 0;
        for (uint64_t i = 0; i < kBlock; ++i) {
          // The blob's range places it in the material: for a block that starts at 1024, restored
          // sample 0 is compared with input sample 1024.
          const double x = input[c][static_cast<size_t>(range.start) + i];
          const double e = bed_out[static_cast<size_t>(kChannels[c])][i] - x;
          signal += x * x;
          noise += e * e;
        }
        // More than 40 dB means that the error's energy is below a ten-thousandth of the signal's.
        // The floor of 1.0 avoids a division by zero when a channel comes back exactly.
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 40.0) << "channel " << kChannels[c];
      }
      ++decoded_blocks;
    }
    // Without this count the test would pass even if every block had been skipped as out of range.
    // One of the four may be missing.
    EXPECT_GE(decoded_blocks, kBlocks - 1);
  }
}

// The same bed and material as above, but declared as 16-bit. The text expected here differs from
// the one Wrapper::initialize_ sends, so it pins down a check made elsewhere.
TEST(VcEndToEnd, SixteenBitInputIsRefusedWithAMessage) {
  Encode run;
  EXPECT_EQ(run_encode(run, material(kChannels.size(), kBlock), 1, 16), VIMO_RC_ERROR);
  EXPECT_NE(run.encoding.last_message().find("VimoCodec carrier groups need 24-bit input"), std::string::npos)
      << run.encoding.last_message();
}

}  // namespace
}  // namespace vimo::v3denc::v1::encode::vc_end_to_end_test
