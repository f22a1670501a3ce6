/*
 * Tests the scene, the encoders and the reverberation on their own through a small world with a
 * mono renderer, then the whole render core with a synthetic bank. Most checks feed single
 * impulses and compare the sample position and height at which they come out, worked out from
 * 48000 samples per second and 340 m/s. Where a test changes the scene, world.update() comes first
 * and update_encoders() after it, because the encoders take their delays and gains from the
 * updated world.
 */
#include "comp/headphones/v1_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "comp/headphones/testing/v1_test_bank.h"

namespace vimo::headphones {
namespace comp_headphones_v1_core_test {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// A world with a 10 m cube room around the listener, an input pool and a
// main listener at the origin, as the render core builds it.
struct Scene {
  explicit Scene(uint32_t block = 1024) : settings{block, 48000} {
    world.set_pools(&inputs, &settings);
    world.create_room({0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 10.0f});
    listener = world.add_main_listener({0.0f, 0.0f, 0.0f}, 1.0f);
  }
  SceneSource* source(const Vec3& p, int32_t index, bool no_distance = false) {
    // The slot needs its buffer before a source refers to it by index, and input() relies on that
    // as well.
    inputs.ensure(settings.block_size, uint32_t(index));
    return world.add_source(p, no_distance, index);
  }
  float* input(int32_t index) { return inputs.get(index)->channel(0); }

  WorldSettings settings;
  ChannelBufferPool inputs;
  // Declared after the settings and the pool it points to, so it is destroyed before them.
  World world;
  Listener* listener = nullptr;
};

std::vector<float> render_mono(renderer::Interface& r, uint32_t n) {
  // Starts from zeros, so the result holds nothing but what the renderer puts there.
  std::vector<float> out(n, 0.0f);
  float* channel = out.data();
  ChannelBuffer view = ChannelBuffer::view(&channel, n, 1);
  r.render(view);
  return out;
}

TEST(HeadphonesV1World, ImageSourcesFollowTheRoomAndRenderersFollowTheSources) {
  Scene s;
  renderer::Mono r;
  r.init(s.listener, 1, 1.4f, &s.settings, true, false);
  SceneSource* inside = s.source({5.0f, 0.0f, 0.0f}, 0);  // on the +x wall: inside
  SceneSource* plain = s.source({0.0f, 0.0f, -2.0f}, 1, true);
  s.world.update();
  EXPECT_EQ(s.world.virtual_sources().size(), 6u);
  for (SceneSource* image : inside->images) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->order, 1);
    EXPECT_EQ(image->parent, inside);
  }
  // The walls stand at x = -5 and x = 5. Mirroring x = 5 gives 2 * 5 - 5 = 5 in the near wall and
  // 2 * -5 - 5 = -15 in the far one.
  EXPECT_EQ(inside->images[1]->position.x, 5.0f);  // the image in its own wall
  EXPECT_EQ(inside->images[0]->position.x, -15.0f);
  EXPECT_EQ(plain->images[0], nullptr);  // a no-distance source has none
  EXPECT_EQ(r.encoders.size(), 7u);      // the no-distance source is not taken

  // Half a metre beyond the wall: a source outside the room loses its six images, and the renderer
  // keeps just the direct encoder.
  inside->position.x = 5.5f;
  s.world.update();
  EXPECT_TRUE(s.world.virtual_sources().empty());
  EXPECT_EQ(r.encoders.size(), 1u);
  EXPECT_EQ(inside->images[0], nullptr);

  // A source added after the renderer was bound gets exactly one encoder.
  s.source({1.0f, 0.0f, 0.0f}, 2);
  // World::update() has not run since, so the new source has no images yet and adds one encoder,
  // not seven.
  EXPECT_EQ(r.encoders.size(), 2u);
  r.detach();
  EXPECT_TRUE(r.encoders.empty());
  EXPECT_EQ(s.world.aux_pool().first_free(), 1u);  // every slot returned
}

TEST(HeadphonesV1World, MinimumDelayComesFromTheNearestPlayingSource) {
  Scene s;
  SceneSource* near = s.source({0.0f, 0.0f, -3.4f}, 0);
  SceneSource* far = s.source({0.0f, 0.0f, -6.8f}, 1);
  s.world.update();
  // 3.4 m at 340 m/s is 10 ms, or 480 samples. The source at twice the distance gives 960 once the
  // near one is muted, and with both muted the minimum falls back to 0.
  EXPECT_EQ(s.listener->min_delay, 480u);
  near->muted = true;
  s.world.update();
  EXPECT_EQ(s.listener->min_delay, 960u);
  far->muted = true;
  s.world.update();
  EXPECT_EQ(s.listener->min_delay, 0u);
}

