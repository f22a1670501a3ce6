/*
 * Joins a requested folder to the allowed base as plain text, after checking each component
 * between slashes or backslashes; nothing is looked up on disk.
 */
#include "v3denc/core/profile/profile_dir.h"

namespace vimo::v3denc::v1::profile {

std::optional<std::string> resolve_profile_dir(const std::string& base, const std::string& requested) {
  if (base.empty()) return std::nullopt;
  if (requested.empty()) return base;
  if (requested.front() == '/' || requested.front() == '\\') return std::nullopt;
  size_t start = 0;
  while (start <= requested.size()) {
    size_t end = requested.find_first_of("/\\", start);
    if (end == std::string::npos) end = requested.size();
    const std::string part = requested.substr(start, end - start);
    // Only a whole component counts: "a/../b" is refused at its second part, while "a..b" passes.
    if (part == "..") return std::nullopt;
    if (part.find('\0') != std::string::npos) return std::nullopt;
    start = end + 1;
  }
  std::string joined = base;
  if (joined.back() != '/') joined += '/';
  return joined + requested;
}

}  // namespace vimo::v3denc::v1::profile
