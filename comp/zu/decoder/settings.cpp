/*
 * Resolves a setting in the order override, default, 0, and lets a value through only if
 * is_valid() accepts it for that setting. With each override at 0, setting_value() yields the
 * defaults, and supported_profile() turns setting 2 into a profile number.
 */
#include "comp/zu/decoder/settings.h"

namespace vimo::zu::decoder {

namespace settings {

bool is_valid(uint32_t index, int32_t value) {
  switch (index) {
    case Watermarker:
      return value == Watermarker_Disabled;
    case SB_Diffuse:
      return value == SB_Diffuse_Disallowed;
    case ZuDecoderV1_Profile:
      // The range test relies on the profile values being consecutive, 5 to 9.
      return value >= ZuDecoderV1_Profile_Disabled && value <= ZuDecoderV1_Profile_3;
    case Headphones_Preset:
      return value == Headphones_Preset_Default;
    default:
      return false;
  }
}

// The position in the list is the setting's index, so the order must match the Setting
// enumeration.
void fill_defaults(std::array<int32_t, kCount>& table) {
  table = {Watermarker_Disabled, SB_Diffuse_Disallowed, ZuDecoderV1_Profile_3, Headphones_Preset_Default};
}

}  // namespace settings

namespace {

// Nothing sets an override today; the table keeps the lookup's shape.
constexpr std::array<int32_t, settings::kCount> kOverrides{};

// Built once, on the first call; later calls share the same table.
const std::array<int32_t, settings::kCount>& defaults() {
  static const std::array<int32_t, settings::kCount> values = [] {
    std::array<int32_t, settings::kCount> t{};
    settings::fill_defaults(t);
    return t;
  }();
  return values;
}

}  // namespace

uint32_t setting_value(uint32_t index) {
  if (index >= settings::kCount) return 0;
  if (kOverrides[index] != 0 && settings::is_valid(index, kOverrides[index]))
    return static_cast<uint32_t>(kOverrides[index]);
  const int32_t value = defaults()[index];
  return value != 0 && settings::is_valid(index, value) ? static_cast<uint32_t>(value) : 0;
}

std::optional<uint32_t> supported_profile() {
  switch (setting_value(settings::ZuDecoderV1_Profile)) {
    case settings::Unset:
    case settings::ZuDecoderV1_Profile_0:
      return 0;
    case settings::ZuDecoderV1_Profile_1:
      return 1;
    case settings::ZuDecoderV1_Profile_2:
      return 2;
    case settings::ZuDecoderV1_Profile_3:
      return 3;
    // Disabled (5) is an accepted value but lands here and gives no profile.
    default:
      return std::nullopt;
  }
}

}  // namespace vimo::zu::decoder
