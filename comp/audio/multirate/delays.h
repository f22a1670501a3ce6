#pragma once
// The delays of the resamplers by factor: decimation in input samples,
// interpolation in output samples; 0 for a factor without a resampler.

#include <cstdint>

namespace vimo::multirate {

uint64_t resampler_delay_a(uint64_t factor);
uint64_t resampler_delay_b(uint64_t factor);

}  // namespace vimo::multirate
