#pragma once
// Codec gains (centibels with a mute flag) as Q23 linear factors: signed
// 64-bit fixed point in which 0x800000 is 1.0.

#include <array>
#include <cstdint>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu {

inline constexpr int64_t kQ23Unity = 0x800000;
inline constexpr int32_t kGainStepTableEnd = 256;

// round(2^23 * 10^(i/200)) for steps i = -256 .. 256, stored from -256 upward.
const std::array<int64_t, 2 * kGainStepTableEnd + 1>& gain_step_table();

// 0 when muted. Otherwise steps beyond the table are reduced by whole
// multiples of 256, multiplying the unity factor by the table's end value
// once per multiple (each product divided by 2^23, truncating), and the rest
// is taken from the table. Products are exact while the factor fits in 64
// bits; a larger factor saturates at the largest int64 instead of wrapping.
int64_t gain_to_linear_q23(const vimo_IntegralGain_t& gain);

}  // namespace vimo::zu
