/*
 * Moves one HTTP connection's bytes between the library and a socket, and holds the helpers that
 * accept, refuse and close connections. A read is served from the front's bytes, then from the
 * buffer, then from the socket; written bytes collect until a read, an overflow or `finish` sends
 * them. Reads and writes both wait in `waitFor` and share its budget of time waited against bytes
 * moved. The stream does not close its socket: whoever made it does that afterwards.
 */
#include "service/api/socket_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace io::swagger::server::api {

namespace {

// Writes smaller than this are gathered instead of sent one by one.
constexpr std::size_t gatherBytes = 64 * 1024;

// Newest stream on this thread, not owned; older ones are linked through `servedBefore_`.
thread_local socket_stream* servedHere = nullptr;

}  // namespace

// The last initializer makes this the thread's current stream and keeps the former one. The link
// is per thread, so a stream has to be destroyed on the thread that made it, the newest first.
socket_stream::socket_stream(int socket, int idleTimeoutMs, int stopEvent, request_bytes received,
                             std::chrono::steady_clock::time_point readDeadline)
    : socket_(socket),
      idleTimeoutMs_(idleTimeoutMs),
      stopEvent_(stopEvent),
      received_(std::move(received)),
      readDeadline_(readDeadline),
      servedBefore_(std::exchange(servedHere, this)) {}

socket_stream::~socket_stream() {
  if (servedHere == this) servedHere = servedBefore_;
}

socket_stream* socket_stream::serving() { return servedHere; }

// All or nothing: with 1000 bytes received and 300 taken, a size of 700 gives a view and 701 gives
// an empty one. The view points into `received_` and ends with the stream.
std::string_view socket_stream::takeReceived(std::size_t size) {
  // Bytes read from the socket already sit in the buffer beyond the received ones.
  if (bufferStart_ != bufferEnd_ || received_.size() - receivedTaken_ < size) return {};
  const std::string_view taken(received_.data() + receivedTaken_, size);
  receivedTaken_ += size;
  return taken;
}

// Budget in ms: idle timeout, plus one for each 65 bytes moved, less the time waited. With a
// timeout of 5000, 650000 bytes moved and 12000 waited, 5000 + 10000 - 12000 leaves 3000.
bool socket_stream::waitFor(short events) const {
  pollfd fds[2] = {{socket_, events, 0}, {stopEvent_, POLLIN, 0}};
  const nfds_t count = stopEvent_ >= 0 ? 2 : 1;
  // The idle timeout is the grace period; from then on the bytes moved so
  // far buy the time to wait. Only waits for the peer count, not the
  // handler's own work.
  long long timeoutMs = static_cast<long long>(idleTimeoutMs_) +
                        static_cast<long long>(moved_ / (slowestBytesPerSecond / 1000)) - waitedMs_;
  // The deadline cuts waits for input only; an answer may still be written after it.
  if ((events & POLLIN) != 0 && readDeadline_ != std::chrono::steady_clock::time_point::max())
    timeoutMs = std::min<long long>(timeoutMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   readDeadline_ - std::chrono::steady_clock::now())
                                                   .count());
  // A spent budget fails at once, even if the socket happens to be ready.
  if (timeoutMs <= 0) return false;
  // However much the moved bytes have bought, one wait lasts no longer than the idle timeout.
  timeoutMs = std::min<long long>(timeoutMs, idleTimeoutMs_);
  for (;;) {
    const auto before = std::chrono::steady_clock::now();
    const int ready = ::poll(fds, count, static_cast<int>(timeoutMs));
    waitedMs_ +=
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A stop wins over a socket that became ready in the same poll.
    if (count == 2 && fds[1].revents != 0) return false;
    // Hang-up and error flags count as ready too; the recv or send that follows reports them.
    return fds[0].revents != 0;
  }
}

bool socket_stream::is_readable() const {
  // An interim answer ("100 Continue") must reach the client before its body
  // is awaited.
  if (!gathered_.empty() && !sendGathered(0)) return false;
  return receivedTaken_ < received_.size() || bufferStart_ < bufferEnd_ || waitFor(POLLIN);
}

bool socket_stream::is_writable() const { return waitFor(POLLOUT); }

