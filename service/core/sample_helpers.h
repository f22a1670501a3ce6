#pragma once

#include <cstddef>
#include <cstdint>

// 24-bit samples held in 32-bit integers to float: 8,388,608 gives 1.0.
void int24ToFloat(const std::int32_t* source, float* destination, std::size_t count);
