#pragma once

#include "service/core/initial_account.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

// How the HTTP server holds up against slow and greedy clients.
struct http_limits {
  // A connection that sends or takes nothing for this long is closed; a
  // client that keeps sending (an upload) is never cut.
  int idleTimeoutSeconds = 30;
  int workerThreads = 64;
  // Accepted connections waiting for a worker; beyond it a connection is
  // answered 503 at once.
  int queuedConnections = 256;
  // Connections one client address may hold open at a time while workers
  // are scarce (a quarter or less of them idle); beyond it a connection is
  // answered 503 at once, so that one client never holds every worker.
  int connectionsPerAddress = 16;
  // Largest request body of a resource that takes no upload.
  std::size_t maxRequestBodyBytes = 1024 * 1024;
  // Pending connections the kernel keeps for the server.
  int listenBacklog = 128;
};

struct service_limits {
  http_limits http;
  account_limits accounts;  // see users.h
};

// Each limit from its environment variable when set, else from the key of
// the properties file, else its default; a value that is not a whole number
// in the limit's range leaves the default.
service_limits resolveServiceLimits(const juce::PropertiesFile& properties,
                                    const environment_lookup& environment = processEnvironment);

// Property keys; the environment variable of each is in service_limits.cpp.
inline const char* const httpIdleTimeoutKey = "httpIdleTimeoutSeconds";
inline const char* const httpWorkerThreadsKey = "httpWorkerThreads";
inline const char* const httpQueuedConnectionsKey = "httpQueuedConnections";
inline const char* const httpConnectionsPerAddressKey = "httpConnectionsPerAddress";
inline const char* const httpMaxRequestBodyKey = "httpMaxRequestBodyBytes";
inline const char* const maxCredentialBytesKey = "maxCredentialBytes";
inline const char* const tokensPerUserKey = "tokensPerUser";
inline const char* const tokenIdleSecondsKey = "tokenIdleSeconds";