TEST(HeadphonesV1Encoders, DistanceDelayAndGain) {
  Scene s;
  renderer::Mono r;
  r.init(s.listener, 0, 1.4f, &s.settings, false, true);
  s.source({0.0f, 0.0f, -3.4f}, 0);          // 3.4 m: 480 samples, 1/3.4
  s.source({0.0f, 0.0f, 0.0f}, 1);           // at the listener: gain 10
  s.source({0.0f, 0.0f, -100.0f}, 2, true);  // no distance: passed unchanged
  ASSERT_EQ(r.encoders.size(), 3u);
  // The world has not been updated here, so no minimum delay is taken off and the full 480 samples
  // remain.
  EXPECT_EQ(r.encoders[0]->delay_samples, 480);
  EXPECT_FLOAT_EQ(r.encoders[0]->output_gain, 1.0f / 3.4f);
  // Distance 0 gives a finite gain, the one 1/d would reach at 0.1 m.
  EXPECT_FLOAT_EQ(r.encoders[1]->output_gain, 10.0f);
  EXPECT_EQ(r.encoders[2]->delay, nullptr);
  EXPECT_EQ(r.encoders[2]->output_gain, 1.0f);

  std::fill_n(s.input(0), 1024, 0.0f);
  std::fill_n(s.input(1), 1024, 0.0f);
  std::fill_n(s.input(2), 1024, 0.0f);
  // The three impulses start at different samples, so each can be told apart in the mixed output.
  s.input(0)[0] = 1.0f;
  s.input(1)[10] = 0.5f;
  s.input(2)[20] = 0.25f;
  const std::vector<float> out = render_mono(r, 1024);
  for (uint32_t i = 0; i < 1024; ++i) {
    // Source 0 moves from sample 0 to 480 and is scaled by 1 / 3.4; source 1 stays at 10 with 0.5
    // * 10 = 5; source 2 stays at 20 with its 0.25.
    const float expected = i == 480 ? 1.0f / 3.4f : i == 10 ? 5.0f : i == 20 ? 0.25f : 0.0f;
    ASSERT_FLOAT_EQ(out[i], expected) << i;
  }

  // A smaller minimum delay of the listener shortens the line; the pending
  // samples survive the change.
  s.listener->min_delay = 80;
  // 480 - 80 = 400. World::update() is left out on purpose of the check: it would work out the
  // minimum delay again and replace the 80.
  r.update_encoders();
  EXPECT_EQ(r.encoders[0]->delay_samples, 400);
}

TEST(HeadphonesV1Encoders, ImageSourcesHearTheWallFilteredParentAndCanBeSilenced) {
  Scene s(4096);  // long enough for the first reflections
  renderer::Mono r;
  r.init(s.listener, 1, 1.4f, &s.settings, true, true);
  s.source({0.0f, 0.0f, -1.0f}, 0);
  // Creates the images and sets the minimum delay, both of which the encoders need next.
  s.world.update();
  r.update_encoders();
  ASSERT_EQ(r.encoders.size(), 7u);
  const auto& image = *r.encoders[1];
  EXPECT_EQ(image.parent, r.encoders[0].get());
  // The direct source 1 m away sets the minimum delay (141 samples). The
  // image in the front wall (z = -10 + 1 = -9 m): the delay factor
  // stretches its delay, the walls' reflection gain scales it.
  EXPECT_EQ(s.listener->min_delay, 141u);
  // Image 4 belongs to encoder 5, because encoder 0 is the direct source.
  const float d = s.world.virtual_sources()[4]->position.distance({});
  EXPECT_EQ(d, 9.0f);
  // 48000 * 9 / 340 is about 1270.6 samples; times 1.4 it is 1778 after truncation, and less 141
  // it leaves 1637, well inside the block of 4096.
  EXPECT_EQ(r.encoders[5]->delay_samples, int32_t((1.4f * 1.0f) * (48000.0f * d) / 340.0f) - 141);
  s.world.room()->reflection_gain = 0.5f;
  r.update_encoders();
  EXPECT_FLOAT_EQ(r.encoders[5]->output_gain, 0.5f / 9.0f);
  EXPECT_FLOAT_EQ(r.encoders[0]->output_gain, 1.0f);
  std::fill_n(s.input(0), 4096, 0.0f);
  s.input(0)[0] = 1.0f;
  const std::vector<float> with = render_mono(r, 4096);
  // The switch acts on the next render without another update_encoders().
  r.render_reflections = false;
  const std::vector<float> without = render_mono(r, 4096);
  // Only the direct sound is left, undelayed at unit gain.
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(without[i], i == 0 ? 1.0f : 0.0f) << i;
  float reflected = 0.0f;
  // Starts at 1 to leave out the direct sound at sample 0.
  for (uint32_t i = 1; i < 4096; ++i) reflected += std::fabs(with[i]);
  EXPECT_GT(reflected, 0.01f);
}

