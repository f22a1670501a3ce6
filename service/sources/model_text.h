#pragma once

#include <exception>
#include <string>

// Parses a REST model's JSON text kept as a string value of the state file.
// Text that is not JSON leaves the model as it was; false then.
template <typename Model>
bool readModelText(Model& model, const std::string& text) {
  try {
    model.fromJsonString(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
