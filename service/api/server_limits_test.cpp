// The HTTP server against slow, hostile and careless clients, over real
// connections on loopback addresses.
#include "service/api/testing/rest_test_server.h"

#include "service/api/default_api.h"
#include "service/api/handler_frame.h"
#include "service/core/temp_folder.h"
#include "service/sources/enc_source_maker.h"

#include "core/thread/testing/pinned_cpus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace io::swagger::server::api {
namespace service_api_server_limits_test {

// Connections that hold on to a worker without finishing a request: silent,
// one byte, an unfinished head, and a body announced and never sent.
std::vector<int> stallingConnections(const char* from, int port, int count) {
  const std::string starts[] = {"", "G", "GET /VES/user/ HTTP/1.1\r\nHost: x\r\n",
                                "POST /VES/user/ HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"Use"};
  std::vector<int> held;
  for (int i = 0; i < count; ++i) {
    const int fd = connectFrom(from, port);
    EXPECT_GE(fd, 0);
    const std::string& start = starts[i % 4];
    if (fd >= 0 && !start.empty()) ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    held.push_back(fd);
  }
  return held;
}

// An upload announced beyond what the front holds of one address's bodies:
// it streams in a worker's hands.
constexpr std::size_t streamedUpload = 20000000;
static_assert(streamedUpload > http_limits{}.heldBodyBytesPerAddress);

void closeAll(const std::vector<int>& fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// The answer to a request from 127.0.0.1, given up after a second.
httplib::Result promptAnswer(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  client.set_read_timeout(1);
  return client.Get("/VES/user/logout/");
}

TEST(ServerLimits, StallingClientsBeyondTheWorkersDoNotStopTheService) {
  rest_test_server service;                                // the service's own limits
  ASSERT_TRUE(service.client().Get("/VES/user/logout/"));  // its workers are running
  const int workers = http_limits{}.workerThreads;
  const auto held = stallingConnections("127.0.0.2", service.port(), workers + 8);

  const auto answer = promptAnswer(service.port());
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 401);
  closeAll(held);
}

bool answeredBusy(const std::string& reply) {
  return reply.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0 &&
         reply.find("\r\nConnection: close\r\n") != std::string::npos;
}

// Whether the server has answered (or closed) `fd` within `ms`.
bool answeredWithin(int fd, int ms) {
  pollfd answered{fd, POLLIN, 0};
  return ::poll(&answered, 1, ms) > 0;
}

// A connection from `from` whose upload (a chunked body that never comes)
// holds a worker until the connection closes; -1 when none is held.
int workerHolder(const char* from, int port) {
  const std::string head =
      "POST /VES/source/infile/ HTTP/1.1\r\nusrToken: admin-token\r\nftype: mwav_hdr\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const int fd = connectFrom(from, port);
  if (fd < 0) return -1;
  if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size()) ||
      answeredWithin(fd, 200)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A complete request sent on a new connection from `from`, its answer not read yet.
int sentRequest(const char* from, int port, const std::string& request) {
  const int fd = connectFrom(from, port);
  if (fd >= 0) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  return fd;
}

class BusyServer : public ::testing::Test {
 protected:
  void start(int workers, int queued, int perAddress) {
    http_limits limits;
    limits.workerThreads = workers;
    limits.queuedConnections = queued;
    limits.connectionsPerAddress = perAddress;
    service = std::make_unique<rest_test_server>(limits);
    ASSERT_EQ(service->client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  }
  int port() const { return service->port(); }

  std::unique_ptr<rest_test_server> service;
  const std::string request = "GET /VES/user/logout/ HTTP/1.1\r\n\r\n";
};

TEST_F(BusyServer, AnAddressBeyondItsShareOfTheQueueIsAnsweredBusyWhileNoWorkerIsFree) {
  testing::internal::CaptureStdout();
  start(1, 2, 1);
  const int held = workerHolder("127.0.0.9", port());
  ASSERT_GE(held, 0);
  const int waiting = sentRequest("127.0.0.3", port(), request);
  EXPECT_FALSE(answeredWithin(waiting, 100));  // queued behind the held worker
  EXPECT_TRUE(answeredBusy(rawExchange(port(), request, "127.0.0.3")));
  // Another address still waits its turn, and everyone waiting is served
  // once the worker is free.
  const int other = sentRequest("127.0.0.4", port(), request);
  EXPECT_FALSE(answeredWithin(other, 100));
  ::close(held);
  EXPECT_EQ(readAll(waiting).substr(0, 12), "HTTP/1.1 401");
  EXPECT_EQ(readAll(other).substr(0, 12), "HTTP/1.1 401");
  ::close(waiting);
  ::close(other);
  testing::internal::GetCapturedStdout();
}

TEST_F(BusyServer, AnAddressBeyondItsShareIsServedWhileWorkersAreFree) {
  testing::internal::CaptureStdout();
  start(4, 4, 1);
  const int held = workerHolder("127.0.0.7", port());
  ASSERT_GE(held, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rawExchange(port(), request, "127.0.0.7").substr(0, 12), "HTTP/1.1 401") << i;
  ::close(held);
  testing::internal::GetCapturedStdout();
}

TEST_F(BusyServer, ARequestFindingTheQueueFullIsAnsweredBusy) {
  testing::internal::CaptureStdout();
  start(1, 0, 16);
  const int held = workerHolder("127.0.0.5", port());
  ASSERT_GE(held, 0);
  EXPECT_TRUE(answeredBusy(rawExchange(port(), request, "127.0.0.6")));
  ::close(held);
  testing::internal::GetCapturedStdout();
}

// Twice the workers in slow uploads (announced and chunked, their bodies
// never sent) and downloads never read, all of one user on one address:
// that user holds only its share of the workers with uploads and its share
// of the files the front sends, the rest of its requests are answered
// busy, and a client of another address is still answered.
TEST(ServerLimits, SlowTransfersOfOneUserLeaveWorkersForOthers) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 4;
  limits.connectionsPerAddress = 1;
  rest_test_server service(limits);
  auto client = service.client();
  ASSERT_EQ(client.Post("/VES/user/", R"({"Username":"mallory","Password":"mallory-pw"})", "application/json")->status,
            200);
  const std::string token =
      client.Get("/VES/user/login/?username=mallory", {{"password", "mallory-pw"}})->get_header_value("UserToken");
  const std::int64_t mallory = service.server().users.getUserIdByToken(token);
  const std::int32_t upload = service.server().albums.createAlbum(mallory, "Up");
  const std::int32_t download = service.server().albums.createAlbum(mallory, "Down");
  // Far more than the connection and the kernel take of an answer unread.
  ASSERT_EQ(client
                .Post("/VES/album/infile",
                      {{"usrToken", token}, {"albumId", std::to_string(download)}, {"mimeType", "image/png"}},
                      std::string(16 << 20, 'p'), "image/png")
                ->status,
            200);
  const std::string uploadHead = "POST /VES/album/infile HTTP/1.1\r\nusrToken: " + token +
                                 "\r\nalbumId: " + std::to_string(upload) + "\r\nmimeType: image/png\r\n";
  const std::string requests[] = {
      uploadHead + "Transfer-Encoding: chunked\r\n\r\n",
      uploadHead + "Content-Length: " + std::to_string(streamedUpload) + "\r\n\r\npng",
      "GET /VES/source/media_element/data/ HTTP/1.1\r\nusrToken: " + token +
          "\r\nalbumId: " + std::to_string(download) + "\r\n\r\n",
  };
  std::vector<int> slow;
  for (int i = 0; i < 2 * limits.workerThreads; ++i) {
    const std::string& request = requests[i % 2 == 0 ? 2 : (i / 2) % 2];
    const int fd = connectFrom("127.0.0.2", service.port(), 0, 4096);  // a download stops at once
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    slow.push_back(fd);
  }

  const auto answer = promptAnswer(service.port());
  EXPECT_TRUE(answer) << httplib::to_string(answer.error());
  if (answer) EXPECT_EQ(answer->status, 401);
  // All but the one upload and the one file sent the user may hold are
  // answered busy (however long a loaded machine takes; a minute at most);
  // those held got nothing or the file's first bytes.
  const int expectedBusy = 2 * limits.workerThreads - 2 * limits.connectionsPerAddress;
  std::vector<pollfd> waiting;
  for (const int fd : slow) waiting.push_back({fd, POLLIN, 0});
  int busy = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (busy < expectedBusy && std::chrono::steady_clock::now() < end &&
         ::poll(waiting.data(), waiting.size(), 100) >= 0) {
    for (pollfd& p : waiting) {
      if (p.fd < 0 || p.revents == 0) continue;
      char start[12];
      const ssize_t n = ::recv(p.fd, start, sizeof start, MSG_WAITALL);
      if (n == 12 && std::string(start, 12) == "HTTP/1.1 503")
        ++busy;
      else
        EXPECT_EQ(std::string(start, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "HTTP/1.1 200");
      p.fd = -1;
    }
  }
  EXPECT_EQ(busy, expectedBusy);
  closeAll(slow);
  testing::internal::GetCapturedStdout();
}

// A signed-up user and an album of its own, for uploads.
struct album_owner {
  std::string token;
  std::int32_t album = 0;
};

album_owner signUpWithAlbum(rest_test_server& service, const std::string& name) {
  auto client = service.client();
  const auto created =
      client.Post("/VES/user/", "{\"Username\":\"" + name + "\",\"Password\":\"pw\"}", "application/json");
  const auto login = client.Get("/VES/user/login/?username=" + name, {{"password", "pw"}});
  album_owner owner;
  if (!created || created->status != 200 || !login || login->status != 200) {
    ADD_FAILURE() << name << " not signed up";
    return owner;
  }
  owner.token = login->get_header_value("UserToken");
  owner.album = service.server().albums.createAlbum(service.server().users.getUserIdByToken(owner.token), "Up");
  return owner;
}

std::string pictureUpload(const album_owner& owner, std::size_t length, const std::string& body = {}) {
  return "POST /VES/album/infile HTTP/1.1\r\nusrToken: " + owner.token + "\r\nalbumId: " + std::to_string(owner.album) +
         "\r\nmimeType: image/png\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + body;
}

// Slow uploads of several users, each on an address of its own and each
// within its share, would together hold every worker: all of them together
// hold at most half the pool, the rest are answered busy at once, and a
// further user on a further address is answered, its small upload too
// (a body that came whole holds no worker while it waits).
TEST(ServerLimits, SlowUploadsOfManyUsersHoldAtMostHalfTheWorkers) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 8;
  limits.connectionsPerAddress = 2;
  rest_test_server service(limits);
  std::vector<int> slow;
  for (int u = 0; u < 4; ++u) {
    const album_owner owner = signUpWithAlbum(service, "slow" + std::to_string(u));
    const std::string from = "127.0.2." + std::to_string(1 + u);
    for (int i = 0; i < limits.connectionsPerAddress; ++i) {
      // Announced far beyond a request body, a piece sent, the rest never.
      slow.push_back(sentRequest(from.c_str(), service.port(), pictureUpload(owner, streamedUpload, "png")));
      ASSERT_GE(slow.back(), 0);
    }
  }
  const std::size_t expectedBusy = slow.size() - DefaultApi::transferWorkers(limits);
  std::size_t busy = 0;
  std::vector<pollfd> waiting;
  for (const int fd : slow) waiting.push_back({fd, POLLIN, 0});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (busy < expectedBusy && std::chrono::steady_clock::now() < end &&
         ::poll(waiting.data(), waiting.size(), 100) >= 0) {
    for (pollfd& p : waiting) {
      if (p.fd < 0 || p.revents == 0) continue;
      EXPECT_TRUE(answeredBusy(readAll(p.fd)));
      ++busy;
      p.fd = -1;
    }
  }
  EXPECT_EQ(busy, expectedBusy);

  const album_owner fifth = signUpWithAlbum(service, "fifth");
  const int get =
      sentRequest("127.0.3.1", service.port(), "GET /VES/user/ HTTP/1.1\r\nusrToken: " + fifth.token + "\r\n\r\n");
  EXPECT_TRUE(answeredWithin(get, 2000));
  EXPECT_EQ(readAll(get).substr(0, 12), "HTTP/1.1 200");
  ::close(get);
  const int upload = sentRequest("127.0.3.1", service.port(), pictureUpload(fifth, 38000, std::string(38000, 'p')));
  EXPECT_TRUE(answeredWithin(upload, 2000));
  EXPECT_EQ(readAll(upload).substr(0, 12), "HTTP/1.1 200");
  ::close(upload);
  closeAll(slow);
  testing::internal::GetCapturedStdout();
}

// Slow uploads of one user would take every transfer the pool allows: a
// part of them stays for users holding none, so that a second user's
// upload that streams (larger than a request body) is still taken.
TEST(ServerLimits, AUserHoldingNoTransferStillGetsOne) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 8;
  limits.connectionsPerAddress = 4;
  limits.maxRequestBodyBytes = 16 * 1024;
  rest_test_server service(limits);
  const std::size_t transfers = DefaultApi::transferWorkers(limits);
  ASSERT_EQ(transfers, 4u);
  const album_owner greedy = signUpWithAlbum(service, "greedy");
  std::vector<pollfd> slow;
  for (std::size_t i = 0; i < transfers; ++i) {
    slow.push_back({sentRequest("127.0.2.1", service.port(), pictureUpload(greedy, streamedUpload, "png")), POLLIN, 0});
    ASSERT_GE(slow.back().fd, 0);
  }
  // One of them is answered busy: the greedy user holds three at most.
  ASSERT_GT(::poll(slow.data(), slow.size(), 5000), 0);
  int busy = 0;
  for (const pollfd& p : slow)
    if (p.revents != 0) busy += answeredBusy(readAll(p.fd)) ? 1 : 100;
  EXPECT_EQ(busy, 1);

  const album_owner second = signUpWithAlbum(service, "second");
  const std::string upload = pictureUpload(second, 38000, std::string(38000, 'p'));
  EXPECT_EQ(rawExchange(service.port(), upload, "127.0.3.1").substr(0, 12), "HTTP/1.1 200");
  for (const pollfd& p : slow) ::close(p.fd);
  testing::internal::GetCapturedStdout();
}

std::string albumDownload(const album_owner& owner) {
  return "GET /VES/source/media_element/data/ HTTP/1.1\r\nusrToken: " + owner.token +
         "\r\nalbumId: " + std::to_string(owner.album) + "\r\n\r\n";
}

// A file of `bytes` (a hole: it takes no disk) under `folder`, as the
// picture of `owner`'s album.
void givePicture(rest_test_server& service, const album_owner& owner, const std::string& folder, std::size_t bytes) {
  const std::string path = folder + "/picture-" + std::to_string(owner.album) + "-" + std::to_string(bytes) + ".png";
  if (!std::filesystem::exists(path)) {
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, bytes);
  }
  const std::int64_t user = service.server().users.getUserIdByToken(owner.token);
  const auto album = service.server().albums.getAlbum(owner.album, user);
  ASSERT_TRUE(album);
  album->setImagePath(path);
}

