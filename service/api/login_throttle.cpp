#include "service/api/login_throttle.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace io::swagger::server::api {

namespace {

// Unambiguous for any bytes of either: the address's length comes first.
std::string pairKey(const std::string& name, const std::string& address) {
  return std::to_string(address.size()) + ":" + address + name;
}

}  // namespace

login_throttle::login_throttle(login_addresses& known, limits given, std::function<clock::time_point()> now)
    : limits_(given), now_(std::move(now)), known_(known) {}

login_throttle::clock::duration login_throttle::refusedFor(const records& table, const std::string& key,
                                                           clock::time_point now) {
  const auto found = table.find(key);
  if (found == table.end()) return {};
  return std::max<clock::duration>(found->second.refusedUntil - now, clock::duration::zero());
}

std::size_t login_throttle::failuresOf(const records& table, const std::string& key, clock::time_point now) const {
  const auto found = table.find(key);
  if (found == table.end() || now - found->second.lastFailure >= limits_.forgetAfter) return 0;
  return found->second.failures;
}

bool login_throttle::heldByName(const std::string& name, const std::string& address, clock::time_point now) const {
  // A clean address is let in: a guesser spread over many addresses gets a
  // guess from each, then waits with the others for the name's count.
  if (failuresOf(pairs_, pairKey(name, address), now) == 0 &&
      failuresOf(addresses_, address, now) < limits_.freeFailuresPerAddress)
    return false;
  return !known_.knows(name, address);
}

std::chrono::seconds login_throttle::waitBefore(const std::string& name, const std::string& address) {
  const clock::time_point now = now_();
  std::lock_guard<std::mutex> guard(lock_);
  clock::duration wait = refusedFor(addresses_, address, now);
  if (countsName(name)) {
    wait = std::max(wait, refusedFor(pairs_, pairKey(name, address), now));
    if (heldByName(name, address, now)) wait = std::max(wait, refusedFor(names_, name, now));
  }
  if (wait <= clock::duration::zero()) return std::chrono::seconds(0);
  // Rounded up: a client that waits as long as it is told is let in.
  return std::chrono::ceil<std::chrono::seconds>(wait);
}

bool login_throttle::makeRoom(records& table, clock::time_point now) {
  if (table.size() < limits_.records) return true;
  for (auto it = table.begin(); it != table.end();)
    it = now - it->second.lastFailure >= limits_.forgetAfter ? table.erase(it) : std::next(it);
  if (table.size() < limits_.records) return true;
  // The oldest count that refuses nothing now goes; one that does stays,
  // or failing for other names would be a free reset of a refused one.
  auto oldest = table.end();
  for (auto it = table.begin(); it != table.end(); ++it)
    if (it->second.refusedUntil <= now &&
        (oldest == table.end() || it->second.lastFailure < oldest->second.lastFailure))
      oldest = it;
  if (oldest == table.end()) return false;
  table.erase(oldest);
  return true;
}

void login_throttle::count(records& table, const std::string& key, std::size_t freeFailures, clock::time_point now) {
  auto found = table.find(key);
  if (found != table.end() && now - found->second.lastFailure >= limits_.forgetAfter) {
    table.erase(found);
    found = table.end();
  }
  if (found == table.end()) {
    // Every count kept refuses: this one is not kept (the other counts of
    // the attempt still are).
    if (!makeRoom(table, now)) return;
    found = table.emplace(key, record{}).first;
  }
  record& r = found->second;
  ++r.failures;
  r.lastFailure = now;
  if (r.failures < freeFailures) return;
  // 1, 2, 4 ... times the first wait, from the last free failure on.
  const std::size_t doublings = std::min<std::size_t>(r.failures - freeFailures, 30);
  const auto wait = std::min<clock::duration>(limits_.firstWait * (std::int64_t{1} << doublings), limits_.longestWait);
  r.refusedUntil = now + wait;
}

void login_throttle::failed(const std::string& name, const std::string& address) {
  const clock::time_point now = now_();
  std::lock_guard<std::mutex> guard(lock_);
  count(addresses_, address, limits_.freeFailuresPerAddress, now);
  if (!countsName(name)) return;
  count(pairs_, pairKey(name, address), limits_.freeFailuresPerName, now);
  count(names_, name, limits_.freeFailuresPerName, now);
}

bool login_throttle::succeeded(const std::string& name, const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  // The name's count from everywhere stays: it holds back whoever else
  // fails on it, and never this address again.
  pairs_.erase(pairKey(name, address));
  return known_.remember(name, address);
}

}  // namespace io::swagger::server::api
