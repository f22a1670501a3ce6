#pragma once

#include <cstddef>
#include <cstdint>

// 24-bit samples held in 32-bit integers to float: 8,388,608 gives 1.0.
void int24ToFloat(const std::int32_t* source, float* destination, std::size_t count);

// Float samples to 24-bit samples held in 32-bit integers: x * 8,388,608
// truncated, with 1.0 and above giving 8,388,607 and -1.0 and below
// -8,388,608.
void floatToInt24(const float* source, std::int32_t* destination, std::size_t count);
