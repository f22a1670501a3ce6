/*
 * Exercises the version-1 tables through their public getters, the way a client would, and calls
 * the C++ functions directly where no table entry exists or an index is needed. The layout test
 * walks one instance from size query to destruct. The preset tests compare stored values exactly,
 * and the configuration test starts from valid presets and changes one field at a time. The last
 * test samples the personalization table and its error codes.
 */
#include "comp/headphones/v1_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace comp_headphones_v1_api_test {

constexpr float kDegree = static_cast<float>(std::numbers::pi / 180.0);

TEST(HeadphonesV1SpeakerLayout, BuildsTheNinePointOneLayoutOnlyForItsMask) {
  const auto* api = vimo_headphones_v1_api_SpeakerLayout_get();
  EXPECT_STREQ(api->header.interface, "SpeakerLayout");
  EXPECT_EQ(api->header.patch, 1);
  // Bits 0 to 5 only, without the four height speakers, so the layout must refuse it.
  const uint32_t other = 0x3F;
  EXPECT_EQ(api->header.instance_size(&other), 0u);
  EXPECT_EQ(api->header.instance_size(nullptr), 0u);

  // 26175 is 0x663F: bits 0 to 5, 9, 10, 13 and 14, ten channels in all. Writing it in decimal
  // keeps the test independent of kLayout91Mask.
  const uint32_t mask = 26175;
  std::vector<unsigned char> memory(api->header.instance_size(&mask));
  ASSERT_FALSE(memory.empty());
  // Both refusals come before the real construct and must leave no object behind, since the same
  // memory is used next.
  EXPECT_EQ(api->header.construct(memory.data(), &other), nullptr);
  EXPECT_EQ(api->header.construct(nullptr, &mask), nullptr);
  void* layout = api->header.construct(memory.data(), &mask);
  ASSERT_NE(layout, nullptr);

  const vimo_headphones_v1_parameter_Speaker_t* speakers = nullptr;
  uint64_t count = 0;
  EXPECT_EQ(api->speakers(layout, nullptr, &count), 0);
  ASSERT_EQ(api->speakers(layout, &speakers, &count), 1);
  ASSERT_EQ(count, 9u);
  struct Expected {
    uint32_t channel;
    float azimuth_deg;
    float elevation_deg;
  };
  // Channel ids are written as numbers, so a renumbered enum fails here. The gaps, such as 3 for
  // the LFE channel and 6 to 8, are intended.
  const Expected table[9] = {{0, 30, 0},  {1, -30, 0},   {2, 0, 0},     {4, 110, 0},   {5, -110, 0},
                             {9, 30, 30}, {10, -30, 30}, {13, 110, 30}, {14, -110, 30}};
  uint32_t seen_mask = 0;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(speakers[i].channel, table[i].channel) << i;
    // A tolerance is needed because the layout converts degrees in double and narrows once, while
    // the test multiplies two floats.
    EXPECT_NEAR(speakers[i].azimuth, table[i].azimuth_deg * kDegree, 1e-6f) << i;
    EXPECT_NEAR(speakers[i].elevation, table[i].elevation_deg * kDegree, 1e-6f) << i;
    EXPECT_EQ(speakers[i].distance, 3.0f);
    seen_mask |= 1u << speakers[i].channel;
  }
  const uint32_t* lfe = nullptr;
  ASSERT_EQ(api->lfe_channels(layout, &lfe, &count), 1);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(lfe[0], 3u);
  // The nine speakers give 0x6637 and the LFE bit adds 8, which makes 0x663F. A duplicated speaker
  // id would leave one bit unset, so this also proves the ids distinct.
  EXPECT_EQ(seen_mask | (1u << lfe[0]), mask);
  api->header.destruct(layout);
  api->header.destruct(nullptr);
}

