#pragma once

#include "service/core/vse_server.h"

#include <memory>

// Builds the service object for an installation: makes the settings folder
// private, loads (or creates) the installation key and the initial account
// from the properties file and the environment, then constructs the server.
// Throws std::runtime_error when the settings cannot be prepared.
std::unique_ptr<vse_server> createServer(const service_paths& paths);
