#pragma once
// The text a describer writes, for checks and one-off dumps.

#include <sstream>
#include <string>

#include "comp/naft/describe.h"

namespace vimo::naft {

// The whole text of one node `name` holding the description of `value`.
template <typename T>
std::string dump_text(const T* value, Describer<T> describe, const PrintOptions& options = {}, const char* name = "v") {
  std::ostringstream os;
  {
    Writer w(os, false);
    Scope node = w.root.open_member(name, true);
    describe(node, value, options);
  }
  return os.str();
}

// The leaves of the first line of a dump, from "(type:" up to the line's end.
inline std::string first_leaves(const std::string& text) {
  const auto open = text.find("(type:");
  if (open == std::string::npos) return {};
  const auto end = text.find('\n', open);
  const std::string line = text.substr(open, end == std::string::npos ? std::string::npos : end - open);
  return !line.empty() && line.back() == '{' ? line.substr(0, line.size() - 1) : line;
}

// The text of the "str" leaf of an enumeration's leaves.
inline std::string str_leaf(const std::string& leaves) {
  const auto at = leaves.find("(str:");
  if (at == std::string::npos) return {};
  return leaves.substr(at + 5, leaves.rfind(')') - at - 5);
}

}  // namespace vimo::naft
