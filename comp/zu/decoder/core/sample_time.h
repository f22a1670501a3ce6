#pragma once
// A count of samples at a rate, converted between rates only by whole
// factors, so that a time never loses or gains a fraction of a sample.

#include <cstdint>
#include <optional>

namespace vimo::zu::decoder::v1 {

struct SampleTime {
  uint64_t count = 0;
  float rate = 0.0f;

  // The count at rate x: none for a rate of 0, a ratio that is not a whole
  // number, a count that the factor does not divide, or x not a number.
  std::optional<uint64_t> convert(float x) const;
};

}  // namespace vimo::zu::decoder::v1
