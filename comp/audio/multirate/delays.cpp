/*
 * Looks up delays in one table scanned row by row: factor 40 gives 151 for decimation and 122 for
 * interpolation, while factor 3 matches no row and gives 0.
 */
#include "comp/audio/multirate/delays.h"

namespace vimo::multirate {

namespace {

struct FactorDelay {
  uint64_t factor;
  uint64_t decimation;
  uint64_t interpolation;
};

constexpr FactorDelay kDelays[] = {
    {2, 18, 18}, {4, 40, 40}, {40, 151, 122}, {80, 304, 245}, {160, 576, 493}, {320, 1154, 988}, {640, 2309, 1977},
};

}  // namespace

uint64_t resampler_delay_a(uint64_t factor) {
  for (const auto& d : kDelays)
    if (d.factor == factor) return d.decimation;
  return 0;
}

uint64_t resampler_delay_b(uint64_t factor) {
  for (const auto& d : kDelays)
    if (d.factor == factor) return d.interpolation;
  return 0;
}

}  // namespace vimo::multirate
