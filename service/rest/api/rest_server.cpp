#include "service/rest/api/rest_server.h"

#include "service/core/log_text.h"
#include "service/core/service_root.h"
#include "service/core/vse_server.h"
#include "service/rest/api/web_pages.h"

#include <chrono>
#include <cstdio>

namespace io::swagger::server::api {

rest_server::rest_server(vse_server& server, std::string host, http_limits limits)
    : server_(server), host_(std::move(host)), limits_(limits) {}

rest_server::~rest_server() { stop(); }

void rest_server::start(int port) {
  // A port travels as 16 bits: a larger number would silently become another port.
  if (port <= 0 || port > 65535) return;
  stop();
  restService_ = std::make_unique<DefaultApi>(server_, limits_);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    finished_ = false;
    stopRequested_ = false;
    bound_ = false;
  }
  restThread_ = std::thread([this, port] { runRestServer(port); });
}

void rest_server::runRestServer(int port) {
  const std::string webPagesDir = server_.paths.webPagesDir;
  restService_->Get(webPagePattern(serviceRoot),
                    [webPagesDir](const httplib::Request& request, httplib::Response& response) {
                      serveWebPage(webPagesDir, serviceRoot, request, response);
                    });
  portInUse_ = 0;

  const auto finish = [this] {
    std::lock_guard<std::mutex> guard(stateLock_);
    finished_ = true;
    stateChanged_.notify_all();
  };
  {
    std::unique_lock<std::mutex> guard(stateLock_);
    if (stopRequested_) {
      guard.unlock();
      return finish();
    }
    const listening_socket opened = restService_->openListener(host_, port);
    if (opened.fd < 0) {
      if (opened.addressInUse)
        std::printf("\nvse_server  port %d already IN USE !!!\n", port);
      else
        std::printf("\nvse_server  port %d cannot be used: %s\n", port, logText(opened.failure).c_str());
      std::fflush(stdout);
      portInUse_ = port;
      guard.unlock();
      return finish();
    }
    // Printed before anyone waiting learns of the start.
    std::printf("\nvse_server started at port %d\n", port);
    std::fflush(stdout);
    bound_ = true;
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
