#pragma once

// Random payloads for the frame writer and reader tests.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vimo::v3denc::v1::zu::testing {

inline std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace vimo::v3denc::v1::zu::testing
