#include "comp/zu/vcc/transcoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "comp/codec/api/unit_encoder_api.h"
#include "comp/codec/unit_encoder.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/vcc/reader.h"
#include "comp/zu/vcc/testing/stereo_in_centre.h"

namespace vimo::zu::vcc {
namespace comp_zu_vcc_transcoder_test {

using vcc::testing::kBlock;
using vcc::testing::kCentre;
using vcc::testing::kRate;
using vcc::testing::kStereo;
using vcc::testing::stereo_in_centre;

// Block k of a tone on every channel of `layout`.
Channels tone(uint32_t layout, uint64_t k) {
  Channels streams(kBlock, kRate, 24, 32);
  for (uint32_t id = 0; id < 31; ++id) {
    if (((layout >> id) & 1u) == 0) continue;
    int32_t* s = streams.get_or_create(id)->data();
    for (uint64_t i = 0; i < kBlock; ++i)
      s[i] = static_cast<int32_t>(2000000.0 * std::sin(0.03 * (id + 1) * static_cast<double>(k * kBlock + i)));
  }
  return streams;
}

// Written with the carrier order of the payload's own elements and read
// back: the payload survives the bitstream.
void expect_round_trip(const payload::Encoder& p) {
  std::vector<uint32_t> carrier;
  std::vector<uint8_t> order;
  for (uint64_t i = 0; i < p.elements.size(); ++i) {
    carrier.push_back(p.elements[i].channel);
    order.push_back(static_cast<uint8_t>(i));
  }
  const payload::Context context{uint64_t{kBlock}, carrier, 1};
  schema::BitWriter w;
  ASSERT_TRUE(payload::write(w, p, order, context));
  std::vector<uint8_t> bytes(w.byte_size() + 8, 0);
  std::copy(w.data(), w.data() + w.byte_size(), bytes.begin());
  bitstream::Reader r;
  ASSERT_TRUE(r.open({bytes.data(), w.byte_size(), bytes.size()}));
  payload::Encoder back;
  ASSERT_TRUE(read_vcc_payload(r, back, context));
  ASSERT_EQ(back.elements.size(), p.elements.size());
  for (uint64_t i = 0; i < p.elements.size(); ++i) {
    EXPECT_EQ(back.elements[i].kind, p.elements[i].kind);
    EXPECT_EQ(back.elements[i].pair.samples, p.elements[i].pair.samples);
  }
  EXPECT_EQ(back.instructions.size(), p.instructions.size());
}

TEST(VccBedEncoder, HandsOutEachUnitLatencyBlocksLater) {
  schema::ManagedConfig config = stereo_in_centre();
  const TranscodePlan plan{1, 0, 0, 1};
  BedEncoder encoder;
  EXPECT_EQ(encoder.process(config.config, plan, 2 * kBlock, nullptr), VIMO_RC_ERROR) << "no streams, nothing made";
  EXPECT_EQ(encoder.read(), nullptr);
  std::vector<payload::Encoder> handed;
  for (uint64_t k = 0; k < 4; ++k) {
    const Channels streams = tone(kStereo, k);
    ASSERT_EQ(encoder.process(config.config, plan, 2 * kBlock, &streams), VIMO_RC_OK) << k;
    const payload::Encoder* p = encoder.read();
    ASSERT_NE(p, nullptr);
    handed.push_back(*p);
  }
  EXPECT_EQ(encoder.ring_size(), 3U);
  EXPECT_EQ(encoder.original_only_streams(), (std::vector<uint64_t>{0, 1}));
  // Two neutral payloads (one kind-1 element for C), then the encoded units.
  for (uint64_t k = 0; k < 2; ++k) {
    ASSERT_EQ(handed[k].elements.size(), 1U);
    EXPECT_EQ(handed[k].elements[0].channel, 2U);
    EXPECT_EQ(handed[k].elements[0].kind, 1U);
  }
  for (uint64_t k = 2; k < 4; ++k) {
    ASSERT_EQ(handed[k].elements.size(), 1U);
    EXPECT_EQ(handed[k].elements[0].channel, 2U);
    EXPECT_EQ(handed[k].elements[0].kind, 2U) << "L and R folded into C";
    EXPECT_EQ(handed[k].elements[0].pair.samples.size(), kBlock);
    expect_round_trip(handed[k]);
  }
  // A call without audio still works and writes nothing.
  EXPECT_EQ(encoder.process(config.config, plan, 2 * kBlock, nullptr), VIMO_RC_OK);
}

TEST(VccBedEncoder, RefusalsAtTheFirstBlockAndAfter) {
  const TranscodePlan plan{1, 0, 0, 1};
  const Channels streams = tone(kStereo, 0);
  {
    schema::ManagedConfig config = stereo_in_centre();
    BedEncoder encoder;
    EXPECT_EQ(encoder.process(config.config, plan, kBlock + 1, &streams), VIMO_RC_ERROR)
        << "latency off the block grid";
    // The encoder exists but the ring does not: later calls fail as well.
    EXPECT_EQ(encoder.process(config.config, plan, kBlock, &streams), VIMO_RC_ERROR);
    EXPECT_EQ(encoder.read(), nullptr);
  }
  {
    schema::ManagedConfig config = stereo_in_centre();
    BedEncoder encoder;
    const Channels centre = tone(kCentre, 0);
    EXPECT_EQ(encoder.process(config.config, plan, 0, &centre), VIMO_RC_ERROR) << "streams of another layout";
  }
  {
    // A muted primary gain of an original channel fails every call.
    schema::ManagedConfig config = stereo_in_centre();
    auto& left = config.channel_bed(0)->channels.data[0];
    left.downmix = {1, {}};
    left.downmix.value.primary_gain = {1, {1, 0}};
    BedEncoder encoder;
    EXPECT_EQ(encoder.process(config.config, plan, 0, &streams), VIMO_RC_ERROR);
    EXPECT_EQ(encoder.process(config.config, plan, 0, &streams), VIMO_RC_ERROR);
  }
  {
    // A stream with another sample format than its set.
    schema::ManagedConfig config = stereo_in_centre();
    Channels mixed = tone(kStereo, 0);
    ASSERT_NE(mixed.get_or_create(0), nullptr);
    mixed.erase(1);
    ASSERT_NE(mixed.get_or_create(1, 16), nullptr);
    BedEncoder encoder;
    EXPECT_EQ(encoder.process(config.config, plan, 0, &mixed), VIMO_RC_ERROR);
  }
}

// Carrier PCM of the stereo tone as the VimoCodec unit encoder makes it.
std::vector<Channels> carrier_blocks(uint64_t count) {
  codec::v3::unit::encoder::Parameters parameters;
  parameters.statics.sample_rate = kRate;
  parameters.statics.original_layout = kStereo;
  parameters.statics.block_size = kBlock;
  parameters.statics.quality = VIMO_CODEC_ENCODER_V3_QUALITY_MINIMAL;
  codec::v3::unit::encoder::Encoder encoder(parameters);
  EXPECT_TRUE(encoder.ok());
  std::vector<Channels> out;
  for (uint64_t k = 0; k < count; ++k) {
    const Channels in = tone(kStereo, k);
    vimo_Frames_const_int32_t mix{kBlock, kRate, 24, 2, {}};
    mix.channels[0] = in.get(0)->data();
    mix.channels[1] = in.get(1)->data();
    Channels carrier(kBlock, kRate, 24, 32);
    vimo_Frames_void_t frames{kBlock, kRate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    frames.channels[2] = carrier.get_or_create(2)->data();
    EXPECT_EQ(encoder.encode(&frames, &mix), VIMO_RC_OK);
    out.push_back(std::move(carrier));
  }
  return out;
}

TEST(VccTransCoder, ExtractsUnitsAndAlignsTheConfiguration) {
  schema::ManagedConfig config = stereo_in_centre();
  // The bed arrives knowing only its carrier: variant 0 empty, no L and R.
  auto& bed = *config.channel_bed(0);
  *schema::variant_at(bed, 0) = 0;
  bed.channels.data[0].variant_mask = 0;
  bed.channels.data[1].variant_mask = 0;
  bed.channels.data[2].downmix = {1, {}};
  bed.channels.data[2].downmix.value.secondary_gain = {1, {0, -30}};
  const TranscodePlan plan{0, 0, 0, 1};
  schema::Editor edit = config.editor();
  TransCoder transcoder;
  EXPECT_EQ(transcoder.process(edit, plan, kBlock, nullptr), VIMO_RC_ERROR);
  const std::vector<Channels> blocks = carrier_blocks(3);
  std::vector<payload::Encoder> handed;
  for (const Channels& block : blocks) {
    ASSERT_EQ(transcoder.process(edit, plan, kBlock, &block), VIMO_RC_OK);
    handed.push_back(*transcoder.read());
  }
  EXPECT_EQ(transcoder.original_layout(), kStereo);
  EXPECT_EQ(*schema::variant_at(*config.channel_bed(0), 0), kStereo) << "variant 0 is the units' original";
  EXPECT_EQ(config.channel_bed(0)->channels.data[0].variant_mask & 1, 1);
  // Latency of one block: a neutral payload first, then the units in order.
  ASSERT_EQ(handed[0].elements.size(), 1U);
  EXPECT_EQ(handed[0].elements[0].kind, 1U);
  for (uint64_t k = 1; k < 3; ++k) {
    ASSERT_EQ(handed[k].elements.size(), 1U);
    EXPECT_EQ(handed[k].elements[0].channel, 2U);
    expect_round_trip(handed[k]);
  }
  // A single-channel carrier keeps its secondary gain as configured.
  EXPECT_EQ(config.channel_bed(0)->channels.data[2].downmix.value.secondary_gain.value.value_in_cB, -30);
  EXPECT_EQ(config.config.data.extensions.count, 0U) << "no extension is invented";
  // Digital silence (what an encode pads its input with past the end)
  // hands on a neutral unit, one block later, and a silent carrier.
  Channels silence(kBlock, kRate, 24, 32);
  int32_t* zeros = silence.get_or_create(2)->data();
  std::fill(zeros, zeros + kBlock, 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(transcoder.process(edit, plan, kBlock, &silence), VIMO_RC_OK);
    const auto* out = static_cast<const int32_t*>(transcoder.output().channels[2]);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(std::all_of(out, out + kBlock, [](int32_t v) { return v == 0; }));
    const payload::Encoder after = *transcoder.read();
    ASSERT_EQ(after.elements.size(), 1U);
    EXPECT_EQ(after.elements[0].kind, i == 0 ? handed[2].elements[0].kind : handed[0].elements[0].kind);
  }
  // Streams without codec units fail the block.
  const Channels plain = tone(kCentre, 0);
  EXPECT_NE(transcoder.process(edit, plan, kBlock, &plain), VIMO_RC_OK);
}

// A stream that begins with digital silence has no unit in its first block
// to learn the original layout from: the layout planned for the bed's
// original variant stands in (with a neutral unit and a silent carrier),
// and the units that follow pass when they agree with it. A bed that
// knows only its carrier still fails such a block.
TEST(VccTransCoder, AFirstBlockOfSilenceTakesThePlannedOriginal) {
  Channels silence(kBlock, kRate, 24, 32);
  int32_t* zeros = silence.get_or_create(2)->data();
  std::fill(zeros, zeros + kBlock, 0);
  const TranscodePlan plan{0, 0, 0, 1};
  {
    schema::ManagedConfig config = stereo_in_centre();
    schema::Editor edit = config.editor();
    TransCoder transcoder;
    ASSERT_EQ(transcoder.process(edit, plan, kBlock, &silence), VIMO_RC_OK);
    EXPECT_EQ(transcoder.original_layout(), kStereo);
    const auto* out = static_cast<const int32_t*>(transcoder.output().channels[2]);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(std::all_of(out, out + kBlock, [](int32_t v) { return v == 0; }));
    for (const Channels& block : carrier_blocks(2)) {
      ASSERT_EQ(transcoder.process(edit, plan, kBlock, &block), VIMO_RC_OK);
      ASSERT_NE(transcoder.read(), nullptr);
    }
    EXPECT_EQ(*schema::variant_at(*config.channel_bed(0), 0), kStereo);
  }
  {
    // A planned original whose carrier is not the bed's carrier.
    schema::ManagedConfig config = stereo_in_centre();
    *schema::variant_at(*config.channel_bed(0), 0) = 0x37;
    schema::Editor edit = config.editor();
    TransCoder transcoder;
    EXPECT_NE(transcoder.process(edit, plan, kBlock, &silence), VIMO_RC_OK);
  }
  {
    schema::ManagedConfig config = stereo_in_centre();
    *schema::variant_at(*config.channel_bed(0), 0) = 0;
    schema::Editor edit = config.editor();
    TransCoder transcoder;
    EXPECT_NE(transcoder.process(edit, plan, kBlock, &silence), VIMO_RC_OK);
  }
}

}  // namespace comp_zu_vcc_transcoder_test
}  // namespace vimo::zu::vcc
