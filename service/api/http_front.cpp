#include "service/api/http_front.h"

#include "service/api/front_body_budget.h"
#include "service/api/socket_stream.h"

#include <boost/asio.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace io::swagger::server::api {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A head longer than this is answered 400.
constexpr std::size_t headLimitBytes = 16 * 1024;
constexpr std::size_t readPieceBytes = 4096;
// A body read here comes in reads of up to this: a large upload costs a few
// hundred reads instead of one per page (each with its wait in the poller).
constexpr std::size_t bodyPieceBytes = 256 * 1024;
// How long an accepting worker may be at one request while the others are
// busy before the front accepts for it: far longer than a request takes
// (were the front to accept whenever they are all busy, all workers would
// run at once when the CPUs are the limit), far shorter than a client
// notices.
constexpr auto stuckAfter = std::chrono::milliseconds(10);
// A refused connection is read (and what comes thrown away) this long, or
// this much, before it closes: closing with unread bytes would reset it,
// and a reset can destroy the answer before the client reads it.
constexpr auto refusalLinger = std::chrono::milliseconds(500);
constexpr std::size_t refusalDrainBytes = 1024 * 1024;

const char badHeadAnswer[] =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
    "Bad Request\n";
const char bodiesFullAnswer[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 20\r\nRetry-After: 1\r\n"
    "Connection: close\r\n\r\nService Unavailable\n";

}  // namespace

std::chrono::milliseconds http_front::bodyAllowance(std::uint64_t bytes) {
  return std::chrono::milliseconds(bytes / (slowestBytesPerSecond / 1000));
}

struct http_front::state {
  state(const http_limits& limits, streams_body streamsBody, taker take, acceptors workers)
      : limits(limits),
        streamsBody(std::move(streamsBody)),
        take(std::move(take)),
        workers(std::move(workers)),
        bodies(std::make_shared<front_body_budget>(limits.heldBodyBytes, limits.heldBodyBytesPerAddress)) {}

  void accept();
  // The listener is in the front's poller only while the front accepts:
  // in it, every new connection would wake the front (the workers' waits
  // on it are exclusive, the front's could not be), thousands of times a
  // second for nothing while the workers take the connections.
  void startAccepting();
  void stopAccepting();
  // Watches the accepting workers while none is free; accepts once they
  // are stuck.
  void watchWorkers();
  void checkWorkers();
  void fail();

  asio::io_context io;
  int listener = -1;
  bool v6 = false;
  tcp::acceptor acceptor{io};  // open while the front accepts
  asio::steady_timer retry{io};
  asio::steady_timer check{io};
  const http_limits limits;
  const streams_body streamsBody;
  const taker take;
  const acceptors workers;
  // Shared with the requests holding a part of it, which may outlive the front.
  const std::shared_ptr<front_body_budget> bodies;
  std::atomic<bool> halted{false};
  // Set from the moment a worker says they are all busy until the front
  // finds one free again: under load the last free worker takes work with
  // almost every request, and waking the front for each would cost the
  // workers' CPUs more than the requests themselves.
  std::atomic<bool> busyTold{false};
  bool failed = false;
  bool checking = false;  // no accepting worker was free: the front looks whether one is held
  bool watching = false;  // one is: the front accepts
};

namespace {

// What has come of one request so far, and what is still to come.
class request_reading {
 public:
  // `badHead`: the head cannot be read; `bodiesFull`: its body would pass
  // the bytes the front may hold.
  enum class progress { head, body, whole, badHead, bodiesFull };

