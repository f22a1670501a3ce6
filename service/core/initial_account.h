#pragma once

#include "service/core/users.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <string>

// Property keys and environment variables of the initial account.
inline const char* const initialUserKey = "initialUser";
inline const char* const initialPasswordKey = "initialPassword";
inline const char* const initialTokenKey = "initialToken";
inline const char* const initialUserVariable = "VES_INITIAL_USER";
inline const char* const initialPasswordVariable = "VES_INITIAL_PASSWORD";
inline const char* const initialTokenVariable = "VES_INITIAL_TOKEN";
inline const char* const defaultInitialUser = "admin";

using environment_lookup = std::function<std::string(const char* name)>;
std::string processEnvironment(const char* name);

// The initial account: each value from its environment variable when set,
// else from the properties file. A password or token that is set nowhere is
// generated from the secure random source and stored in the properties file
// (owner-only), so it stays the same at the next start; the file's location
// is printed, the secrets never are.
initial_account resolveInitialAccount(juce::PropertiesFile& properties,
                                      const environment_lookup& environment = processEnvironment);
