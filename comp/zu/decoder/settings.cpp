#include "comp/zu/decoder/settings.h"

#include <array>

namespace vimo::zu::decoder {

namespace {

constexpr uint32_t kSettingCount = 4;

bool accepted(uint32_t index, uint32_t value) {
  switch (index) {
    case 0:
      return value == 2;
    case 1:
      return value == 3;
    case 2:
      return value >= 5 && value <= 9;
    case 3:
      return value == 10;
    default:
      return false;
  }
}

// Nothing sets an override today; the table keeps the lookup's shape.
constexpr std::array<uint32_t, kSettingCount> kOverrides{};

const std::array<uint32_t, kSettingCount>& defaults() {
  static const std::array<uint32_t, kSettingCount> values{2, 3, 9, 10};
  return values;
}

}  // namespace

uint32_t setting_value(uint32_t index) {
  if (index >= kSettingCount) return 0;
  if (kOverrides[index] != 0 && accepted(index, kOverrides[index])) return kOverrides[index];
  const uint32_t value = defaults()[index];
  return value != 0 && accepted(index, value) ? value : 0;
}

std::optional<uint32_t> supported_profile() {
  switch (setting_value(2)) {
    case 0:
    case 6:
      return 0;
    case 7:
      return 1;
    case 8:
      return 2;
    case 9:
      return 3;
    default:
      return std::nullopt;
  }
}

}  // namespace vimo::zu::decoder
