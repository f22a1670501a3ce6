#include "service/tables/output_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace service_tables_output_profiles_test {

std::vector<int32_t> keysOf(const std::map<int32_t, std::string>& labels) {
  std::vector<int32_t> keys;
  for (const auto& [key, label] : labels) keys.push_back(key);
  return keys;
}

}  // namespace service_tables_output_profiles_test

TEST(OutputProfiles, FrameRates) {
  for (const OutputProfileFamily* family :
       {&bdFamily.get(), &movieMusicAmbisonicsFamily.get(), &movieMusicFamily.get()}) {
    EXPECT_EQ(service_tables_output_profiles_test::keysOf(family->frameRateLabels),
              (std::vector<int32_t>{23, 24, 25, 29, 30}));
    EXPECT_EQ(family->frameRateLabels.at(23), "23.976 FPS");
    EXPECT_EQ(family->frameRateLabels.at(29), "29.97 FPS");
  }
  EXPECT_EQ(service_tables_output_profiles_test::keysOf(digitalCinemaFamily->frameRateLabels),
            (std::vector<int32_t>{24, 48, 60, 72, 120}));
  for (const OutputProfileFamily* family :
       {&digitalCinemaFamily.get(), &bdFamily.get(), &movieMusicAmbisonicsFamily.get(), &movieMusicFamily.get()}) {
    EXPECT_EQ(family->defaultFrameRate, 24);
    EXPECT_EQ(family->extraValues, std::vector<int32_t>{-1});
  }
}

TEST(OutputProfiles, ProfileAndQualityIds) {
  struct Case {
    const OutputProfileFamily& family;
    int32_t profileId;
    bool found;
  };
  const Case cases[] = {
      {digitalCinemaFamily, 0, true}, {bdFamily, 0, false}, {movieMusicAmbisonicsFamily, 8, true},
      {movieMusicFamily, 8, false},   {bdFamily, 5, false}, {bdFamily, 6, false},
      {movieMusicFamily, 7, false},   {bdFamily, 4, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.family.profileNames.contains(c.profileId), c.found) << c.profileId;
  EXPECT_FALSE(digitalCinemaFamily->qualityNames.contains(1));
  EXPECT_FALSE(bdFamily->qualityNames.contains(2));
  EXPECT_STREQ(movieMusicFamily->qualityNames.at(2), "Low");
  EXPECT_STREQ(bdFamily->qualityNames.at(0), "Master Quality");
}

TEST(OutputProfiles, VariantsAndPresets) {
  int ownedBy3 = 0, ownedBy4 = 0;
  for (const auto& row : profileVariantsB) {
    ownedBy3 += row.profileId == 3;
    ownedBy4 += row.profileId == 4;
    EXPECT_EQ(row.qualityId, 0);
  }
  EXPECT_EQ(ownedBy3, 3);
  EXPECT_EQ(ownedBy4, 3);
  EXPECT_EQ(profileVariantsA.front().familyId, 1);
  EXPECT_EQ(profileVariantsB.back().profileId, 8);
  EXPECT_EQ(strengthLevels.size(), 4u);
  EXPECT_EQ(strengthLevels.find(1)->second.strength, 7);
  EXPECT_STREQ(strengthLevels.find(3)->second.caption, "Extreme");
  EXPECT_EQ(sizePresetNames.size(), 4u);
  EXPECT_STREQ(sizePresetNames.find(3)->second, "Speech");
  EXPECT_EQ(contentPresetNames.size(), 8u);
  EXPECT_STREQ(contentPresetNames.find(2)->second, "Action (default)");
}
