// The ambisonics decoder, headroom, Lt/Rt encoders and object operations.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "comp/audio/biquad_step.h"
#include "comp/zu/decoder/render/ambisonics_decoder.h"
#include "comp/zu/decoder/render/ltrt.h"
#include "comp/zu/decoder/render/object_renderer.h"
#include "comp/zu/decoder/render/operations.h"
#include "comp/zu/decoder/render/pipeline.h"

namespace vimo::zu::decoder::v1::render {
namespace comp_zu_decoder_render_render_operations_test {

constexpr uint64_t kSegment = 256;  // two subblocks of 128 in the object scenes

// Fills the channels of `mask` in a slot with the values f(channel, i).
template <typename F>
void fill(RenderBuffers& slots, uint64_t index, uint32_t mask, F f) {
  BedSlot* slot = slots.at(index);
  BedWriter(slots, *slot).open(mask);
  for (uint32_t c = 0; c < 31; ++c) {
    if (((mask >> c) & 1U) == 0) continue;
    for (uint64_t i = 0; i < slots.segment_length(); ++i) slot->channel(c)[i] = f(c, i);
  }
  slot->unwritten = 0;
}

// ---- ambisonics ----------------------------------------------------------

TEST(AmbisonicsDecoder, ChoosesTheFirstBuiltInLayoutTheTargetHolds) {
  struct Case {
    uint32_t target;
    std::optional<uint32_t> entry;
  };
  const Case cases[] = {
      {0x3F, 9},            // 5.1: L R C Ls Rs, LFE silent
      {0x8, std::nullopt},  // LFE only
      {0x3606600 | 0x33, 6},
      {0x3606600, 7},
      {0xEFFFF7, 0},
      {0xFFFFFFF, 0},
      {0x3, 11},
      {0x4, 12},
      {0x1BF, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(operation::ambisonics::choose_layout(c.target), c.entry) << c.target;
  const auto& layouts = operation::ambisonics::layouts();
  const uint32_t masks[] = {0xEFFFF7,  0x7FB7, 0x67B7, 0x7E37, 0x7637, 0x6637, 0x6633,
                            0x3606600, 0x1B7,  0x37,   0x33,   0x3,    0x4};
  for (uint32_t i = 0; i < 13; ++i) {
    EXPECT_EQ(layouts[i].mask, masks[i]);
    EXPECT_EQ(layouts[i].speaker_count, static_cast<uint32_t>(__builtin_popcount(masks[i])));
  }
  EXPECT_EQ(layouts[8].rows[3], (std::array<float, 4>{0.6894182F, 0.5826471F, 0, -0.18125904F}));
  EXPECT_EQ(layouts[7].rows[7], (std::array<float, 4>{0.5553604F, -0.31901595F, -0.31901595F, -0.31901595F}));
  EXPECT_EQ(layouts[11].rows[1], (std::array<float, 4>{0.96565235F, -1, 0, 0.8320503F}));
}

// The designed layouts: mirror pairs share W, Z and X with opposite Y,
// median-plane speakers have Y = 0, and every direction's plane wave keeps
// its energy (the decoder's columns are orthonormal).
TEST(AmbisonicsDecoder, DesignedLayoutsAreSymmetricAndKeepTheEnergy) {
  const auto& layouts = operation::ambisonics::layouts();
  const uint32_t mirror[24] = {1, 0, 2, 3, 5, 4, 6, 8, 7, 10, 9, 11, 12, 14, 13, 15, 17, 16, 19, 18, 20, 22, 21, 23};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
  for (uint32_t e = 0; e < 7; ++e) {
    const auto& layout = layouts[e];
    std::array<uint32_t, 31> row_of{};
    uint32_t n = 0;
    for (uint32_t id = 0; id < 31; ++id)
      if ((layout.mask >> id) & 1U) row_of[id] = n++;
    for (uint32_t id = 0; id < 24; ++id) {
      if (((layout.mask >> id) & 1U) == 0) continue;
      const auto& a = layout.rows[row_of[id]];
      const auto& b = layout.rows[row_of[mirror[id]]];
      EXPECT_NEAR(a[0], b[0], 1e-6) << e << " " << id;
      EXPECT_NEAR(a[1], -b[1], 1e-6) << e << " " << id;
      EXPECT_NEAR(a[2], b[2], 1e-6) << e << " " << id;
      EXPECT_NEAR(a[3], b[3], 1e-6) << e << " " << id;
      if (mirror[id] == id) {
        EXPECT_NEAR(a[1], 0.0f, 1e-6) << e << " " << id;
      }
    }
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        double dot = 0.0;
        for (uint32_t s = 0; s < n; ++s) dot += double(layout.rows[s][r]) * layout.rows[s][c];
        EXPECT_NEAR(dot, r == c ? 1.0 : 0.0, 1e-5) << e << " " << r << c;
      }
    }
    for (int k = 0; k < 20; ++k) {
      const double az = angle(random);
      const double el = angle(random) / 2;
      const double a[4] = {1.0, std::sin(az) * std::cos(el), std::sin(el), std::cos(az) * std::cos(el)};
      double energy = 0.0;
      for (uint32_t s = 0; s < n; ++s) {
        double v = 0.0;
        for (int j = 0; j < 4; ++j) v += layout.rows[s][j] * a[j];
        energy += v * v;
      }
      EXPECT_NEAR(energy, 2.0, 1e-5) << e;
    }
  }
}

TEST(AmbisonicsDecoder, FumaAndAmbixOfOneSoundFieldGiveTheSameSpeakers) {
  auto render = [](uint32_t order, uint32_t target) {
    description::AmbisonicsDecoder d;
    d.input_bed = 0;
    d.output_bed = 1;
    d.layout = target;
    d.channel_order = order;
    operation::AmbisonicsDecoder op(d);
    EXPECT_EQ(op.initialize(), VIMO_RC_OK);
    RenderBuffers slots;
    EXPECT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
    // W, X, Y, Z by ambisonic id; FuMa W is AmbiX W / sqrt 2.
    fill(slots, 0, 0xF, [&](uint32_t c, uint64_t i) {
      const float v[4] = {0.5f, 0.2f, -0.3f, 0.1f};
      const float w = order == 0 ? v[0] / std::sqrt(2.0f) : v[0];
      return (c == 0 ? w : v[c]) * std::sin(0.01f * static_cast<float>(i + 1));
    });
    EXPECT_EQ(op.process(slots, RenderUnit{}), VIMO_RC_OK);
    return *slots.at(1);
  };
  for (uint32_t target : {0x3Fu, 0x3606600u, 0xEFFFF7u}) {
    const BedSlot fuma = render(0, target);
    const BedSlot ambix = render(1, target);
    EXPECT_EQ(fuma.channel_mask, target);
    for (uint32_t c = 0; c < 31; ++c) {
      if (((target >> c) & 1U) == 0) continue;
      for (uint64_t i = 0; i < kSegment; ++i) ASSERT_NEAR(fuma.channel(c)[i], ambix.channel(c)[i], 1e-6);
    }
  }
  // The cube with AmbiX input: W x 0.5553604 and the components at
  // +-0.31901595; LFE of a 5.1 target is claimed and silent.
  const BedSlot cube = render(1, 0x3606600);
  const float s = std::sin(0.01f);
  EXPECT_NEAR(cube.channel(9)[0], (0.5553604f * 0.5f + 0.31901595f * (-0.3f + 0.1f + 0.2f)) * s, 1e-6);
  const BedSlot five = render(1, 0x3F);
  EXPECT_EQ(five.channel(3)[5], 0.0f);
  EXPECT_NE(five.channel(2)[5], 0.0f);
}

TEST(AmbisonicsDecoder, RefusesBadDescriptionsAndMissingComponents) {
  description::AmbisonicsDecoder d;
  d.input_bed = 1;
  d.output_bed = 1;
  d.layout = 0x3F;
  EXPECT_EQ(operation::AmbisonicsDecoder(d).initialize(), VIMO_RC_ERROR);
  d.output_bed = 2;
  d.channel_order = 2;
  EXPECT_EQ(operation::AmbisonicsDecoder(d).initialize(), VIMO_RC_ERROR);
  d.channel_order = 1;
  d.layout = 0x8;
  EXPECT_EQ(operation::AmbisonicsDecoder(d).initialize(), VIMO_RC_ERROR);
  d.layout = 0x3;
  operation::AmbisonicsDecoder op(d);
  ASSERT_EQ(op.initialize(), VIMO_RC_OK);
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
  EXPECT_EQ(op.process(slots, RenderUnit{}), VIMO_RC_ERROR);  // input slot free
  // Without Z every process fails, even for a layout without height.
  fill(slots, 1, 0x7, [](uint32_t, uint64_t) { return 0.25f; });
  EXPECT_EQ(op.process(slots, RenderUnit{}), VIMO_RC_ERROR);
}

// ---- headroom --------------------------------------------------------------

TEST(HeadroomProcessor, GainsGlideToTheCodecGainOfTheHeadroom) {
  Config config;
  config.sample_rate = 1000;
  description::HeadroomProcessor d;
  d.bed = 0;
  d.channel_mask = 0x7;
  d.time_constant = 0.1f;  // 100 samples to come within 60 dB
  operation::HeadroomProcessor op(d);
  const RenderUnit unit{&config, nullptr, kSegment};
  ASSERT_EQ(op.update(unit), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(op.smoother(0).coefficient, std::pow(10.0f, -3.0f / 100.0f));
  EXPECT_FALSE(op.set_headroom(31, 6.0f));
  // Before the first unit a value takes effect at once.
  EXPECT_TRUE(op.set_headroom(0, 6.0f));
  const float six = op.smoother(0).value;
  EXPECT_NEAR(six, std::pow(10.0f, -6.0f / 20.0f), 1e-4);
  EXPECT_EQ(six, op.smoother(0).target);
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
  fill(slots, 0, 0x3, [](uint32_t, uint64_t) { return 1.0f; });
  ASSERT_EQ(op.process(slots, unit), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(slots.at(0)->channel(0)[0], six);
  EXPECT_EQ(slots.at(0)->channel(1)[0], 1.0f);
  // Later values glide: after 100 samples within 60 dB of the step.
  EXPECT_TRUE(op.set_headroom(1, 3001.0f));  // mutes
  EXPECT_TRUE(op.set_headroom(2, 20.0f));    // channel the slot does not hold
  fill(slots, 0, 0x3, [](uint32_t, uint64_t) { return 1.0f; });
  ASSERT_EQ(op.process(slots, unit), VIMO_RC_OK);
  const auto& r = slots.at(0)->channel(1);
  EXPECT_LT(r[0], 1.0f);
  EXPECT_GT(r[0], 0.9f);
  EXPECT_NEAR(r[99], 0.001f, 2e-4);
  EXPECT_LT(r[kSegment - 1], 1e-5f);
  EXPECT_LT(op.smoother(2).value, 0.2f);  // advanced though never applied
  // A time constant of 0 changes gains at once.
  d.time_constant = 0.0f;
  operation::HeadroomProcessor instant(d);
  ASSERT_EQ(instant.update(unit), VIMO_RC_OK);
  EXPECT_EQ(instant.smoother(0).coefficient, 0.0f);
  // A slot nobody filled fails.
  RenderBuffers empty;
  ASSERT_EQ(empty.reserve(kSegment), VIMO_RC_OK);
  EXPECT_EQ(op.process(empty, unit), VIMO_RC_ERROR);
}

TEST(HeadroomProcessor, AGainBackAtZeroDecibelsGlidesHomeAndThenLeavesTheSamples) {
  Config config;
  config.sample_rate = 1000;
  description::HeadroomProcessor d;
  d.bed = 0;
  d.channel_mask = 0x3;
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
  const RenderUnit unit{&config, nullptr, kSegment};
  const auto run = [&](operation::HeadroomProcessor& op, float sample) {
    fill(slots, 0, 0x3, [sample](uint32_t, uint64_t) { return sample; });
    EXPECT_EQ(op.process(slots, unit), VIMO_RC_OK);
  };
  const auto& left = slots.at(0)->channel(0);
  const auto& right = slots.at(0)->channel(1);
  for (const float time_constant : {0.01f, 0.0f}) {
    SCOPED_TRACE(time_constant);
    d.time_constant = time_constant;
    operation::HeadroomProcessor op(d);
    ASSERT_EQ(op.update(unit), VIMO_RC_OK);
    // Back to 0 dB before any unit, and a channel outside the mask: nothing
    // moves.
    EXPECT_TRUE(op.set_headroom(0, 6.0f));
    EXPECT_TRUE(op.set_headroom(0, 0.0f));
    EXPECT_TRUE(op.set_headroom(5, 6.0f));
    run(op, 0.3f);
    EXPECT_EQ(left[0], 0.3f);
    EXPECT_EQ(right[kSegment - 1], 0.3f);
    // Down by 6 dB and back home.
    EXPECT_TRUE(op.set_headroom(0, 6.0f));
    run(op, 1.0f);
    EXPECT_LT(left[kSegment - 1], 0.6f);
    EXPECT_EQ(right[kSegment - 1], 1.0f);
    EXPECT_TRUE(op.set_headroom(0, 0.0f));
    run(op, 1.0f);
    if (time_constant > 0.0f) {
      // A glide: every gain between where it was and 1.
      EXPECT_GT(left[0], 0.6f);
      EXPECT_LT(left[0], 1.0f);
      for (uint64_t i = 1; i < kSegment; ++i) EXPECT_GE(left[i], left[i - 1]) << i;
      EXPECT_LE(left[kSegment - 1], 1.0f);
    } else {
      // At once, and resting on exactly 1: the samples pass as they are.
      EXPECT_EQ(left[0], 1.0f);
      EXPECT_EQ(op.smoother(0).value, 1.0f);
      run(op, 0.3f);
      EXPECT_EQ(left[0], 0.3f);
      EXPECT_EQ(left[kSegment - 1], 0.3f);
      // Down again after resting: it moves again.
      EXPECT_TRUE(op.set_headroom(0, 6.0f));
      run(op, 1.0f);
      EXPECT_NEAR(left[0], std::pow(10.0f, -6.0f / 20.0f), 1e-4);
    }
  }
}

TEST(HeadroomProcessor, AGlideLongerThanABlockGoesOnOverTheNextBlocks) {
  // One second's time constant at 1 kHz: a block of 256 samples moves the
  // gain only part of the way, in both directions.
  Config config;
  config.sample_rate = 1000;
  description::HeadroomProcessor d;
  d.bed = 0;
  d.channel_mask = 0x3;
  d.time_constant = 1.0f;
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
  const RenderUnit unit{&config, nullptr, kSegment};
  operation::HeadroomProcessor op(d);
  ASSERT_EQ(op.update(unit), VIMO_RC_OK);
  // Channel 5 lies outside the headroom's channels but in the slot: its
  // gain request is kept off its samples.
  EXPECT_TRUE(op.set_headroom(0, 6.0f));  // before any unit: at once
  EXPECT_TRUE(op.set_headroom(5, 6.0f));
  const auto& left = slots.at(0)->channel(0);
  const auto& outside = slots.at(0)->channel(5);
  const auto run = [&] {
    fill(slots, 0, 0x23, [](uint32_t, uint64_t) { return 1.0f; });
    EXPECT_EQ(op.process(slots, unit), VIMO_RC_OK);
  };
  run();
  const float lowered = std::pow(10.0f, -6.0f / 20.0f);
  EXPECT_NEAR(left[0], lowered, 1e-4);
  EXPECT_EQ(outside[0], 1.0f);
  EXPECT_TRUE(op.set_headroom(0, 0.0f));
  float last = left[kSegment - 1];
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    run();
    EXPECT_GT(left[0], last);
    EXPECT_LT(left[kSegment - 1], 1.0f);
    last = left[kSegment - 1];
    EXPECT_EQ(outside[kSegment - 1], 1.0f);
  }
  EXPECT_TRUE(op.set_headroom(0, 12.0f));
  run();
  EXPECT_LT(left[0], last);
  EXPECT_GT(left[kSegment - 1], std::pow(10.0f, -12.0f / 20.0f));
}

// ---- Lt/Rt -----------------------------------------------------------------

TEST(LtRtEncoders, StereoFoldsAFiveOneBedIntoLtRt) {
  description::LtRtStereoEncoder d;
  d.bed = 0;
  d.channel_mask = 0x3F;
  operation::LtRtStereoEncoder op(d);
  ASSERT_EQ(op.initialize(), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(op.core().ls_to_left, -0.8711556f);
  EXPECT_FLOAT_EQ(op.core().rs_to_left, -0.490025f);
  EXPECT_FLOAT_EQ(op.core().ls_to_right, 0.490025f);
  EXPECT_FLOAT_EQ(op.core().rs_to_right, 0.8711556f);
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
  // Each channel carries a distinct constant.
  const float v[6] = {0.1f, 0.2f, 0.3f, 0.05f, 0.4f, 0.5f};
  fill(slots, 0, 0x3F, [&](uint32_t c, uint64_t) { return v[c]; });
  ASSERT_EQ(op.process(slots, RenderUnit{}), VIMO_RC_OK);
  const BedSlot& s = *slots.at(0);
  EXPECT_EQ(s.channel_mask, 0x3u);
  const float lfe_l = s.channel(0)[7] - (0.1f + 0.70710677f * 0.3f - 0.8711556f * 0.4f - 0.490025f * 0.5f);
  EXPECT_NEAR(s.channel(0)[7] - lfe_l, 0.1f + 0.70710677f * 0.3f - 0.8711556f * 0.4f - 0.490025f * 0.5f, 1e-6);
  // C reaches both sides at 0.70710677; the surrounds in opposite polarity.
  EXPECT_NEAR(s.channel(1)[7] - lfe_l, 0.2f + 0.70710677f * 0.3f + 0.490025f * 0.4f + 0.8711556f * 0.5f, 1e-6);
  const uint32_t refused[] = {0x7, 0x33 | (1U << 9), 0x13};
  for (uint32_t m : refused) {
    d.channel_mask = m;
    EXPECT_EQ(operation::LtRtStereoEncoder(d).initialize(), VIMO_RC_ERROR) << m;
  }
}

TEST(LtRtEncoders, BedDownmixGainsOverrideTheMatrix) {
  // C carries a primary gain of -3 dB, listed twice: only the first counts.
  std::vector<vimo_zu_schema_Channel_t> channels(7);
  for (uint32_t k = 0; k < 6; ++k) {
    channels[k].id = static_cast<vimo_channel_Id_t>(k);
    channels[k].variant_mask = 1;
  }
  channels[2].downmix.valid = 1;
  channels[2].downmix.value.primary_gain = {true, {0, -30}};
  channels[6] = channels[2];
  channels[6].downmix.value.primary_gain = {true, {0, -120}};
  channels[4].downmix.valid = 1;
  channels[4].downmix.value.primary_gain = {true, {0, 0}};
  vimo_zu_schema_Bed_t bed{};
  bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
  bed.config.channels.variants.count = 1;
  bed.config.channels.variants.data[0] = 0x3F;
  bed.config.channels.channels = {channels.size(), channels.data()};
  Config config;
  config.beds.push_back(BedEntry{&bed, false, false, {}, 0, 0});
  const std::optional<operation::ltrt::StereoGains> g = operation::ltrt::stereo_gains(config);
  ASSERT_TRUE(g.has_value());
  EXPECT_NEAR(g->centre, 0.70794576f, 1e-6);
  EXPECT_EQ(g->left_surround, 1.0f);
  EXPECT_FLOAT_EQ(g->right_surround, 0.70710677f);
  operation::ltrt::StereoCore core;
  ASSERT_TRUE(core.configure(0x3F));
  ASSERT_TRUE(core.apply(*g));
  EXPECT_FLOAT_EQ(core.ls_to_left, -1.232f);
  EXPECT_FLOAT_EQ(core.ls_to_right, 0.693f);
  // A bed with height channels reads the secondary gain instead.
  bed.config.channels.variants.data[0] = 0x3F | (1U << 9);
  EXPECT_FLOAT_EQ(operation::ltrt::stereo_gains(config)->centre, 0.70710677f);
}

TEST(LtRtEncoders, SurroundFoldsTheBackChannels) {
  description::LtRtSurroundEncoder d;
  d.bed = 0;
  d.channel_mask = 0x1BF;
  operation::LtRtSurroundEncoder op(d);
  ASSERT_EQ(op.initialize(), VIMO_RC_OK);
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
  fill(slots, 0, 0x1BF, [](uint32_t c, uint64_t) { return 0.01f * static_cast<float>(c + 1); });
  ASSERT_EQ(op.process(slots, RenderUnit{}), VIMO_RC_OK);
  const BedSlot& s = *slots.at(0);
  EXPECT_EQ(s.channel_mask, 0x3Fu);
  EXPECT_NEAR(s.channel(4)[0], 0.05f + 0.871f * 0.08f + 0.49f * 0.09f, 1e-7);
  EXPECT_NEAR(s.channel(5)[0], 0.06f + 0.49f * 0.08f + 0.871f * 0.09f, 1e-7);
  for (uint32_t m : {0x3Fu, 0x1B3u | (1U << 9)}) {
    d.channel_mask = m;
    EXPECT_EQ(operation::LtRtSurroundEncoder(d).initialize(), VIMO_RC_ERROR);
  }
}

// ---- objects ---------------------------------------------------------------

TEST(ObjectOperations, RampsMoveLinearlyAndSnapNearTheTarget) {
  operation::objects::Ramp r;
  r.aim(0.5f, 100);  // the first target is taken at once
  float g[200];
  r.fill(g, 10);
  EXPECT_EQ(g[0], 0.5f);
  EXPECT_EQ(g[9], 0.5f);
  r.aim(0.50005f, 100);  // below 1e-4: no ramp
  EXPECT_TRUE(r.settled);
  r.aim(1.5f, 100);
  r.fill(g, 50);
  EXPECT_FLOAT_EQ(g[0], 0.51f);
  EXPECT_FLOAT_EQ(g[49], 1.0f);
  EXPECT_FALSE(r.settled);
  r.fill(g, 40);
  EXPECT_FLOAT_EQ(g[39], 1.4f);
  EXPECT_TRUE(r.settled);  // fewer than 16 steps remain
  r.fill(g, 3);
  EXPECT_EQ(g[0], 1.5f);
  // A subblock without samples jumps to the target: no infinite step.
  r.aim(0.25f, 0);
  EXPECT_TRUE(std::isfinite(r.step));
  r.fill(g, 2);
  EXPECT_EQ(g[1], 0.25f);
}

struct ObjectScene {
  std::vector<vimo_zu_schema_ExtGain_t> gains;
  std::vector<vimo_zu_schema_ExtPosition_t> positions;
  std::vector<vimo_zu_schema_ExtSpread_t> spreads;
  vimo_zu_schema_Object_t object{};
  vimo_zu_schema_ObjectGroup_t group{};
  Config config;
  StreamPool pool;

  ObjectScene(const std::vector<vimo_zu_schema_Position_t>& where, int32_t lfe_cB = 0) {
    for (const auto& p : where) {
      positions.push_back({p, 0});
      gains.push_back({{0, 0}, 0});
      spreads.push_back({{0, 0, 0}, 0});
    }
    object.audio_stream_idx = 3;
    object.lfe_gain = {0, lfe_cB};
    object.gains = {gains.size(), gains.data()};
    object.positions = {positions.size(), positions.data()};
    object.spreads = {spreads.size(), spreads.data()};
    group.objects = {1, &object};
    config.sample_rate = 48000;
    config.introduction_steps = static_cast<uint32_t>(where.size());
    ObjectGroupEntry e;
    e.group = &group;
    config.object_groups.push_back(e);
    EXPECT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 8), VIMO_RC_OK);
    pool.reset(kSegment);
    AudioStream* s = pool.claim(3, kSegment, {}, 24, 0, AudioStream::kFloat);
    EXPECT_NE(s, nullptr);
    for (uint64_t i = 0; i < kSegment; ++i) s->floats()[i] = std::sin(0.05f * static_cast<float>(i));
  }
  RenderUnit unit() { return {&config, &pool, kSegment}; }
};

// Where the panner puts the L and R speakers of a stereo layout.
std::array<vimo_zu_schema_Position_t, 2> stereo_positions() {
  vimo_lyrpan_v3_Speaker_t speakers[31];
  vimo_lyrpan_v3_SpeakerList_t list{31, speakers};
  EXPECT_EQ(lyrpan::v3::fill_layout_from_mask(0x3, &list), VIMO_RC_OK);
  const auto& l = speakers[0].channel_id == 0 ? speakers[0] : speakers[1];
  const auto& r = speakers[0].channel_id == 0 ? speakers[1] : speakers[0];
  return {vimo_zu_schema_Position_t{l.x, l.y, l.z}, vimo_zu_schema_Position_t{r.x, r.y, r.z}};
}

// The configuration that holds over a lead-in: its own copy of every record
// (the source may go), one step over the given length, each object at its
// first gain, position and spread, a list without one read as zero.
TEST(RenderPipeline, AHeldConfigurationCopiesItsRecordsAndKeepsTheFirstSubblock) {
  std::shared_ptr<const Config> held;
  const std::array<vimo_zu_schema_Position_t, 2> lr = stereo_positions();
  vimo_zu_schema_Bed_t* source_bed = nullptr;
  {
    ObjectScene scene({lr[0], lr[1], lr[1]});
    scene.gains[0].value = {0, -30};
    scene.object.spreads = {0, nullptr};
    scene.config.all_flagged = false;
    ObjectGroupEntry& e = scene.config.object_groups[0];
    e.gain = {0, -20};
    e.positions = {{{lr[1], 0}, {lr[0], 0}, {lr[0], 0}}};
    std::vector<vimo_zu_schema_Channel_t> channels(2);
    channels[1].id = VIMO_CHANNEL_ID_RIGHT;
    channels[1].audio_stream_idx = 7;
    vimo_zu_schema_Bed_t bed{};
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    bed.config.channels.variants.count = 1;
    bed.config.channels.variants.data[0] = 0x3;
    bed.config.channels.channels = {channels.size(), channels.data()};
    scene.config.beds.push_back(BedEntry{&bed, false, true, {0, -10}, 0, 0x3});
    source_bed = &bed;
    held = Pipeline::make_render_config(scene.config, 300, 96000, memory::Manager::heap());
    ASSERT_NE(held, nullptr);
    // Overwrite what the copy must not share.
    std::fill(channels.begin(), channels.end(), vimo_zu_schema_Channel_t{});
    scene.positions.assign(scene.positions.size(), {{9, 9, 9}, 1});
    scene.gains.assign(scene.gains.size(), {{1, 0}, 1});
  }
  const Config& c = *held;
  EXPECT_EQ(c.introduction_length, 300u);
  EXPECT_EQ(c.introduction_steps, 1u);
  EXPECT_EQ(c.sample_rate, 96000u);
  EXPECT_FALSE(c.all_flagged);
  ASSERT_EQ(c.beds.size(), 1u);
  const BedEntry& b = c.beds[0];
  EXPECT_NE(b.bed, source_bed);
  EXPECT_TRUE(b.binaural);
  EXPECT_EQ(b.gain.value_in_cB, -10);
  EXPECT_EQ(b.channel_mask, 0x3u);
  ASSERT_EQ(b.bed->config.channels.channels.count, 2u);
  EXPECT_EQ(b.bed->config.channels.channels.data[1].id, VIMO_CHANNEL_ID_RIGHT);
  EXPECT_EQ(b.bed->config.channels.channels.data[1].audio_stream_idx, 7u);
  ASSERT_EQ(c.object_groups.size(), 1u);
  const ObjectGroupEntry& g = c.object_groups[0];
  EXPECT_EQ(g.gain.value_in_cB, -20);
  ASSERT_EQ(g.positions.size(), 1u);
  ASSERT_EQ(g.positions[0].size(), 1u);
  EXPECT_EQ(g.positions[0][0].value.x, lr[1].x);
  ASSERT_EQ(g.group->objects.count, 1u);
  const vimo_zu_schema_Object_t& o = g.group->objects.data[0];
  EXPECT_EQ(o.audio_stream_idx, 3u);
  ASSERT_EQ(o.gains.count, 1u);
  EXPECT_EQ(o.gains.data[0].value.value_in_cB, -30);
  EXPECT_EQ(o.gains.data[0].value.is_mute, 0);
  ASSERT_EQ(o.positions.count, 1u);
  EXPECT_EQ(o.positions.data[0].value.x, lr[0].x);
  ASSERT_EQ(o.spreads.count, 1u);
  EXPECT_EQ(o.spreads.data[0].value.x, 0.0f);

  // The copy renders: an object operation takes it as one step.
  description::ObjectRenderer d;
  d.bed = 0;
  d.channel_mask = 0x3;
  operation::ObjectRenderer op(d);
  ASSERT_EQ(op.initialize(), VIMO_RC_OK);
  RenderUnit unit{&c, nullptr, 300};
  EXPECT_EQ(op.update(unit), VIMO_RC_OK);
}

TEST(ObjectOperations, ObjectStreamsAreReadOnTheRenderGrid) {
  // After alignment a 96 kHz pool rendered at 48 kHz holds every stream at
  // divisor 2: the objects are read there, and only there.
  StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 96000, 24, 4), VIMO_RC_OK);
  AudioStream* half = pool.claim(1, 512, {2, 0}, 24, 0, AudioStream::kFloat);
  ASSERT_NE(half, nullptr);
  std::fill_n(half->floats(), 512, 0.25f);
  std::vector<float> out;
  EXPECT_TRUE(operation::objects::read_stream(pool, 1, 512, 2, out));
  EXPECT_EQ(out[511], 0.25f);
  EXPECT_FALSE(operation::objects::read_stream(pool, 1, 512, 1, out));
  EXPECT_FALSE(operation::objects::read_stream(pool, 1, 513, 2, out));  // short
  EXPECT_FALSE(operation::objects::read_stream(pool, 2, 512, 2, out));  // free
}