// A download of `owner`'s album picture from `from` by a client that takes
// the answer's head and stops reading (its receive buffer is small): the
// file is being sent, and stays so.
int stalledDownload(rest_test_server& service, const album_owner& owner, const char* from) {
  const int fd = connectFrom(from, service.port(), 0, 4096);
  EXPECT_GE(fd, 0);
  if (fd < 0) return fd;
  const std::string request = albumDownload(owner);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char start[12];
  EXPECT_EQ(::recv(fd, start, sizeof start, MSG_WAITALL), 12);
  EXPECT_EQ(std::string(start, sizeof start), "HTTP/1.1 200") << from;
  return fd;
}

// The status line's code of a raw answer and the length of its body.
std::pair<std::string, std::size_t> statusAndBody(const std::string& answer) {
  const std::size_t body = answer.find("\r\n\r\n");
  return {answer.substr(0, 12), body == std::string::npos ? 0 : answer.size() - body - 4};
}

// As many users as uploads may hold workers, each on an address of its own,
// each with one large download its client stops reading and one large
// upload that stops coming: a further user's first transfers are served
// all the same, a large download byte for byte, a small one, an upload of
// a few megabytes (its body read before a worker takes it), and a request
// without a transfer. The files the front sends hold no worker.
TEST(ServerLimits, AUsersFirstTransferIsServedWhateverOthersHold) {
  testing::internal::CaptureStdout();
  http_limits limits;  // the service's own, but for the idle timeout:
  // the slow ones stay held however long a loaded machine takes to sign
  // the users up.
  limits.idleTimeoutSeconds = 600;
  rest_test_server service(limits);
  const temp_folder pictures("ves-pictures");
  const std::size_t large = 16 << 20;
  std::vector<int> slow;
  for (std::size_t u = 0; u < DefaultApi::transferWorkers(limits); ++u) {
    const album_owner owner = signUpWithAlbum(service, "reader" + std::to_string(u));
    givePicture(service, owner, pictures.path(), large);
    const std::string from = "127.0.4." + std::to_string(1 + u);
    slow.push_back(stalledDownload(service, owner, from.c_str()));
    ASSERT_GE(slow.back(), 0);
    slow.push_back(sentRequest(from.c_str(), service.port(), pictureUpload(owner, streamedUpload, "png")));
    ASSERT_GE(slow.back(), 0);
  }
  // Every worker uploads may hold is held: no upload is answered.
  std::vector<pollfd> uploads;
  for (std::size_t i = 1; i < slow.size(); i += 2) uploads.push_back({slow[i], POLLIN, 0});
  EXPECT_EQ(::poll(uploads.data(), uploads.size(), 500), 0);
  const album_owner next = signUpWithAlbum(service, "next");
  const char* from = "127.0.5.1";
  const auto upload =
      statusAndBody(rawExchange(service.port(), pictureUpload(next, 2 << 20, std::string(2 << 20, 'p')), from));
  EXPECT_EQ(upload.first, "HTTP/1.1 200");
  const auto user = statusAndBody(
      rawExchange(service.port(), "GET /VES/user/ HTTP/1.1\r\nusrToken: " + next.token + "\r\n\r\n", from));
  EXPECT_EQ(user.first, "HTTP/1.1 200");
  const struct { std::size_t bytes; } downloads[] = {{large}, {864000}, {2 << 20}};
  for (const auto& download : downloads) {
    givePicture(service, next, pictures.path(), download.bytes);
    const auto got = statusAndBody(rawExchange(service.port(), albumDownload(next), from));
    EXPECT_EQ(got.first, "HTTP/1.1 200") << download.bytes;
    EXPECT_EQ(got.second, download.bytes);
  }
  // The slow ones are still held: no download has seen the end of its
  // file, no upload an answer.
  for (const int fd : slow) {
    pollfd p{fd, POLLRDHUP, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
  }
  EXPECT_EQ(::poll(uploads.data(), uploads.size(), 0), 0);
  closeAll(slow);
  testing::internal::GetCapturedStdout();
}

// A client that waits for "100 Continue" before it sends its body (curl
// does for bodies over 1 MiB) hears it at once, whoever reads the body: the
// front (a body within a request body's limit, an upload within an
// address's share of what the front holds) or a worker (a larger upload);
// and only once, before the answer.
TEST(ServerLimits, AClientWaitingToSendItsBodyIsToldToGoOnOnce) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  const album_owner owner = signUpWithAlbum(service, "waiter");
  static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
  for (const std::size_t length : {std::size_t{1000}, std::size_t{2} << 20, streamedUpload}) {
    const int fd = connectFrom("127.0.0.1", service.port());
    ASSERT_GE(fd, 0);
    std::string head = pictureUpload(owner, length);
    head.insert(head.size() - 2, "Expect: 100-continue\r\n");
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // Without the line the client waits: nothing more comes before the body.
    std::string heard;
    for (pollfd p{fd, POLLIN, 0}; heard.size() < goOn.size() && ::poll(&p, 1, 5000) == 1;) {
      char buffer[64];
      const ssize_t n = ::recv(fd, buffer, goOn.size() - heard.size(), 0);
      if (n <= 0) break;
      heard.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(heard, goOn) << length;
    const std::string body(length, 'p');
    for (std::size_t sent = 0; sent < body.size();) {
      const ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    const std::string answer = readAll(fd);
    ::close(fd);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << length << ": " << answer.substr(0, 40);
  }
  testing::internal::GetCapturedStdout();
}

// A file the front sends holds the address's (and user's) share of sends
// until its client stops taking it: a client that takes nothing, or reads
// too little for the connection to take more within the idle timeout, is
// dropped (reset: it sees its file cut); then the share is free again.
TEST(ServerLimits, ASlowDownloadIsCutAndItsShareGivenBack) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.idleTimeoutSeconds = 1;
  limits.connectionsPerAddress = 1;
  rest_test_server service(limits);
  const temp_folder pictures("ves-pictures");
  const album_owner owner = signUpWithAlbum(service, "reader");
  givePicture(service, owner, pictures.path(), 16 << 20);
  const char* from = "127.0.6.1";
  struct reader {
    const char* what;
    int pieceBytes;  // read every 100 ms; 0: none
  };
  for (const reader& r : {reader{"reads nothing", 0}, reader{"reads 20 KiB/s", 2048}}) {
    const auto started = std::chrono::steady_clock::now();
    const int fd = stalledDownload(service, owner, from);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(answeredBusy(rawExchange(service.port(), albumDownload(owner), from))) << r.what;
    // Until the server ends the connection (a minute at most).
    std::size_t read = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - started < std::chrono::minutes(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (r.pieceBytes == 0) {
        pollfd p{fd, POLLRDHUP, 0};
        ended = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        continue;
      }
      char piece[2048];
      const ssize_t n = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT);
      if (n > 0) read += static_cast<std::size_t>(n);
      ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    EXPECT_TRUE(ended) << r.what;
    EXPECT_LT(read, std::size_t{16} << 20) << r.what;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900)) << r.what;
    ::close(fd);
    // Its share is free again (once the front has dropped it).
    std::string answer;
    for (int i = 0; i < 50 && !answer.starts_with("HTTP/1.1 200"); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      answer = rawExchange(service.port(), albumDownload(owner), from);
    }
    EXPECT_EQ(statusAndBody(answer), std::make_pair(std::string("HTTP/1.1 200"), std::size_t{16} << 20)) << r.what;
  }
  testing::internal::GetCapturedStdout();
}