TEST(HeadphonesV1Reverb, CornersPlayTheDirectSourcesThroughTheNetwork) {
  Scene s;
  s.world.room()->enable_reverb(true, &s.settings);
  RoomReverb& reverb = *s.world.room()->reverberation;
  // The eight corners exist before any source has been added.
  EXPECT_EQ(s.world.virtual_sources().size(), 8u);
  EXPECT_TRUE(s.world.reverb_listener()->fixed_gain);
  SceneSource* source = s.source({0.0f, 0.0f, -3.4f}, 0);
  // Neither the corners nor image sources feed the mono sum.
  s.world.update();
  ASSERT_EQ(reverb.mono->encoders.size(), 1u);
  EXPECT_EQ(reverb.mono->encoders[0]->source, source);
  // The source is 3.4 m from the main listener, yet it enters the mono sum without a distance
  // delay.
  EXPECT_EQ(reverb.mono->encoders[0]->delay_samples, 0);
  EXPECT_EQ(reverb.sources[5]->position.x, 1.0f);
  EXPECT_EQ(reverb.sources[5]->position.y, 1.0f);
  EXPECT_EQ(reverb.sources[5]->position.z, -1.0f);

  // Pre-delay 336 samples, then line 0 (1412): nothing reaches corner 0
  // before sample 1748.
  std::vector<float> corner0;
  // Two blocks are needed: sample 1748 is sample 724 of the second one. The impulse is sent in the
  // first block only, so the network has to carry it across.
  for (int block = 0; block < 2; ++block) {
    std::fill_n(s.input(0), 1024, 0.0f);
    if (block == 0) s.input(0)[0] = 1.0f;
    s.world.process_reverb(1024);
    const float* c = s.world.buffer(reverb.sources[0]->buffer_index)->channel(0);
    corner0.insert(corner0.end(), c, c + 1024);
  }
  for (uint32_t i = 0; i < 1748; ++i) ASSERT_EQ(corner0[i], 0.0f) << i;
  EXPECT_NE(corner0[1748], 0.0f);

  s.world.room()->enable_reverb(false, &s.settings);
  EXPECT_EQ(s.world.virtual_sources().size(), 6u);  // the source's images stay
  EXPECT_EQ(s.world.reverb_listener(), nullptr);
}

// ---- The render core ----

v1::Parameters parameters(const std::vector<vimo_headphones_v1_parameter_Speaker_t>& speakers,
                          const std::vector<uint32_t>& lfe = {}) {
  // `sources` and `lfe_channels` point into the caller's vectors, which must live until setup()
  // returns. Temporaries inside the setup() call last just long enough.
  v1::Parameters p;
  p.bank_name = "synthetic";
  p.filter_order = 2;
  p.explicit_count = 4;
  p.implicit_count = 2;
  p.late_reverb = false;
  p.sample_rate = 48000;
  p.block_size = 256;
  p.source_count = uint32_t(speakers.size());
  p.sources = speakers.data();
  p.lfe_count = lfe.size();
  p.lfe_channels = lfe.data();
  return p;
}

struct CoreFixture : ::testing::Test {
  // Registered under the name and order that parameters() asks for. The registry is given a bare
  // pointer, so the bank is declared first and outlives it.
  CoreFixture() : synthetic(4, 2, 0.0f) { registry.register_bank("synthetic", 2, synthetic.bank.get()); }
  testing::SyntheticV1Bank synthetic;
  BankRegistry registry;
};

int first_sound(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i) {
    // The threshold passes over tiny rounding residue; -1 means that the whole block is silent.
    if (std::fabs(x[i]) > 1e-6f) return int(i);
  }
  return -1;
}

