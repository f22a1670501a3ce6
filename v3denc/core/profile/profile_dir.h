#pragma once
// Where profiling data of an encode may be written. The folder named by the
// metadata is outside input: it is only accepted as a relative path without
// ".." below the folder the caller allows for profiling.

#include <optional>
#include <string>

namespace vimo::v3denc::v1::profile {

// `base`/`requested` when `base` is not empty and `requested` is a relative
// path none of whose components is ".."; `base` itself for an empty request;
// empty otherwise.
std::optional<std::string> resolve_profile_dir(const std::string& base, const std::string& requested);

}  // namespace vimo::v3denc::v1::profile
