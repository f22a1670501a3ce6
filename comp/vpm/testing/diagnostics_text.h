#pragma once
// Test helper: the texts of a context's diagnostics record.

#include <string>
#include <vector>

#include "comp/vpm/diagnostics.h"

namespace vimo::vpm::v1::testing {

// The error text, or "<none>".
inline std::string error_of(const Context& context) {
  const auto* error = context.diagnostics->error;
  return error == nullptr || error->text == nullptr ? std::string("<none>") : std::string(error->text);
}

inline std::vector<std::string> warnings_of(const Context& context) {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < context.diagnostics->nr_warnings; ++i) {
    const char* text = context.diagnostics->warnings[i].text;
    out.emplace_back(text != nullptr ? text : "<null>");
  }
  return out;
}

}  // namespace vimo::vpm::v1::testing
