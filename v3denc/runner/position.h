#pragma once

#include <cstdint>
#include <variant>

#include "core/std/return_code.h"

namespace vimo::v3denc::v1::time {

// One sample position at an explicit rate; it exists to be moved between rates.
struct Position {
  int64_t position = 0;
  uint64_t sample_rate = 0;

  // Position at the new rate (lowering rounds toward negative infinity), or
  // VIMO_RC_ERROR for a zero rate or rates that are not integer multiples.
  std::variant<Position, vimo_ReturnCode_t> rescale(uint64_t rate) const;

  friend constexpr bool operator==(const Position&, const Position&) = default;
};

}  // namespace vimo::v3denc::v1::time