// An upload within an address's share of the bodies the front holds that
// finds no room there (the address has a body coming) streams in a worker
// instead of being refused halfway.
TEST(ServerLimits, AnUploadTheFrontHasNoRoomForStreamsInAWorker) {
  testing::internal::CaptureStdout();
  const http_limits limits;
  rest_test_server service(limits);
  const album_owner owner = signUpWithAlbum(service, "uploader");
  const char* from = "127.0.7.1";
  // Half of a request body, the rest never sent.
  const int coming =
      sentRequest(from, service.port(),
                  "PUT /VES/user/ HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(512 * 1024, ' '));
  ASSERT_GE(coming, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // read by the front
  const std::size_t bytes = limits.heldBodyBytesPerAddress;
  const auto stored =
      statusAndBody(rawExchange(service.port(), pictureUpload(owner, bytes, std::string(bytes, 'p')), from));
  EXPECT_EQ(stored.first, "HTTP/1.1 200");
  ::close(coming);
  testing::internal::GetCapturedStdout();
}

// An upload that keeps trickling is never idle, but once its waits add up
// to the idle timeout it must bring its bytes at the lowest rate: one byte
// every 100 ms does not, and the worker is free again soon after.
TEST(ServerLimits, ATricklingUploadIsCutOnceItsGraceIsUsedUp) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.idleTimeoutSeconds = 1;
  rest_test_server service(limits);
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  const auto started = std::chrono::steady_clock::now();
  const int fd = workerHolder("127.0.0.8", service.port());
  EXPECT_GE(fd, 0);
  bool cut = false;
  // Until it is cut (a loaded machine may take longer than the grace; ten
  // minutes of trickling at most).
  for (int i = 0; i < 6000 && fd >= 0 && !cut; ++i) {
    ::send(fd, "1\r\nx\r\n", 6, MSG_NOSIGNAL);
    cut = answeredWithin(fd, 100);
  }
  EXPECT_TRUE(cut);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  if (fd >= 0) ::close(fd);
  testing::internal::GetCapturedStdout();
}

// A request waits for a worker no longer than its head may take to come:
// then it is answered busy at that moment, on its own, while the worker is
// still held. One that a worker takes before then is served.
TEST_F(BusyServer, ARequestWaitingTooLongForAWorkerIsAnsweredBusyOnTime) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 1;
  limits.headTimeoutSeconds = 2;
  service = std::make_unique<rest_test_server>(limits);
  ASSERT_EQ(service->client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  int held = workerHolder("127.0.0.9", port());
  ASSERT_GE(held, 0);
  // Answered within a second of its time, with nothing else happening meanwhile.
  const auto sent = std::chrono::steady_clock::now();
  const int waiting = sentRequest("127.0.0.3", port(), request);
  EXPECT_TRUE(answeredWithin(waiting, 3000));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1900));
  EXPECT_TRUE(answeredBusy(readAll(waiting)));
  ::close(waiting);
  // Queued again behind the held worker, then the worker is free in time.
  const int served = sentRequest("127.0.0.4", port(), request);
  EXPECT_FALSE(answeredWithin(served, 100));
  ::close(held);
  EXPECT_EQ(readAll(served).substr(0, 12), "HTTP/1.1 401");
  ::close(served);
  held = -1;
  testing::internal::GetCapturedStdout();
}

