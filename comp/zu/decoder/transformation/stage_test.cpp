#include "comp/zu/decoder/transformation/stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/transformation/parametric.h"

namespace vimo::zu::decoder::transformation {
namespace comp_zu_decoder_transformation_stage_test {

// A 5.1 bed (variant 0, streams 0 to 5) whose L and R also make the stereo
// variant 1; L is 3 dB down in stereo.
struct Fixture {
  std::vector<vimo_zu_schema_Channel_t> channels;
  vimo_zu_schema_BedConfigChannels_t bed{};
  StreamPool pool;

  Fixture() {
    const uint8_t masks[6] = {0b11, 0b11, 0b01, 0b01, 0b01, 0b01};
    for (uint32_t i = 0; i < 6; ++i) {
      vimo_zu_schema_Channel_t c{};
      c.id = static_cast<vimo_channel_Id_t>(i);
      c.audio_stream_idx = i;
      c.variant_mask = masks[i];
      channels.push_back(c);
    }
    channels[0].downmix.valid = 1;
    channels[0].downmix.value = {};
    channels[0].downmix.value.primary_gain = {1, {0, -30}};
    bed.variants.count = 2;
    bed.variants.data[0] = 0x3F;
    bed.variants.data[1] = 0x3;
    bed.channels = {channels.size(), channels.data()};
    EXPECT_EQ(pool.configure(memory::Manager::heap(), 0, 48000, 24, 8), VIMO_RC_OK);
    pool.reset(4);
  }
  void fill(uint32_t count = 6) {
    for (uint64_t s = 0; s < count; ++s) {
      AudioStream* a = pool.claim(s, 4, {1, 0}, 24, 0, AudioStream::kFloat);
      ASSERT_NE(a, nullptr);
      std::fill(a->floats(), a->floats() + 4, 0.5F);
      a->marker = 1;
    }
  }
};

TEST(TransformationStage, EntriesOfTheVariantWithTheirSources) {
  Fixture f;
  f.fill();
  Stage full;
  ASSERT_EQ(full.connect(f.pool, f.bed, 0, {}, {256, 48000}), VIMO_RC_OK);
  EXPECT_EQ(full.block_length(), 256u);
  ASSERT_EQ(full.entries().size(), 6u);
  // L and R are carried for stereo too: their source is variant 1.
  for (uint64_t k = 0; k < 6; ++k) {
    EXPECT_EQ(full.entries()[k].stream, k);
    EXPECT_EQ(full.entries()[k].recompute, k < 2 ? 1 : 0) << k;
    EXPECT_EQ(full.entries()[k].source_variant, k < 2 ? 1u : 0u) << k;
  }
  Stage stereo;
  ASSERT_EQ(stereo.connect(f.pool, f.bed, 1, {}, {256, 48000}), VIMO_RC_OK);
  ASSERT_EQ(stereo.entries().size(), 2u);
  EXPECT_EQ(stereo.entries()[0].recompute, 0);

  Stage narrowed;
  ASSERT_EQ(narrowed.connect(f.pool, f.bed, 0, {0x5, true}, {256, 48000}), VIMO_RC_OK);
  ASSERT_EQ(narrowed.entries().size(), 2u);  // L and C
  EXPECT_EQ(narrowed.entries()[1].stream, 2u);

  // A stream this node already owns keeps unity.
  f.pool.find_used(0)->extra = 0;
  Stage owned;
  ASSERT_EQ(owned.connect(f.pool, f.bed, 0, {}, {256, 48000}), VIMO_RC_OK);
  EXPECT_EQ(owned.entries()[0].recompute, 0);

  Stage refused;
  EXPECT_EQ(refused.connect(f.pool, f.bed, 0, {}, {256, 0}), VIMO_RC_ERROR) << "no sample rate";
  f.pool.reset(4);
  f.fill(5);
  EXPECT_EQ(refused.connect(f.pool, f.bed, 0, {}, {256, 48000}), VIMO_RC_ERROR) << "stream 5 missing";
}

TEST(TransformationStage, BindAndScaleBringsStreamsToTheVariant) {
  Fixture f;
  f.fill();
  Stage stage;
  ASSERT_EQ(stage.connect(f.pool, f.bed, 0, {}, {4, 48000}), VIMO_RC_OK);
  ASSERT_TRUE(stage.bind_and_scale(f.pool, f.bed));
  // L: the gain of stereo against 5.1 (3 dB down); R: unity, untouched.
  const std::optional<int64_t> gain = apply_element_gain(f.bed, 0, 0, 1);
  ASSERT_TRUE(gain.has_value());
  EXPECT_EQ(stage.entries()[0].gain, *gain);
  AudioStream reference = *f.pool.find_used(1);
  std::vector<float> expected(4, 0.5F);
  reference.data = expected.data();
  reference.apply_gain_q23(*gain);
  const AudioStream* l = f.pool.find_used(0);
  EXPECT_EQ(std::vector<float>(l->floats(), l->floats() + 4), expected);
  EXPECT_EQ(l->marker, 0);
  const AudioStream* r = f.pool.find_used(1);
  EXPECT_EQ(r->floats()[0], 0.5F);
  EXPECT_EQ(r->marker, 1) << "unity leaves the marker";
  for (uint64_t s = 0; s < 6; ++s) EXPECT_EQ(f.pool.find_used(s)->extra, 0u);

  // Next unit: gains reused; a missing stream is made of zeros.
  f.pool.reset(4);
  f.fill(5);
  ASSERT_TRUE(stage.apply_gains(f.pool, 4));
  const AudioStream* made = f.pool.find_used(5);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->sample_count, 4u);
  EXPECT_EQ(made->floats()[3], 0.0F);
  EXPECT_EQ(f.pool.find_used(0)->floats()[0], expected[0]);
  f.pool.reset(4);
  EXPECT_FALSE(stage.bind_and_scale(f.pool, f.bed)) << "no streams";
}

constexpr ParametricRate kRate{1, 48000, 4, 24};

struct Pool {
  StreamPool pool;
  Pool() {
    EXPECT_EQ(pool.configure(memory::Manager::heap(), 0, 48000, 24, 8), VIMO_RC_OK);
    pool.reset(4);
  }
  AudioStream* carrier(uint64_t index, uint32_t lead_in, uint64_t count = 4, uint32_t divisor = 1) {
    AudioStream* s = pool.claim(index, count, {divisor, 0}, 24, lead_in, AudioStream::kFloat);
    for (uint64_t i = 0; s != nullptr && i < count; ++i) s->floats()[i] = 0.25F * static_cast<float>(i + 1);
    return s;
  }
};

// The carriers of a parametric core come late by their decoder's delay (a
// perceptual coder's streams by 512 samples, lossless ones not at all): the
// element takes them as they come, provided they come alike, and its
// outputs are as much later again as its own delay.
TEST(ParametricStreams, CarriersShareTheirLeadInAndTheOutputsFollowIt) {
  for (const uint32_t lead_in : {0u, 512u}) {
    SCOPED_TRACE(lead_in);
    Pool p;
    p.carrier(0, lead_in);
    p.carrier(1, lead_in);
    p.carrier(2, lead_in + 512);
    std::optional<uint32_t> found;
    ASSERT_NE(parametric_input(p.pool, 0, kRate, found), nullptr);
    EXPECT_EQ(found, lead_in);
    EXPECT_NE(parametric_input(p.pool, 1, kRate, found), nullptr);
    EXPECT_EQ(parametric_input(p.pool, 2, kRate, found), nullptr) << "a carrier of another delay";
    EXPECT_EQ(parametric_input(p.pool, 3, kRate, found), nullptr) << "a missing carrier";
    const AudioStream* out = parametric_output(p.pool, 4, kRate, lead_in);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->latency, lead_in + kParametricLatency);
    EXPECT_EQ(out->sample_count, 4u);
    EXPECT_EQ(parametric_output(p.pool, 4, kRate, lead_in), nullptr) << "the slot is taken";
    const AudioStream* tail = parametric_tail(p.pool, 5, kRate, lead_in, 6);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->latency, lead_in + kParametricLatency);
    EXPECT_EQ(std::vector<float>(tail->floats(), tail->floats() + 6), std::vector<float>(6, 0.0F));
  }
  Pool p;
  p.carrier(0, 0, 3);
  p.carrier(1, 0, 4, 2);
  std::optional<uint32_t> found;
  EXPECT_EQ(parametric_input(p.pool, 0, kRate, found), nullptr) << "not one block";
  EXPECT_EQ(parametric_input(p.pool, 1, kRate, found), nullptr) << "another rate";
}