TEST_F(CoreFixture, ASourceOnTheLeftReachesTheLeftEarFirst) {
  const std::vector<vimo_headphones_v1_parameter_Speaker_t> speakers = {{0, 90 * kDeg, 0.0f, 2.0f}};
  v1::RenderCore core;
  ASSERT_TRUE(core.setup(parameters(speakers), registry));
  core.set_render_reflections(0);
  // Brings the encoders up to date after the switch, before the first block.
  ASSERT_TRUE(core.refresh());
  std::vector<float> x(256, 0.0f), left(256), right(256);
  x[0] = 1.0f;
  const float* inputs[] = {x.data()};
  ASSERT_TRUE(core.process(inputs, left.data(), right.data(), false, 256));
  DirectionWeights w{};
  synthetic.bank->lookup_direction(90 * kDeg, 0.0, 48000, w, 4);
  // A negative delay holds back output 1, the right ear, by that many samples.
  ASSERT_LT(w.delay, 0);
  // At 2 m the distance alone would be 282 samples, past the end of this block of 256; taking off
  // the minimum delay brings the sound to sample 0.
  EXPECT_EQ(first_sound(left), 0);  // the nearest source sets the minimum delay
  EXPECT_EQ(first_sound(right), -w.delay);
  EXPECT_GT(std::fabs(left[0]), 0.1f);
}

