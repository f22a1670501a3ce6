#pragma once
// Two small engine-wide helpers that live with this library: the plan-dump
// writers format C strings through a per-thread stream, and the codec
// configuration compares a value with an optional one.

#include <cstdint>
#include <optional>
#include <string>

namespace vimo {

namespace naft {
// The string as a standard string, formatted through a string stream kept
// per thread (emptied before every use).
std::string to_text_cstring_2(const char* text);
}  // namespace naft

// True when the optional is empty or holds a different value.
inline bool optional_differs(uint64_t value, const std::optional<uint64_t>& other) {
  return !other.has_value() || *other != value;
}

}  // namespace vimo
