#include "service/api/rest_server.h"

#include "service/api/web_pages.h"
#include "service/core/log_text.h"
#include "service/core/service_root.h"
#include "service/core/vse_server.h"

#include <chrono>
#include <cstdio>

namespace io::swagger::server::api {

rest_server::rest_server(vse_server& server, std::string host, http_limits limits)
    : server_(server), host_(std::move(host)), limits_(limits) {}

rest_server::~rest_server() { stop(); }

namespace {

void reportUnusablePort(int port, const listening_socket& opened) {
  if (opened.addressInUse)
    std::printf("\nvse_server  port %d already IN USE !!!\n", port);
  else
    std::printf("\nvse_server  port %d cannot be used: %s\n", port, logText(opened.failure).c_str());
  std::fflush(stdout);
}

}  // namespace

bool rest_server::start(int port) {
  // A port travels as 16 bits: a larger number would silently become another port.
  if (port <= 0 || port > 65535) return false;
  portInUse_ = 0;
  auto service = std::make_unique<DefaultApi>(server_, limits_);
  // The new port is bound before the running service stops: a port that
  // cannot be used leaves the working service as it was. Only the port the
  // service already listens on must be let go first.
  const bool again = listeningPort_.load() == port;
  if (!again) {
    const listening_socket opened = service->openListener(host_, port);
    if (opened.fd < 0) {
      reportUnusablePort(port, opened);
      portInUse_ = port;
      return false;
    }
  }
  stop();
  restService_ = std::move(service);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    finished_ = false;
    stopRequested_ = false;
    bound_ = false;
    if (!again) listeningPort_ = port;  // bound above
  }
  restThread_ = std::thread([this, port, again] { runRestServer(port, !again); });
  return true;
}

void rest_server::runRestServer(int port, bool boundAlready) {
  const std::string webPagesDir = server_.paths.webPagesDir;
  restService_->Get(webPagePattern(serviceRoot),
                    [webPagesDir](const httplib::Request& request, httplib::Response& response) {
                      serveWebPage(webPagesDir, serviceRoot, request, response);
                    });

  const auto finish = [this] {
    std::lock_guard<std::mutex> guard(stateLock_);
    listeningPort_ = 0;
    finished_ = true;
    stateChanged_.notify_all();
  };
  {
    std::unique_lock<std::mutex> guard(stateLock_);
    if (stopRequested_) {
      guard.unlock();
      return finish();
    }
    if (!boundAlready) {
      const listening_socket opened = restService_->openListener(host_, port);
      if (opened.fd < 0) {
        reportUnusablePort(port, opened);
        portInUse_ = port;
        guard.unlock();
        return finish();
      }
    }
    // Printed before anyone waiting learns of the start.
    std::printf("\nvse_server started at port %d\n", port);
    std::fflush(stdout);
    bound_ = true;
    listeningPort_ = port;
    stateChanged_.notify_all();
  }

  if (!restService_->serve()) {
    std::printf("\nvse_server  port %d stopped accepting connections\n", port);
    std::fflush(stdout);
  }
  finish();
}

bool rest_server::waitUntilListening() {
  std::unique_lock<std::mutex> guard(stateLock_);
  stateChanged_.wait(guard, [this] { return finished_ || bound_; });
  return !finished_;
}

void rest_server::stop() {
  if (restThread_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      stopRequested_ = true;
      // Under the lock the thread either has not bound yet (and will not) or
      // has its socket: the halt never races the socket's creation.
      if (bound_) restService_->halt();
    }
    restThread_.join();
  }
  restService_.reset();
}

}  // namespace io::swagger::server::api