  explicit request_reading(const sockaddr_storage& peer) : address(numericAddress(peer, &port)) {
    parser_.header_limit(static_cast<std::uint32_t>(headLimitBytes));
    // Any length is the head's to announce: what is done with it is chosen below.
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  // The first read of a connection just accepted: whatever has come with
  // it, without waiting. False when the connection is gone already.
  bool firstRead(int fd) {
    bytes.resize(readPieceBytes);
    ssize_t n;
    do n = ::recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    const int failure = n < 0 ? errno : 0;
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n > 0 || (n < 0 && (failure == EAGAIN || failure == EWOULDBLOCK));
  }

  // Takes in what has been read since the last call.
  progress advance(const http_front::state& front) {
    if (!headDone_) {
      boost::system::error_code parsed;
      parsed_ += parser_.put(asio::buffer(bytes.data() + parsed_, bytes.size() - parsed_), parsed);
      if (parsed == beast_http::error::need_more) return progress::head;
      // A head no reader behind could take either (a byte no header may
      // hold, a head past its limit): answered here, or its announced body
      // would hold a worker while it trickles in.
      if (parsed == beast_http::error::bad_content_length && lengthIsAnswered(front)) return progress::whole;
      if (parsed || !parser_.is_header_done()) return progress::badHead;
      headDone_ = true;
      switch (chooseBody(front)) {
        case body_choice::handOn:
          return progress::whole;
        case body_choice::refuse:
          return progress::bodiesFull;
        case body_choice::read:
          break;
      }
    } else if (!countArrived()) {
      return progress::bodiesFull;
    }
    return bytes.size() >= wanted_ ? progress::whole : progress::body;
  }

  // How many bytes the next read may bring: no more than the body wants,
  // once its length is known (its room is taken already), and no more than
  // the request has sent so far: the room is written before its bytes come,
  // so a client that trickles its body holds no more memory waiting for it
  // than it has sent, while a fast one reaches the largest reads in a few.
  std::size_t nextPiece() const {
    if (!headDone_ || bytes.size() >= wanted_) return readPieceBytes;
    // A kept room was counted whole: its reads need not wait for the bytes.
    const std::size_t paid = counted_ >= wanted_ - parsed_ ? bodyPieceBytes : std::max(readPieceBytes, bytes.size());
    return std::min({bodyPieceBytes, wanted_ - bytes.size(), paid});
  }

  bool headDone() const { return headDone_; }
  // Whether the bytes hold the whole body the head announced.
  bool bodyWhole() const { return headDone_ && wanted_ > 0 && bytes.size() >= wanted_; }
  // The head is read and the body is being read here.
  bool readingBody() const { return headDone_ && wanted_ > 0 && bytes.size() < wanted_; }
  // Whether the client waits for "100 Continue" before it sends its body.
  bool expectsContinue() const {
    if (!headDone_) return false;
    const auto expect = parser_.get()[beast_http::field::expect];
    return boost::beast::iequals(expect, "100-continue");
  }
  // "100 Continue" went out from here.
  bool continueSent = false;

  // The client's address and port, and every byte read so far.
  int port = 0;
  std::string address;
  request_bytes bytes;
  // The body's share of the bytes the front may hold, once it is read here.
  std::shared_ptr<front_body_budget::share> bodyHold;
  // Until when the rest of the body may arrive.
  std::chrono::steady_clock::time_point bodyDeadline = std::chrono::steady_clock::time_point::max();
  const std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();

 private:
  // A length the parser cannot take that is answered behind without
  // reading a body: past any number (413 from the head alone), or on a
  // resource whose body streams under a transfer's bounds.
  bool lengthIsAnswered(const http_front::state& front) const {
    const auto& head = parser_.get();
    if (front.streamsBody(std::string_view(head.target().data(), head.target().size()))) return true;
    std::string_view text(bytes);
    text = text.substr(0, text.find("\r\n\r\n"));
    static constexpr std::string_view name = "content-length:";
    bool pastAnyNumber = false;
    for (std::size_t line = text.find('\n'); line != std::string_view::npos; line = text.find('\n', line + 1)) {
      const std::string_view rest = text.substr(line + 1);
      if (rest.size() < name.size() || !std::equal(name.begin(), name.end(), rest.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
          }))
        continue;
      std::string_view value = rest.substr(name.size(), rest.find_first_of("\r\n") - name.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
      pastAnyNumber = pastAnyNumber || value.size() > 19;
    }
    // Two lengths that differ are no request: refused here.
    return pastAnyNumber;
  }

  enum class body_choice { handOn, read, refuse };

  // After the head: whether the request goes on now, its body is to be read
  // here first (`wanted_` bytes in all), or it is refused for the room its
  // body would take.
  body_choice chooseBody(const http_front::state& front) {
    const auto length = parser_.content_length();
    const auto& head = parser_.get();
    const std::string_view target(head.target().data(), head.target().size());
    const http_limits& limits = front.limits;
    bodyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.idleTimeoutSeconds) +
                   http_front::bodyAllowance(length.value_or(0));
    // A body no larger than any request body may be comes whole before a
    // worker takes it: clients sending it slowly hold no worker. So does an
    // upload up to an address's share of the bytes the front holds, while
    // it has room for it: a user's first upload of a few megabytes needs
    // no transfer, however many others hold. A larger or chunked one
    // streams in the worker's hands.
    const bool announced = !parser_.chunked() && length && *length > 0;
    const bool upload = front.streamsBody(target);
    const bool small = announced && (*length <= limits.maxRequestBodyBytes ||
                                     (upload && *length <= limits.heldBodyBytesPerAddress &&
                                      front.bodies->fits(address, static_cast<std::size_t>(*length))));
    if (upload && !small) {
      if (!length) bodyDeadline = std::chrono::steady_clock::time_point::max();  // chunked: idle timeout only
      return body_choice::handOn;
    }
    // Refused from the head alone (411, 413) or nothing to read.
    if (!small) return body_choice::handOn;
    // Counted as its bytes come, those read with the head first. The
    // buffer takes the whole length at once, so that the bytes are never
    // moved as it grows; its pages are written (and cost memory) only as
    // the bytes come, with the room of the one read waiting for them (no
    // more than the request has sent), so that a length announced and never
    // sent costs next to nothing.
    wanted_ = parsed_ + static_cast<std::size_t>(*length);
    bodyHold = front.bodies->open(address);
    // A room kept from an earlier body is counted whole at once.
    counted_ = front.bodies->prepare(*bodyHold, wanted_, bytes);
    return countArrived() ? body_choice::read : body_choice::refuse;
  }

