/*
 * Rounds subblock ends to whole samples and finds the points that linear interpolation can
 * rebuild. The searches run through for_each_run, which tries lies_on_line on shorter and shorter
 * spans; the callers differ in whether they keep the spans or flag the points inside them. No
 * state is shared between calls.
 */
#include "comp/vpm/model/subblocks.h"

#include <cmath>
#include <limits>

namespace vimo::vpm::v1::model {

uint64_t subblock_end(uint32_t q, uint64_t length, uint32_t count) {
  if (count == 0) return length;
  // Subtracting 0.5 before ceil rounds to the nearest sample, with halves going down: 1024 / 3 =
  // 341.33 gives 341, and 5 / 2 = 2.5 gives 2. The last q lands exactly on length.
  const double end = std::ceil(static_cast<double>(q + 1) * static_cast<double>(length) / count - 0.5);
  return static_cast<uint64_t>(end);
}

bool lies_on_line(std::span<const float> v, std::size_t s, std::size_t e, float tolerance) {
  bool equal = true;
  for (std::size_t i = s + 1; i < e && equal; ++i) equal = v[i] == v[s];
  if (equal) return true;
  // An infinite end would make the step infinite or NaN.
  if (std::isinf(v[s]) || std::isinf(v[e - 1])) return false;
  // Spans of fewer than two points have already returned as equal, so the divisor is at least 1.
  const float step = (v[e - 1] - v[s]) / static_cast<float>(e - s - 1);
  float estimate = v[s];
  for (std::size_t i = s + 1; i + 1 < e; ++i) {
    estimate += step;
    const float value = v[i];
    if (estimate == value) continue;
    // Dividing by the sum of both numbers means a tolerance of 0.001 admits a deviation of about
    // 0.2 percent. An estimate of exactly -value would make that sum zero.
    if (estimate == -value || !(std::fabs(estimate - value) / std::fabs(estimate + value) < tolerance)) return false;
  }
  return true;
}

std::vector<std::pair<std::size_t, std::size_t>> find_runs(std::span<const float> v, float tolerance) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for_each_run(v, tolerance, [&](std::size_t s, std::size_t e) { runs.emplace_back(s, e); });
  return runs;
}

std::vector<bool> interpolated_points(std::span<const float> values, float tolerance) {
  std::vector<bool> flags(values.size(), false);
  for_each_run(values, tolerance, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first + 1; i + 1 < last; ++i) flags[i] = true;
  });
  return flags;
}

std::vector<bool> interpolated_points(std::span<const float> x, std::span<const float> y, std::span<const float> z,
                                      float tolerance) {
  std::vector<bool> flags(x.size(), false);
  for_each_interior_point(x, y, z, tolerance, [&](std::size_t i) { flags[i] = true; });
  return flags;
}

float gain_series_value(const vimo_IntegralGain_t& gain) {
  return gain.is_mute ? -std::numeric_limits<float>::infinity() : static_cast<float>(gain.value_in_cB) / 10.0f;
}

void clear_subblock_lists(vimo_zu_schema_Config_t& config) {
  for (auto& group : config.data.object_groups) {
    for (auto& object : group.objects) {
      object.gains.count = 0;
      object.positions.count = 0;
      object.spreads.count = 0;
    }
  }
}

}  // namespace vimo::vpm::v1::model
