/*
 * Cuts, joins and tests path texts, and makes directories with POSIX mkdir. ensure_directories
 * takes the elements from split_path and joins them again one at a time, so each parent is made
 * before its child. Searches for a separator look only for '/', because '\' is converted after a
 * text has been cut, not before. No state is kept between calls.
 */
#include "core/io/fs/path.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

namespace vimo::fs {

std::string to_forward_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::optional<std::size_t> extension_position(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  if (path.find('/', dot) != std::string_view::npos) return std::nullopt;
  return dot;
}

std::string parent_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  return to_forward_slashes(path.substr(0, slash));
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  if (!path.empty() && path.front() == '/') parts.emplace_back("/");
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
    // A doubled '/' gives end == pos and adds no piece; after an unterminated last piece pos
    // becomes size + 1, which ends the loop.
    pos = end + 1;
  }
  return parts;
}

bool ensure_directories(std::string_view path) {
  const std::vector<std::string> parts = split_path(path);
  if (parts.empty()) return true;
  std::string accumulated;
  std::size_t first = 0;
  const char last = parts.front().back();
  if (last == '/' || last == ':') {
    accumulated = to_forward_slashes(parts.front());
    first = 1;
  }
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (!accumulated.empty() && accumulated.back() != '/') accumulated += '/';
    const std::string element = to_forward_slashes(parts[i]);
    // An element such as \x has become /x by now and loses its slash here; for one made only of
    // slashes, npos is cut to size(), so substr gives "" instead of throwing.
    accumulated += element.substr(std::min(element.find_first_not_of('/'), element.size()));
    // EEXIST is also what a regular file gives, so such a path fails only at the next element.
    if (::mkdir(accumulated.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool path_exists(std::string_view path) {
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0;
}

std::string& append_path(std::string& base, std::string_view component) {
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string copy = to_forward_slashes(component);
  const std::size_t start = copy.find_first_not_of('/');
  if (start != std::string::npos) base.append(copy, start, std::string::npos);
  return base;
}

}  // namespace vimo::fs
