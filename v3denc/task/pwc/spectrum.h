#pragma once
// Per-frame arrays of the perceptual coder's tasks: a number of windows
// (rows) of equal length, window-major. Storage is reserved for the largest
// shape at configure, so a block only reshapes.

#include <cstdint>
#include <span>
#include <vector>

namespace vimo::v3denc::v1::task::zu::pwc {

template <typename T>
struct SpectrumArray {
  uint64_t windows = 0;
  uint64_t lines = 0;
  std::vector<T> values;

  // Reshapes to windows x lines (new values 0); false when the storage
  // cannot grow.
  [[nodiscard]] bool shape(uint64_t w, uint64_t l) {
    try {
      values.resize(w * l);
    } catch (...) {
      return false;
    }
    windows = w;
    lines = l;
    return true;
  }
  std::span<T> row(uint64_t w) { return {values.data() + w * lines, lines}; }
  std::span<const T> row(uint64_t w) const { return {values.data() + w * lines, lines}; }
  std::span<const T> all() const { return {values.data(), windows * lines}; }
};

// Per stream position, per frame.
template <typename T>
using SpectrumRows = std::vector<std::vector<SpectrumArray<T>>>;

// Sizes rows x frames arrays with storage for `capacity` values each.
template <typename T>
[[nodiscard]] bool reserve_rows(SpectrumRows<T>& rows, uint64_t count, uint64_t frames, uint64_t capacity) {
  try {
    rows.assign(count, std::vector<SpectrumArray<T>>(frames));
    for (auto& row : rows)
      for (auto& a : row) a.values.reserve(capacity);
  } catch (...) {
    return false;
  }
  return true;
}

// The frames of a block of n samples: one per 1024 samples; 0 for a length
// that is not a positive multiple of 1024.
constexpr uint64_t frame_count(uint64_t block_size) {
  return block_size > 0 && block_size % 1024 == 0 ? block_size >> 10 : 0;
}

}  // namespace vimo::v3denc::v1::task::zu::pwc
