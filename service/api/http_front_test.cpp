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
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// A front whose workers are always free, handed connections accepted here:
// what it takes is copied (the bytes and whether the body came whole) and
// kept, the request with its share of the body budget too while `holding`.
class taking_front {
 public:
  explicit taking_front(const http_limits& limits)
      : front_(
            limits, [](std::string_view) { return false; }, [this](received_request& r) { return take(r); },
            http_front::acceptors{[] { return true; }, [] { return std::chrono::steady_clock::duration{}; }}),
        idle_(loopbackListener()),
        listener_(loopbackListener()),
        thread_([this] { front_.run(idle_); }) {
    socklen_t length = sizeof address_;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
  }
  ~taking_front() {
    front_.halt();
    thread_.join();
    ::close(listener_);
    ::close(idle_);
  }

  // Sends a request with a body of `size` bytes from `from` (a loopback
  // address), in pieces of odd sizes with pauses, so that reads end
  // anywhere; hands the connection to the front. Returns what was sent
  // once the front took the request or the connection ended.
  std::string send(const char* from, std::size_t size, unsigned seed) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ended_ = false;
    }
    std::string sent = "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    for (std::size_t i = 0; i < size; ++i) sent += static_cast<char>((i * 131 + seed * 7 + i / 4093) & 0xff);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    std::thread sending([&] {
      for (std::size_t at = 0; at < sent.size();) {
        const std::size_t piece = std::min<std::size_t>(sent.size() - at, 1000 + at % 300000);
        if (::send(client, sent.data() + at, piece, MSG_NOSIGNAL) <= 0) break;
        at += piece;
        if (at % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Waits for the end of the connection (a refusal's answer and close).
      char sink[4096];
      while (::recv(client, sink, sizeof sink, 0) > 0) {
      }
      std::lock_guard<std::mutex> guard(lock_);
      ended_ = true;
      came_.notify_all();
    });
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int server = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    EXPECT_GE(server, 0);
    const std::size_t before = count();
    received_request request;
    if (front_.takeAccepted(server, peer, request)) take(request);
    {
      std::unique_lock<std::mutex> guard(lock_);
      came_.wait_for(guard, std::chrono::seconds(20), [&] { return taken.size() > before || ended_; });
    }
    ::shutdown(client, SHUT_RDWR);
    sending.join();
    ::close(client);
    return sent;
  }

  std::size_t count() {
    std::lock_guard<std::mutex> guard(lock_);
    return taken.size();
  }

  bool holding = false;
  std::vector<std::pair<std::string, bool>> taken;
  std::vector<received_request> held;

 private:
  bool take(received_request& request) {
    std::lock_guard<std::mutex> guard(lock_);
    taken.emplace_back(std::string(std::string_view(request.bytes)), request.bodyWhole);
    if (holding) {
      held.push_back(std::move(request));
    } else {
      ::close(request.socket);
    }
    came_.notify_all();
    return true;
  }

  http_front front_;
  const int idle_;
  const int listener_;
  sockaddr_in address_{};
  std::mutex lock_;
  std::condition_variable came_;
  bool ended_ = false;
  std::thread thread_;
};

// Large bodies one after another, each read by the front into the room the
// one before left (whose bytes are still there), with their heads: each
// comes whole and exactly as sent, however its pieces arrive.
TEST(HttpFront, LargeBodiesInARowComeWholeAndExact) {
  http_limits limits;
  limits.maxRequestBodyBytes = 8 * 1024 * 1024;
  taking_front front(limits);
  const std::size_t sizes[] = {2500 * 1024, 2400 * 1024, 2600 * 1024, 2500 * 1024};
  for (std::size_t round = 0; round < std::size(sizes); ++round) {
    const std::string sent = front.send("127.0.0.1", sizes[round], static_cast<unsigned>(round));
    ASSERT_EQ(front.count(), round + 1);
    EXPECT_TRUE(front.taken[round].first == sent)
        << "round " << round << ": " << front.taken[round].first.size() << " of " << sent.size() << " bytes";
    EXPECT_TRUE(front.taken[round].second);
  }
}

// A body read into the room an earlier one left is counted for all of it
// before its bytes come; once it came whole it is still never given up for
// another's room while a worker has it: a body that would need its room is
// refused instead.
TEST(HttpFront, ABodyInAKeptRoomIsHeldWholeOnceItCame) {
  constexpr std::size_t MiB = 1024 * 1024;
  http_limits limits;
  limits.maxRequestBodyBytes = 8 * MiB;
  limits.heldBodyBytes = 8 * MiB;
  limits.heldBodyBytesPerAddress = 8 * MiB;
  taking_front front(limits);
  front.send("127.0.0.1", 3 * MiB - 1000, 1);  // leaves its room
  front.holding = true;
  front.send("127.0.0.1", 3 * MiB - 2000, 2);  // takes it, and is held
  ASSERT_EQ(front.count(), 2u);
  // 3 MiB held and whole: 5.5 more from elsewhere do not fit beside them.
  front.send("127.0.0.2", 5 * MiB + MiB / 2, 3);
  EXPECT_EQ(front.count(), 2u);
  front.held.clear();
  // With the room free again it fits.
  front.send("127.0.0.2", 5 * MiB + MiB / 2, 4);
  EXPECT_EQ(front.count(), 3u);
}

}  // namespace service_api_http_front_test
}  // namespace io::swagger::server::api
