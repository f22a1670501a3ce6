#pragma once

#include "service/core/login_addresses.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace io::swagger::server::api {

// How many failed logins are free, and how long the refusals after them last.
struct login_limits {
  // Failures of one name from one address, and of one name from everywhere.
  std::size_t freeFailuresPerName = 5;
  std::size_t freeFailuresPerAddress = 20;
  std::chrono::seconds firstWait{1};
  std::chrono::seconds longestWait{60};
  std::chrono::seconds forgetAfter{15 * 60};
  // Counts remembered at most of each kind (by address, by name, by name
  // and address); counts whose refusal runs are never dropped to make room.
  std::size_t records = 10000;
  // Longer names are counted by their address alone (no account has one).
  std::size_t longestName = 256;
};

// Failed logins, counted so that passwords cannot be tried without end and
// yet nobody can keep a name's owner out by failing for it. Three counts:
// of each client address (for any names), of each name from each address,
// and of each name from everywhere. Once a count passes its free failures
// (`freeFailuresPerAddress`, `freeFailuresPerName`), attempts it covers are
// refused for a wait that starts at `firstWait` and doubles with each
// further failure, up to `longestWait`; the password is not checked
// meanwhile. A name's count from everywhere holds back only addresses that
// have failed themselves, on that name or on more names than their own
// free failures cover, and never one the name logged in from (kept across
// restarts, see login_addresses): an owner at a clean address, or at one it
// used before, is slowed by its own failures alone, while a guesser spread
// over many addresses gets one guess from each per wait of the name. A
// refusal answers at once: no worker sleeps for it. A success clears the
// count of its name from its address and remembers the address for the
// name; a count is forgotten `forgetAfter` its last failure.
class login_throttle {
 public:
  using clock = std::chrono::steady_clock;
  using limits = login_limits;

  // `known`: the addresses names logged in from; it outlives the throttle.
  explicit login_throttle(login_addresses& known, limits given = {},
                          std::function<clock::time_point()> now = &clock::now);

  // Zero when an attempt of `name` from `address` may be checked now, else
  // how long it must wait still (whole seconds, at least one).
  std::chrono::seconds waitBefore(const std::string& name, const std::string& address);
  // The attempt was checked and failed.
  void failed(const std::string& name, const std::string& address);
  // The attempt was checked and succeeded: true when the addresses kept for
  // the name changed (the caller saves them).
  bool succeeded(const std::string& name, const std::string& address);

  const limits& given() const { return limits_; }

 private:
  struct record {
    std::size_t failures = 0;
    clock::time_point lastFailure;
    clock::time_point refusedUntil;
  };
  using records = std::unordered_map<std::string, record>;

  // One failure more on `key`, free for `freeFailures` (the lock held).
  void count(records& table, const std::string& key, std::size_t freeFailures, clock::time_point now);
  // Whether `table` has room for one more record (the lock held).
  bool makeRoom(records& table, clock::time_point now);
  // How long `key` is refused still (the lock held).
  static clock::duration refusedFor(const records& table, const std::string& key, clock::time_point now);
  // Whether the name's count from everywhere holds back `address`: it has
  // failed on `name`, or on more names than its free failures cover, and
  // never logged in as `name` (the lock held).
  bool heldByName(const std::string& name, const std::string& address, clock::time_point now) const;
  // The failures counted on `key` and not forgotten yet (the lock held).
  std::size_t failuresOf(const records& table, const std::string& key, clock::time_point now) const;
  bool countsName(const std::string& name) const { return name.size() <= limits_.longestName; }

  const limits limits_;
  const std::function<clock::time_point()> now_;
  std::mutex lock_;
  records addresses_;
  records names_;
  records pairs_;  // keyed by pairKey
  login_addresses& known_;
};

}  // namespace io::swagger::server::api
