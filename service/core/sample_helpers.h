#pragma once

#include <cstddef>
#include <cstdint>

// 24-bit samples held in 32-bit integers to float: 8,388,608 gives 1.0.
void int24ToFloat(const std::int32_t* source, float* destination, std::size_t count);

// Float samples to 24-bit samples held in 32-bit integers: x * 8,388,608
// truncated, with 1.0 and above giving 8,388,607 and -1.0 and below
// -8,388,608.
void floatToInt24(const float* source, std::int32_t* destination, std::size_t count);

// Integer samples as a reader hands them over, left-justified in 32 bits
// (2^31 full scale) on the 24-bit grid (the lowest byte 0), taken in one
// pass: `samples` becomes the 24-bit samples (the value shifted down by 8),
// `floats` the same samples at a full scale of 1.0, and the result is the
// largest magnitude among the floats. Both are bit for bit what converting
// to float, then floatToInt24, gives: a value on that grid has at most 24
// significant bits, so every step is exact.
float takeLeftJustifiedSamples(std::int32_t* samples, float* floats, std::size_t count);