  // Counts the body's bytes read since the last call: false when the body
  // is refused for them.
  bool countArrived() {
    const std::size_t arrived = std::min(bytes.size(), wanted_) - parsed_;
    const bool whole = bytes.size() >= wanted_;
    // A whole body is told so even when its bytes were counted before they
    // came: a body that came whole is never given up for others.
    if (arrived <= counted_ && !whole) return true;
    if (!bodyHold->grow(arrived > counted_ ? arrived - counted_ : 0, whole)) return false;
    counted_ = std::max(counted_, arrived);
    return true;
  }

  beast_http::request_parser<beast_http::empty_body> parser_;
  std::size_t parsed_ = 0;
  bool headDone_ = false;
  std::size_t wanted_ = 0;
  std::size_t counted_ = 0;  // of the body's bytes (or more: a kept room is counted whole)
};

// The request as the taker gets it; the connection is the caller's to hand on.
void fillRequest(received_request& request, int fd, request_reading& reading) {
  request.socket = fd;
  request.bodyWhole = reading.bodyWhole();
  request.bytes = std::move(reading.bytes);
  request.address = std::move(reading.address);
  request.port = reading.port;
  request.bodyDeadline = reading.bodyDeadline;
  request.bodyHold = std::move(reading.bodyHold);
  request.continueSent = reading.continueSent;
}

// A refused connection after its answer went out: what the client still
// sends is read and dropped for a moment, then it closes.
class refused_connection : public std::enable_shared_from_this<refused_connection> {
 public:
  refused_connection(http_front::state& front, int fd, bool v6) : socket_(front.io), deadline_(front.io) {
    boost::system::error_code error;
    socket_.assign(v6 ? tcp::v6() : tcp::v4(), fd, error);
    if (error) ::close(fd);
  }