// Clients that trickle their heads from several addresses hold no worker:
// with few workers, another client is still answered at once.
TEST(ServerLimits, TricklingClientsHoldNoWorker) {
  http_limits limits;
  limits.workerThreads = 2;
  rest_test_server service(limits);
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  std::vector<int> trickling;
  for (int i = 0; i < 50; ++i) {
    const std::string from = "127.0.0." + std::to_string(10 + i % 10);
    trickling.push_back(connectFrom(from.c_str(), service.port()));
  }
  const std::string head = "GET /VES/user/ HTTP/1.1\r\nHost: x\r\n";
  for (int round = 0; round < 3; ++round) {
    for (const int fd : trickling)
      if (fd >= 0) ::send(fd, head.data() + round * 4, 4, MSG_NOSIGNAL);
    auto answer = service.client().Get("/VES/user/", {{"usrToken", "admin-token"}});
    ASSERT_TRUE(answer) << round;
    EXPECT_EQ(answer->status, 200) << round;
  }
  // None of them was answered: each is still sending its head.
  for (const int fd : trickling) EXPECT_FALSE(answeredWithin(fd, 0));
  closeAll(trickling);
}

// Heads no reader can take, each announcing a large body that then
// trickles: answered 400 at once by the front, whether the head came with
// the connection or in pieces, and none of them holds a worker: with two
// workers and many such clients a normal request is still answered.
TEST(ServerLimits, HeadsThatCannotBeReadAreAnswered400AtOnce) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 2;
  rest_test_server service(limits);
  const std::string length = "Content-Length: 1000000\r\n";
  struct bad_head {
    const char* what;
    std::string head;
  };
  const bad_head heads[] = {
      {"control byte", "POST /VES/user/ HTTP/1.1\r\nX-Odd: a\x01b\r\n" + length + "\r\n"},
      {"control byte, upload", "POST /VES/album/infile HTTP/1.1\r\nX-Odd: a\x01b\r\n" + length + "\r\n"},
      {"head past its limit",
       "POST /VES/user/ HTTP/1.1\r\nX-Long: " + std::string(17 * 1024, 'x') + "\r\n" + length + "\r\n"},
      {"two lengths", "POST /VES/user/ HTTP/1.1\r\nContent-Length: 5\r\n" + length + "\r\n"},
  };
  std::vector<int> open;
  for (int round = 0; round < 4; ++round)
    for (const bad_head& bad : heads) {
      const int fd = connectFrom("127.0.0.4", service.port());
      ASSERT_GE(fd, 0);
      // Odd rounds: the head's first line alone first, so that the front
      // reads the rest.
      const std::size_t cut = round % 2 == 1 ? bad.head.find("\r\n") + 2 : bad.head.size();
      ::send(fd, bad.head.data(), cut, MSG_NOSIGNAL);
      if (cut < bad.head.size()) {
        EXPECT_FALSE(answeredWithin(fd, 20)) << bad.what;
        ::send(fd, bad.head.data() + cut, bad.head.size() - cut, MSG_NOSIGNAL);
      }
      ::send(fd, "{\"Us", 4, MSG_NOSIGNAL);
      ASSERT_TRUE(answeredWithin(fd, 5000)) << bad.what << " " << round;
      char start[12];
      EXPECT_EQ(::recv(fd, start, sizeof start, MSG_WAITALL), 12) << bad.what;
      EXPECT_EQ(std::string(start, sizeof start), "HTTP/1.1 400") << bad.what << " " << round;
      open.push_back(fd);
    }
  const auto answer = promptAnswer(service.port());
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 401);
  closeAll(open);
  testing::internal::GetCapturedStdout();
}

