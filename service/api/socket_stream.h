#pragma once

#include "service/api/front_body_budget.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace io::swagger::server::api {

// The slowest a connection may move its bytes on average: a body the front
// reads, and, once the idle timeout has passed, what a worker reads or
// writes (an upload, an answer, a file).
constexpr std::uint64_t slowestBytesPerSecond = 64 * 1024;

// One connection as the HTTP library reads and writes it: first the bytes
// the front read already (`received`), then the socket. Every read and
// every write waits at most the idle timeout for the peer, so a silent
// client is dropped, and no read waits beyond `readDeadline`. Once the
// waits for the peer add up to the idle timeout, each further wait must
// have been bought by bytes moved (both ways together, a second for each
// `slowestBytesPerSecond`) or the client is dropped too, so that a client
// trickling an upload or reading an answer a byte at a time holds its worker
// for a while, not for ever. A readable
// `stopEvent` ends every wait at once (the server is stopping). Writes are
// gathered and go out together (an answer's head with its body) before the
// next read, when they grow large, or at `finish`.
class socket_stream : public httplib::Stream {
 public:
  socket_stream(int socket, int idleTimeoutMs, int stopEvent, request_bytes received = {},
                std::chrono::steady_clock::time_point readDeadline = std::chrono::steady_clock::time_point::max());
  ~socket_stream() override;
  socket_stream(const socket_stream&) = delete;
  socket_stream& operator=(const socket_stream&) = delete;

  // The stream the calling thread serves a request from (the last one made
  // on it and not yet gone), or null: a handler deep in the HTTP library
  // reaches the bytes the front read through it.
  static socket_stream* serving();

  // The next `size` bytes of the request, taken at once where the front
  // read all of them already and none has been read here: a body the front
  // read whole is written out from where it lies instead of being copied
  // out a few KiB at a time. Empty (and nothing taken) otherwise.
  std::string_view takeReceived(std::size_t size);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

  // Sends what is gathered; the caller shuts the connection down or sends
  // more straight after, which pushes it out with whatever follows (the
  // end of the stream rides in the same segment). False when the peer
  // failed, now or on an earlier write.
  bool finish();

  // The peer as it was accepted, so that asking for it takes no call to the
  // kernel.
  void knownPeer(std::string address, int port);

  // Bytes moved both ways and the time waited for the peer so far, for
  // whoever goes on with the connection under the same deadlines.
  std::uint64_t moved() const { return moved_; }
  long long waitedMs() const { return waitedMs_; }

 private:
  // Sends `size` bytes, waiting for the peer as every write does; false
  // (and the stream failed) when it fails or stays silent.
  bool sendAll(const char* bytes, std::size_t size, int flags) const;
  // Sends the gathered bytes (with MSG_MORE: held back until the next push).
  bool sendGathered(int flags) const;
  // Waits for `events` on the socket: true when they came before the
  // timeout and no stop was signalled.
  bool waitFor(short events) const;

  const int socket_;
  const int idleTimeoutMs_;
  const int stopEvent_;
  const request_bytes received_;
  std::size_t receivedTaken_ = 0;
  const std::chrono::steady_clock::time_point readDeadline_;
  // Bytes read from the socket and sent on it so far, and the time spent
  // waiting for the peer.
  mutable std::uint64_t moved_ = 0;
  mutable long long waitedMs_ = 0;
  // The HTTP library asks for a body 4 KiB at a time; a buffer of a quarter
  // MiB serves up to 64 of its asks from one wait and one receive call (a
  // large upload streamed here costs a few hundred of them). Made at the
  // first read from the socket: most requests came whole with the front's
  // bytes and never read from it.
  static constexpr std::size_t bufferBytes = 256 * 1024;
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
  // Sent before any wait for the peer's bytes, hence mutable.
  mutable std::string gathered_;
  mutable bool failed_ = false;
  std::string peerAddress_;  // empty: asked of the socket
  int peerPort_ = 0;
  socket_stream* const servedBefore_;  // on this thread, before this one
};

// Numeric address (and port) of the peer or of the local end of a socket;
// empty text when it has none.
std::string socketAddress(int socket, bool peer, int* port = nullptr);
// The same of an address as the kernel gives it (accept, getpeername).
std::string numericAddress(const sockaddr_storage& address, int* port = nullptr);

// Answers 503 without waiting for the peer (whatever it takes of the answer
// at once) and closes the connection.
void answerBusy(int socket);

// What became of an attempt to take a waiting connection.
enum class accept_outcome {
  accepted,
  none,     // nothing waiting (any more)
  shortOf,  // out of descriptors or memory: the connections being served free what is missing
  failed,   // the listener itself fails
};
// Takes one waiting connection (blocking, close-on-exec, so that child
// processes never inherit a client's socket) from a non-blocking listener.
accept_outcome acceptConnection(int listener, int& fd, sockaddr_storage& peer);

// Closes an accepted connection without resetting it: what the peer sent
// and nobody read (a refused body, say) is drained for up to `lingerMs`
// or until the peer closes.
void closeConnection(int socket, int lingerMs);

}  // namespace io::swagger::server::api