  void drain() {
    if (!socket_.is_open()) return;
    deadline_.expires_after(refusalLinger);
    deadline_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
      if (error) return;
      if (auto self = weak.lock()) {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
      }
    });
    read();
  }

 private:
  void read() {
    socket_.async_read_some(asio::buffer(sink_),
                            [self = shared_from_this()](boost::system::error_code error, std::size_t n) {
                              self->drained_ += n;
                              if (error || self->drained_ >= refusalDrainBytes) {
                                self->deadline_.cancel();
                                return;  // the socket closes with the last of its handlers
                              }
                              self->read();
                            });
  }

  tcp::socket socket_;
  asio::steady_timer deadline_;
  std::array<char, 4096> sink_{};
  std::size_t drained_ = 0;
};

// A file answer the front sends as its client takes it; the connection
// closes when it is done, has failed or missed a deadline.
class file_sender : public std::enable_shared_from_this<file_sender> {
 public:
  file_sender(http_front::state& front, file_sending sending, bool v6)
      : idleMs_(static_cast<long long>(front.limits.idleTimeoutSeconds) * 1000),
        socket_(front.io),
        deadline_(front.io),
        sending_(std::move(sending)),
        v6_(v6) {}

  ~file_sender() {
    // Not taken by the socket (or released from it): ours to close.
    if (sending_.socket >= 0) ::close(sending_.socket);
  }

  void start() {
    boost::system::error_code error;
    socket_.assign(v6_ ? tcp::v6() : tcp::v4(), sending_.socket, error);
    if (error) return;
    sending_.socket = -1;
    socket_.non_blocking(true, error);
    if (error) return;
    send();
  }

 private:
  // Sends as much as the connection takes now, then waits for room.
  void send() {
    while (static_cast<std::uint64_t>(offset_) < sending_.size) {
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(sending_.size - static_cast<std::uint64_t>(offset_), std::uint64_t{1} << 20));
      const off_t before = offset_;
      const ssize_t n = ::sendfile(socket_.native_handle(), sending_.file, &offset_, piece);
      if (n > 0) {
        sending_.moved += static_cast<std::uint64_t>(offset_ - before);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return waitForRoom();
      // The peer failed, or the file shrank since it was opened: the
      // connection ends early and the client sees fewer bytes than
      // announced.
      return drop();
    }
    finish();
  }

  // Waits, as a worker's writes do, at most the idle timeout, and once the
  // waits add up to it no longer than the bytes moved have bought.
  void waitForRoom() {
    long long timeoutMs =
        idleMs_ + static_cast<long long>(sending_.moved / (slowestBytesPerSecond / 1000)) - sending_.waitedMs;
    if (timeoutMs <= 0) return drop();
    timeoutMs = std::min(timeoutMs, idleMs_);
    const auto waitStarted = std::chrono::steady_clock::now();
    deadline_.expires_after(std::chrono::milliseconds(timeoutMs));
    const unsigned wait = ++waits_;
    deadline_.async_wait([weak = weak_from_this(), wait](boost::system::error_code error) {
      if (error) return;  // cancelled: room came
      // Expired as room came: the wait is over already.
      if (auto self = weak.lock(); self && self->waits_ == wait && !self->roomCame_) self->drop();
    });
    roomCame_ = false;
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this(),
                                                 waitStarted](boost::system::error_code error) {
      self->roomCame_ = true;
      self->deadline_.cancel();
      self->sending_.waitedMs +=
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waitStarted).count();
      if (error) return;  // closed at its deadline
      self->send();
    });
  }

  // The client is too slow or gone: the connection is reset, so that what
  // it never took leaves the kernel's buffers at once instead of lingering
  // there after the close (and the client knows its file is cut).
  void drop() {
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
  }

  // The whole file is out: the connection ends as a worker ends it, the
  // request having been read in full.
  void finish() {
    boost::system::error_code error;
    const int fd = socket_.release(error);
    if (error) return;
    closeConnection(fd, 0);
  }

  const long long idleMs_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  file_sending sending_;
  const bool v6_;
  off_t offset_ = 0;
  unsigned waits_ = 0;     // the waits for room so far
  bool roomCame_ = false;  // for the last of them
};