// What the front holds of bodies it reads for their requests is bounded,
// for one address and in all, by the bytes that have come: lengths
// announced cost nothing; past an address's bound its body is answered
// 503; past the whole, the oldest bodies still coming are given up first
// (503), never a younger one nor one that came whole; and the room comes
// back when a connection goes.
TEST(ServerLimits, TheBodiesTheFrontHoldsAreBounded) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.heldBodyBytesPerAddress = 2500;
  limits.heldBodyBytes = 4000;
  rest_test_server service(limits);
  const std::string body = "{\"Username\":\"u\",\"Password\":\"" + std::string(1000 - 30, 'p') + "\"}";
  ASSERT_EQ(body.size(), 1000u);
  const std::string head = "POST /VES/user/ HTTP/1.1\r\nContent-Length: 1000\r\n\r\n";
  // A connection from `from` with its head and, once the front has had a
  // moment to read the head alone, the body's first `sent` bytes.
  const auto started = [&](const char* from, std::size_t sent) {
    const int fd = connectFrom(from, service.port());
    if (fd < 0) return fd;
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    if (sent > 0 && !answeredWithin(fd, 5)) ::send(fd, body.data(), sent, MSG_NOSIGNAL);
    return fd;
  };
  // Of connections started, the one answered busy (waited for: the front
  // may come to them late on a loaded machine), or -1 (-2: more than one).
  const auto refusedOf = [](const std::vector<int>& fds) {
    std::vector<pollfd> waiting;
    for (const int fd : fds) waiting.push_back({fd, POLLIN, 0});
    if (::poll(waiting.data(), waiting.size(), 5000) <= 0) return -1;
    int refused = -1;
    for (const pollfd& p : waiting)
      if (p.revents != 0) refused = answeredBusy(readAll(p.fd)) && refused == -1 ? p.fd : -2;
    return refused;
  };
  // Its body sent to the end: answered for what it holds, not busy.
  const auto finished = [&](int fd, std::size_t sent) {
    ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
    if (!answeredWithin(fd, 5000)) return std::string("no answer");
    return readAll(fd).substr(0, 12);
  };
  std::vector<int> all;
  // Lengths announced and no body: room for the address's own body still.
  std::vector<int> announced;
  for (int i = 0; i < 20; ++i) announced.push_back(started("127.0.0.2", 0));
  all.insert(all.end(), announced.begin(), announced.end());
  const int quick = started("127.0.0.2", 10);
  EXPECT_FALSE(answeredWithin(quick, 20));
  EXPECT_EQ(finished(quick, 10), "HTTP/1.1 400");
  ::close(quick);

  // Past the address's bound by the bytes that came: one of three.
  const std::vector<int> third = {started("127.0.0.3", 900), started("127.0.0.3", 900), started("127.0.0.3", 900)};
  all.insert(all.end(), third.begin(), third.end());
  const int overShare = refusedOf(third);
  ASSERT_GE(overShare, 0);
  std::vector<int> older;
  for (const int fd : third)
    if (fd != overShare) older.push_back(fd);
  // 1,800 held; 3,600 with two more addresses, into the quarter kept for
  // addresses holding nothing else: nobody is given up.
  const int fourth = started("127.0.0.4", 900);
  const int fifth = started("127.0.0.5", 900);
  all.push_back(fourth);
  all.push_back(fifth);
  std::vector<int> watched = older;
  watched.push_back(fourth);
  watched.push_back(fifth);
  std::vector<pollfd> quiet;
  for (const int fd : watched) quiet.push_back({fd, POLLIN, 0});
  EXPECT_EQ(::poll(quiet.data(), quiet.size(), 100), 0);
  // A further body passes the whole: one of the oldest goes for it.
  const int sixth = started("127.0.0.6", 900);
  all.push_back(sixth);
  watched.push_back(sixth);
  const int givenUp = refusedOf(watched);
  EXPECT_TRUE(givenUp == older[0] || givenUp == older[1]) << givenUp;
  // A body that comes whole is taken, however full: the oldest still
  // coming goes for it.
  EXPECT_EQ(rawExchange(service.port(), head + body, "127.0.0.7").substr(0, 12), "HTTP/1.1 400");
  const int oldest = givenUp == older[0] ? older[1] : older[0];
  EXPECT_EQ(refusedOf({oldest}), oldest);
  for (const int fd : {fourth, fifth, sixth}) EXPECT_EQ(finished(fd, 900), "HTTP/1.1 400");

  // Every body above is answered: their room is free again, for as much
  // as before (nobody is refused or given up).
  std::vector<int> again;
  for (const char* from : {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"}) again.push_back(started(from, 900));
  for (const int fd : again) EXPECT_FALSE(answeredWithin(fd, 20));
  for (const int fd : again) EXPECT_EQ(finished(fd, 900), "HTTP/1.1 400");
  closeAll(again);
  closeAll(all);
  testing::internal::GetCapturedStdout();
}

// Clients without a login announcing the largest bodies from a few
// addresses and never sending them hold no room: a logged-in user's small
// bodies, sent a moment after their heads, and its upload are answered.
TEST(ServerLimits, AnnouncedBodiesNeverSentLeaveRoomForOthers) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  const album_owner owner = signUpWithAlbum(service, "owner");
  std::vector<int> announced;
  const std::string empty = "PUT /VES/user/ HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n";
  for (int a = 0; a < 4; ++a)
    for (int i = 0; i < 16; ++i) {
      const std::string from = "127.0.7." + std::to_string(1 + a);
      announced.push_back(sentRequest(from.c_str(), service.port(), empty));
      ASSERT_GE(announced.back(), 0);
    }
  const std::string config(300, 'c');
  for (int i = 0; i < 4; ++i) {
    const int fd =
        sentRequest("127.0.0.3", service.port(),
                    "PUT /VES/user/ HTTP/1.1\r\nusrToken: " + owner.token + "\r\nContent-Length: 300\r\n\r\n");
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(answeredWithin(fd, 50)) << i;  // the body a moment after the head
    ::send(fd, config.data(), config.size(), MSG_NOSIGNAL);
    EXPECT_EQ(readAll(fd).substr(0, 12), "HTTP/1.1 200") << i;
    ::close(fd);
  }
  EXPECT_EQ(
      rawExchange(service.port(), pictureUpload(owner, 38000, std::string(38000, 'p')), "127.0.0.3").substr(0, 12),
      "HTTP/1.1 200");
  closeAll(announced);
  testing::internal::GetCapturedStdout();
}

