#pragma once
// Helpers the coding tools share: fixed linear gains (Q23, 8388608 = 1.0)
// made once from the codec's integral gains, the gain with which a program
// presents a bed or an object group, and the processing delay of the
// parametric channel coder.

#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/poc/bands.h"

namespace vimo::zu {

const uint64_t& static_gain_m3dB();
const uint64_t& static_gain_m4_5dB();
const uint64_t& static_gain_m6dB();
const uint64_t& static_gain_mute();
const uint64_t& static_gain_0dB();

// The reference's gain at the location (unity when no location was
// found); none when an index is out of range or nothing references it.
std::optional<vimo_IntegralGain_t> reference_gain_of_bed(const ProgramLocation& location, uint64_t bed,
                                                         const vimo_zu_schema_Config_t& config);
std::optional<vimo_IntegralGain_t> reference_gain_of_object_group(const ProgramLocation& location, uint64_t group,
                                                                  const vimo_zu_schema_Config_t& config);

// The linear factor the object coder renders an object group into its bed
// with: the group's presented gain relative to the bed's; 0 when either is
// muted. The object decoder divides it out again.
float group_gain_relative_to_bed(const vimo_IntegralGain_t& group, const vimo_IntegralGain_t& bed);

namespace pcc {

// round(rate * 384 / 48000) + taps / 2 + 1 samples, from the rate's FIR
// kernel; none for a rate without one.
std::optional<uint64_t> processing_delay(uint32_t sample_rate);

}  // namespace pcc

}  // namespace vimo::zu
