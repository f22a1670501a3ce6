#pragma once
// A document list as a span; a list with count 0, or with a null pointer,
// gives an empty span, so that hand-built documents cannot make a walk read
// through a null pointer.

#include <cstddef>
#include <span>

#include "core/std/records.h"

namespace vimo::vpm::v1::detail {

template <typename T>
std::span<T> items(const vimo::Vector<T>& list) {
  if (list.count == 0 || list.data == nullptr) return {};
  return {list.data, static_cast<std::size_t>(list.count)};
}

}  // namespace vimo::vpm::v1::detail