// A service whose threads start on one CPU, so that fewer workers accept
// than run, with the admin logged in; none when that cannot be had.
std::unique_ptr<rest_test_server> serviceOnOneCpu(const http_limits& limits) {
  std::unique_ptr<rest_test_server> service;
  {
    const vimo::thread::testing::PinnedCpus pinned(1);
    if (!pinned.ok()) return nullptr;
    service = std::make_unique<rest_test_server>(limits);
  }
  const auto login = service->client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}});
  if (!login || login->status != 200) return nullptr;
  return service;
}

// Uploads hold half the workers at most, one user all of them but a quarter
// kept for users holding none: more than the accepting ones. Their
// connections, each holding a worker with a request that never ends.
std::vector<int> heldWorkers(const rest_test_server& service, const http_limits& limits) {
  std::vector<int> held;
  for (std::size_t i = 0; i + 1 < DefaultApi::transferWorkers(limits); ++i)
    held.push_back(workerHolder("127.0.0.8", service.port()));
  for (const int fd : held) EXPECT_GE(fd, 0);
  return held;
}

// A user's request on a new connection is answered, well within the idle
// timeout that would free a held worker at last.
void expectUserServed(const rest_test_server& service, const std::string& label) {
  const int fd = sentRequest("127.0.0.3", service.port(), "GET /VES/user/ HTTP/1.1\r\nusrToken: admin-token\r\n\r\n");
  if (answeredWithin(fd, 10000))
    EXPECT_EQ(readAll(fd).substr(0, 12), "HTTP/1.1 200") << label;
  else
    ADD_FAILURE() << "not answered: " << label;
  ::close(fd);
}

// About one worker for each CPU accepts connections; with all of them (and
// more) held by requests that never end, the one left still serves new
// clients, and again once they were free and are held anew.
TEST(ServerLimits, ClientsAreServedWhileEveryAcceptingWorkerIsHeld) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 8;
  auto service = serviceOnOneCpu(limits);
  ASSERT_TRUE(service);
  for (int round = 0; round < 2; ++round) {
    const std::vector<int> held = heldWorkers(*service, limits);
    for (int i = 0; i < 3; ++i) expectUserServed(*service, std::to_string(round) + ' ' + std::to_string(i));
    closeAll(held);
    // The held workers see their clients gone and are free again; the next
    // connection finds them so.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto answer = service->client().Get("/VES/user/logout/");
    ASSERT_TRUE(answer) << round;
    EXPECT_EQ(answer->status, 401) << round;
  }
  service.reset();
  testing::internal::GetCapturedStdout();
}

TEST(ServerLimits, AfterMomentsOfEveryWorkerBusyTheFrontStillTakesOverFromHeldOnes) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 8;
  auto service = serviceOnOneCpu(limits);
  ASSERT_TRUE(service);
  // Short requests from several clients at once keep every accepting worker
  // busy for moments the front is told of, each over before the front finds
  // a worker held: it must be told again the next time.
  std::vector<std::thread> burst;
  std::atomic<int> answered{0};
  for (int t = 0; t < 8; ++t)
    burst.emplace_back([&service, &answered] {
      for (int i = 0; i < 40; ++i) {
        const int fd =
            sentRequest("127.0.0.4", service->port(), "GET /VES/user/ HTTP/1.1\r\nusrToken: admin-token\r\n\r\n");
        if (fd >= 0 && answeredWithin(fd, 10000) && readAll(fd).substr(0, 12) == "HTTP/1.1 200") ++answered;
        if (fd >= 0) ::close(fd);
      }
    });
  for (std::thread& thread : burst) thread.join();
  EXPECT_EQ(answered.load(), 8 * 40);

  const std::vector<int> held = heldWorkers(*service, limits);
  expectUserServed(*service, "while the workers are held");
  closeAll(held);
  service.reset();
  testing::internal::GetCapturedStdout();
}

TEST(ServerLimits, AcceptedConnectionsAreNotInheritedByChildProcesses) {
  rest_test_server service;
  const int fd = connectFrom("127.0.0.8", service.port());
  ASSERT_GE(fd, 0);
  ::send(fd, "GET /VES/", 9, MSG_NOSIGNAL);  // held by the front
  ASSERT_FALSE(answeredWithin(fd, 100));
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.rfind("socket:", 0) != 0) continue;
    const int descriptor = std::stoi(entry.path().filename().string());
    ++sockets;
    EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << descriptor;
  }
  EXPECT_GE(sockets, 3);  // the listener and both ends of the connection
  ::close(fd);
}

TEST(ServerLimits, AHeadMustBeCompleteWithinItsDeadlineHoweverItTrickles) {
  http_limits limits;
  limits.headTimeoutSeconds = 1;
  rest_test_server service(limits);
  const int fd = connectFrom("127.0.0.8", service.port());
  ASSERT_GE(fd, 0);
  const std::string head = "GET /VES/user/ HTTP/1.1\r\nX-Slow: abcdefghijklmnopqrstuvwxyz";
  const auto started = std::chrono::steady_clock::now();
  bool closed = false;
  // A byte every 100 ms, never the end of the head: closed after the deadline.
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    ::send(fd, head.data() + i, 1, MSG_NOSIGNAL);
    if (answeredWithin(fd, 100)) closed = true;
  }
  // A loaded machine may close it only after the head has run out.
  if (!closed) closed = answeredWithin(fd, 30000);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(closed);
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  char byte;
  EXPECT_LE(::recv(fd, &byte, 1, 0), 0);  // closed without an answer
  ::close(fd);
}

// A request whose bytes do not all come with the connection is read on by
// the front and answered whole, wherever it was cut; with one worker, the
// request waits its turn behind one that holds it.
TEST(ServerLimits, ARequestSentInPiecesIsAnsweredWhole) {
  testing::internal::CaptureStdout();
  http_limits limits;
  limits.workerThreads = 1;
  rest_test_server service(limits);
  const std::size_t usersBefore = service.server().users.userCount();
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  struct Case {
    std::string name;
    bool fromHeadEnd;  // the cut counts from the end of the head, else from the start
    int cut;
    bool workerHeld;
  };
  const Case cases[] = {
      {"ann", false, 3, false},  // within the request line
      {"ben", true, 0, false},   // the head, then the body
      {"cat", true, -2, false},  // within the blank line ending the head
      {"dan", true, 5, true},    // within the body, the only worker busy meanwhile
  };
  int created = 0;
  for (const Case& c : cases) {
    const std::string body = "{\"Username\":\"" + c.name + "\",\"Password\":\"pw\"}";
    const std::string head =
        "POST /VES/user/ HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n";
    const std::string request = head + body;
    const auto cut = static_cast<std::size_t>((c.fromHeadEnd ? static_cast<int>(head.size()) : 0) + c.cut);
    const int held = c.workerHeld ? workerHolder("127.0.0.9", service.port()) : -1;
    if (c.workerHeld) ASSERT_GE(held, 0);
    const int fd = connectFrom("127.0.0.8", service.port());
    ASSERT_GE(fd, 0);
    ::send(fd, request.data(), cut, MSG_NOSIGNAL);
    EXPECT_FALSE(answeredWithin(fd, 50)) << c.name;
    ::send(fd, request.data() + cut, request.size() - cut, MSG_NOSIGNAL);
    if (c.workerHeld) {
      EXPECT_FALSE(answeredWithin(fd, 50)) << c.name;  // complete, waiting for the worker
      ::close(held);
    }
    EXPECT_EQ(readAll(fd).substr(0, 12), "HTTP/1.1 200") << c.name;
    ::close(fd);
    ++created;
    EXPECT_EQ(service.server().users.userCount(), usersBefore + created) << c.name;
  }
  testing::internal::GetCapturedStdout();
}

