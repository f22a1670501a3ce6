/*
 * Checks or converts a track's version strings and creation time before storing them, tells
 * whether the stored times outgrow 32 bits, and composes the encoder's tool text.
 */
#include "comp/zu/mp4/writer/track_state.h"

#include <cstdio>

#include "comp/zu/mp4/writer/binary.h"

namespace vimo::zu::mp4::writer {

void TrackState::set_creation_time(int64_t ticks) { creation_time = to_mp4_time(ticks); }

bool TrackState::set_custom_versions(const std::vector<std::string>& versions) {
  // The whole list is checked before the stored text is touched, so a rejected list leaves the
  // earlier value in place.
  for (const std::string& v : versions) {
    if (v.find(';') != std::string::npos) {
      std::fprintf(stderr, "Error: custom version '%s' contains separator character: ';'\n", v.c_str());
      return false;
    }
  }
  custom_versions.clear();
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (i != 0) custom_versions += ';';
    custom_versions += versions[i];
  }
  return true;
}

bool TrackState::wide_times() const {
  return duration > kMaxBox32 || (creation_time.has_value() && *creation_time > kMaxBox32);
}

std::string tool_text(const char* library, const char* interface, uint32_t major, uint32_t minor, uint32_t patch,
                      uint32_t beta, const char* build_hash) {
  std::string text;
  // Empty until a part is written, so a null part leaves no stray dash: "a", null and 1, 2, 3 give
  // "a-1.2.3".
  const char* separator = "";
  for (const char* part : {library, interface}) {
    if (part == nullptr) continue;
    text.append(separator).append(part);
    separator = "-";
  }
  text.append(separator);
  text.append(std::to_string(major)).append(".").append(std::to_string(minor)).append(".");
  text.append(std::to_string(patch));
  // A beta of 0x7fffffff adds nothing, while 0 still gives "beta0".
  if (beta != 0x7fffffff) text.append("beta").append(std::to_string(beta));
  if (build_hash != nullptr) text.append("-").append(build_hash);
  return text;
}

}  // namespace vimo::zu::mp4::writer
