#pragma once
// Conversions between the codec's gain forms: centibels with a mute flag (the
// bitstream's form), decibels with a mute flag (the metadata's form) and
// single-precision linear factors.

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/gain.h"

namespace vimo::zu {

inline constexpr vimo_IntegralGain_t kMutedIntegralGain{1, 0};

// 0.0 when muted; otherwise the factor of the step table, steps beyond it
// reduced by whole multiples of 256 as for the Q23 form, in single precision.
float gain_to_linear_float(const vimo_IntegralGain_t& gain);
// The same for a bare step count (no mute flag).
float gain_steps_to_linear(int32_t steps_in_cB);

// {1, 0.0} when muted, else the value in dB (cB x 0.1).
vimo_Gain_t gain_to_db(const vimo_IntegralGain_t& gain);
// The mute form for a muted gain, for -inf or anything below -3000 dB, and
// for NaN; otherwise cB rounded half away from zero, limited to the int32
// range.
vimo_IntegralGain_t gain_from_db(const vimo_Gain_t& gain);
// The mute form below `floor_db`, for -inf and for NaN; otherwise as above.
vimo_IntegralGain_t gain_from_db_with_floor(float db, float floor_db);
// Adds b into a: muted when either is muted, else the sum in cB truncated
// toward zero (computed in single precision, limited to the int32 range).
void accumulate_gain(vimo_IntegralGain_t& a, const vimo_Gain_t& b);

}  // namespace vimo::zu