TEST(ServerLimits, BodiesBeyondTheLimitAreRefusedBeforeTheyAreRead) {
  http_limits limits;
  limits.maxRequestBodyBytes = 1024;
  rest_test_server service(limits);
  const std::size_t usersBefore = service.server().users.userCount();

  struct Case {
    std::string request;
    std::string status;
  };
  const std::string name(2000, 'n');
  const Case cases[] = {
      // Ten megabytes announced, none sent: the answer comes from the head alone.
      {"POST /VES/user/ HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n", "413"},
      {"POST /VES/user/ HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "413"},
      {"POST /VES/user/ HTTP/1.1\r\nContent-Length: 2030\r\n\r\n{\"Username\":\"" + name + "\",\"Password\":\"p\"}",
       "413"},
      {"POST /VES/user/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "411"},
      {"PUT /VES/user/ HTTP/1.1\r\nContent-Length: 1025\r\n\r\n" + std::string(1025, 'x'), "413"},
      {"GET /VES/UI/index.html HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", "413"},
  };
  for (const Case& c : cases) {
    const std::string reply = rawExchange(service.port(), c.request);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.request.substr(0, 80) << "\n" << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
  }
  EXPECT_EQ(service.server().users.userCount(), usersBefore);
}

TEST(ServerLimits, UserNamesAndPasswordsAreHeldToTheirLimit) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  const std::size_t longest = service.server().users.limits().maxCredentialBytes;
  struct Case {
    std::string name, password;
    int status;
  };
  const Case cases[] = {
      {std::string(longest + 1, 'n'), "pw", 400},
      {"nora", std::string(longest + 1, 'p'), 400},
      {std::string(longest, 'n'), std::string(longest, 'p'), 200},
  };
  for (const Case& c : cases) {
    auto result = service.client().Post(
        "/VES/user/", "{\"Username\":\"" + c.name + "\",\"Password\":\"" + c.password + "\"}", "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << c.name.size() << "/" << c.password.size();
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  // Not even the accepted long name is printed in full.
  EXPECT_EQ(printed.find(std::string(longest, 'n')), std::string::npos);
}

// Names go back in answer headers (a config's in "ConfigName") and into file
// names: every name a request gives is held to the limit, the longest one
// taken whole, a longer one answered 400 with nothing changed.
TEST(ServerLimits, NamesAreHeldToTheirLimit) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  useEncSources(service.server());
  auto client = service.client();
  ASSERT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  const httplib::Headers admin = {{"usrToken", "admin-token"}};
  const auto with = [&admin](const httplib::Headers& more) {
    httplib::Headers headers = admin;
    headers.insert(more.begin(), more.end());
    return headers;
  };
  ASSERT_EQ(client.Post("/VES/config/", admin, "", "application/json")->status, 201);
  const auto source = client.Post("/VES/source/", with({{"sourcename", "S"}}), "", "text/plain");
  ASSERT_EQ(source->status, 201);
  const std::string sourceId = source->get_header_value("SourceId");
  const auto group = client.Post("/VES/configGroup/", admin, "", "application/json");
  ASSERT_EQ(group->status, 201);
  const std::string groupId = group->get_header_value("GroupId");
  const auto album = client.Post("/VES/album/", with({{"albumname", "A"}}), "", "text/plain");
  ASSERT_EQ(album->status, 201);
  const std::string albumId = album->get_header_value("albumId");
  const auto sourceGroup =
      client.Post("/VES/source/group/", with({{"sourceId", sourceId}, {"groupName", "G"}}), "", "text/plain");
  ASSERT_EQ(sourceGroup->status, 201);
  const std::string sourceGroupId = sourceGroup->get_header_value("GroupId");
  // The id header of a part of the source made with a short name.
  const auto made = [&](const char* path, const char* nameHeader, const char* idHeader) {
    const auto result = client.Post(path, with({{"sourceId", sourceId}, {nameHeader, "P"}}), "", "text/plain");
    EXPECT_EQ(result->status, 201) << path;
    return result->get_header_value(idHeader);
  };
  const std::string elementId = made("/VES/source/element/", "elementname", "ElementId");
  const std::string mediaId = made("/VES/source/media_element/", "MediaElementName", "MediaElementID");
  const std::string programId = made("/VES/source/program/", "programName", "ProgramId");
  const std::string longest(maxNameBytes, 'n');
  const std::string tooLong(maxNameBytes + 1, 'n');
  const std::string huge(1000000, 'n');  // far beyond any head, within a body

  struct Case {
    const char* what;
    std::function<httplib::Result(const std::string& name)> send;
    bool inBody;
  };
  const auto configBody = [](const std::string& name) { return R"({"Config":{"Name":")" + name + R"("}})"; };
  const Case cases[] = {
      {"PUT /config/",
       [&](const std::string& name) {
         return client.Put("/VES/config/", with({{"configId", "1"}}), configBody(name), "application/json");
       },
       true},
      {"POST /config/",
       [&](const std::string& name) {
         return client.Post("/VES/config/", admin, configBody(name), "application/json");
       },
       true},
      {"POST /configGroup/config/ header",
       [&](const std::string& name) {
         return client.Post("/VES/configGroup/config/", with({{"configGroupId", groupId}, {"configName", name}}), "",
                            "application/json");
       },
       false},
      {"POST /configGroup/config/ body",
       [&](const std::string& name) {
         return client.Post("/VES/configGroup/config/", with({{"configGroupId", groupId}}), configBody(name),
                            "application/json");
       },
       true},
      {"PUT /configGroup/",
       [&](const std::string& name) {
         return client.Put("/VES/configGroup/", with({{"configGroupId", groupId}, {"configGroupName", name}}), "{}",
                           "application/json");
       },
       false},
      {"POST /configGroup/file group",
       [&](const std::string& name) {
         return client.Post("/VES/configGroup/file", admin, R"({"name":")" + name + R"("})", "application/json");
       },
       true},
      {"POST /configGroup/file config",
       [&](const std::string& name) {
         return client.Post("/VES/configGroup/file", admin,
                            R"({"name":"g","configs":[{"conf_name":")" + name + R"("}]})", "application/json");
       },
       true},
      {"POST /source/",
       [&](const std::string& name) {
         return client.Post("/VES/source/", with({{"sourcename", name}}), "", "text/plain");
       },
       false},
      {"PUT /source/",
       [&](const std::string& name) {
         return client.Put("/VES/source/", with({{"sourceId", sourceId}, {"sourcename", name}}), "", "text/plain");
       },
       false},
      {"POST /source/group/",
       [&](const std::string& name) {
         return client.Post("/VES/source/group/", with({{"sourceId", sourceId}, {"groupName", name}}), "",
                            "text/plain");
       },
       false},
      {"PUT /source/group/",
       [&](const std::string& name) {
         return client.Put("/VES/source/group/",
                           with({{"sourceId", sourceId}, {"groupID", sourceGroupId}, {"groupName", name}}), "",
                           "text/plain");
       },
       false},
      {"POST /source/element/",
       [&](const std::string& name) {
         return client.Post("/VES/source/element/", with({{"sourceId", sourceId}, {"elementname", name}}), "",
                            "text/plain");
       },
       false},
      {"PUT /source/element/",
       [&](const std::string& name) {
         return client.Put("/VES/source/element/",
                           with({{"sourceId", sourceId}, {"elementID", elementId}, {"elementname", name}}), "",
                           "text/plain");
       },
       false},
      {"PUT /source/media_element/",
       [&](const std::string& name) {
         return client.Put("/VES/source/media_element/",
                           with({{"sourceId", sourceId}, {"MediaElementID", mediaId}, {"MediaElementName", name}}), "",
                           "text/plain");
       },
       false},
      {"PUT /source/program/",
       [&](const std::string& name) {
         return client.Put("/VES/source/program/",
                           with({{"sourceId", sourceId}, {"programID", programId}, {"programName", name}}), "",
                           "text/plain");
       },
       false},
      {"POST /source/media_element/",
       [&](const std::string& name) {
         return client.Post("/VES/source/media_element/", with({{"sourceId", sourceId}, {"MediaElementName", name}}),
                            "", "text/plain");
       },
       false},
      {"POST /source/program/",
       [&](const std::string& name) {
         return client.Post("/VES/source/program/", with({{"sourceId", sourceId}, {"programName", name}}), "",
                            "text/plain");
       },
       false},
      {"POST /album/",
       [&](const std::string& name) {
         return client.Post("/VES/album/", with({{"albumname", name}}), "", "text/plain");
       },
       false},
      {"PUT /album/",
       [&](const std::string& name) {
         return client.Put("/VES/album/", with({{"albumId", albumId}}), R"({"Name":")" + name + R"("})",
                           "application/json");
       },
       true},
      {"PUT /config/loudness_standard/",
       [&](const std::string& name) {
         return client.Put("/VES/config/loudness_standard/", with({{"ldsEditCtrl", "1"}, {"customLdsName", name}}), "",
                           "text/plain");
       },
       false},
  };
  const std::int64_t adminId = service.server().users.getUserIdByToken("admin-token");
  const std::size_t groupsBefore = service.server().configs.getConfigGroupIds(adminId).size();
  const std::size_t sourcesBefore = service.server().sources.getSourceIds(adminId).size();
  for (const Case& c : cases) {
    for (const std::string* name : {&tooLong, &huge}) {
      if (name == &huge && !c.inBody) continue;
      const auto refused = c.send(*name);
      ASSERT_TRUE(refused) << c.what;
      EXPECT_EQ(refused->status, 400) << c.what << " " << name->size();
      EXPECT_EQ(refused->body, kNameTooLong) << c.what;
    }
  }
  EXPECT_EQ(service.server().configs.getConfigIds(adminId), std::vector<std::int32_t>{1});
  EXPECT_EQ(service.server().configs.getConfigGroupIds(adminId).size(), groupsBefore);
  EXPECT_EQ(service.server().sources.getSourceIds(adminId).size(), sourcesBefore);
  // The answer a client reads (none when its header is beyond what the client takes).
  const auto configName = [&] {
    const auto answer = client.Get("/VES/config/", with({{"configId", "1"}}));
    return answer ? answer->get_header_value("ConfigName") : std::string("no answer");
  };
  EXPECT_EQ(configName(), "");
  for (const Case& c : cases) {
    const auto taken = c.send(longest);
    ASSERT_TRUE(taken) << c.what;
    EXPECT_LT(taken->status, 300) << c.what;
  }
  EXPECT_EQ(configName(), longest);
  testing::internal::GetCapturedStdout();
}

TEST(ServerLimits, AUsersOldestTokenStopsWorkingPastTheLimit) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  const std::size_t limit = service.server().users.limits().tokensPerUser;
  ASSERT_EQ(service.client().Post("/VES/user/", R"({"Username":"tim","Password":"pw"})", "application/json")->status,
            200);
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i <= limit; ++i) {
    auto login = service.client().Get("/VES/user/login/?username=tim", {{"password", "pw"}});
    ASSERT_TRUE(login);
    tokens.push_back(login->get_header_value("UserToken"));
  }
  EXPECT_EQ(service.client().Get("/VES/user/", {{"usrToken", tokens.front()}})->status, 401);
  EXPECT_EQ(service.client().Get("/VES/user/", {{"usrToken", tokens[1]}})->status, 200);
  EXPECT_EQ(service.client().Get("/VES/user/", {{"usrToken", tokens.back()}})->status, 200);
  EXPECT_EQ(service.server().users.loggedInTokenCount(), limit);
  testing::internal::GetCapturedStdout();
}

