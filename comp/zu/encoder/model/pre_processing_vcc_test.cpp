// The carrier-codec stage of the pre-processing model: a bed coded as the
// carrier codec leaves the unit as its carrier plus a VCC PDU, which the
// decoder's vcc element turns back into the bed; a bed that arrives coded
// brings the configuration in line with its units.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
namespace {

using zu::vcc::testing::kBlock;
using zu::vcc::testing::kRate;
using zu::vcc::testing::kStereo;
using zu::vcc::testing::stereo_in_centre;
using VccPdu = pdu::transformation::vcc::PDU;
constexpr uint32_t kDepth = 24;
constexpr uint64_t kCentreStream = 2;

// Block k of channel `id`: a tone of its own.
std::vector<int32_t> tone(uint32_t id, uint64_t k) {
  std::vector<int32_t> s(kBlock);
  for (uint64_t i = 0; i < kBlock; ++i)
    s[i] = static_cast<int32_t>(2000000.0 * std::sin(0.03 * (id + 1) * static_cast<double>(k * kBlock + i)));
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

  VccUnit(int32_t mode, uint64_t latency, uint32_t channels) : pcm(channels, std::vector<int32_t>(kBlock, 0)) {
    config.config.header.bit_depth = kDepth;
    plan.is_lossless = true;
    plan.latency_samples = latency;
    plan.streams = {0, 1, 2};
    plan.stream_order = {kCentreStream};
    plan.vimo_codec = {mode, 0, 0, 1, true};
    context.config = &config.config;
    context.block_size = kBlock;
    context.sample_rate = kRate;
    context.input.block_size = kBlock;
    context.input.sample_rate = kRate;
    context.input.channel_count = channels;
    context.input.bit_depth = kDepth;
    context.unit = &plan;
  }

  // Plans the unit on the block's pcm (through an editing composer) and
  // runs its search's first step.
  vimo_ReturnCode_t run(Model& model) {
    frames = {kBlock, kRate, kDepth, static_cast<uint32_t>(pcm.size()), {}};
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

TEST(PreProcessingVcc, ABedCodedAsTheCarrierCodecDecodesThroughTheVccElement) {
  // The waveform coder delays the carrier by one block; the payload comes
  // out one block late to meet it.
  VccUnit unit(1, kBlock, 2);
  Model model;

  using namespace decoder::pdu;
  decoder::StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), 0, kRate, kDepth, 4), VIMO_RC_OK);
  UnitContext ctx;
  ctx.config = &unit.config.config;
  ctx.pool = &pool;
  ctx.manager = memory::Manager::heap();
  decoder::AssetStore store;
  ASSERT_TRUE(store.initialize(unit.config.config, 3));
  ASSERT_NE(store.claim_stream(kCentreStream, 1), nullptr);  // the carrier, coded by the waveform coder
  ctx.store = &store;
  ElementDescription description = VccRecord{{0, 2}, {0, 0, 1, 1}};
  UniquePtr<Controller> controller = make_controller(&description, nullptr, ctx.manager);
  ASSERT_TRUE(controller);
  ASSERT_EQ(controller->process(store, ctx), VIMO_RC_OK);
  for (decoder::Variant& v : store.bed_rows()[0].variants) v.state = 1;
  ASSERT_EQ(controller->update(ctx), VIMO_RC_OK);

  std::vector<int32_t> coded_carrier(kBlock, 0);
  std::vector<std::vector<int32_t>> said_before(2);
  for (uint64_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    unit.pcm = {tone(0, k), tone(1, k)};
    ASSERT_EQ(unit.run(model), VIMO_RC_OK);
    VccPdu* made = unit.pdu();
    ASSERT_NE(made, nullptr);
    // The PDU carries the original's own channels; the unit codes only the
    // carrier, which now holds the codec's carrier of this block.
    EXPECT_EQ(std::vector<uint64_t>(made->stream_indices().begin(), made->stream_indices().end()),
              (std::vector<uint64_t>{0, 1}));
    ASSERT_EQ(unit.streams().size(), 1u);
    const auto* carrier = unit.streams().get(kCentreStream);
    ASSERT_NE(carrier, nullptr);
    ASSERT_NE(model.transcoder(1, 0), nullptr);
    const vimo_Frames_void_t& output = model.transcoder(1, 0)->output();
    ASSERT_NE(output.channels[2], nullptr);
    EXPECT_TRUE(std::equal(carrier->data(), carrier->data() + kBlock, static_cast<const int32_t*>(output.channels[2])));

    uint64_t bytes_used = 0;
    const std::vector<uint8_t> bytes = payload_bytes(*made, unit.config.config, bytes_used);
    ASSERT_FALSE(bytes.empty());
    // The decoder meets the carrier of the block before with this payload.
    pool.reset(kBlock);
    decoder::AudioStream* s = pool.claim(kCentreStream, kBlock, {1, 0}, kDepth, 0, decoder::AudioStream::kInt);
    ASSERT_NE(s, nullptr);
    std::copy(coded_carrier.begin(), coded_carrier.end(), s->ints());
    const PduLocation at{PduLocation::kBitPosition, 0};
    ASSERT_EQ(controller->bind(at, {bytes.data(), bytes_used, bytes.size()}, ctx), VIMO_RC_OK);
    if (k > 0) {
      for (uint32_t c = 0; c < 2; ++c) {
        const decoder::AudioStream* restored = pool.find_used(c);
        ASSERT_NE(restored, nullptr) << c;
        ASSERT_EQ(restored->format, decoder::AudioStream::kInt);
        const double snr = snr_db(said_before[c], restored->ints());
        std::printf("block %u channel %u: restored at %.1f dB SNR\n", static_cast<unsigned>(k - 1), c, snr);
        EXPECT_GT(snr, 40.0) << "channel " << c;
      }
    }
    std::copy(carrier->data(), carrier->data() + kBlock, coded_carrier.begin());
    said_before = unit.pcm;
  }
}

}  // namespace
}  // namespace vimo::zu::encoder::model::pre_processing
