#include "comp/zu/decoder/output/loudness_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::zu::decoder::v1 {
namespace comp_zu_decoder_output_loudness_control_test {

struct LoudnessBlock {
  std::vector<user::Program> programs;
  user::Block block{};

  // One program whose data sets of the given kinds hold the given levels.
  explicit LoudnessBlock(std::vector<std::pair<uint32_t, float>> levels) : programs(1) {
    programs[0] = {};
    programs[0].loudness.valid = 1;
    programs[0].loudness.value = {};
    for (auto [kind, value] : levels) set(kind, value);
    block.programs = {programs.size(), programs.data()};
  }
  void set(uint32_t kind, float value) {
    user::Loudness& l = programs[0].loudness.value;
    vimo::Optional<user::LoudnessDataSet>* sets[4] = {&l.programme_data_set, &l.album_data_set,
                                                      &l.primary_downmix_data_set, &l.secondary_downmix_data_set};
    sets[kind]->valid = 1;
    sets[kind]->value = {};
    sets[kind]->value.levels[0] = {1, value};
  }
};

TEST(LoudnessControl, KindFollowsTheLayouts) {
  EXPECT_EQ(kElevationMask, 0x33e3fe00u);
  EXPECT_EQ(kHorizontalMask, 0xc0c01f4u);
  struct Case {
    uint32_t content, output, kind;
  };
  const Case cases[] = {
      {0x23f, 0x3, 3},    // HL content on stereo: secondary downmix
      {0x23f, 0xb, 3},    // the LFE does not count
      {0x23f, 0x37, 2},   // on 5.0: primary downmix
      {0x23f, 0x4, 0},    // on mono: programme
      {0x23f, 0x23f, 0},  // the output has the height too
      {0x3f, 0x3, 2},     // surround content on stereo
      {0x4, 0x3, 0},      // mono content
      {0xb, 0x3, 0},      // stereo content with LFE
      {0x3f, 0x3f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(loudness_kind(c.content, c.output), c.kind) << std::hex << c.content;
}

TEST(LoudnessControl, GainFromTargetAndLoudness) {
  struct Case {
    float target, loudness;
    std::optional<float> boost;
    float gain;
  };
  const Case cases[] = {{-24, -30, std::nullopt, std::pow(10.0f, 6.0f / 20.0f)},
                        {-24, -40, std::nullopt, std::pow(10.0f, 12.0f / 20.0f)},
                        {-24, -40, 20.0f, std::pow(10.0f, 16.0f / 20.0f)},
                        {-31, -23, std::nullopt, std::pow(10.0f, -8.0f / 20.0f)}};
  for (const Case& c : cases) {
    LoudnessBlock b({{0, c.loudness}});
    LoudnessControl control;
    ASSERT_EQ(control.reset(0, 0x3f, 0x3f, true), VIMO_RC_OK);
    EXPECT_EQ(control.gain(b.block), 1.0f) << "no target yet";
    ASSERT_EQ(control.set_target(LoudnessSettings{c.target, c.boost}, 0), VIMO_RC_OK);
    EXPECT_NEAR(control.gain(b.block), c.gain, 1e-5f) << c.target << " " << c.loudness;
  }
  EXPECT_NEAR(std::pow(10.0f, 6.0f / 20.0f), 1.995f, 1e-3f);
}

TEST(LoudnessControl, ModesFallbackAndLocking) {
  LoudnessBlock b({{0, -30}, {1, -20}, {3, -26}});
  LoudnessControl control;
  ASSERT_EQ(control.reset(0, 0x23f, 0x3, false), VIMO_RC_OK);
  EXPECT_EQ(control.set_target(LoudnessSettings{-24, std::nullopt}, 2), VIMO_RC_ERROR);
  ASSERT_EQ(control.set_target(LoudnessSettings{-24, std::nullopt}, 1), VIMO_RC_OK);
  EXPECT_EQ(control.kind(), 1u);
  EXPECT_NEAR(control.gain(b.block), std::pow(10.0f, -4.0f / 20.0f), 1e-5f);
  // A stream with stream-switch data keeps its first gain.
  b.set(1, -10);
  EXPECT_NEAR(control.gain(b.block), std::pow(10.0f, -4.0f / 20.0f), 1e-5f);

  // Without switch data every change is followed; a missing data set falls
  // back to the programme's.
  ASSERT_EQ(control.reset(0, 0x23f, 0x3, true), VIMO_RC_OK);
  ASSERT_EQ(control.set_target(LoudnessSettings{-24, std::nullopt}, 0), VIMO_RC_OK);
  EXPECT_EQ(control.kind(), 3u);
  EXPECT_NEAR(control.gain(b.block), std::pow(10.0f, 2.0f / 20.0f), 1e-5f);
  b.set(3, -28);
  EXPECT_NEAR(control.gain(b.block), std::pow(10.0f, 4.0f / 20.0f), 1e-5f);
  b.programs[0].loudness.value.secondary_downmix_data_set.valid = 0;
  EXPECT_NEAR(control.gain(b.block), std::pow(10.0f, 6.0f / 20.0f), 1e-5f) << "the programme's";
  b.programs[0].loudness.valid = 0;
  EXPECT_EQ(control.gain(b.block), 1.0f) << "nothing left";
  EXPECT_FALSE(control.program_loudness(b.block, 0).has_value());

  // No program selected, or out of range: unity.
  ASSERT_EQ(control.reset(std::nullopt, 0x3, 0x3, true), VIMO_RC_OK);
  ASSERT_EQ(control.set_target(LoudnessSettings{-24, std::nullopt}, 0), VIMO_RC_OK);
  EXPECT_EQ(control.gain(b.block), 1.0f);
  ASSERT_EQ(control.reset(5, 0x3, 0x3, true), VIMO_RC_OK);
  EXPECT_FALSE(control.program_loudness(b.block, 0).has_value());
  ASSERT_EQ(control.set_target(std::nullopt, 0), VIMO_RC_OK);
  EXPECT_EQ(control.max_boost(), 12.0f);
}

}  // namespace comp_zu_decoder_output_loudness_control_test
}  // namespace vimo::zu::decoder::v1