TEST(ServerLimits, ANameWithALineBreakIsLoggedOnOneLine) {
  rest_test_server service;
  testing::internal::CaptureStdout();
  const std::string forged = R"(mallory\nvse_server : user logged in : name = admin   id = 1)";
  auto created =
      service.client().Post("/VES/user/", "{\"Username\":\"" + forged + "\",\"Password\":\"pw\"}", "application/json");
  service.client().Get("/VES/UI/x%0d%0avse_server%20:%20user%20logged%20in");
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  EXPECT_EQ(printed.find("\nvse_server : user logged in : name = admin"), std::string::npos) << printed;
  EXPECT_NE(printed.find("name = mallory\\nvse_server : user logged in : name = admin   id = 1   id = "),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("GET received : /VES/UI/x\\r\\nvse_server : user logged in"), std::string::npos) << printed;
}

TEST(ServerLimits, RequestValuesLoggedBeforeTheirChecksAreEscaped) {
  rest_test_server service;
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  testing::internal::CaptureStdout();
  // The front decodes "%0A": the handlers see a real line break.
  service.client().Post("/VES/source/element/", {{"elementname", "e%0Avse_server : forged element"}}, "", "text/plain");
  service.client().Post(
      "/VES/source/infile/",
      {{"usrToken", "admin-token"}, {"ftype", "mwav_hdr"}, {"inLocalFilePath", "/tmp/p%0D%0Avse_server : forged path"}},
      "x", "audio/wav");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("\nvse_server : forged"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Source Element (e\\nvse_server : forged element)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("inLocalFilePath /tmp/p\\r\\nvse_server : forged path"), std::string::npos) << printed;
}

}  // namespace service_api_server_limits_test
}  // namespace io::swagger::server::api
