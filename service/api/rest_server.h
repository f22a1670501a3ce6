#pragma once

#include "service/api/default_api.h"
#include "service/core/service_limits.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class vse_server;

namespace io::swagger::server::api {

// The REST service of one port and the thread it runs on. Every start builds
// a new DefaultApi (with the web-page resource) on a new thread; the running
// one is stopped and its thread joined first, so no request is ever answered
// by a service that is being deleted.
class rest_server {
 public:
  // `host` is the address to listen on ("0.0.0.0": every interface).
  rest_server(vse_server& server, std::string host = "0.0.0.0", http_limits limits = {});
  ~rest_server();

  rest_server(const rest_server&) = delete;
  rest_server& operator=(const rest_server&) = delete;

  // Starts the service on `port` (1 to 65535; any other value changes
  // nothing and gives false). The port is bound first; only then is the
  // running service stopped and the new one started, so a port that cannot
  // be used (held by another program) gives false, is kept in portInUse()
  // and leaves the running service on its port. A restart on the port the
  // service listens on lets it go first and binds it again on the thread.
  // "vse_server started at port N" is printed once the port is bound.
  // Throws std::system_error when the thread cannot be created.
  bool start(int port);

  // Stops the service and joins its thread; nothing when none runs.
  void stop();

  // 0, or the port whose service failed to start (held by another program,
  // or not to be bound for another reason).
  int portInUse() const { return portInUse_.load(); }

  // The port the service listens on, 0 while none does.
  int listeningPort() const { return listeningPort_.load(); }

  // Waits until the service answers requests or its start has failed;
  // true when it is listening.
  bool waitUntilListening();

 private:
  void runRestServer(int port, bool boundAlready);

  vse_server& server_;
  const std::string host_;
  const http_limits limits_;
  std::unique_ptr<DefaultApi> restService_;
  std::thread restThread_;
  std::atomic<int> portInUse_{0};
  std::atomic<int> listeningPort_{0};

  // Start and stop meet here: a stop that comes first keeps the thread from
  // binding, one that comes later finds the socket bound.
  std::mutex stateLock_;
  std::condition_variable stateChanged_;
  bool stopRequested_ = false;
  bool bound_ = false;
  bool finished_ = true;  // the thread's run has returned
};

}  // namespace io::swagger::server::api
