/*
 * Checks UnitRenderer from the outside: which rate pairs begin accepts, what calls return when
 * made out of order, how headroom settings are checked and stored, and at which output frame a
 * moving object is heard. The timing tests share MovingObject, which builds a configuration, a
 * plan and a pool with one filled stream. Its render() takes a fresh renderer through configure,
 * begin, decode and render in that order and collects the frames the callback receives.
 */
#include "comp/zu/decoder/render/unit_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "comp/zu/decoder/render/object_renderer.h"

namespace vimo::zu::decoder::v1 {
namespace comp_zu_decoder_render_unit_renderer_test {

// Accepts whatever frames arrive. Tests that look only at return codes still need a real callback,
// because configure refuses a null one.
UnitRenderer::OutputCallback ignore() {
  return [](const Frames&, std::optional<multi_mode::SwitchState>, int64_t) { return VIMO_RC_OK; };
}

vimo_zu_schema_Config_t stream_at(uint32_t rate) {
  vimo_zu_schema_Config_t c{};
  c.header.sample_rate = rate;
  c.header.block_size = 1024;
  return c;
}

// The ratio is output rate over stream rate, so 48000 to 96000 gives 2 and 96000 to 48000 gives
// 0.5. Between 44100 and 48000 neither rate divides the other, and both directions are refused.
TEST(UnitRenderer, RatesMustBeWholeMultiples) {
  struct Case {
    uint32_t stream, output;
    vimo_ReturnCode_t rc;
    float ratio;
  } cases[] = {
      {48000, 96000, VIMO_RC_OK, 2.0f},    {96000, 48000, VIMO_RC_OK, 0.5f},    {48000, 48000, VIMO_RC_OK, 1.0f},
      {48000, 44100, VIMO_RC_ERROR, 0.0f}, {44100, 48000, VIMO_RC_ERROR, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stream << " -> " << c.output);
    // A renderer takes configure only once, so each case needs one of its own.
    UnitRenderer r;
    ASSERT_EQ(r.configure(3, 0, true, ignore()), VIMO_RC_OK);
    const auto config = std::make_shared<render::Config>();
    const auto plan = std::make_shared<render::Plan>();
    EXPECT_EQ(r.begin(stream_at(c.stream), config, plan, c.output, {0, 48000}), c.rc);
    // Refused pairs skip the ratio check; the 0.0f in their rows is only a filler.
    if (c.rc == VIMO_RC_OK) {
      EXPECT_EQ(r.ratio(), c.ratio);
    }
  }
}

TEST(UnitRenderer, CallOrderAndAvailableFrames) {
  UnitRenderer r;
  // The rates match here, so the refusal comes from the missing configure call.
  EXPECT_EQ(r.begin(stream_at(48000), std::make_shared<render::Config>(), std::make_shared<render::Plan>(), 48000,
                    {0, 48000}),
            VIMO_RC_ERROR);
  // The call refused for its null callback still uses up the single configure, which is why the
  // valid one after it fails too.
  EXPECT_EQ(r.configure(3, 0, true, nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(r.configure(3, 0, true, ignore()), VIMO_RC_ERROR);  // once only
  StreamPool pool;
  EXPECT_EQ(r.decode(stream_at(48000), pool, nullptr), VIMO_RC_ERROR);
  // Rendering more than is available changes nothing.
  EXPECT_EQ(r.render(1, false), VIMO_RC_ERROR);
  // Nothing is available yet, so a request for zero frames is the only size that fits.
  EXPECT_EQ(r.render(0, false), VIMO_RC_OK);
  // Closing a configuration that never started only moves the state.
  EXPECT_EQ(r.finish(false), VIMO_RC_OK);
  EXPECT_EQ(r.state(), UnitRenderer::kDrained);
  EXPECT_EQ(r.available(), 0u);
}

// The rows also fix the order of the checks: with handling disabled, NaN reports the disabled code
// and not the range code, while 0 dB is accepted even then. On device 5 a headroom of 1 dB is out
// of range and 0 dB passes.
TEST(UnitRenderer, ChannelHeadroomRules) {
  struct Case {
    uint32_t device;
    bool enabled;
    int32_t channel;
    float db;
    vimo_ReturnCode_t rc;
    bool stored;
  } cases[] = {
      {0, true, 31, 0.0f, VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID, false},
      {0, true, -1, 0.0f, VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID, false},
      {0, true, 2, -1.0f, VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE, false},
      {0, true, 2, std::numeric_limits<float>::quiet_NaN(), VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE, false},
      {0, true, 2, 3.0f, VIMO_RC_OK, true},
      {0, false, 2, 3.0f, VIMO_ZU_V1_DECODER_RC_HEADROOM_HANDLING_DISABLED, false},
      {0, false, 2, std::numeric_limits<float>::quiet_NaN(), VIMO_ZU_V1_DECODER_RC_HEADROOM_HANDLING_DISABLED, false},
      {0, false, 2, 0.0f, VIMO_RC_OK, false},
      {5, true, 2, 1.0f, VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE, false},
      {5, true, 2, 0.0f, VIMO_RC_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.device << " " << c.enabled << " " << c.channel << " " << c.db);
    UnitRenderer r;
    // Mask 0x3f holds channels 0 to 5, so channel 2 belongs to the output layout, as the check
    // below expects.
    ASSERT_EQ(r.configure(0x3f, c.device, c.enabled, ignore()), VIMO_RC_OK);
    EXPECT_EQ(r.set_channel_headroom(c.channel, c.db), c.rc);
    ChannelHeadroom h;
    // Channel 2 is read back even when the case addressed 31 or -1, which shows that a refused
    // call leaves the neighbouring setting at 0.
    ASSERT_EQ(r.channel_headroom(2, h), VIMO_RC_OK);
    EXPECT_EQ(h.in_output_layout, 1u);
    EXPECT_EQ(h.user_headroom, c.stored ? c.db : 0.0f);
  }
  UnitRenderer r;
  ChannelHeadroom h;
  EXPECT_EQ(r.channel_headroom(31, h), VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID);
}

// An object that moves from L to R between the two metadata subblocks of
// a unit: behind a lead-in of 100 frames the move starts with the output
// frame of the second subblock's first sample and ramps over that subblock.
// One object on the stream's only channel, moving from L to R between the
// two subblocks of a 1024-sample unit.
struct MovingObject {
  static constexpr uint64_t kBlock = 1024;
  // The object, the group and the configuration entry point into these members. The vectors must
  // keep their size after the constructor, and a copied MovingObject would still point into its
  // source.
  std::vector<vimo_zu_schema_ExtGain_t> gains;
  std::vector<vimo_zu_schema_ExtPosition_t> positions;
  std::vector<vimo_zu_schema_ExtSpread_t> spreads;
  vimo_zu_schema_Object_t object{};
  vimo_zu_schema_ObjectGroup_t group{};
  std::shared_ptr<render::Config> config = std::make_shared<render::Config>();
  std::shared_ptr<render::Plan> plan = std::make_shared<render::Plan>();
  StreamPool pool;
  std::vector<float> in;

  MovingObject() {
    vimo_lyrpan_v3_Speaker_t speakers[31];
    vimo_lyrpan_v3_SpeakerList_t list{31, speakers};
    EXPECT_EQ(lyrpan::v3::fill_layout_from_mask(0x3, &list), VIMO_RC_OK);
    // The order in which the layout lists its speakers is not assumed: the one with channel id 0
    // is taken as L, the other as R.
    const auto& l = speakers[0].channel_id == 0 ? speakers[0] : speakers[1];
    const auto& r = speakers[0].channel_id == 0 ? speakers[1] : speakers[0];
    gains.assign(2, {{0, 0}, 0});
    positions = {{{l.x, l.y, l.z}, 0}, {{r.x, r.y, r.z}, 0}};
    spreads.assign(2, {{0, 0, 0}, 0});
    object.audio_stream_idx = 0;
    object.gains = {gains.size(), gains.data()};
    object.positions = {positions.size(), positions.data()};
    object.spreads = {spreads.size(), spreads.data()};
    group.objects = {1, &object};
    config->sample_rate = 48000;
    // 1024 samples in 2 steps give subblocks of 512, with one gain, position and spread entry for
    // each.
    config->introduction_length = kBlock;
    config->introduction_steps = 2;
    render::ObjectGroupEntry entry;
    entry.group = &group;
    config->object_groups.push_back(entry);
    render::description::ObjectRenderer d;
    d.bed = 0;
    d.channel_mask = 0x3;
    EXPECT_TRUE(plan->chain.add(d));
    plan->output_bed = 0;
    plan->sample_rate = 48000;
    EXPECT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 1), VIMO_RC_OK);
    pool.reset(kBlock);
    AudioStream* s = pool.claim(0, kBlock, {}, 24, 0, AudioStream::kFloat);
    EXPECT_NE(s, nullptr);
    // The signal stays between 0.25 and 0.75 and so is never zero, which lets the tests tell
    // silence from sound by comparing with 0.0f.
    for (uint64_t i = 0; i < kBlock; ++i) s->floats()[i] = 0.5f + 0.25f * std::sin(0.01f * static_cast<float>(i));
    // Copied before any render, so the expected values do not depend on what decoding does with
    // the pool's buffer.
    in.assign(s->floats(), s->floats() + kBlock);
  }

  // The unit rendered at an output rate after a tail time: the L and R
  // frames the renderer hands over.
  std::array<std::vector<float>, 2> render(uint32_t output_rate, SampleTime tail) {
    std::array<std::vector<float>, 2> out;
    UnitRenderer renderer;
    EXPECT_EQ(renderer.configure(0x3, 0, true,
                                 [&](const Frames& f, std::optional<multi_mode::SwitchState>, int64_t) {
                                   // Frames are appended, so the result is the same whether the
                                   // renderer delivers them in one call or in several.
                                   for (uint32_t c = 0; c < 2; ++c)
                                     out[c].insert(out[c].end(), f.channels[c], f.channels[c] + f.count);
                                   return VIMO_RC_OK;
                                 }),
              VIMO_RC_OK);
    const vimo_zu_schema_Config_t stream = stream_at(48000);
    EXPECT_EQ(renderer.begin(stream, config, plan, output_rate, tail), VIMO_RC_OK);
    EXPECT_EQ(renderer.decode(stream, pool, config), VIMO_RC_OK);
    EXPECT_EQ(renderer.render(renderer.available(), false), VIMO_RC_OK);
    return out;
  }
};

// Output frame i carries the unit's sample i - 100, and the unit's last 100 samples do not appear
// in the 1024 frames. Frame 612 is sample 512 with an R weight of 1/512; the last frame, 1023, is
// sample 923 with 412/512, so the move is still under way at the end.
TEST(UnitRenderer, AMoveBetweenSubblocksReachesTheOutputAtItsSample) {
  constexpr uint64_t kBlock = MovingObject::kBlock;
  constexpr uint64_t kLeadIn = 100;
  MovingObject scene;
  const std::array<std::vector<float>, 2> out = scene.render(48000, {kLeadIn, 48000.0f});
  ASSERT_EQ(out[0].size(), kBlock);
  for (uint64_t i = 0; i < kBlock; ++i) {
    const float x = i < kLeadIn ? 0.0f : scene.in[i - kLeadIn];
    // Wraps around during the lead-in, where the weight below is 0 without reading it.
    const uint64_t k = i - kLeadIn;  // the unit's sample
    const float toward = i < kLeadIn + 512 ? 0.0f : static_cast<float>(k - 511) / 512.0f;
    ASSERT_NEAR(out[0][i], x * (1.0f - toward), 1e-5f) << i;
    ASSERT_NEAR(out[1][i], x * toward, 1e-5f) << i;
  }
  // The loop's tolerance would let a faint early leak pass, so the edge is tested exactly: frame
  // 611 is still silent on R and frame 612 is not.
  EXPECT_EQ(out[1][kLeadIn + 511], 0.0f);
  EXPECT_GT(out[1][kLeadIn + 512], 0.0f);
}

// Above the render rate the lead-in runs through the output upsampler in
// whole render samples, an odd output frame as plain silence: a longer tail
// delays the same output by exactly the frames it adds, odd or even.
TEST(UnitRenderer, ALeadInKeepsTheLatencyToTheFrameAboveTheRenderRate) {
  MovingObject scene;
  const std::array<std::vector<float>, 2> base = scene.render(96000, {120, 96000.0f});
  ASSERT_EQ(base[0].size(), 2 * MovingObject::kBlock);
  // The upsampler's delay (18 frames) comes out of the lead-in.
  uint64_t first = 0;
  while (first < base[0].size() && base[0][first] == 0.0f) ++first;
  // With a tail of 120 frames the first sound must fall in frames 102 to 137.
  EXPECT_GE(first, 120u - 18u);
  EXPECT_LT(first, 120u + 18u);
  // These tails add 1, 19 and 20 frames to the base of 120, which covers both odd and even shifts.
  for (const uint64_t tail : {121u, 139u, 140u}) {
    const std::array<std::vector<float>, 2> later = scene.render(96000, {tail, 96000.0f});
    const uint64_t d = tail - 120;
    // A longer tail does not lengthen the output: the frames it adds in front push as many out at
    // the end.
    ASSERT_EQ(later[0].size(), base[0].size());
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint64_t i = 0; i < d; ++i) ASSERT_EQ(later[c][i], 0.0f) << tail << " " << c << " " << i;
      for (uint64_t i = d; i < later[c].size(); ++i)
        ASSERT_EQ(later[c][i], base[c][i - d]) << tail << " " << c << " " << i;
    }
  }
}

}  // namespace comp_zu_decoder_render_unit_renderer_test
}  // namespace vimo::zu::decoder::v1
