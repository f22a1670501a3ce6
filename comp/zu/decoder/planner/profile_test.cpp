/*
 * Checks the profile table through the public lookup functions: the values of each row, the layout
 * rule chosen per device, and the error codes. Most cases pass the supported profile explicitly,
 * which keeps them independent of what the build supports; the last lookup goes through the
 * overload that asks the build itself.
 */
#include "comp/zu/decoder/planner/profile.h"

#include <gtest/gtest.h>

namespace vimo::zu::decoder::v1::planner {
namespace comp_zu_decoder_planner_profile_test {

// Without a profile, has_profile is 0 and the lookup falls back to the supported profile. The 0
// then stored in p.profile is not read as a request for profile 0.
StaticParameters profile_device(int32_t target, std::optional<uint32_t> profile = std::nullopt) {
  StaticParameters p;
  p.target_device = target;
  p.has_profile = profile.has_value() ? 1 : 0;
  p.profile = profile.value_or(0);
  return p;
}

TEST(DecoderProfile, Rows) {
  struct Case {
    uint32_t profile, rate, budget;
    // One value stands for all four flags, because each row of the table sets them alike. A row
    // with differing flags would need separate fields here.
    uint8_t flags;  // flag_a, binaural, flag_c, objects
    uint8_t has_extra;
    uint32_t extra0, extra1;
  };
  const Case cases[] = {
      {0, 48000, 4, 0, 0, 0, 0}, {1, 48000, 32, 1, 0, 0, 0}, {2, 96000, 48, 1, 1, 16, 1}, {3, 192000, 96, 1, 1, 0, 0}};
  // Supported profile 3 admits every row, so a failure points at the row's values and not at the
  // profile check.
  for (const Case& c : cases) {
    ProfileRecord r;
    ASSERT_EQ(lookup_profile(profile_device(kTargetLoudspeakers, c.profile), 3, r), VIMO_RC_OK);
    EXPECT_EQ(r.profile, c.profile);
    EXPECT_EQ(r.max_sample_rate, c.rate);
    EXPECT_EQ(r.stream_budget, c.budget);
    EXPECT_EQ(stream_budget(c.profile), c.budget);
    EXPECT_EQ(r.flag_a, c.flags);
    EXPECT_EQ(r.binaural_admitted, c.flags);
    EXPECT_EQ(r.flag_c, c.flags);
    EXPECT_EQ(r.objects_admitted, c.flags);
    EXPECT_EQ(r.has_extra, c.has_extra);
    EXPECT_EQ(r.extra[0], c.extra0);
    EXPECT_EQ(r.extra[1], c.extra1);
  }
  // 4 is the first index past the table.
  EXPECT_FALSE(stream_budget(4).has_value());
}

TEST(DecoderProfile, LayoutRulesPerDevice) {
  struct Case {
    int32_t device;
    uint32_t profile;
    uint32_t mask;
    bool accepted;
  };
  // Masks sit on both sides of each rule's edge. 0x3000003 is refused for loudspeakers but
  // accepted for headphones, where bits 24 and 25 are dropped first; 0x1ff fills the ambisonic set
  // of profile 1 and 0x200 is the next bit up.
  const Case cases[] = {
      {kTargetLoudspeakers, 0, 0x4, true},         {kTargetLoudspeakers, 0, 0x40000000, true},
      {kTargetLoudspeakers, 0, 0x3, true},         {kTargetLoudspeakers, 0, 0x1, true},
      {kTargetLoudspeakers, 0, 0x5, false},        {kTargetLoudspeakers, 0, 0x3000003, false},
      {kTargetHeadphones, 0, 0x3000003, true},     {kTargetHeadphones, 0, 0x3000005, false},
      {kTargetLoudspeakers, 1, 0x40007fff, true},  {kTargetLoudspeakers, 1, 0x4000000, false},
      {kTargetLoudspeakers, 2, 0x4c007fff, true},  {kTargetLoudspeakers, 2, 0x40000, false},
      {kTargetHdmi, 2, 0x100000, false},           {kTargetHdmi, 3, 0x7fffffff, true},
      {kTargetLoudspeakers, 3, 0x80000000, false}, {kTargetAmbisonics, 0, 0x1, true},
      {kTargetAmbisonics, 0, 0x3, false},          {kTargetAmbisonics, 1, 0x1ff, true},
      {kTargetAmbisonics, 1, 0x200, false},        {kTargetAmbisonics, 2, 0xffff, true},
      {kTargetAmbisonics, 2, 0x10000, false},      {kTargetAmbisonics, 3, 0x7fffffff, true},
      {kTargetHeadphones, 3, 0x7fffffff, true},
  };
  for (const Case& c : cases) {
    ProfileRecord r;
    // ASSERT rather than EXPECT: after a failed lookup layout_rule would still be null, and the
    // next line calls it.
    ASSERT_EQ(lookup_profile(profile_device(c.device, c.profile), 3, r), VIMO_RC_OK);
    EXPECT_EQ(r.layout_rule(c.mask), c.accepted) << c.device << " " << c.profile << " " << std::hex << c.mask;
  }
}

TEST(DecoderProfile, LookupFailures) {
  ProfileRecord r;
  // A marker no lookup can produce, so any write to the record by the failing calls shows up in
  // the check after them.
  r.profile = 77;
  EXPECT_EQ(lookup_profile(profile_device(kTargetLoudspeakers, 3), 2, r), VIMO_ZU_V1_DECODER_RC_PROFILE_INVALID);
  EXPECT_EQ(lookup_profile(profile_device(kTargetLoudspeakers), std::nullopt, r), VIMO_RC_ERROR);
  // Supported profile 7 lets the request for 4 past the support check, so that the table bound is
  // what refuses it.
  EXPECT_EQ(lookup_profile(profile_device(kTargetLoudspeakers, 4), 7, r), VIMO_RC_ERROR);
  // These device values match no case of the switch.
  for (int32_t d : {1, 2, 6})
    EXPECT_EQ(lookup_profile(profile_device(d), 3, r), VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID);
  EXPECT_EQ(r.profile, 77U);  // unchanged on failure
  // With no profile requested, the result follows the supported one: 2 here, and the build's own
  // below.
  ASSERT_EQ(lookup_profile(profile_device(kTargetLoudspeakers), 2, r), VIMO_RC_OK);
  EXPECT_EQ(r.profile, 2U);
  ASSERT_EQ(lookup_profile(profile_device(kTargetLoudspeakers), r), VIMO_RC_OK);  // the decoder supports profile 3
  EXPECT_EQ(r.profile, 3U);
}

}  // namespace comp_zu_decoder_planner_profile_test
}  // namespace vimo::zu::decoder::v1::planner