TEST(ObjectOperations, AnObjectOnASpeakerFeedsOnlyThatSpeaker) {
  constexpr uint32_t kSevenOneFour = 0x67B7;  // 7.1.4 without LFE
  vimo_lyrpan_v3_Speaker_t speakers[31];
  vimo_lyrpan_v3_SpeakerList_t list{31, speakers};
  ASSERT_EQ(lyrpan::v3::fill_layout_from_mask(kSevenOneFour, &list), VIMO_RC_OK);
  for (uint64_t k = 0; k < list.count; ++k) {
    const auto& sp = speakers[k];
    ObjectScene scene({{sp.x, sp.y, sp.z}});
    description::ObjectRenderer d;
    d.bed = 0;
    d.channel_mask = kSevenOneFour;
    operation::ObjectRenderer op(d);
    ASSERT_EQ(op.initialize(), VIMO_RC_OK);
    ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
    RenderBuffers slots;
    ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
    ASSERT_EQ(op.process(slots, scene.unit()), VIMO_RC_OK);
    const BedSlot& s = *slots.at(0);
    EXPECT_EQ(s.channel_mask, kSevenOneFour);
    const float* in = scene.pool.find_used(3)->floats();
    for (uint32_t c = 0; c < 31; ++c) {
      if (((kSevenOneFour >> c) & 1U) == 0) continue;
      const bool own = static_cast<int32_t>(c) == sp.channel_id;
      for (uint64_t i = 0; i < kSegment; i += 17)
        ASSERT_NEAR(s.channel(c)[i], own ? in[i] : 0.0f, 1e-5) << sp.channel_id << " " << c;
    }
  }
}

