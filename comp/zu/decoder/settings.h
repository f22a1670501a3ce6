#pragma once
// The decoder's four process-wide settings (0 = unset) and the decoder
// profile they select.

#include <array>
#include <cstdint>
#include <optional>

namespace vimo::zu::decoder {

namespace settings {

// The settings, by index.
enum Setting : uint32_t {
  Watermarker = 0,
  SB_Diffuse = 1,
  ZuDecoderV1_Profile = 2,
  Headphones_Preset = 3,
};

// One value enumeration shared by all settings.
enum Value : int32_t {
  Unset = 0,
  Watermarker_Enabled = 1,
  Watermarker_Disabled = 2,
  SB_Diffuse_Disallowed = 3,
  SB_Diffuse_Allowed = 4,
  ZuDecoderV1_Profile_Disabled = 5,
  ZuDecoderV1_Profile_0 = 6,
  ZuDecoderV1_Profile_1 = 7,
  ZuDecoderV1_Profile_2 = 8,
  ZuDecoderV1_Profile_3 = 9,
  Headphones_Preset_Default = 10,
  Headphones_Preset_Second = 11,  // accepted by no setting
};

inline constexpr uint32_t kCount = 4;

// Whether setting `index` accepts `value`; an unknown index accepts nothing.
bool is_valid(uint32_t index, int32_t value);
// Writes the four defaults {2, 3, 9, 10}.
void fill_defaults(std::array<int32_t, kCount>& table);

}  // namespace settings

// The effective value of setting `index`: an accepted override, else an
// accepted default, else 0; 0 for an index of 4 or more.
uint32_t setting_value(uint32_t index);

// Profile 0 to 3 from setting 2 (0 or 6 -> 0, 7 -> 1, 8 -> 2, 9 -> 3); none
// when profile handling is disabled (5).
std::optional<uint32_t> supported_profile();

}  // namespace vimo::zu::decoder