TEST(HeadphonesV1Presets, NamesAndValues) {
  const auto* api = vimo_headphones_v1_api_Presets_get();
  EXPECT_EQ(api->header.instance_size, nullptr);
  const char* names[] = {"default", "HomeCinema", "Concert", "Lounge", "Cinema"};
  // The order matters as well as the spelling, because the position is the index that by_index
  // takes.
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(api->name(i), names[i]);
  EXPECT_EQ(api->name(-1), nullptr);
  EXPECT_EQ(api->name(5), nullptr);

  vimo_headphones_v1_parameter_Configuration_t home{};
  vimo_headphones_v1_parameter_Configuration_t base{};
  ASSERT_EQ(api->by_name(&home, "HomeCinema"), VIMO_RC_OK);
  ASSERT_EQ(api->by_name(&base, "default"), VIMO_RC_OK);
  // A bytewise comparison works because the record consists of four-byte fields with no padding
  // between them.
  EXPECT_EQ(std::memcmp(&home, &base, sizeof home), 0);
  EXPECT_EQ(base.early_reflections_gain, 0.0562f);
  EXPECT_EQ(base.wall_distances[5], 7.635f);
  EXPECT_EQ(base.reflections_delay_factor, 1.4f);
  EXPECT_EQ(base.head_shadowing.angle, static_cast<float>(std::numbers::pi / 4));
  EXPECT_EQ(base.render_reflections, 1u);
  EXPECT_EQ(base.stereo, 0u);

  struct Row {
    const char* name;
    float late_reverb_gain;
    float stereo_gain;
    float front_wall;
    float pre_delay;
    float rt60;
    float damping_frequency;
  };
  // One row per preset that differs from the default. 9.99999975e-06f rounds to the same float as
  // the 0.00001f in the preset table, so exact equality holds.
  const Row rows[] = {
      {"Concert", 0.126f, 0.519f, 4.25f, 9.99999975e-06f, 2.0f, 4000.0f},
      {"Lounge", 0.5f, 0.708f, 1.85f, 0.005f, 0.25f, 10000.0f},
      {"Cinema", 0.31f, 0.462f, 3.25f, 0.005f, 1.0f, 2700.0f},
  };
  for (const Row& r : rows) {
    vimo_headphones_v1_parameter_Configuration_t c{};
    ASSERT_EQ(api->by_name(&c, r.name), VIMO_RC_OK) << r.name;
    EXPECT_EQ(c.late_reverb_gain, r.late_reverb_gain) << r.name;
    EXPECT_EQ(c.stereo_gain, r.stereo_gain) << r.name;
    EXPECT_EQ(c.wall_distances[4], r.front_wall) << r.name;
    EXPECT_EQ(c.late_reverb_pre_delay, r.pre_delay) << r.name;
    EXPECT_EQ(c.late_reverb_rt60, r.rt60) << r.name;
    EXPECT_EQ(c.damping_frequency, r.damping_frequency) << r.name;
    EXPECT_EQ(c.output_gain, 1.0f);
    EXPECT_EQ(c.lfe_gain, 1.0f);
  }

  vimo_headphones_v1_parameter_Configuration_t untouched{};
  // The 7 is a marker no preset uses; finding it afterwards shows that failed lookups did not
  // write to the record.
  untouched.output_gain = 7.0f;
  EXPECT_EQ(api->by_name(&untouched, "homecinema"), VIMO_RC_ERROR);
  // The trailing space must not match, which rules out prefix comparison and trimming.
  EXPECT_EQ(api->by_name(&untouched, "Cinema "), VIMO_RC_ERROR);
  EXPECT_EQ(untouched.output_gain, 7.0f);
  EXPECT_EQ(api->by_name(nullptr, "default"), VIMO_RC_ERROR);
  EXPECT_EQ(api->by_name(&untouched, nullptr), VIMO_RC_ERROR);
  // 5 equals kCount, the first index past the end.
  EXPECT_EQ(vimo::headphones::Presets::by_index(&untouched, 5), VIMO_RC_ERROR);
}

