#pragma once
// The delays of the resamplers by factor: decimation in input samples,
// interpolation in output samples; 0 for a factor without a resampler.

#include <cstdint>

namespace vimo::multirate {

uint64_t resampler_delay_a(uint64_t factor);
uint64_t resampler_delay_b(uint64_t factor);

// The same delays under the names the encoder models use.
inline uint64_t resampler_delay_a_2(uint64_t factor) { return resampler_delay_a(factor); }
inline uint64_t resampler_delay_b_2(uint64_t factor) { return resampler_delay_b(factor); }

}  // namespace vimo::multirate