// Answers `fd` with `answer` (as much as goes out at once), ends its sending
// side and leaves the rest to the front's thread. Safe from any thread.
void refuse(http_front::state& front, int fd, bool v6, std::string_view answer) {
  (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  asio::post(front.io, [&front, fd, v6] { std::make_shared<refused_connection>(front, fd, v6)->drain(); });
}

void refuse(http_front::state& front, int fd, bool v6, request_reading::progress why) {
  if (why == request_reading::progress::badHead)
    refuse(front, fd, v6, std::string_view(badHeadAnswer, sizeof badHeadAnswer - 1));
  else
    refuse(front, fd, v6, std::string_view(bodiesFullAnswer, sizeof bodiesFullAnswer - 1));
}

// One connection watched by the front until its request is complete (or it
// fails a deadline).
class pending_request : public std::enable_shared_from_this<pending_request> {
 public:
  // `fd`: an accepted connection (blocking, close-on-exec) and its peer.
  pending_request(http_front::state& front, int fd, bool v6, std::unique_ptr<request_reading> reading)
      : front_(front), fd_(fd), v6_(v6), socket_(front.io), deadline_(front.io), reading_(std::move(reading)) {}

  ~pending_request() {
    // Not handed on: the connection is dropped (a watched one by its socket).
    if (fd_ >= 0 && !watched_) ::close(fd_);
  }

  // Waits for the rest of the request, on the front's thread.
  void watch() {
    boost::system::error_code error;
    socket_.assign(v6_ ? tcp::v6() : tcp::v4(), fd_, error);
    if (error) return;
    watched_ = true;
    // Given up for the room of others: answered busy on the front's thread.
    if (reading_->bodyHold)
      reading_->bodyHold->onGivenUp([&io = front_.io, weak = weak_from_this()] {
        asio::post(io, [weak] {
          if (auto self = weak.lock(); self && self->watched_) self->refuseHere(request_reading::progress::bodiesFull);
        });
      });
    if (reading_->headDone()) {
      expireAt(reading_->bodyDeadline);
      if (reading_->readingBody()) answerContinue();
    } else
      expireAt(reading_->accepted + std::chrono::seconds(front_.limits.headTimeoutSeconds));
    read();
  }

 private:
  void expireAt(std::chrono::steady_clock::time_point deadline) {
    deadline_.expires_at(deadline);
    deadline_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
      if (error) return;  // cancelled: the request went on
      if (auto self = weak.lock()) {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
      }
    });
  }

  void read() {
    request_bytes& bytes = reading_->bytes;
    const std::size_t before = bytes.size();
    const std::size_t piece = reading_->nextPiece();
    bytes.resize(before + piece);
    socket_.async_read_some(asio::buffer(bytes.data() + before, piece),
                            [self = shared_from_this(), before](boost::system::error_code error, std::size_t n) {
                              self->reading_->bytes.resize(before + (error ? 0 : n));
                              self->received(error);
                            });
  }

  void received(boost::system::error_code error) {
    if (error == asio::error::eof && !reading_->bytes.empty()) {
      // The client has sent all it will: what it sent is answered as it stands.
      return handOn();
    }
    if (error) return;  // closed, reset or past its deadline: dropped
    const bool headWaiting = !reading_->headDone();
    switch (const auto progress = reading_->advance(front_)) {
      case request_reading::progress::whole:
        return handOn();
      case request_reading::progress::badHead:
      case request_reading::progress::bodiesFull:
        return refuseHere(progress);
      case request_reading::progress::body:
        if (headWaiting) {
          expireAt(reading_->bodyDeadline);
          answerContinue();
        }
        [[fallthrough]];
      case request_reading::progress::head:
        return read();
    }
  }

  // A client that asked to hear from the server before it sends its body
  // (curl does for a body over 1 MiB) would otherwise wait its own timeout,
  // a second or more, for a body read here. The line is short enough for
  // any send buffer; the worker's answer leaves out the one it would add.
  void answerContinue() {
    if (reading_->continueSent || !reading_->expectsContinue()) return;
    static constexpr std::string_view line = "HTTP/1.1 100 Continue\r\n\r\n";
    ssize_t n;
    do n = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    reading_->continueSent = n > 0;
  }

  // Gives the connection up to its refusal.
  void refuseHere(request_reading::progress why) {
    deadline_.cancel();
    boost::system::error_code error;
    socket_.release(error);
    if (error) return;  // still the socket's: dropped with it
    watched_ = false;
    reading_->bodyHold.reset();
    refuse(front_, std::exchange(fd_, -1), v6_, why);
  }

  void handOn() {
    deadline_.cancel();
    boost::system::error_code error;
    socket_.release(error);
    if (error) return;  // still the socket's: dropped with it
    watched_ = false;
    // The taker reads and writes with waits of its own.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    received_request request;
    fillRequest(request, std::exchange(fd_, -1), *reading_);
    if (!front_.take(request)) answerBusy(request.socket);
  }

  http_front::state& front_;
  int fd_;
  const bool v6_;
  bool watched_ = false;  // the socket below owns the connection while it waits for more
  tcp::socket socket_;
  asio::steady_timer deadline_;
  std::unique_ptr<request_reading> reading_;
};