// What the carriers' decoder handed over after their last block is copied
// out before the element lays the streams out again, placed by how late it
// came behind the element's own outputs; a free slot gives silence, and
// nothing handed over leaves no tails at all.
TEST(ParametricStreams, CarrierTailsAreLaidOutBehindTheOutputsAndTheirSlotsFreed) {
  struct Handed {
    uint32_t lead_in;
    uint32_t latency;
    uint64_t expected_at;
  };
  for (const Handed& h : {Handed{512, 512, 512}, Handed{0, 512, 0}, Handed{0, 0, 512}, Handed{512, 0, 1024}}) {
    SCOPED_TRACE(::testing::Message() << h.lead_in << " " << h.latency);
    Pool p;
    p.carrier(0, h.latency, 3);
    struct Entry {
      uint64_t stream;
    };
    const std::vector<Entry> carriers{{0}, {2}};
    std::vector<std::vector<float>> tails;
    uint64_t count = 0;
    ASSERT_EQ(take_carrier_tails(p.pool, carriers, kRate, h.lead_in, tails, count), VIMO_RC_OK);
    EXPECT_EQ(count, std::max<uint64_t>(h.lead_in + kParametricLatency, h.expected_at + 3));
    ASSERT_EQ(tails.size(), 2u);
    std::vector<float> first(count, 0.0F);
    std::copy_n(std::vector<float>{0.25F, 0.5F, 0.75F}.begin(), 3, first.begin() + h.expected_at);
    EXPECT_EQ(tails[0], first);
    EXPECT_EQ(tails[1], std::vector<float>(count, 0.0F)) << "a free slot";
    // The elements' own start at the end of a configuration takes the same
    // tails out of the context's pool, with its continuation flag; without
    // a pool there is nothing to end.
    pdu::UnitContext ctx;
    ctx.continuation = 1;
    ConfigurationEnd end;
    EXPECT_EQ(begin_configuration_end(ctx, carriers, kRate, h.lead_in, tails, end), VIMO_RC_ERROR);
    Pool again;
    again.carrier(0, h.latency, 3);
    ctx.pool = &again.pool;
    std::vector<std::vector<float>> taken;
    ASSERT_EQ(begin_configuration_end(ctx, carriers, kRate, h.lead_in, taken, end), VIMO_RC_OK);
    EXPECT_EQ(end.pool, &again.pool);
    EXPECT_TRUE(end.continuing);
    EXPECT_EQ(end.count, count);
    EXPECT_EQ(taken, tails);
  }
  Pool p;
  p.carrier(0, 512, 3);
  p.carrier(1, 512, 3, 2);
  p.carrier(3, 1025, 3);
  const AudioStream* tail = nullptr;
  EXPECT_EQ(take_carrier_tail(p.pool, 1, kRate, 512, tail), VIMO_RC_ERROR) << "another rate";
  EXPECT_EQ(take_carrier_tail(p.pool, 3, kRate, 512, tail), VIMO_RC_ERROR) << "later than the outputs";
  EXPECT_EQ(take_carrier_tail(p.pool, 2, kRate, 512, tail), VIMO_RC_OK);
  EXPECT_EQ(tail, nullptr);
  std::vector<std::vector<float>> tails{{1.0F}};
  uint64_t count = 0;
  const std::vector<const AudioStream*> none(2, nullptr);
  ASSERT_EQ(lay_out_carrier_tails(none, 512, tails, count), VIMO_RC_OK);
  EXPECT_TRUE(tails.empty()) << "nothing handed over";
  EXPECT_EQ(count, 1024u);
  release_stream(p.pool, 0);
  EXPECT_EQ(p.pool.find_used(0), nullptr);
  EXPECT_NE(parametric_tail(p.pool, 0, kRate, 512, 4), nullptr);
  release_stream(p.pool, 7);  // a free slot stays free
  EXPECT_EQ(p.pool.find_used(7), nullptr);
}

}  // namespace comp_zu_decoder_transformation_stage_test
}  // namespace vimo::zu::decoder::transformation
