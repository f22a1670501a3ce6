#pragma once
// Log levels and the text of a namespace path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vimo::log2 {

constexpr int32_t kNoise = 10;
constexpr int32_t kDebug = 20;
constexpr int32_t kInfo = 30;
constexpr int32_t kWarning = 40;
constexpr int32_t kError = 50;
constexpr int32_t kCritical = 60;

// "Noise" ... "Critical" for the six named levels, "NotSet" for any other.
const char* level_name(int32_t level);

// The texts joined with the separator; "" for an empty range.
template <typename Range>
std::string join(const Range& texts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& text : texts) {
    if (!first) out += separator;
    out += text;
    first = false;
  }
  return out;
}

}  // namespace vimo::log2