TEST(ObjectOperations, AMovingObjectRampsAcrossItsSubblocks) {
  const auto [l, r] = stereo_positions();
  ObjectScene scene({l, r});
  description::ObjectRenderer d;
  d.bed = 0;
  d.channel_mask = 0x3;
  operation::ObjectRenderer op(d);
  ASSERT_EQ(op.initialize(), VIMO_RC_OK);
  // The pipeline's walk: an update at each subblock's first sample, then
  // that subblock's samples.
  std::vector<SubblockPosition> spans;
  ASSERT_TRUE(config_step_spans(kSegment, 2, spans));
  std::array<std::vector<float>, 2> out;
  for (const SubblockPosition& span : spans) {
    RenderUnit unit = scene.unit();
    unit.step = span;
    unit.first = span.index == 0;
    ASSERT_EQ(op.update(unit), VIMO_RC_OK);
    RenderBuffers slots;
    ASSERT_EQ(slots.reserve(span.end - span.begin, 1, span.begin), VIMO_RC_OK);
    ASSERT_EQ(op.process(slots, unit), VIMO_RC_OK);
    for (uint32_t c = 0; c < 2; ++c)
      out[c].insert(out[c].end(), slots.at(0)->channel(c).begin(),
                    slots.at(0)->channel(c).begin() + static_cast<std::ptrdiff_t>(span.end - span.begin));
  }
  const float* in = scene.pool.find_used(3)->floats();
  // First subblock: all in L. Second: L ramps down over its 128 samples.
  EXPECT_NEAR(out[0][100], in[100], 1e-6);
  EXPECT_EQ(out[1][100], 0.0f);
  EXPECT_NEAR(out[0][128 + 63], in[128 + 63] * (1.0f - 64.0f / 128.0f), 1e-5);
  EXPECT_NEAR(out[1][128 + 63], in[128 + 63] * (64.0f / 128.0f), 1e-5);
  // A subblock the object does not have fails.
  RenderUnit beyond = scene.unit();
  beyond.step = {2, 0, kSegment};
  EXPECT_EQ(op.update(beyond), VIMO_RC_ERROR);
  // An object beyond the group's count fails.
  d.object = 1;
  operation::ObjectRenderer missing(d);
  ASSERT_EQ(missing.initialize(), VIMO_RC_OK);
  EXPECT_EQ(missing.update(scene.unit()), VIMO_RC_ERROR);
}

