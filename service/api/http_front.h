#pragma once

#include "service/api/front_body_budget.h"
#include "service/core/service_limits.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace io::swagger::server::api {

// A request as the front hands it on: the connection (from then on the
// taker's), every byte read so far and the peer's address and port. The bytes hold the
// whole head, and the whole body unless the body stays on the connection (a
// chunked upload or one larger than a request body may be, or a body the
// head already refuses).
struct received_request {
  int socket = -1;
  request_bytes bytes;
  std::string address;
  int port = 0;  // the peer's
  // The bytes hold the whole body its head announced: reading it waits for nobody.
  bool bodyWhole = false;
  // Until when the rest of the body may arrive.
  std::chrono::steady_clock::time_point bodyDeadline = std::chrono::steady_clock::time_point::max();
  // The body's share of the bytes the front may hold, given back with the
  // request (empty when the front read no body).
  std::shared_ptr<void> bodyHold;
  // The front answered the head's "Expect: 100-continue" already.
  bool continueSent = false;
};

// A file answer whose head a worker has written (and pushed into the
// connection or held back for the file's first bytes): the front sends
// the file and closes the connection, so that a client reading slowly
// holds no worker.
struct file_sending {
  int socket = -1;  // the connection, from then on the front's
  int file = -1;    // open; sent from its start
  std::uint64_t size = 0;
  // What the connection moved and waited for the client so far: the send
  // goes on under the same deadlines.
  std::uint64_t moved = 0;
  long long waitedMs = 0;
  // Kept until the send ends (the open file, the transfer it holds).
  std::shared_ptr<void> keep;
};

// The event-driven front of the HTTP service: one thread reads request heads
// and (small) bodies without holding a worker, however many clients are
// connected and however slowly they send. A head must be complete within
// the head deadline, a body within a deadline that grows with its announced
// length; a connection that misses one is closed. A head the front cannot
// read is answered 400 here, before any body is read; a body that finds no
// room in the bytes the front may hold (see http_limits and
// front_body_budget), or is given up for the room of others, 503. Complete
// requests go to
// the taker. Free accepting workers accept connections themselves and keep
// those whose request came whole with them (most do); the front accepts
// only while none of them is free and one has been at its request for a
// while (held by a slow one, not merely busy).
class http_front {
 public:
  // True when the body of a request for `target` (path and query as sent)
  // streams from the connection in the taker's hands instead of being read
  // here, unless its announced length is within the request body limit.
  using streams_body = std::function<bool(std::string_view target)>;
  // Takes a request (and its socket) and returns true, or leaves it and
  // returns false: the front answers 503 and closes.
  using taker = std::function<bool(received_request& request)>;

  // What the front knows of the accepting workers: whether one is free to
  // accept connections itself, and how long the one longest at its current
  // request has been at it.
  struct acceptors {
    std::function<bool()> free;
    std::function<std::chrono::steady_clock::duration()> longestTask;
  };

  http_front(const http_limits& limits, streams_body streamsBody, taker take, acceptors workers);
  ~http_front();

  http_front(const http_front&) = delete;
  http_front& operator=(const http_front&) = delete;

  // Sets up a listening socket for the front and the workers that accept
  // from it: before either starts.
  static void prepareListener(int listener);
  // Serves on a bound, listening socket until `halt`; true when it ended by
  // `halt`, false when the socket failed. The socket stays the caller's and
  // open: the workers may still accept from it.
  bool run(int listener);
  // Ends `run` (from any thread, also before it started); connections not
  // handed on yet are closed.
  void halt();

  // A connection a worker accepted itself (blocking, close-on-exec): true,
  // with `request` filled, when its request came whole with it; otherwise
  // false and the front reads the rest and hands it on to the taker (or
  // drops it). Safe from any thread.
  bool takeAccepted(int fd, const sockaddr_storage& peer, received_request& request);
  // No accepting worker is free any more: once one of them has been at its
  // request for a while, the front accepts connections itself until one
  // is free or none is held that long. Safe from any thread.
  void workersBusy();

  // Sends a file answer's bytes as the client takes them, with
  // non-blocking writes on the front's thread: a silent client is dropped
  // after the idle timeout, and once its waits add up to it each further
  // wait must have been bought by the lowest rate (slowestBytesPerSecond),
  // as a worker's writes are. Closes the connection once it is sent, failed
  // or past a deadline, or at once when the front is halted. Safe from any
  // thread.
  void sendFile(file_sending sending);

  // A worker found the listener failing: `run` ends (false). Safe from any
  // thread.
  void listenerFailed();

  // What a body of `bytes` may take to arrive on top of the idle timeout.
  static std::chrono::milliseconds bodyAllowance(std::uint64_t bytes);

  struct state;  // the front's own, named here for its connections

 private:
  std::unique_ptr<state> state_;
};

}  // namespace io::swagger::server::api
