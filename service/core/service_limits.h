#pragma once

#include "service/core/initial_account.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

// How the HTTP server holds up against slow and greedy clients.
struct http_limits {
  // A request head must be complete this long after the connection was
  // accepted, however slowly it arrives; a body must arrive within the idle
  // timeout plus one second per 64 KiB its length announces (a chunked one
  // within the idle timeout between pieces, and at the lowest rate). A connection that misses its
  // deadline is closed.
  int headTimeoutSeconds = 10;
  // Once a worker has a request: a connection that sends or takes nothing
  // for this long is closed; once its waits for the client add up to this,
  // it must move 64 KiB/s on average (an upload, a file sent, also once the
  // front sends the file on) or is closed.
  int idleTimeoutSeconds = 30;
  int workerThreads = 64;
  // Complete requests waiting for a worker; beyond it a request is
  // answered 503 at once, as one that has waited `headTimeoutSeconds`.
  int queuedConnections = 256;
  // Requests of one client address that may wait for a worker once the
  // queue is half full; beyond it a request is answered 503 at once, so
  // that one client never fills the queue for the others. While a worker
  // is free nobody is refused. Also the workers one address, and one user,
  // may hold at once with uploads that stream (503 beyond it; all of them
  // together hold at most half the workers), and the files the front may
  // send to one address, and one user, at once (503 beyond it; all of them
  // together bounded by descriptors, not workers).
  int connectionsPerAddress = 16;
  // Largest request body of a resource that takes no upload.
  std::size_t maxRequestBodyBytes = 1024 * 1024;
  // Request bodies read before a worker takes their requests (those no
  // larger than a request body may be, and uploads up to an address's
  // share below while they find room in it) are held, until their requests are
  // answered, to this many bytes in all and for one client address, counted
  // as they arrive. A quarter of the whole is kept for addresses holding no
  // other body; without room, the oldest bodies still coming are given up
  // first (answered 503), and a body that comes whole is never refused for
  // others' sake: clients without a login can neither fill the memory with
  // bodies they never finish nor keep a quick client's body out.
  std::size_t heldBodyBytes = 64 * 1024 * 1024;
  std::size_t heldBodyBytesPerAddress = 16 * 1024 * 1024;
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
inline const char* const httpHeadTimeoutKey = "httpHeadTimeoutSeconds";
inline const char* const httpIdleTimeoutKey = "httpIdleTimeoutSeconds";
inline const char* const httpWorkerThreadsKey = "httpWorkerThreads";
inline const char* const httpQueuedConnectionsKey = "httpQueuedConnections";
inline const char* const httpConnectionsPerAddressKey = "httpConnectionsPerAddress";
inline const char* const httpMaxRequestBodyKey = "httpMaxRequestBodyBytes";
inline const char* const maxCredentialBytesKey = "maxCredentialBytes";
inline const char* const tokensPerUserKey = "tokensPerUser";
inline const char* const tokenIdleSecondsKey = "tokenIdleSeconds";
