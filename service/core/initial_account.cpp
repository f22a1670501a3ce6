/*
 * Settles the name, password and token of the initial account. Each value is looked up in the
 * environment, then in the properties file, and is otherwise filled in and stored, so that the
 * next start finds it there. Values from the environment are used but not stored.
 */
#include "service/core/initial_account.h"

#include "service/core/app_properties.h"
#include "service/core/log_text.h"
#include "service/core/secure_random.h"

#include <cstdio>
#include <cstdlib>

// getenv gives null for an unset variable. It becomes an empty text, so a variable set to nothing
// counts as not set.
std::string processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

namespace {

// The value of the variable, else of the key; empty when neither is set.
std::string setting(juce::PropertiesFile& properties, const environment_lookup& environment, const char* variable,
                    const char* key) {
  std::string value = environment(variable);
  if (value.empty()) value = properties.getValue(key).toStdString();
  return value;
}

}  // namespace

initial_account resolveInitialAccount(juce::PropertiesFile& properties, const environment_lookup& environment) {
  initial_account account;
  account.name = setting(properties, environment, initialUserVariable, initialUserKey);
  account.password = setting(properties, environment, initialPasswordVariable, initialPasswordKey);
  account.token = setting(properties, environment, initialTokenVariable, initialTokenKey);

  bool generated = false;
  // A default name is stored but does not set `generated`: alone it causes no message, since it is
  // no secret.
  if (account.name.empty()) {
    account.name = defaultInitialUser;
    storeAppProperty(properties, initialUserKey, juce::String(account.name));
  }
  if (account.password.empty()) {
    account.password = secureRandomHex(16);
    storeAppProperty(properties, initialPasswordKey, juce::String(account.password));
    generated = true;
  }
  if (account.token.empty()) {
    account.token = secureRandomHex(users::tokenBytes);
    storeAppProperty(properties, initialTokenKey, juce::String(account.token));
    generated = true;
  }
  if (generated) {
    std::printf("\nvse_server : initial account \"%s\": generated password and token stored in %s\n",
                logText(account.name).c_str(),
                logText(properties.getFile().getFullPathName().toStdString(), logPathBytes).c_str());
    // Output to a pipe or file is buffered; the flush makes the message appear at once.
    std::fflush(stdout);
  }
  return account;
}
