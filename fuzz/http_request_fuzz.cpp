// A raw HTTP request, bytes as a client sends them, through the whole
// service: the HTTP front, the limits, the routing and the real handlers of
// every resource, over a loopback connection. Whatever the bytes hold, the
// service answers with one well-formed status line and one Connection
// header, never with a server failure for a request it could not read, and
// keeps answering the next client.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/api/testing/rest_test_server.h"
#include "service/session/enc_session_factory.h"
#include "service/sources/enc_source_maker.h"

namespace {

using io::swagger::server::api::connectFrom;
using io::swagger::server::api::rest_test_server;

// Sends the bytes, ends the sending side and reads until the service closes
// (bounded: a service that hangs on a request is a finding too).
std::string exchange(int port, const std::string& request) {
  // Each exchange ends in TIME_WAIT on the client's side (it closes first):
  // the clients take turns among loopback addresses, so that thousands of
  // exchanges a second never run out of local ports.
  static unsigned turn = 0;
  const std::string from = "127.0.2." + std::to_string(1 + turn++ % 250);
  const int fd = connectFrom(from.c_str(), port);
  vimo::fuzz::check(fd >= 0, "the service takes no connection");
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the service answered and closed before reading it all
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[16384];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    vimo::fuzz::check(left > 0, "the service did not finish its answer within 20 s");
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

bool wellFormedStatusLine(const std::string& reply) {
  if (reply.size() < 14 || reply.compare(0, 9, "HTTP/1.1 ") != 0) return false;
  for (std::size_t i = 9; i < 12; ++i)
    if (reply[i] < '0' || reply[i] > '9') return false;
  return reply[12] == ' ' && reply.find("\r\n") != std::string::npos;
}

int connectionHeaders(const std::string& reply) {
  const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  int count = 0;
  for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2))
    if (head.compare(at + 2, 11, "Connection:") == 0) ++count;
  return count;
}

rest_test_server& service() {
  // The service talks on stdout about every request; the fuzzer needs speed.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  static_cast<void>(quiet);
  static const auto running = [] {
    auto made = std::make_unique<rest_test_server>();
    // Sources and sessions of the real kinds, as the application makes them;
    // the encoding threads stay off, so a started session waits.
    useEncSources(made->server());
    useEncSessions(made->server());
    return made;
  }();
  return *running;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vimo::fuzz::check;
  if (size > 64 * 1024) return 0;
  rest_test_server& running = service();
  const std::string reply = exchange(running.port(), std::string(vimo::fuzz::text(data, size)));
  // A request that is cut before its head ends may be dropped unanswered;
  // anything answered is answered properly.
  if (reply.empty()) return 0;
  check(wellFormedStatusLine(reply), "the answer does not start with a status line");
  check(connectionHeaders(reply) == 1, "the answer does not carry one Connection header");
  check(reply.compare(9, 3, "500") != 0, "a request was answered as a server failure");
  static unsigned inputs = 0;
  if (++inputs % 64 == 0)
    check(exchange(running.port(), "GET /VES/status/ HTTP/1.1\r\n\r\n").compare(0, 12, "HTTP/1.1 200") == 0,
          "the service stopped answering");
  return 0;
}