// An object that moves from L to R in a configuration appended in the
// middle of a block: the pipeline aims the gains at R from the new
// configuration's first sample and reaches it at the end of that step.
TEST(ObjectOperations, AMoveInANewConfigurationStartsAtItsFirstSample) {
  const auto [l, r] = stereo_positions();
  ObjectScene left({l, l});
  ObjectScene right({r, r});
  auto plan = std::make_shared<Plan>();
  description::ObjectRenderer d;
  d.bed = 0;
  d.channel_mask = 0x3;
  ASSERT_TRUE(plan->chain.add(d));
  plan->output_bed = 0;
  plan->sample_rate = 48000;
  auto from = std::make_shared<Config>(left.config);
  auto to = std::make_shared<Config>(right.config);
  Pipeline pipeline;
  ASSERT_EQ(pipeline.configure(from, plan, 0x3, 48000), VIMO_RC_OK);
  // L for 300 samples in two steps (the second straddles the block
  // boundary at 256), then R in two steps of 106 over the rest of the
  // second block.
  ASSERT_EQ(pipeline.append_config(from, 300, 2), VIMO_RC_OK);
  ASSERT_EQ(pipeline.append_config(to, 212, 2), VIMO_RC_OK);
  for (int block = 0; block < 2; ++block) ASSERT_EQ(pipeline.append_block(left.pool, kSegment), VIMO_RC_OK);
  std::vector<float> storage(2 * 2 * kSegment);
  Frames frames;
  frames.channels[0] = storage.data();
  frames.channels[1] = storage.data() + 2 * kSegment;
  ASSERT_EQ(pipeline.pull(frames, 2 * kSegment, false), VIMO_RC_OK);
  const float* in = left.pool.find_used(3)->floats();
  for (uint64_t i = 0; i < 2 * kSegment; ++i) {
    const float x = in[i % kSegment];
    const float toward = i < 300 ? 0.0f : std::min(1.0f, static_cast<float>(i - 299) / 106.0f);
    ASSERT_NEAR(frames.channels[0][i], x * (1.0f - toward), 2e-5f) << i;
    ASSERT_NEAR(frames.channels[1][i], x * toward, 2e-5f) << i;
  }
  EXPECT_EQ(frames.channels[1][299], 0.0f);
  EXPECT_NE(frames.channels[1][300], 0.0f);
}

