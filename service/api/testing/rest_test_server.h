#pragma once

#include "service/api/rest_server.h"
#include "service/core/temp_folder.h"
#include "service/core/vse_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace io::swagger::server::api {

// A port on the loopback interface that nothing listens on right now.
int freeLoopbackPort();

// Test support, header-only so that it stays out of the library.

// A connection to the service from the loopback address `from` (any of
// 127.0.0.0/8), or -1; with `limitSeconds`, -1 also when it is not through
// within that long (a connection attempt the listen queue dropped is tried
// again after 1, 3, 7 ... seconds). With `receiveBytes`, the connection
// takes in no more than about that much that it has not read (an answer it
// never reads stops the sender soon).
inline int connectFrom(const char* from, int port, int limitSeconds = 0, int receiveBytes = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (limitSeconds > 0) {
    const timeval limit{limitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  if (receiveBytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends on `fd` until it closes the connection.
inline std::string readAll(int fd) {
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  return reply;
}

// Sends `request` as it stands over a new loopback connection and returns
// everything the server sends back until it closes the connection (empty
// when it cannot connect; `limitSeconds` as for connectFrom).
inline std::string rawExchange(int port, const std::string& request, const char* from = "127.0.0.1",
                               int limitSeconds = 0) {
  const int fd = connectFrom(from, port, limitSeconds);
  std::string reply;
  if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
    reply = readAll(fd);
  if (fd >= 0) ::close(fd);
  return reply;
}

// A whole service on a free loopback port under a temporary folder, for tests
// that talk to it over HTTP like any client. The initial account is
// "admin" / "admin-password" with the token "admin-token".
class rest_test_server {
 public:
  explicit rest_test_server(http_limits limits = {});
  ~rest_test_server();

  httplib::Client client() const;
  int port() const { return port_; }
  const service_paths& paths() const { return server_->paths; }
  vse_server& server() { return *server_; }

 private:
  temp_folder folder_;
  std::unique_ptr<vse_server> server_;
  std::unique_ptr<rest_server> rest_;
  int port_ = 0;
};

inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("no free port");
  return ntohs(address.sin_port);
}

inline rest_test_server::rest_test_server(http_limits limits) : folder_("ves-rest") {
  server_ =
      std::make_unique<vse_server>(service_paths::under(folder_.path()), user_id_key(std::vector<unsigned char>(32, 5)),
                                   initial_account{"admin", "admin-password", "admin-token"});
  rest_ = std::make_unique<rest_server>(*server_, "127.0.0.1", limits);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freeLoopbackPort();
    rest_->start(port_);
    if (rest_->waitUntilListening()) return;
  }
  throw std::runtime_error("the test service could not start");
}

inline rest_test_server::~rest_test_server() { rest_->stop(); }

inline httplib::Client rest_test_server::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_url_encode(false);  // tests send request paths exactly as written
  return client;
}

}  // namespace io::swagger::server::api
