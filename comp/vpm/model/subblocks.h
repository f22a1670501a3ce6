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

// True when values[s, e) lie on the straight line from values[s] to
// values[e - 1] (all equal, or each interior point within the tolerance of
// its linear estimate). Minus infinity only lies on a line of its own.
bool lies_on_line(std::span<const float> values, std::size_t s, std::size_t e, float tolerance);

// Calls found(first, last) for every run [first, last) of three or more
// points on a straight line, found greedily from the left; each run's last
// point starts the next search. Allocates nothing.
template <typename Found>
void for_each_run(std::span<const float> values, float tolerance, Found&& found) {
  const std::size_t n = values.size();
  if (n < 3) return;
  std::size_t s = 0;
  std::size_t e = n;
  while (e - s >= 2) {
    if (e - s == 2) {
      s = e - 1;
      e = n;
      continue;
    }
    if (!lies_on_line(values, s, e, tolerance)) {
      --e;
      continue;
    }
    found(s, e);
    s = e - 1;
    e = n;
  }
}

// Calls mark(i) for every point strictly inside a run of three components:
// runs of x, each divided by the runs of y inside it, each of those by the
// runs of z.
template <typename Mark>
void for_each_interior_point(std::span<const float> x, std::span<const float> y, std::span<const float> z,
                             float tolerance, Mark&& mark) {
  for_each_run(x, tolerance, [&](std::size_t x0, std::size_t x1) {
    for_each_run(y.subspan(x0, x1 - x0), tolerance, [&](std::size_t y0, std::size_t y1) {
      const std::size_t base = x0 + y0;
      for_each_run(z.subspan(base, y1 - y0), tolerance, [&](std::size_t z0, std::size_t z1) {
        for (std::size_t i = base + z0 + 1; i + 1 < base + z1; ++i) mark(i);
      });
    });
  });
}

// The runs of for_each_run as a list.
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