TEST(ObjectOperations, TheLfeMixerLowPassesTheSendsIntoTheLfeChannels) {
  ObjectScene scene({{0.5f, 0.5f, 0.0f}}, -60);
  for (uint32_t count : {1u, 2u}) {
    description::ObjectLFEMixer d;
    d.bed = 0;
    d.lfe_channels = count;
    d.lfe_ids[0] = 3;
    d.lfe_ids[1] = 20;
    operation::ObjectLFEMixer op(d);
    ASSERT_EQ(op.initialize(), VIMO_RC_OK);
    ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
    RenderBuffers slots;
    ASSERT_EQ(slots.reserve(kSegment), VIMO_RC_OK);
    ASSERT_EQ(op.process(slots, scene.unit()), VIMO_RC_OK);
    // Reference: the send through the same section in double-checked float.
    const float share = count == 1 ? 1.0f : 0.70710677f;
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    dsp::BiquadCoefficients c = op.filter();
    float state[2] = {0, 0};
    const float* in = scene.pool.find_used(3)->floats();
    for (uint64_t i = 0; i < kSegment; ++i) {
      float x = in[i] * gain * share;
      dsp::biquad_df2t_process(x, state, c);
      ASSERT_NEAR(slots.at(0)->channel(3)[i], x, 1e-5) << i;
      if (count == 2) {
        ASSERT_EQ(slots.at(0)->channel(20)[i], slots.at(0)->channel(3)[i]);
      }
    }
    EXPECT_EQ(slots.at(0)->channel_mask, count == 1 ? 0x8u : 0x100008u);
  }
  // 150 Hz, Q 0.70710677 at 48 kHz: unit gain at DC.
  description::ObjectLFEMixer d;
  d.bed = 0;
  d.lfe_channels = 1;
  d.lfe_ids[0] = 3;
  operation::ObjectLFEMixer op(d);
  ASSERT_EQ(op.initialize(), VIMO_RC_OK);
  ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
  const auto& f = op.filter();
  EXPECT_NEAR((f.b0 + f.b1 + f.b2) / (1.0f + f.a1 + f.a2), 1.0f, 1e-4);
  // A subblock beyond the object's gain entries fails the update.
  scene.config.introduction_steps = 2;
  EXPECT_EQ(op.update(scene.unit()), VIMO_RC_ERROR);
  d.lfe_channels = 0;
  EXPECT_EQ(operation::ObjectLFEMixer(d).initialize(), VIMO_RC_ERROR);
}

}  // namespace comp_zu_decoder_render_render_operations_test
}  // namespace vimo::zu::decoder::v1::render

