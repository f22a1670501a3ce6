#include "service/rest/api/http_front.h"

#include "service/rest/api/socket_stream.h"

#include <boost/asio.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace io::swagger::server::api {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A head longer than this is handed on as it stands: the HTTP layer behind
// answers it (414 for a long target, 400 for a long header line).
constexpr std::size_t headLimitBytes = 16 * 1024;
constexpr std::size_t readPieceBytes = 4096;
// The slowest a body may arrive, beyond the idle timeout.
constexpr std::uint64_t slowestBodyBytesPerSecond = 64 * 1024;

void answerBusy(int socket) {
  static const char busy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n"
      "Retry-After: 1\r\nConnection: close\r\n\r\nService Unavailable\n";
  (void)::send(socket, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(socket, SHUT_WR);
  ::close(socket);
}

}  // namespace

std::chrono::milliseconds http_front::bodyAllowance(std::uint64_t bytes) {
  return std::chrono::milliseconds(bytes / (slowestBodyBytesPerSecond / 1000));
}

struct http_front::state {
  state(const http_limits& limits, streams_body streamsBody, taker take)
      : limits(limits), streamsBody(std::move(streamsBody)), take(std::move(take)) {}

  void accept();

  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  const http_limits limits;
  const streams_body streamsBody;
  const taker take;
  std::atomic<bool> halted{false};
  bool failed = false;
};

namespace {

// One connection until its request is complete (or it fails a deadline).
class pending_request : public std::enable_shared_from_this<pending_request> {
 public:
  // `fd`: an accepted connection (blocking, close-on-exec) and its peer.
  pending_request(http_front::state& front, int fd, std::string address, bool v6)
      : front_(front), fd_(fd), v6_(v6), address_(std::move(address)), socket_(front.io), deadline_(front.io) {
    parser_.header_limit(static_cast<std::uint32_t>(headLimitBytes));
  }

  ~pending_request() {
    // Not handed on: the connection is dropped (a watched one by its socket).
    if (fd_ >= 0 && !watched_) ::close(fd_);
  }

  void start(const http_limits& limits) {
    // Most clients send the whole head with the connection: it is taken
    // at once, without the connection ever being watched.
    bytes_.resize(readPieceBytes);
    ssize_t n;
    do n = ::recv(fd_, bytes_.data(), bytes_.size(), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    const int failure = n < 0 ? errno : 0;
    bytes_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n == 0 || (n < 0 && failure != EAGAIN && failure != EWOULDBLOCK)) return;  // gone already
    if (n > 0 && headComplete()) return;
    boost::system::error_code error;
    socket_.assign(v6_ ? tcp::v6() : tcp::v4(), fd_, error);
    if (error) return;
    watched_ = true;
    expireAfter(std::chrono::seconds(limits.headTimeoutSeconds));
    read();
  }

