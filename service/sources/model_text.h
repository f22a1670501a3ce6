#pragma once

#include "service/core/outcome.h"

#include <cstdio>
#include <exception>
#include <string>

// Parses a REST model's JSON text kept as a string value of the state file.
// Text that is not JSON leaves the model as it was and fails with the
// parser's reason.
template <typename Model>
outcome readModelText(Model& model, const std::string& text) {
  try {
    model.fromJsonString(text);
    return outcome::success();
  } catch (const std::exception& error) {
    return outcome::failure(error.what());
  }
}

// readModelText for a restore that goes on with the model as it was: an
// unreadable text is reported on standard output, naming `what` it held.
template <typename Model>
void restoreModelText(Model& model, const std::string& text, const char* what) {
  if (const outcome read = readModelText(model, text); !read) {
    std::printf("\nvse_server : saved %s unreadable: %s", what, read.reason().c_str());
    std::fflush(stdout);
  }
}
