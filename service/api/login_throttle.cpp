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

login_throttle::login_throttle(limits given, std::function<clock::time_point()> now)
    : limits_(given), now_(std::move(now)) {}

login_throttle::clock::duration login_throttle::refusedFor(const records& table, const std::string& key,
                                                           clock::time_point now) {
  const auto found = table.find(key);
  if (found == table.end()) return {};
  return std::max<clock::duration>(found->second.refusedUntil - now, clock::duration::zero());
}

bool login_throttle::knownAddress(const std::string& name, const std::string& address) const {
  const auto found = known_.find(name);
  if (found == known_.end()) return false;
  const auto& list = found->second.addresses;
  return std::find(list.begin(), list.end(), address) != list.end();
}

std::chrono::seconds login_throttle::waitBefore(const std::string& name, const std::string& address) {
  const clock::time_point now = now_();
  std::lock_guard<std::mutex> guard(lock_);
  clock::duration wait = refusedFor(addresses_, address, now);
  if (countsName(name)) {
    wait = std::max(wait, refusedFor(pairs_, pairKey(name, address), now));
    if (!knownAddress(name, address)) wait = std::max(wait, refusedFor(names_, name, now));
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

void login_throttle::succeeded(const std::string& name, const std::string& address) {
  const clock::time_point now = now_();
  std::lock_guard<std::mutex> guard(lock_);
  // The name's count from everywhere stays: it holds back whoever else
  // tries it, and never this address again.
  pairs_.erase(pairKey(name, address));
  auto found = known_.find(name);
  if (found == known_.end()) {
    if (known_.size() >= limits_.records) {
      const auto oldest = std::min_element(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
        return a.second.lastSuccess < b.second.lastSuccess;
      });
      known_.erase(oldest);
    }
    found = known_.emplace(name, known_addresses{}).first;
  }
  auto& list = found->second.addresses;
  list.erase(std::remove(list.begin(), list.end(), address), list.end());
  list.push_back(address);
  if (list.size() > std::max<std::size_t>(limits_.addressesPerName, 1)) list.erase(list.begin());
  found->second.lastSuccess = now;
}

}  // namespace io::swagger::server::api
