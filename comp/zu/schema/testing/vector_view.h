#pragma once
// Test helper: a record vector over the elements of a std::vector.

#include <vector>

#include "core/std/records.h"

namespace vimo::zu::schema::testing {

// Borrows the elements; an empty list gives a null pointer.
template <typename T>
vimo::Vector<T> view(std::vector<T>& items) {
  return {items.size(), items.empty() ? nullptr : items.data()};
}

}  // namespace vimo::zu::schema::testing