namespace vimo::zu::decoder::v1::render {
namespace comp_zu_decoder_render_render_operations_test {

// Planner-shaped chains run through the pipeline: a first-order ambisonic
// bed decoded to 5.1, and a 5.1 bed folded to Lt/Rt stereo.
struct PipelineScene {
  std::vector<vimo_zu_schema_Channel_t> channels;
  std::vector<vimo_zu_schema_AmbisonicsChannel_t> components;
  vimo_zu_schema_Bed_t bed{};
  Config config;
  StreamPool pool;

  explicit PipelineScene(bool ambisonic) {
    config.sample_rate = 48000;
    if (ambisonic) {
      bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
      for (uint32_t k = 0; k < 4; ++k) {
        vimo_zu_schema_AmbisonicsChannel_t c{};
        c.id = static_cast<vimo_ambisonics_channel_Id_t>(k);
        c.audio_stream_idx = k;
        components.push_back(c);
      }
      bed.config.ambisonics.channels = {components.size(), components.data()};
      bed.config.ambisonics.variants[0] = 0xF;
      bed.config.ambisonics.channel_order = VIMO_ZU_USER_CHANNEL_ORDER_AmbiX;
    } else {
      for (uint32_t k = 0; k < 6; ++k) {
        vimo_zu_schema_Channel_t c{};
        c.id = static_cast<vimo_channel_Id_t>(k);
        c.audio_stream_idx = k;
        c.variant_mask = 1;
        channels.push_back(c);
      }
      bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
      bed.config.channels.variants.count = 1;
      bed.config.channels.variants.data[0] = 0x3F;
      bed.config.channels.channels = {channels.size(), channels.data()};
    }
    config.beds.push_back(BedEntry{&bed, ambisonic, false, {}, 0, ambisonic ? 0xFu : 0u});
    EXPECT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 8), VIMO_RC_OK);
    pool.reset(kSegment);
    // Stream k: a constant of 0.1 (k + 1).
    for (uint32_t k = 0; k < (ambisonic ? 4u : 6u); ++k) {
      AudioStream* s = pool.claim(k, kSegment, {}, 24, 0, AudioStream::kFloat);
      EXPECT_NE(s, nullptr);
      std::fill_n(s->floats(), kSegment, 0.1f * static_cast<float>(k + 1));
    }
  }
};

