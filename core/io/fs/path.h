#pragma once
// Narrow path texts of the engine: UTF-8, '/' as separator. Functions that say
// so turn every '\' into '/' first; the others work on the text as given.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vimo::fs {

// A copy with every '\' replaced by '/'.
std::string to_forward_slashes(std::string_view text);

// Position of the last '.', or none when there is no '.' or a '/' follows the
// last one. A '.' at position 0 counts.
[[nodiscard]] std::optional<std::size_t> extension_position(std::string_view path);

// The text before the last '/' (with '\' turned into '/'); "" without a '/'.
std::string parent_path(std::string_view path);

// "/" first when the path starts with '/', then the non-empty pieces between
// '/' characters.
std::vector<std::string> split_path(std::string_view path);

// Creates every directory of the path that is missing. A first element that
// ends in '/' or ':' (the root, a drive name) is taken as given, not created.
// An element that already exists counts as created. False at the first
// directory that can neither be created nor exists; earlier ones stay.
[[nodiscard]] bool ensure_directories(std::string_view path);

// True when a file or directory exists at the path.
[[nodiscard]] bool path_exists(std::string_view path);

// Appends one component: a '/' unless the base is empty or ends in '/', then
// the component with '\' turned into '/' and its leading '/' dropped. The base
// itself is not normalised. Returns the base.
std::string& append_path(std::string& base, std::string_view component);

}  // namespace vimo::fs
