#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace io::swagger::server::api {

// How many failed logins are free, and how long the refusals after them last.
struct login_limits {
  std::size_t freeFailuresPerName = 5;
  std::size_t freeFailuresPerAddress = 20;
  std::chrono::seconds firstWait{1};
  std::chrono::seconds longestWait{60};
  std::chrono::seconds forgetAfter{15 * 60};
  // Names and addresses remembered at most (the oldest failure goes first).
  std::size_t records = 10000;
  // Longer names are counted by their address alone (no account has one).
  std::size_t longestName = 256;
};

// Failed logins, counted for each user name and for each client address, so
// that passwords cannot be tried without end. Once a name has failed
// `freeFailuresPerName` times since its last success (an address
// `freeFailuresPerAddress` times, for any names), every attempt for it is
// refused for a wait that starts at `firstWait` and doubles with each further
// failure, up to `longestWait`; its password is not checked meanwhile. A
// refusal answers at once: no worker sleeps for it. A success clears the
// name's count (not the address's, which another account of the same client
// could clear); a count is forgotten `forgetAfter` its last failure.
class login_throttle {
 public:
  using clock = std::chrono::steady_clock;
  using limits = login_limits;

  explicit login_throttle(limits given = {}, std::function<clock::time_point()> now = &clock::now);

  // Zero when an attempt of `name` from `address` may be checked now, else
  // how long it must wait still (whole seconds, at least one).
  std::chrono::seconds waitBefore(const std::string& name, const std::string& address);
  // The attempt was checked and failed.
  void failed(const std::string& name, const std::string& address);
  // The attempt was checked and succeeded.
  void succeeded(const std::string& name);

  const limits& given() const { return limits_; }

 private:
  struct record {
    std::size_t failures = 0;
    clock::time_point lastFailure;
    clock::time_point refusedUntil;
  };
  // One failure more on `key`, free for `freeFailures` (the lock held).
  void count(const std::string& key, std::size_t freeFailures, clock::time_point now);
  // Makes room for one more record (the lock held).
  void makeRoom(clock::time_point now);
  // How long `key` is refused still (the lock held).
  clock::duration refusedFor(const std::string& key, clock::time_point now);

  const limits limits_;
  const std::function<clock::time_point()> now_;
  std::mutex lock_;
  // Keyed "n" + name or "a" + address.
  std::unordered_map<std::string, record> records_;
};

}  // namespace io::swagger::server::api
