#include "service/rest/api/rest_server.h"

#include "service/core/service_root.h"
#include "service/core/vse_server.h"
#include "service/rest/api/web_pages.h"

#include <chrono>
#include <cstdio>

namespace io::swagger::server::api {

rest_server::rest_server(vse_server& server, std::string host) : server_(server), host_(std::move(host)) {}

rest_server::~rest_server() { stop(); }

void rest_server::start(int port) {
  // A port travels as 16 bits: a larger number would silently become another port.
  if (port <= 0 || port > 65535) return;
  stop();
  restService_ = std::make_unique<DefaultApi>(server_);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    finished_ = false;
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
  std::printf("\nvse_server started at port %d\n", port);
  std::fflush(stdout);

  bool served = false;
  try {
    served = restService_->bind_to_port(host_, port) && restService_->listen_after_bind();
  } catch (...) {
  }
  if (!served) {
    std::printf("\nvse_server  port %d already IN USE !!!\n", port);
    std::fflush(stdout);
    portInUse_ = port;
  }

  std::lock_guard<std::mutex> guard(stateLock_);
  finished_ = true;
  stateChanged_.notify_all();
}

bool rest_server::waitUntilListening() {
  std::unique_lock<std::mutex> guard(stateLock_);
  while (!finished_ && !(restService_ && restService_->is_running()))
    stateChanged_.wait_for(guard, std::chrono::milliseconds(1));
  return !finished_;
}

void rest_server::stop() {
  if (restThread_.joinable()) {
    // A stop that comes before the thread is listening has nothing to stop
    // yet: repeat it until the thread has returned.
    std::unique_lock<std::mutex> guard(stateLock_);
    while (!finished_) {
      restService_->stop();
      stateChanged_.wait_for(guard, std::chrono::milliseconds(5));
    }
    guard.unlock();
    restThread_.join();
  }
  restService_.reset();
}

}  // namespace io::swagger::server::api
