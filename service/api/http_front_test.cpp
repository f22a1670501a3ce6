// The front sending file answers on its own thread: the bytes go out
// exactly, a client is held to the idle timeout and the lowest rate under
// the deadlines the connection brought along, and what the send keeps is
// let go when it ends.
#include "service/api/http_front.h"

#include "service/api/socket_stream.h"
#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace io::swagger::server::api {
namespace service_api_http_front_test {

int loopbackListener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
    ADD_FAILURE() << "no listener";
  return fd;
}

// A front running on a thread of its own, whose workers are always free
// (it accepts nothing itself): only what is handed to it runs there.
class running_front {
 public:
  explicit running_front(const http_limits& limits)
      : front_(
            limits, [](std::string_view) { return false; },
            [](received_request& request) {
              ::close(request.socket);
              return true;
            },
            http_front::acceptors{[] { return true; }, [] { return std::chrono::steady_clock::duration{}; }}),
        listener_(loopbackListener()),
        thread_([this] { front_.run(listener_); }) {}
  ~running_front() {
    front_.halt();
    thread_.join();
    ::close(listener_);
  }
  http_front& front() { return front_; }

 private:
  http_front front_;
  const int listener_;
  std::thread thread_;
};

// A loopback connection with small buffers at both ends (so that the
// kernel takes little of a file at once and room comes as the client
// reads): the server's end and the client's.
std::pair<int, int> smallConnection() {
  const int listener = loopbackListener();
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::close(listener);
  return {server, client};
}

struct reader {
  const char* what;
  std::size_t bytesPerTick;  // read every 100 ms
  long long waitedBefore;    // ms the connection waited for the client before the front took it
  bool whole;                // the file comes whole, else the connection is cut
};

TEST(HttpFront, AFileSentIsExactOrCutByItsDeadlines) {
  http_limits limits;
  limits.idleTimeoutSeconds = 1;
  running_front front(limits);
  const temp_folder folder("ves-front");
  const std::string path = folder.path() + "/file";
  std::string content(512 * 1024, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  std::ofstream(path, std::ios::binary) << content;
  const reader readers[] = {
      {"reads 160 KiB/s", 16 * 1024, 0, true},
      {"reads 40 KiB/s: below the lowest rate once its waits pass the idle timeout", 4 * 1024, 0, false},
      {"reads nothing: idle", 0, 0, false},
      // 40 KiB/s again, but the worker waited 600 s already: no grace left.
      {"reads 40 KiB/s after long waits", 4 * 1024, 600 * 1000, false},
  };
  for (const reader& r : readers) {
    const auto [server, client] = smallConnection();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    file_sending sending;
    sending.socket = server;
    sending.file = file;
    sending.size = content.size();
    sending.waitedMs = r.waitedBefore;
    sending.keep = std::shared_ptr<void>(nullptr, [file, ended](void*) {
      ::close(file);
      *ended = true;
    });
    const auto started = std::chrono::steady_clock::now();
    front.front().sendFile(std::move(sending));
    std::string got;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (r.bytesPerTick == 0) {
        pollfd p{client, POLLRDHUP, 0};
        closed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        continue;
      }
      std::string piece(r.bytesPerTick, '\0');
      const ssize_t n = ::recv(client, piece.data(), piece.size(), MSG_DONTWAIT);
      if (n > 0) got.append(piece.data(), static_cast<std::size_t>(n));
      closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closed) << r.what;
    if (r.whole) {
      EXPECT_TRUE(got == content) << r.what << ": " << got.size() << " bytes";
    } else {
      EXPECT_LT(got.size(), content.size()) << r.what;
      if (r.waitedBefore == 0)
        EXPECT_GE(took, std::chrono::milliseconds(900)) << r.what;
      else
        EXPECT_LT(got.size(), 48u * 1024) << r.what;  // what the buffers took at once
    }
    // What the send kept goes with it.
    for (int i = 0; i < 50 && !*ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(*ended) << r.what;
    ::close(client);
  }
}

// A connection whose reset was reported already (the client closed with
// an answer unread): sending on to it fails at once, with the signal such
// a send raises, and the front goes on serving.
TEST(HttpFront, AFileForAConnectionResetAlreadyLeavesTheFrontServing) {
  http_limits limits;
  running_front front(limits);
  const auto [server, client] = smallConnection();
  ASSERT_EQ(::send(server, "x", 1, MSG_NOSIGNAL), 1);
  pollfd unread{client, POLLIN, 0};
  ASSERT_EQ(::poll(&unread, 1, 5000), 1);
  ::close(client);  // with a byte unread: reset
  pollfd reset{server, POLLIN, 0};
  ASSERT_EQ(::poll(&reset, 1, 5000), 1);
  int error = 0;
  socklen_t length = sizeof error;
  ASSERT_EQ(::getsockopt(server, SOL_SOCKET, SO_ERROR, &error, &length), 0);
  EXPECT_EQ(error, ECONNRESET);
  const temp_folder folder("ves-front");
  const std::string path = folder.path() + "/file";
  std::ofstream(path, std::ios::binary) << std::string(64 * 1024, 'f');
  const auto send = [&](int socket) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    file_sending sending;
    sending.socket = socket;
    sending.file = file;
    sending.size = 64 * 1024;
    sending.keep = std::shared_ptr<void>(nullptr, [file, ended](void*) {
      ::close(file);
      *ended = true;
    });
    front.front().sendFile(std::move(sending));
    return ended;
  };
  const auto ended = send(server);
  for (int i = 0; i < 250 && !*ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(*ended);
  // The front still sends.
  const auto [next, reading] = smallConnection();
  send(next);
  std::string got;
  char piece[4096];
  for (ssize_t n; (n = ::recv(reading, piece, sizeof piece, 0)) > 0;) got.append(piece, static_cast<std::size_t>(n));
  EXPECT_EQ(got, std::string(64 * 1024, 'f'));
  ::close(reading);
}

}  // namespace service_api_http_front_test
}  // namespace io::swagger::server::api
