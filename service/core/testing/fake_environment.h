#pragma once

// Test support: an environment of fixed values instead of the process's.

#include "service/core/initial_account.h"

#include <map>
#include <string>

inline environment_lookup fakeEnvironment(std::map<std::string, std::string> values) {
  return [values](const char* name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  };
}
