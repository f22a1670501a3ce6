#pragma once

#include <cstdint>

namespace vimo::zu {

// A run of one stream's samples handed to a filter or delay line. An invalid
// span counts as empty whatever its pointers say.
template <typename T>
struct SampleSpan {
  T* begin = nullptr;
  T* end = nullptr;
  bool valid = false;

  static SampleSpan of(T* data, uint64_t n) { return {data, data + n, true}; }
  uint64_t size() const { return valid && begin != nullptr ? static_cast<uint64_t>(end - begin) : 0; }
  T* data() const { return begin; }
};

}  // namespace vimo::zu
