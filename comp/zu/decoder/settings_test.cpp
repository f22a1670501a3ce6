/*
 * Checks by brute force which values each setting accepts, then that the defaults come through the
 * lookup unchanged and that the profile follows from them. Expected values are written as plain
 * numbers, so a renumbered enumeration shows up as a failure.
 */
#include "comp/zu/decoder/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_settings_test {

TEST(DecoderSettings, AcceptedValuesPerSetting) {
  // Every value 0..12 against every setting (and an unknown one): only the
  // listed values are in force.
  const std::vector<std::vector<int32_t>> accepted = {{2}, {3}, {5, 6, 7, 8, 9}, {10}, {}};
  // The fifth list is empty and stands for index 4, which names no setting.
  for (uint32_t index = 0; index < accepted.size(); ++index) {
    for (int32_t value = -1; value <= 12; ++value) {
      const bool expected = std::find(accepted[index].begin(), accepted[index].end(), value) != accepted[index].end();
      EXPECT_EQ(settings::is_valid(index, value), expected) << index << " " << value;
    }
  }
  // These values have enumerators of their own, yet no setting takes them.
  EXPECT_FALSE(settings::is_valid(0, settings::Watermarker_Enabled));
  EXPECT_FALSE(settings::is_valid(1, settings::SB_Diffuse_Allowed));
  EXPECT_FALSE(settings::is_valid(3, settings::Headphones_Preset_Second));
}

TEST(DecoderSettings, DefaultsResolveToThemselves) {
  std::array<int32_t, settings::kCount> table{};
  settings::fill_defaults(table);
  EXPECT_EQ(table, (std::array<int32_t, 4>{2, 3, 9, 10}));
  for (uint32_t i = 0; i < settings::kCount; ++i) EXPECT_EQ(setting_value(i), static_cast<uint32_t>(table[i]));
  EXPECT_EQ(setting_value(4), 0U);
}

TEST(DecoderSettings, DefaultsAndProfile) {
  const uint32_t expected[] = {2, 3, 9, 10, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(setting_value(i), expected[i]) << i;
  // The largest index must be caught by the range check before a table is read.
  EXPECT_EQ(setting_value(UINT32_MAX), 0U);
  EXPECT_EQ(supported_profile(), std::optional<uint32_t>(3));
}

}  // namespace comp_zu_decoder_settings_test
}  // namespace vimo::zu::decoder