// A connection just accepted: its request at once when it came whole with
// the connection (true), else false and it is the front's to watch (or gone).
bool firstLook(http_front::state& front, int fd, const sockaddr_storage& peer, received_request& request) {
  auto reading = std::make_unique<request_reading>(peer);
  if (!reading->firstRead(fd)) {
    ::close(fd);
    return false;
  }
  const bool v6 = peer.ss_family == AF_INET6;
  if (!reading->bytes.empty()) {
    const auto progress = reading->advance(front);
    if (progress == request_reading::progress::whole) {
      fillRequest(request, fd, *reading);
      return true;
    }
    if (progress == request_reading::progress::badHead || progress == request_reading::progress::bodiesFull) {
      reading.reset();
      refuse(front, fd, v6, progress);
      return false;
    }
  }
  asio::post(front.io, [&front, fd, v6, reading = std::move(reading)]() mutable {
    std::make_shared<pending_request>(front, fd, v6, std::move(reading))->watch();
  });
  return false;
}

}  // namespace

void http_front::state::fail() {
  failed = true;
  io.stop();
}

void http_front::state::watchWorkers() {
  if (checking || watching || halted) return;
  checking = true;
  check.expires_after(stuckAfter - std::min<std::chrono::steady_clock::duration>(workers.longestTask(), stuckAfter));
  check.async_wait([this](boost::system::error_code error) {
    if (!error) checkWorkers();
  });
}

void http_front::state::checkWorkers() {
  checking = false;
  if (halted) return;
  // Cleared before the look: a worker that finds them all busy after it
  // tells the front again.
  busyTold = false;
  if (workers.free()) return;
  busyTold = true;
  if (workers.longestTask() < stuckAfter) return watchWorkers();  // busy, not held: they take what comes
  startAccepting();
}

void http_front::state::startAccepting() {
  boost::system::error_code error;
  acceptor.assign(v6 ? tcp::v6() : tcp::v4(), listener, error);
  if (error) return fail();
  watching = true;
  accept();
}

void http_front::state::stopAccepting() {
  watching = false;
  boost::system::error_code ignored;
  acceptor.release(ignored);
}

