#pragma once
// Group sizes of a block's transform coefficients for the entropy coder: the
// rows (windows) and columns (spectral lines) of the coefficient matrix are
// cut into these groups. The line groups are octaves: the first two equally
// wide, each later one twice the one before.

#include <array>
#include <cstdint>
#include <span>

namespace vimo::zu::pwc {

inline constexpr std::array<uint64_t, 1> window_groups_long{1};
inline constexpr std::array<uint64_t, 8> window_groups_short{1, 1, 1, 1, 1, 1, 1, 1};
inline constexpr std::array<uint64_t, 5> line_groups_long{64, 64, 128, 256, 512};
inline constexpr std::array<uint64_t, 5> line_groups_short{8, 8, 16, 32, 64};

// The block-switching window mode of eight short windows; every other mode
// value is coded as one long window.
inline constexpr uint32_t kShortWindowMode = 1;

constexpr std::span<const uint64_t> window_groups(uint32_t window_mode) {
  if (window_mode == kShortWindowMode) return window_groups_short;
  return window_groups_long;
}
constexpr std::span<const uint64_t> line_groups(uint32_t window_mode) {
  if (window_mode == kShortWindowMode) return line_groups_short;
  return line_groups_long;
}

}  // namespace vimo::zu::pwc