 private:
  void expireAfter(std::chrono::steady_clock::duration allowed) {
    deadline_.expires_after(allowed);
    deadline_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
      if (error) return;  // cancelled: the request went on
      if (auto self = weak.lock()) {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
      }
    });
  }

  void read() {
    const std::size_t before = bytes_.size();
    bytes_.resize(before + readPieceBytes);
    socket_.async_read_some(asio::buffer(bytes_.data() + before, readPieceBytes),
                            [self = shared_from_this(), before](boost::system::error_code error, std::size_t n) {
                              self->bytes_.resize(before + (error ? 0 : n));
                              self->received(error);
                            });
  }

  void received(boost::system::error_code error) {
    if (error == asio::error::eof && !bytes_.empty()) {
      // The client has sent all it will: what it sent is answered as it stands.
      return handOn();
    }
    if (error) return;  // closed, reset or past its deadline: dropped
    if (!headComplete()) read();
  }

  // Parses what arrived; true when the request went on (or was dropped),
  // false when more is to be read.
  bool headComplete() {
    if (!headDone_) {
      boost::system::error_code parsed;
      parsed_ += parser_.put(asio::buffer(bytes_.data() + parsed_, bytes_.size() - parsed_), parsed);
      if (parsed == beast_http::error::need_more) return false;
      // A head the parser cannot take is answered behind, as any request is.
      if (parsed || !parser_.is_header_done()) return handOn(), true;
      headDone_ = true;
      if (!chooseBody()) return handOn(), true;
    }
    if (bytes_.size() >= wanted_) return handOn(), true;
    return false;
  }

  // After the head: false when the request goes on now, true when its body
  // is to be read here first (`wanted_` bytes in all).
  bool chooseBody() {
    const auto length = parser_.content_length();
    const auto& head = parser_.get();
    const std::string_view target(head.target().data(), head.target().size());
    const http_limits& limits = front_.limits;
    const auto bodyTime =
        std::chrono::seconds(limits.idleTimeoutSeconds) + http_front::bodyAllowance(length.value_or(0));
    bodyDeadline_ = std::chrono::steady_clock::now() + bodyTime;
    if (front_.streamsBody(target)) {
      if (!length) bodyDeadline_ = std::chrono::steady_clock::time_point::max();  // chunked: idle timeout only
      return false;
    }
    // Refused from the head alone (411, 413) or nothing to read.
    if (parser_.chunked() || !length || *length == 0 || *length > limits.maxRequestBodyBytes) return false;
    wanted_ = parsed_ + static_cast<std::size_t>(*length);
    expireAfter(bodyTime);
    return true;
  }

  void handOn() {
    received_request request;
    if (watched_) {
      deadline_.cancel();
      boost::system::error_code error;
      socket_.release(error);
      if (error) return;  // still the socket's: dropped with it
      watched_ = false;
      // The taker reads and writes with waits of its own.
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
    request.socket = std::exchange(fd_, -1);
    request.bytes = std::move(bytes_);
    request.address = std::move(address_);
    request.bodyDeadline = bodyDeadline_;
    if (!front_.take(request)) answerBusy(request.socket);
  }

  http_front::state& front_;
  int fd_;
  const bool v6_;
  std::string address_;
  bool watched_ = false;  // the socket below owns the connection while it waits for more
  tcp::socket socket_;
  asio::steady_timer deadline_;
  beast_http::request_parser<beast_http::empty_body> parser_;
  std::string bytes_;
  std::size_t parsed_ = 0;
  bool headDone_ = false;
  std::size_t wanted_ = 0;
  std::chrono::steady_clock::time_point bodyDeadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace

void http_front::state::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code error) {
    if (halted) return;
    if (error) {
      if (error == asio::error::operation_aborted) return;
      failed = true;
      io.stop();
      return;
    }
    // Every connection that is waiting, each close-on-exec so that child
    // processes never inherit a client's socket.
    for (int taken = 0; taken < 256; ++taken) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
          break;
        if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM && errno != EPERM) {
          failed = true;
          io.stop();
          return;
        }
        // Out of descriptors: the connections being served free what is missing.
        retry.expires_after(std::chrono::milliseconds(20));
        retry.async_wait([this](boost::system::error_code waited) {
          if (!waited) accept();
        });
        return;
      }
      char text[INET6_ADDRSTRLEN] = "";
      const bool v6 = peer.ss_family == AF_INET6;
      if (v6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
      else
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
      std::make_shared<pending_request>(*this, fd, text, v6)->start(limits);
    }
    accept();
  });
}

http_front::http_front(const http_limits& limits, streams_body streamsBody, taker take)
    : state_(std::make_unique<state>(limits, std::move(streamsBody), std::move(take))) {}

http_front::~http_front() = default;

bool http_front::run(int listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const bool v6 =
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_INET6;
  boost::system::error_code error;
  state_->acceptor.assign(v6 ? tcp::v6() : tcp::v4(), listener, error);
  if (error) {
    ::close(listener);
    return state_->halted.load();
  }
  // The kernel hands over a connection once its first bytes have come, so
  // that reading the head rarely waits for the socket at all.
  const int deferSeconds = 1;
  ::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  // Accepted connections inherit it: answers are not held back for acks.
  const int noDelay = 1;
  ::setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  state_->acceptor.non_blocking(true, error);
  state_->accept();
  state_->io.run();
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
  return state_->halted.load() && !state_->failed;
}

void http_front::halt() {
  state_->halted = true;
  state_->io.stop();
}

}  // namespace io::swagger::server::api
