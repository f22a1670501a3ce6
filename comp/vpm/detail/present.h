#pragma once
// An optional record field set to a value.

#include "core/std/records.h"

namespace vimo::vpm::v1::detail {

template <typename T>
vimo::Optional<T> present(const T& value) {
  vimo::Optional<T> o{};
  o.valid = 1;
  o.value = value;
  return o;
}

}  // namespace vimo::vpm::v1::detail