TEST(HeadphonesV1Configuration, RangesOfTheRecord) {
  using vimo::headphones::check_configuration;
  // Every shipped preset has to pass the range check, so a new preset or a tighter range that
  // conflicts shows up here.
  for (int32_t i = 0; i < vimo::headphones::Presets::kCount; ++i) {
    vimo_headphones_v1_parameter_Configuration_t c{};
    ASSERT_EQ(vimo::headphones::Presets::by_index(&c, i), VIMO_RC_OK);
    EXPECT_EQ(check_configuration(c), VIMO_RC_OK) << i;
  }
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(vimo_headphones_v1_parameter_Configuration_t&);
    vimo_ReturnCode_t expected;
  };
  // Several cases sit close to a limit: a pre-delay of exactly 0.125 passes, and the largest angle
  // lies between 1.5717 and 1.5718, slightly above a quarter turn of about 1.5708. The NaN cases
  // matter because a check written as "below minimum or above maximum" would let NaN through.
  const Case cases[] = {
      {"pre-delay 0.2", [](auto& c) { c.late_reverb_pre_delay = 0.2f; }, VIMO_RC_OUT_OF_RANGE},
      {"pre-delay 0.125", [](auto& c) { c.late_reverb_pre_delay = 0.125f; }, VIMO_RC_OK},
      {"angle 1.5717", [](auto& c) { c.head_shadowing.angle = 1.5717f; }, VIMO_RC_OK},
      {"angle 1.5718", [](auto& c) { c.head_shadowing.angle = 1.5718f; }, VIMO_RC_OUT_OF_RANGE},
      {"output gain 4", [](auto& c) { c.output_gain = 4.0f; }, VIMO_RC_OK},
      {"output gain NaN", [](auto& c) { c.output_gain = std::nanf(""); }, VIMO_RC_OUT_OF_RANGE},
      {"wall 0.5", [](auto& c) { c.wall_distances[3] = 0.5f; }, VIMO_RC_OUT_OF_RANGE},
      {"wall 10", [](auto& c) { c.wall_distances[5] = 10.0f; }, VIMO_RC_OK},
      {"damping frequency 499", [](auto& c) { c.damping_frequency = 499.0f; }, VIMO_RC_OUT_OF_RANGE},
      {"rt60 2.1", [](auto& c) { c.late_reverb_rt60 = 2.1f; }, VIMO_RC_OUT_OF_RANGE},
      {"delay factor 0.9", [](auto& c) { c.reflections_delay_factor = 0.9f; }, VIMO_RC_OUT_OF_RANGE},
      {"negative strength", [](auto& c) { c.head_shadowing.interaural_strength = -0.1f; }, VIMO_RC_OUT_OF_RANGE},
      {"distance NaN", [](auto& c) { c.head_shadowing.distance = std::nanf(""); }, VIMO_RC_OUT_OF_RANGE},
  };
  for (const Case& k : cases) {
    vimo_headphones_v1_parameter_Configuration_t c{};
    // A fresh valid record for each case means that a rejection can come only from the field just
    // changed.
    ASSERT_EQ(vimo::headphones::Presets::by_index(&c, 0), VIMO_RC_OK);
    k.change(c);
    EXPECT_EQ(check_configuration(c), k.expected) << k.what;
  }
}

TEST(HeadphonesV1Personalization, IsPublishedWithTheLevelTable) {
  const auto* api = vimo_headphones_v1_api_Personalization_get();
  EXPECT_STREQ(api->header.library, "vimo_headphones");
  vimo_headphones_v1_parameter_PersonalizationInfo_t info{};
  ASSERT_EQ(api->default_personalization(&info, 3), VIMO_RC_OK);
  EXPECT_EQ(info.filter_order, 9u);
  EXPECT_EQ(info.explicit_source_nr_components, 5u);
  // An unknown level and a null record give different codes, so a caller can tell them apart.
  EXPECT_EQ(api->default_personalization(&info, 5), 4);
  EXPECT_EQ(api->default_personalization(nullptr, 0), VIMO_RC_ERROR);
}

}  // namespace comp_headphones_v1_api_test