std::vector<std::vector<float>> render(PipelineScene& scene, std::shared_ptr<Plan> plan, uint32_t layout) {
  plan->sample_rate = 48000;
  Pipeline pipeline;
  EXPECT_EQ(pipeline.configure(std::make_shared<Config>(scene.config), plan, layout, 48000), VIMO_RC_OK);
  EXPECT_EQ(pipeline.append_block(scene.pool, kSegment), VIMO_RC_OK);
  std::vector<std::vector<float>> out(31, std::vector<float>(kSegment, -1.0f));
  Frames frames;
  for (uint32_t c = 0; c < 31; ++c) frames.channels[c] = out[c].data();
  EXPECT_EQ(pipeline.pull(frames, kSegment, false), VIMO_RC_OK);
  return out;
}

TEST(RenderChains, FirstOrderAmbisonicsDecodesToFiveOne) {
  PipelineScene scene(true);
  auto plan = std::make_shared<Plan>();
  description::AmbisonicsBedExtractor extract;
  extract.bed_entry = 0;
  extract.bed = 1;
  description::AmbisonicsDecoder decode;
  decode.input_bed = 1;
  decode.output_bed = 0;
  decode.layout = 0x3F;
  decode.ambisonics_mask = 0xF;
  decode.channel_order = 1;
  description::BedResetter reset;
  reset.bed = 1;
  description::HeadroomProcessor headroom;
  headroom.bed = 0;
  headroom.channel_mask = 0x3F;
  ASSERT_TRUE(plan->chain.add(extract) && plan->chain.add(decode) && plan->chain.add(reset) &&
              plan->chain.add(headroom));
  plan->output_bed = 0;
  const auto out = render(scene, plan, 0x3F);
  // W 0.1, X 0.2, Y 0.3, Z 0.4 through the rows of entry 9 (W, Y, Z, X).
  EXPECT_NEAR(out[0][9], 0.52527493f * 0.1f + 0.31784892f * 0.3f + 0.43905377f * 0.2f, 1e-6);
  EXPECT_NEAR(out[4][9], 1.0f * 0.1f + 0.59736055f * 0.3f - 0.3551936f * 0.2f, 1e-6);
  EXPECT_EQ(out[3][9], 0.0f);  // LFE silent
}

