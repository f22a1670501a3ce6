// The carrier-codec stage of the pre-processing model: a bed coded as the
// carrier codec leaves the unit as its carrier plus a VCC PDU, which the
// decoder's vcc element turns back into the bed; a bed that arrives coded
// brings the configuration in line with its units.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "comp/codec/unit_encoder.h"
#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/vcc/processor.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/pre_processing.h"
#include "comp/zu/encoder/pdu/transformation/vcc.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/vcc/testing/stereo_in_centre.h"

namespace vimo::zu::encoder::model::pre_processing {
namespace comp_zu_encoder_model_pre_processing_vcc_test {

constexpr uint32_t kVccBlock = zu::vcc::testing::kBlock;
using zu::vcc::testing::kRate;
using zu::vcc::testing::kStereo;
using zu::vcc::testing::stereo_in_centre;
using VccPdu = pdu::transformation::vcc::PDU;
constexpr uint32_t kVccDepth = 24;
constexpr uint64_t kCentreStream = 2;

// Block k of channel `id`: a tone of its own.
std::vector<int32_t> tone(uint32_t id, uint64_t k) {
  std::vector<int32_t> s(kVccBlock);
  for (uint64_t i = 0; i < kVccBlock; ++i)
    s[i] = static_cast<int32_t>(2000000.0 * std::sin(0.03 * (id + 1) * static_cast<double>(k * kVccBlock + i)));
  return s;
}

double snr_db(const std::vector<int32_t>& reference, const int32_t* got) {
  double signal = 0.0;
  double noise = 0.0;
  for (uint64_t i = 0; i < reference.size(); ++i) {
    const double e = static_cast<double>(got[i]) - reference[i];
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += e * e;
  }
  return noise == 0.0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// A lossless unit over the stereo-in-centre bed (L, R on streams 0 and 1,
// its carrier C on stream 2), whose input holds `channels` channels.
struct VccUnit {
  schema::ManagedConfig config = stereo_in_centre();
  planner::UnitPlan plan;
  Context context;
  std::vector<std::vector<int32_t>> pcm;
  vimo_Frames_const_int32_t frames{};

  VccUnit(int32_t mode, uint64_t latency, uint32_t channels) : pcm(channels, std::vector<int32_t>(kVccBlock, 0)) {
    config.config.header.bit_depth = kVccDepth;
    plan.is_lossless = true;
    plan.latency_samples = latency;
    plan.streams = {0, 1, 2};
    plan.stream_order = {kCentreStream};
    plan.vimo_codec = {mode, 0, 0, 1, true};
    context.config = &config.config;
    context.block_size = kVccBlock;
    context.sample_rate = kRate;
    context.input.block_size = kVccBlock;
    context.input.sample_rate = kRate;
    context.input.channel_count = channels;
    context.input.bit_depth = kVccDepth;
    context.unit = &plan;
  }

  // Plans the unit on the block's pcm (through an editing composer) and
  // runs its search's first step.
  vimo_ReturnCode_t run(Model& model) {
    frames = {kVccBlock, kRate, kVccDepth, static_cast<uint32_t>(pcm.size()), {}};
    for (size_t c = 0; c < pcm.size(); ++c) frames.channels[c] = pcm[c].data();
    context.input.reset(&frames);
    schema::Editor editor = config.editor();
    schema::Composer composer(editor);
    VIMO_RETURN_IF_ERROR(model.plan_unit(context, composer, plan));
    context.solution_set = SolutionSet(context.input, nullptr, &plan);
    return model.begin_search(context) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }
  const IntStreams& streams() { return context.solution_set.int_signal().streams; }
  VccPdu* pdu() {
    const auto& list = context.solution_set.current().vcc_pdus;
    return list.size() == 1 ? dynamic_cast<VccPdu*>(list.front().get()) : nullptr;
  }
};

// The payload as the access unit writes it (positions = stream indices).
std::vector<uint8_t> payload_bytes(VccPdu& made, const vimo_zu_schema_Config_t& config, uint64_t& bits) {
  view::View v;
  v.config = &config;
  v.header = config.header;
  const auto positions = [](uint64_t s) { return static_cast<uint32_t>(s); };
  const std::optional<uint64_t> size = made.payload_bit_size(v, positions);
  schema::BitWriter w;
  if (!size.has_value() || !made.write_payload(w, v, positions) || w.bit_size() != *size) return {};
  bits = w.byte_size();
  std::vector<uint8_t> bytes(w.byte_size() + 8, 0);
  std::copy(w.data(), w.data() + w.byte_size(), bytes.begin());
  return bytes;
}

// The bed of a unit that arrives coded: it knows only its carrier C (stream
// 2); a second bed holds stream 3. The input carries streams 0 to 3.
void arrive_coded(VccUnit& unit) {
  vimo_zu_schema_BedConfigChannels_t& bed = *unit.config.channel_bed(0);
  bed.channels.data[0] = bed.channels.data[2];
  bed.channels.count = 1;
  *schema::variant_at(bed, 0) = 0;
  vimo_zu_schema_Bed_t* other = unit.config.bed_of_kind(1, VIMO_ZU_SCHEMA_BED_CONFIG_Channels);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(schema::set_variant_count(other->config.channels, 1));
  *schema::variant_at(other->config.channels, 0) = 4;
  vimo_zu_schema_Channel_t centre{};
  centre.id = VIMO_CHANNEL_ID_CENTER;
  centre.audio_stream_idx = 3;
  centre.variant_mask = 1;
  ASSERT_NE(schema::append_channel(other->config.channels, centre, unit.config.manager()), nullptr);
  unit.plan.streams = {kCentreStream};
}

// Carrier PCM of the stereo tones with the codec's units in it, block by
// block.
class CodedCarrier {
 public:
  CodedCarrier() {
    codec::v3::unit::encoder::Parameters p;
    p.statics.sample_rate = kRate;
    p.statics.original_layout = kStereo;
    p.statics.block_size = kVccBlock;
    encoder_ = std::make_unique<codec::v3::unit::encoder::Encoder>(p);
  }
  std::vector<int32_t> next(uint64_t k) {
    const std::vector<int32_t> left = tone(0, k);
    const std::vector<int32_t> right = tone(1, k);
    std::vector<int32_t> carrier(kVccBlock, 0);
    vimo_Frames_const_int32_t mix{kVccBlock, kRate, kVccDepth, 2, {}};
    mix.channels[0] = left.data();
    mix.channels[1] = right.data();
    vimo_Frames_void_t out{kVccBlock, kRate, kVccDepth, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    out.channels[2] = carrier.data();
    EXPECT_EQ(encoder_->encode(&out, &mix), VIMO_RC_OK);
    return carrier;
  }

 private:
  std::unique_ptr<codec::v3::unit::encoder::Encoder> encoder_;
};

// Both ways in: a stereo bed to be coded (mode 1) and a bed that arrives as
// coded carrier PCM (mode 0). Either unit codes only the carrier, which
// then holds the transcoder's carrier, and hands a VCC PDU of the stereo
// channels to the decoder, whose vcc element restores them from the
// carrier coded one block late.
TEST(PreProcessingVcc, ACarrierCodecBedDecodesThroughTheVccElement) {
  for (const int32_t mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "coded here" : "arrives coded");
    VccUnit unit(mode, kVccBlock, mode == 1 ? 2 : 4);
    if (mode == 0) {
      ASSERT_NO_FATAL_FAILURE(arrive_coded(unit));
    }
    CodedCarrier source;
    view::View host;
    Model model(host);
    // The original's own streams: those of the bed, or new ones of the
    // encode that the transcoder gave the channels the units name.
    const std::vector<uint64_t> original = mode == 1 ? std::vector<uint64_t>{0, 1} : std::vector<uint64_t>{4, 5};

    using namespace decoder::pdu;
    decoder::StreamPool pool;
    ASSERT_EQ(pool.configure(memory::Manager::heap(), 0, kRate, kVccDepth, 6), VIMO_RC_OK);
    UnitContext ctx;
    ctx.config = &unit.config.config;
    ctx.pool = &pool;
    ctx.manager = memory::Manager::heap();
    decoder::AssetStore store;
    UniquePtr<Controller> controller;
    ElementDescription description = VccRecord{{original[0], original[1] + 1}, 0, 0, 1, 1};

    std::vector<int32_t> coded_carrier(kVccBlock, 0);
    std::vector<std::vector<int32_t>> said_before(2);
    for (uint64_t k = 0; k < 5; ++k) {
      SCOPED_TRACE(k);
      if (mode == 1) {
        unit.pcm = {tone(0, k), tone(1, k)};
      } else {
        unit.pcm[kCentreStream] = source.next(k);
      }
      ASSERT_EQ(unit.run(model), VIMO_RC_OK);
      VccPdu* made = unit.pdu();
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(std::vector<uint64_t>(made->stream_indices().begin(), made->stream_indices().end()), original);
      ASSERT_EQ(unit.streams().size(), 1u);
      const auto* carrier = unit.streams().get(kCentreStream);
      ASSERT_NE(carrier, nullptr);
      ASSERT_NE(model.transcoder(mode, 0), nullptr);
      const vimo_Frames_void_t& output = model.transcoder(mode, 0)->output();
      ASSERT_NE(output.channels[2], nullptr);
      EXPECT_TRUE(
          std::equal(carrier->data(), carrier->data() + kVccBlock, static_cast<const int32_t*>(output.channels[2])));
      if (mode == 0) {
        // The configuration now names the units' original layout.
        const vimo_zu_schema_BedConfigChannels_t& bed = *unit.config.channel_bed(0);
        EXPECT_EQ(*schema::variant_at(const_cast<vimo_zu_schema_BedConfigChannels_t&>(bed), 0), kStereo);
        ASSERT_EQ(bed.channels.count, 3u);
        EXPECT_EQ(bed.channels.data[1].audio_stream_idx, 4u) << "stream 3 is the other bed's";
      }
      if (k == 0) {
        ASSERT_TRUE(store.initialize(unit.config.config, 6));
        ASSERT_NE(store.claim_stream(kCentreStream, 1), nullptr);  // coded by the waveform coder
        ctx.store = &store;
        controller = make_controller(&description, nullptr, ctx.manager);
        ASSERT_TRUE(controller);
        ASSERT_EQ(controller->claim_streams(store, ctx), VIMO_RC_OK);
        for (decoder::Variant& v : store.bed_rows()[0].variants) v.state = 1;
        ASSERT_EQ(controller->update(ctx), VIMO_RC_OK);
      }

      uint64_t bytes_used = 0;
      const std::vector<uint8_t> bytes = payload_bytes(*made, unit.config.config, bytes_used);
      ASSERT_FALSE(bytes.empty());
      pool.reset(kVccBlock);
      decoder::AudioStream* s = pool.claim(kCentreStream, kVccBlock, {1, 0}, kVccDepth, 0, decoder::AudioStream::kInt);
      ASSERT_NE(s, nullptr);
      std::copy(coded_carrier.begin(), coded_carrier.end(), s->ints());
      const PduLocation at{PduLocation::kBitPosition, 0};
      ASSERT_EQ(controller->bind(at, {bytes.data(), bytes_used, bytes.size()}, ctx), VIMO_RC_OK);
      if (k > 0) {
        for (uint32_t c = 0; c < 2; ++c) {
          const decoder::AudioStream* restored = pool.find_used(original[c]);
          ASSERT_NE(restored, nullptr) << c;
          ASSERT_EQ(restored->format, decoder::AudioStream::kInt);
          const double snr = snr_db(said_before[c], restored->ints());
          std::printf("mode %d block %u channel %u: restored at %.1f dB SNR\n", mode, static_cast<unsigned>(k - 1), c,
                      snr);
          EXPECT_GT(snr, 40.0) << "channel " << c;
        }
      }
      std::copy(carrier->data(), carrier->data() + kVccBlock, coded_carrier.begin());
      said_before = {tone(0, k), tone(1, k)};
    }
  }
}

// A unit without a carrier-codec plan is left alone; one whose plan the
// stage cannot serve fails.
TEST(PreProcessingVcc, RefusesPlansItCannotServe) {
  {
    VccUnit unit(1, kVccBlock, 2);
    unit.plan.vimo_codec.valid = false;
    unit.plan.stream_order = {0, 1, 2};
    view::View host;
    Model model(host);
    ASSERT_EQ(unit.run(model), VIMO_RC_OK);
    EXPECT_TRUE(unit.context.solution_set.current().vcc_pdus.empty());
    EXPECT_EQ(unit.streams().size(), 3u);
    EXPECT_EQ(model.transcoder(1, 0), nullptr);
  }
  const struct {
    const char* what;
    void (*edit)(VccUnit&);
  } cases[] = {
      {"mode 2", [](VccUnit& u) { u.plan.vimo_codec.mode = 2; }},
      {"no such bed", [](VccUnit& u) { u.plan.vimo_codec.bed = 3; }},
      {"a latency off the block grid", [](VccUnit& u) { u.plan.latency_samples = kVccBlock + 1; }},
      {"a channel without its input stream", [](VccUnit& u) { u.context.input.channel_count = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VccUnit unit(1, kVccBlock, 2);
    c.edit(unit);
    if (unit.context.input.channel_count == 1) unit.pcm.resize(1);
    view::View host;
    Model model(host);
    EXPECT_NE(unit.run(model), VIMO_RC_OK);
  }
  // A bed that arrives coded needs a composer that edits.
  VccUnit unit(0, kVccBlock, 4);
  ASSERT_NO_FATAL_FAILURE(arrive_coded(unit));
  view::View host;
  Model model(host);
  schema::Composer read_only(&unit.config.config);
  EXPECT_NE(model.plan_unit(unit.context, read_only, unit.plan), VIMO_RC_OK);
}

}  // namespace comp_zu_encoder_model_pre_processing_vcc_test
}  // namespace vimo::zu::encoder::model::pre_processing
