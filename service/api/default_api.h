#pragma once

#include "service/api/listening_socket.h"
#include "service/api/rest_resource.h"
#include "service/core/service_limits.h"

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class vse_server;

namespace io::swagger::server::api {

class http_front;
class transfer_holds;
struct received_request;

// The REST service: an HTTP server that publishes the resources of the
// interface below the service root, in a fixed order. One request per
// connection, so every answer carries "Connection: close". An event-driven
// front reads request heads and bodies, a bounded pool of workers runs the
// handlers of complete requests. Slow and greedy clients are held to the
// limits given (head and body deadlines, idle timeouts, the lowest rate of
// a transfer, the queue, its waiting time and each address's share of it,
// the workers one address or user, and all of them together, may hold with
// uploads, the files the front sends to them, body sizes where no upload
// is expected). A file answered is sent by the front once its head is
// written: a client reading it slowly holds no worker.
// Resources whose code does not exist yet are simply not published.
class DefaultApi : public httplib::Server {
 public:
  explicit DefaultApi(vse_server& server, const http_limits& limits = {});
  ~DefaultApi() override;

  // Paths of the published resources, in publication order.
  std::vector<std::string> publishedPaths() const;

  const http_limits& limits() const { return limits_; }
  // The workers uploads that stream may hold together while they wait for
  // their clients: half the pool.
  static std::size_t transferWorkers(const http_limits& limits);
  // The files the front may send at once, all clients together: bounded by
  // the descriptors they hold, not by workers.
  static std::size_t filesSentAtOnce();

  // Binds and listens on host:port; the service runs once `serve` is called.
  listening_socket openListener(const std::string& host, int port);
  // Accepts and answers connections until `halt`; true when it ended by `halt`.
  bool serve();
  // Ends `serve` (from any thread, also before it started) and every wait
  // for a client; requests being handled finish.
  void halt();

 private:
  void publish(std::shared_ptr<rest_resource> resource);
  // Answers a GET of a published path by its handler, found by the path
  // (`routes_`) rather than by trying the patterns in turn; anything else
  // is left to the server's routing.
  HandlerResponse routeByPath(const httplib::Request& request, httplib::Response& response) const;
  // Refuses, before its body is read, a request whose body is larger than
  // its resource takes.
  bool refuseBody(const httplib::Request& request, httplib::Response& response) const;
  // Whether a request for `target` streams its body to its handler.
  bool takesUpload(std::string_view target) const;
  // Runs one request the front has read, on a worker, and closes its
  // connection, or hands it to `front` to send the file it answers with.
  void serveRequest(received_request& request, http_front& front);
  // Takes one of the workers the caller's address and user may hold with
  // uploads that stream from the client, for the request the worker
  // serves; false when either holds its share.
  bool holdTransfer(const httplib::Request& request);
  // Takes one of the files the front may send for the caller's address and
  // user (`small`: smaller than transfer_holds::smallTransferBytes), given
  // back with the last copy of what it returns; null when either holds its
  // share.
  std::shared_ptr<void> holdSend(const httplib::Request& request, bool small);

  vse_server& server_;
  const http_limits limits_;
  std::unique_ptr<transfer_holds> holds_;  // workers held by uploads
  std::unique_ptr<transfer_holds> sends_;  // files the front sends
  std::vector<std::shared_ptr<rest_resource>> resources_;
  std::vector<std::string> uploadPathTexts_;  // the paths of resources taking uploads
  route_list routes_{*this};                  // the routes published, GET ones also by path
  std::mutex haltLock_;
  bool halted_ = false;
  http_front* front_ = nullptr;  // while serving
  int stopEvent_ = -1;           // readable once halted
  int listener_ = -1;            // bound, until `serve` hands it to the front
};

}  // namespace io::swagger::server::api
