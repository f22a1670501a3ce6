#pragma once

#include "service/core/service_limits.h"
#include "service/rest/api/connection_limiter.h"
#include "service/rest/api/listening_socket.h"
#include "service/rest/api/rest_resource.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <vector>

class vse_server;

namespace io::swagger::server::api {

class worker_pool;

// The REST service: an HTTP server that publishes the resources of the
// interface below the service root, in a fixed order. One request per
// connection, so every answer carries "Connection: close". Slow and greedy
// clients are held to the limits given (idle timeouts, a bounded worker
// pool, connections per address, body sizes where no upload is expected).
// Resources whose code does not exist yet are simply not published.
class DefaultApi : public httplib::Server {
 public:
  explicit DefaultApi(vse_server& server, const http_limits& limits = {});
  ~DefaultApi() override;

  // Paths of the published resources, in publication order.
  std::vector<std::string> publishedPaths() const;

  const http_limits& limits() const { return limits_; }

  // Binds and listens on host:port; the service runs once `serve` is called.
  listening_socket openListener(const std::string& host, int port);
  // Accepts and answers connections until `halt`; true when it ended by `halt`.
  bool serve();
  // Ends `serve` (from any thread, also before it started) and every wait
  // for a client; requests being handled finish.
  void halt();

 private:
  void publish(std::shared_ptr<rest_resource> resource);
  // Refuses, before its body is read, a request whose body is larger than
  // its resource takes.
  bool refuseBody(const httplib::Request& request, httplib::Response& response) const;
  bool process_and_close_socket(socket_t sock) override;

  const http_limits limits_;
  connection_limiter connections_;
  std::vector<std::shared_ptr<rest_resource>> resources_;
  std::vector<std::regex> uploadPaths_;
  std::atomic<bool> halted_{false};
  std::atomic<worker_pool*> pool_{nullptr};  // while serving
  int stopEvent_ = -1;                       // readable once halted
  int listenerCopy_ = -1;                    // our own handle on the listening socket, for halt
};

}  // namespace io::swagger::server::api
