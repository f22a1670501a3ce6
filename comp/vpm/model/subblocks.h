#pragma once
// Metadata subblocks of a coding block and the runs of subblock values that
// lie on a straight line, which the codec interpolates instead of sending.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "comp/base/zu/schema_types.h"

namespace vimo::vpm::v1::model {

// Tolerance of the straight-line test, relative to the values compared.
inline constexpr float kInterpolationTolerance = 0.001f;

// End (exclusive) of subblock q of `count` subblocks of a block of `length`
// samples: ceil((q + 1) * length / count - 0.5).
uint64_t subblock_end(uint32_t q, uint64_t length, uint32_t count);

// Runs [first, last) of three or more points on a straight line, found
// greedily from the left; each run's last point starts the next search.
// Minus infinity (silence) only joins runs of minus infinity.
std::vector<std::pair<std::size_t, std::size_t>> find_runs(std::span<const float> values,
                                                           float tolerance = kInterpolationTolerance);

// True for every point strictly inside a run.
std::vector<bool> interpolated_points(std::span<const float> values, float tolerance = kInterpolationTolerance);

// The same for points of three components: runs of x, each divided by the
// runs of y inside it, each of those by the runs of z.
std::vector<bool> interpolated_points(std::span<const float> x, std::span<const float> y, std::span<const float> z,
                                      float tolerance = kInterpolationTolerance);

// A subblock gain as a real value: minus infinity when muted, else dB.
float gain_series_value(const vimo_IntegralGain_t& gain);

// Empties the per-subblock lists of every object, keeping their memory.
void clear_subblock_lists(vimo_zu_schema_Config_t& config);

}  // namespace vimo::vpm::v1::model