// The scene's 5.1 bed, extracted whole into slot 0.
description::ChannelBedExtractor five_one_extractor() {
  description::ChannelBedExtractor extract;
  extract.bed_entry = 0;
  extract.bed = 0;
  extract.layout = 0x3F;
  extract.channel_mask = 0x3F;
  return extract;
}

TEST(RenderChains, FiveOneFoldsToLtRtStereo) {
  PipelineScene scene(false);
  auto plan = std::make_shared<Plan>();
  const description::ChannelBedExtractor extract = five_one_extractor();
  description::LtRtStereoEncoder ltrt;
  ltrt.bed = 0;
  ltrt.channel_mask = 0x3F;
  description::HeadroomProcessor headroom;
  headroom.bed = 0;
  headroom.channel_mask = 0x3;
  ASSERT_TRUE(plan->chain.add(extract) && plan->chain.add(ltrt) && plan->chain.add(headroom));
  plan->output_bed = 0;
  const auto out = render(scene, plan, 0x3);
  const float lfe_left = out[0][9] - (0.1f + 0.70710677f * 0.3f - 0.8711556f * 0.5f - 0.490025f * 0.6f);
  EXPECT_NEAR(out[1][9] - lfe_left, 0.2f + 0.70710677f * 0.3f + 0.490025f * 0.5f + 0.8711556f * 0.6f, 1e-6);
  EXPECT_EQ(out[2][9], 0.0f);  // not in the output layout
}

// A lone bed extractor renders a block of several configuration steps in
// one piece: the output is the streams' integers scaled exactly, across the
// step boundaries, and a stream shorter than the block still gives its
// samples in the steps it reaches whole and silence in the others (as
// rendering step by step does).
TEST(RenderChains, ALoneBedExtractorRendersEveryStepOfABlock) {
  struct Case {
    uint32_t steps;
    uint64_t short_count;  // samples of stream 1; kSegment: none short
    uint64_t reached;      // samples of channel 1 that are not silent
  };
  const Case cases[] = {{1, kSegment, kSegment}, {4, kSegment, kSegment}, {4, 200, 192}, {4, 60, 0}, {3, 171, 171}};
  for (const Case& t : cases) {
    PipelineScene scene(false);
    scene.pool.reset(kSegment);
    for (uint32_t k = 0; k < 6; ++k) {
      const uint64_t count = k == 1 ? t.short_count : kSegment;
      AudioStream* s = scene.pool.claim(k, count, {}, 24, 0, AudioStream::kInt);
      ASSERT_NE(s, nullptr);
      for (uint64_t i = 0; i < count; ++i) {
        // Full scale both ways at the ends, a ramp of both signs between.
        const int64_t v = i == 0 ? -8388608 : i == 1 ? 8388607 : (static_cast<int64_t>(i) - 128) * 65536 + k;
        s->ints()[i] = static_cast<int32_t>(v);
      }
    }
    auto plan = std::make_shared<Plan>();
    const description::ChannelBedExtractor extract = five_one_extractor();
    ASSERT_TRUE(plan->chain.add(extract));
    plan->output_bed = 0;
    plan->sample_rate = 48000;
    Pipeline pipeline;
    auto config = std::make_shared<Config>(scene.config);
    ASSERT_EQ(pipeline.configure(config, plan, 0x3F, 48000), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_config(config, kSegment, t.steps), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_block(scene.pool, kSegment), VIMO_RC_OK);
    std::vector<std::vector<float>> out(6, std::vector<float>(kSegment, -1.0f));
    Frames frames;
    for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = out[c].data();
    ASSERT_EQ(pipeline.pull(frames, kSegment, false), VIMO_RC_OK);
    for (uint32_t c = 0; c < 6; ++c) {
      const AudioStream* s = scene.pool.find_used(c);
      for (uint64_t i = 0; i < kSegment; ++i) {
        const bool silent = c == 1 && i >= t.reached;
        const float want = silent ? 0.0f : static_cast<float>(s->ints()[i]) / 8388608.0f;
        ASSERT_EQ(out[c][i], want) << t.steps << " steps, channel " << c << ", sample " << i;
      }
    }
  }
}

}  // namespace comp_zu_decoder_render_render_operations_test
}  // namespace vimo::zu::decoder::v1::render