// Returns 0 at the end of the stream and -1 on failure, timeout or stop. Gathered output goes
// first, or client and server could each wait for the other. A call may return less than asked, as
// it draws on one source at a time.
ssize_t socket_stream::read(char* ptr, size_t size) {
  if (!gathered_.empty() && !sendGathered(0)) return -1;
  if (receivedTaken_ < received_.size()) {
    const std::size_t taken = std::min(size, received_.size() - receivedTaken_);
    std::memcpy(ptr, received_.data() + receivedTaken_, taken);
    receivedTaken_ += taken;
    return static_cast<ssize_t>(taken);
  }
  if (bufferStart_ == bufferEnd_) {
    if (!waitFor(POLLIN)) return -1;
    ssize_t n;
    // A large read goes straight to the caller; small ones (the request
    // head is read a byte at a time) come from the buffer.
    if (size >= bufferBytes) {
      do n = ::recv(socket_, ptr, size, 0);
      while (n < 0 && errno == EINTR);
      if (n > 0) moved_ += static_cast<std::uint64_t>(n);
      return n;
    }
    // Left uninitialised, which spares clearing 256 KiB that recv overwrites.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(bufferBytes);
    do n = ::recv(socket_, buffer_.get(), bufferBytes, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    moved_ += static_cast<std::uint64_t>(n);
    bufferStart_ = 0;
    bufferEnd_ = static_cast<std::size_t>(n);
  }
  const std::size_t taken = std::min(size, bufferEnd_ - bufferStart_);
  std::memcpy(ptr, buffer_.get() + bufferStart_, taken);
  bufferStart_ += taken;
  return static_cast<ssize_t>(taken);
}

// Success may mean gathered, not sent, so a failure can surface at a later call. With 60 KiB
// gathered, 4 KiB more still fit; one byte beyond sends the old bytes first, then the new ones
// directly.
ssize_t socket_stream::write(const char* ptr, size_t size) {
  if (failed_) return -1;
  if (gathered_.size() + size <= gatherBytes) {
    gathered_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  if (!sendGathered(0) || !sendAll(ptr, size, 0)) return -1;
  return static_cast<ssize_t>(size);
}

// The accepted socket is blocking, so MSG_DONTWAIT keeps the waiting in `waitFor`; MSG_NOSIGNAL
// turns a closed peer into an error instead of SIGPIPE. A failure is final, since part of the
// bytes may be out.
bool socket_stream::sendAll(const char* bytes, std::size_t size, int flags) const {
  for (std::size_t sent = 0; sent < size;) {
    // Tried first: only a send buffer that is full waits for the peer (an
    // answer almost always goes out at once).
    ssize_t n;
    do n = ::send(socket_, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT | flags);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(POLLOUT)) {
        failed_ = true;
        return false;
      }
      continue;
    }
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    sent += static_cast<std::size_t>(n);
    moved_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool socket_stream::sendGathered(int flags) const {
  if (failed_) return false;
  const bool sent = sendAll(gathered_.data(), gathered_.size(), flags);
  gathered_.clear();
  return sent;
}

bool socket_stream::finish() { return sendGathered(MSG_MORE); }

// Leaves `port` untouched and returns empty text for families other than IPv4 and IPv6.
std::string numericAddress(const sockaddr_storage& address, int* port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (!::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) return {};
    if (port) *port = ntohs(v6.sin6_port);
  } else if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (!::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) return {};
    if (port) *port = ntohs(v4.sin_port);
  }
  return text;
}

std::string socketAddress(int socket, bool peer, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length)) != 0) return {};
  return numericAddress(address, port);
}

void socket_stream::knownPeer(std::string address, int port) {
  peerAddress_ = std::move(address);
  peerPort_ = port;
}

void socket_stream::get_remote_ip_and_port(std::string& ip, int& port) const {
  if (!peerAddress_.empty()) {
    ip = peerAddress_;
    port = peerPort_;
    return;
  }
  ip = socketAddress(socket_, true, &port);
}

void socket_stream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = socketAddress(socket_, false, &port);
}

// The length 20 counts the text's 19 characters and its line end and must change with it; `sizeof
// busy - 1` drops the terminating zero.
void answerBusy(int socket) {
  static const char busy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n"
      "Retry-After: 1\r\nConnection: close\r\n\r\nService Unavailable\n";
  (void)::send(socket, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(socket, SHUT_WR);
  ::close(socket);
}

// `peer` is filled in for `accepted` only. A client that gave up before being accepted
// (ECONNABORTED) gives `none`, so the listener carries on.
accept_outcome acceptConnection(int listener, int& fd, sockaddr_storage& peer) {
  socklen_t length = sizeof peer;
  fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd >= 0) return accept_outcome::accepted;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
    return accept_outcome::none;
  if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM || errno == EPERM)
    return accept_outcome::shortOf;
  return accept_outcome::failed;
}

void closeConnection(int socket, int lingerMs) {
  // Closing with unread data resets the connection, and a reset can destroy
  // the answer before the client reads it: take what the client still sends
  // for a moment (until it closes its side), then close.
  ::shutdown(socket, SHUT_WR);
  char sink[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
  // Bounded by time and by 1 MiB. Past the deadline the poll no longer waits, so the loop goes on
  // only while bytes are already there.
  for (std::size_t drained = 0; drained < 1024 * 1024;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd fd{socket, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
    const ssize_t n = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(socket);
}

}  // namespace io::swagger::server::api
