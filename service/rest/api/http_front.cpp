#include "service/rest/api/http_front.h"

#include "service/rest/api/socket_stream.h"

#include <boost/asio.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace io::swagger::server::api {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A head longer than this is handed on as it stands: the HTTP layer behind
// answers it (414 for a long target, 400 for a long header line).
constexpr std::size_t headLimitBytes = 16 * 1024;
constexpr std::size_t readPieceBytes = 4096;
constexpr int frontThreads = 1;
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
  pending_request(http_front::state& front, tcp::socket socket)
      : front_(front), socket_(std::move(socket)), deadline_(socket_.get_executor()) {
    parser_.header_limit(static_cast<std::uint32_t>(headLimitBytes));
  }

  void start(const http_limits& limits) {
    // Most clients send the whole head with the connection: it is taken
    // at once, without waiting for the socket to be reported readable.
    boost::system::error_code error;
    socket_.non_blocking(true, error);
    bytes_.resize(readPieceBytes);
    const std::size_t n = error ? 0 : socket_.read_some(asio::buffer(bytes_), error);
    bytes_.resize(error ? 0 : n);
    if (!error) {
      if (headComplete()) return;
    } else if (error != asio::error::would_block && error != asio::error::try_again) {
      return received(error);
    }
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
    deadline_.cancel();
    boost::system::error_code error;
    received_request request;
    request.socket = socket_.release(error);
    if (error || request.socket < 0) return;
    // The taker reads and writes with waits of its own.
    const int flags = ::fcntl(request.socket, F_GETFL);
    if (flags >= 0) ::fcntl(request.socket, F_SETFL, flags & ~O_NONBLOCK);
    request.bytes = std::move(bytes_);
    request.address = socketAddress(request.socket, true);
    request.bodyDeadline = bodyDeadline_;
    if (!front_.take(request)) answerBusy(request.socket);
  }

  http_front::state& front_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  beast_http::request_parser<beast_http::empty_body> parser_;
  std::string bytes_;
  std::size_t parsed_ = 0;
  bool headDone_ = false;
  std::size_t wanted_ = 0;
  std::chrono::steady_clock::time_point bodyDeadline_ = std::chrono::steady_clock::time_point::max();
};

bool transientAcceptFailure(const boost::system::error_code& error) {
  const int code = error.value();
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM || code == ECONNABORTED ||
         code == EPROTO || code == EPERM || code == EINTR || code == EAGAIN;
}

}  // namespace

void http_front::state::accept() {
  // Each connection's reads and deadline run on a strand of its own: the
  // front's threads never touch one connection at once.
  acceptor.async_accept(asio::make_strand(io), [this](boost::system::error_code error, tcp::socket socket) {
    if (halted) return;
    if (error) {
      if (error == asio::error::operation_aborted) return;
      if (!transientAcceptFailure(error)) {
        failed = true;
        io.stop();
        return;
      }
      // Out of descriptors, or a client that left before it was taken: the
      // connections being served free what is missing.
      retry.expires_after(std::chrono::milliseconds(20));
      retry.async_wait([this](boost::system::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    // Child processes the service starts must not inherit clients' connections.
    const int descriptorFlags = ::fcntl(socket.native_handle(), F_GETFD);
    if (descriptorFlags >= 0) ::fcntl(socket.native_handle(), F_SETFD, descriptorFlags | FD_CLOEXEC);
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<pending_request>(*this, std::move(socket))->start(limits);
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
  state_->accept();
  // A few threads, so that a client whose head is waiting to be read never
  // waits for one thread to be scheduled.
  std::vector<std::thread> helpers;
  for (int i = 1; i < frontThreads; ++i) helpers.emplace_back([this] { state_->io.run(); });
  state_->io.run();
  for (auto& helper : helpers) helper.join();
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
  return state_->halted.load() && !state_->failed;
}

void http_front::halt() {
  state_->halted = true;
  state_->io.stop();
}

}  // namespace io::swagger::server::api
