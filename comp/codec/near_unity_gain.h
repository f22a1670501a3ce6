#pragma once

namespace vimo::codec::v3 {

// The linear gain of -0.001 dB in single precision. The carrier gain limiter
// lets its held peaks decay only while every gain of the block stays strictly
// above it; a gain equal to it does not count as above.
inline constexpr float near_unity_gain = 0.9998849034309387f;

}  // namespace vimo::codec::v3