void http_front::state::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code error) {
    if (halted) return;
    if (error) {
      if (error != asio::error::operation_aborted) fail();
      return;
    }
    for (int taken = 0; taken < 256; ++taken) {
      // A free accepting worker takes the connection itself; busy ones none
      // of which is held take what comes once they are done.
      if (workers.free() || workers.longestTask() < stuckAfter) {
        stopAccepting();
        busyTold = false;
        if (!workers.free()) {
          busyTold = true;
          watchWorkers();
        }
        return;
      }
      sockaddr_storage peer{};
      int fd;
      const accept_outcome outcome = acceptConnection(acceptor.native_handle(), fd, peer);
      if (outcome == accept_outcome::none) break;
      if (outcome == accept_outcome::failed) return fail();
      if (outcome == accept_outcome::shortOf) {
        retry.expires_after(std::chrono::milliseconds(20));
        retry.async_wait([this](boost::system::error_code waited) {
          if (!waited) accept();
        });
        return;
      }
      received_request request;
      if (firstLook(*this, fd, peer, request) && !take(request)) answerBusy(request.socket);
    }
    accept();
  });
}

http_front::http_front(const http_limits& limits, streams_body streamsBody, taker take, acceptors workers)
    : state_(std::make_unique<state>(limits, std::move(streamsBody), std::move(take), std::move(workers))) {}

http_front::~http_front() = default;

bool http_front::takeAccepted(int fd, const sockaddr_storage& peer, received_request& request) {
  return firstLook(*state_, fd, peer, request);
}

void http_front::sendFile(file_sending sending) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const bool v6 = ::getsockname(sending.socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                  address.ss_family == AF_INET6;
  // The connection closes with the last copy of this unless the front's
  // thread takes it: once halted that thread runs no more, and what was
  // posted to it goes with the front.
  std::shared_ptr<file_sending> handed(new file_sending(std::move(sending)), [](file_sending* left) {
    if (left->socket >= 0) ::close(left->socket);
    delete left;
  });
  if (state_->halted) return;
  asio::post(state_->io, [state = state_.get(), handed, v6] {
    if (state->halted) return;
    file_sending taken = std::move(*handed);
    handed->socket = -1;
    std::make_shared<file_sender>(*state, std::move(taken), v6)->start();
  });
}

void http_front::listenerFailed() {
  asio::post(state_->io, [state = state_.get()] { state->fail(); });
}

void http_front::workersBusy() {
  if (state_->busyTold.exchange(true)) return;  // the front watches them already
  asio::post(state_->io, [state = state_.get()] { state->watchWorkers(); });
}

void http_front::prepareListener(int listener) {
  // The kernel hands over a connection once its first bytes have come, so
  // that reading the head rarely waits for the socket at all.
  const int deferSeconds = 1;
  ::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  // Accepted connections inherit it: answers are not held back for acks.
  const int noDelay = 1;
  ::setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  // Whoever is woken for a connection takes it if it is still there, and
  // never waits in accept.
  const int flags = ::fcntl(listener, F_GETFL);
  if (flags >= 0) ::fcntl(listener, F_SETFL, flags | O_NONBLOCK);
}

bool http_front::run(int listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return state_->halted.load();
  state_->listener = listener;
  state_->v6 = address.ss_family == AF_INET6;
  prepareListener(listener);
  // The front waits for connections only while the accepting workers are
  // all busy and one of them is held.
  const auto idle = asio::make_work_guard(state_->io);
  if (!state_->workers.free()) {
    state_->busyTold = true;
    state_->watchWorkers();
  }
  // sendfile has no MSG_NOSIGNAL: a file sent on to a connection whose
  // reset was already reported raises SIGPIPE, which would end the
  // process. Held back on this thread while it serves, and dropped after.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t before;
  const bool masked = ::pthread_sigmask(SIG_BLOCK, &pipe, &before) == 0;
  state_->io.run();
  if (masked) {
    const timespec none{};
    while (::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (state_->acceptor.is_open()) {
    boost::system::error_code ignored;
    state_->acceptor.release(ignored);
  }
  return state_->halted.load() && !state_->failed;
}

void http_front::halt() {
  state_->halted = true;
  state_->io.stop();
}

}  // namespace io::swagger::server::api