TEST_F(CoreFixture, StereoPathPansByLateralPosition) {
  // Centred, at the listener, fully left (+90 degrees: -x, output 0).
  const std::vector<vimo_headphones_v1_parameter_Speaker_t> speakers = {
      {0, 0.0f, 0.0f, 3.0f}, {1, 30 * kDeg, 0.0f, 0.0f}, {2, 90 * kDeg, 0.0f, 3.0f}};
  struct Case {
    int channel;
    float left, right;
  };
  const Case cases[] = {{0, 0.70710677f, 0.70710677f}, {1, 0.70710677f, 0.70710677f}, {2, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    v1::RenderCore core;
    ASSERT_TRUE(core.setup(parameters(speakers), registry));
    core.set_stereo_gain(0.5f);
    std::vector<float> silence(256, 0.0f), ones(256, 1.0f), left(256), right(256);
    const float* inputs[3] = {silence.data(), silence.data(), silence.data()};
    // One speaker plays at a time, so its two pan gains can be read straight from the outputs.
    inputs[c.channel] = ones.data();
    ASSERT_TRUE(core.process(inputs, left.data(), right.data(), true, 256));
    // A constant input makes all samples alike, so any index would do. Centred, the value is 0.5 *
    // 0.7071, about 0.354.
    EXPECT_NEAR(left[7], 0.5f * c.left, 1e-6f) << c.channel;
    EXPECT_NEAR(right[7], 0.5f * c.right, 1e-6f) << c.channel;
  }
}

TEST_F(CoreFixture, LfePathIsALinkwitzRileyLowPassAt100Hz) {
  const std::vector<vimo_headphones_v1_parameter_Speaker_t> speakers = {{0, 0.0f, 0.0f, 3.0f}};
  // -1 stands for no channel: only channel 3 is mixed.
  v1::RenderCore core;
  ASSERT_TRUE(core.setup(parameters(speakers, {0xFFFFFFFFu, 3}), registry));
  ASSERT_EQ(core.lfe_channels(), std::vector<int32_t>{3});
  std::vector<float> silence(256, 0.0f), tone(256), left(256), right(256);
  // The speaker is silent, so the outputs hold the LFE alone. Channels 1 and 2 are used by nobody
  // and may be null.
  const float* inputs[4] = {silence.data(), nullptr, nullptr, tone.data()};
  float peak = 0.0f;
  for (int block = 0; block < 60; ++block) {
    for (int i = 0; i < 256; ++i)
      tone[i] = std::sin(2.0f * std::numbers::pi_v<float> * 100.0f * float(block * 256 + i) / 48000.0f);
    ASSERT_TRUE(core.process(inputs, left.data(), right.data(), true, 256));
    // The first 40 blocks, 10240 samples, let the filter settle. The 20 that follow span more than
    // ten periods of 480 samples, enough to meet the peak.
    if (block >= 40) {
      for (int i = 0; i < 256; ++i) peak = std::max(peak, std::fabs(left[i]));
    }
    ASSERT_EQ(left, right);
  }
  // One Butterworth section passes 0.7071 at its corner frequency, and two in a row pass 0.7071 *
  // 0.7071 = 0.5.
  EXPECT_NEAR(peak, 0.5f, 0.01f);  // -6 dB at the crossover: the section squared
}

TEST_F(CoreFixture, RefusesWhatItCannotRender) {
  const std::vector<vimo_headphones_v1_parameter_Speaker_t> speakers = {{0, 0.0f, 0.0f, 3.0f}};
  struct Case {
    const char* what;
    void (*change)(v1::Parameters&);
  };
  const Case cases[] = {
      {"unknown bank", [](v1::Parameters& p) { p.bank_name = "other"; }},
      {"unknown order", [](v1::Parameters& p) { p.filter_order = 3; }},
      {"too many components", [](v1::Parameters& p) { p.explicit_count = 5; }},
      {"rate not in the bank", [](v1::Parameters& p) { p.sample_rate = 176400; }},
      {"block size 0", [](v1::Parameters& p) { p.block_size = 0; }},
      {"block beyond the reverb's mono block", [](v1::Parameters& p) { p.block_size = 1025; }},
      {"no sources", [](v1::Parameters& p) { p.source_count = 0; }},
      {"three LFE channels", [](v1::Parameters& p) { p.lfe_count = 3; }},
      {"LFE count without channels", [](v1::Parameters& p) { p.lfe_count = 1, p.lfe_channels = nullptr; }},
  };
  const uint32_t lfe[3] = {3, 4, 5};
  for (const Case& c : cases) {
    v1::Parameters p = parameters(speakers);
    // Gives the case of three channels a valid pointer, so that it is refused for its count. The
    // other cases leave the count at 0, except the last, which sets the pointer to null itself.
    p.lfe_channels = lfe;
    c.change(p);
    v1::RenderCore core;
    EXPECT_FALSE(core.setup(p, registry)) << c.what;
  }
  // Channel 31 is one above the highest id; the second entry has a valid channel but an azimuth
  // that is not a number.
  const std::vector<vimo_headphones_v1_parameter_Speaker_t> bad = {{31, 0.0f, 0.0f, 3.0f}, {0, NAN, 0.0f, 1.0f}};
  for (const auto& speaker : bad) {
    v1::RenderCore core;
    EXPECT_FALSE(core.setup(parameters({speaker}), registry)) << speaker.channel;
  }
  // Frames beyond the block size: refused, outputs untouched.
  v1::RenderCore core;
  ASSERT_TRUE(core.setup(parameters(speakers), registry));
  // The buffers hold all 257 frames, and the 7 marks samples that were not written.
  std::vector<float> x(257, 1.0f), left(257, 7.0f), right(257, 7.0f);
  const float* inputs[] = {x.data()};
  EXPECT_FALSE(core.process(inputs, left.data(), right.data(), false, 257));
  EXPECT_EQ(left[0], 7.0f);
  // Zero frames are accepted and write nothing, so the mark is still there.
  EXPECT_TRUE(core.process(inputs, left.data(), right.data(), false, 0));
  EXPECT_EQ(left[0], 7.0f);
}

TEST_F(CoreFixture, ComponentCountsFollowTheBank) {
  const std::vector<vimo_headphones_v1_parameter_Speaker_t> speakers = {{0, 30 * kDeg, 0.0f, 3.0f},
                                                                        {1, -30 * kDeg, 0.0f, 3.0f}};
  v1::Parameters p = parameters(speakers);
  p.late_reverb = true;
  v1::RenderCore core;
  ASSERT_TRUE(core.setup(p, registry));
  const renderer::PCA& r = core.renderer();
  EXPECT_EQ(r.explicit_count, 4);
  EXPECT_EQ(r.implicit_count, 2);
  EXPECT_EQ(r.component_count, 4);
  // Two ears with 4 components each, the larger of the two counts.
  EXPECT_EQ(r.buses.count(), 8);
  EXPECT_EQ(r.filter_kind, 1);
  // Two speakers, their twelve images and the eight reverberation corners.
  EXPECT_EQ(r.encoders.size(), 2u + 12u + 8u);
  // The corners were created before the speakers were added, so a corner has the first encoder.
  const auto* corner = dynamic_cast<const encoder::PCA*>(r.encoders[0].get());
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->component_count, 2);  // implicit sources use fewer
  // The destructor calls teardown() once more at the end, which covers the repeated call too.
  core.teardown();
  EXPECT_TRUE(core.renderer().encoders.empty());
}

}  // namespace comp_headphones_v1_core_test
}  // namespace vimo::headphones
