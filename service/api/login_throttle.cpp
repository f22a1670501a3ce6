#include "service/api/login_throttle.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace io::swagger::server::api {

namespace {

std::string nameKey(const std::string& name) { return "n" + name; }
std::string addressKey(const std::string& address) { return "a" + address; }

}  // namespace

login_throttle::login_throttle(limits given, std::function<clock::time_point()> now)
    : limits_(given), now_(std::move(now)) {}

login_throttle::clock::duration login_throttle::refusedFor(const std::string& key, clock::time_point now) {
  const auto found = records_.find(key);
  if (found == records_.end()) return {};
  return std::max<clock::duration>(found->second.refusedUntil - now, clock::duration::zero());
}

std::chrono::seconds login_throttle::waitBefore(const std::string& name, const std::string& address) {
  const clock::time_point now = now_();
  std::lock_guard<std::mutex> guard(lock_);
  clock::duration wait = refusedFor(addressKey(address), now);
  if (name.size() <= limits_.longestName) wait = std::max(wait, refusedFor(nameKey(name), now));
  if (wait <= clock::duration::zero()) return std::chrono::seconds(0);
  // Rounded up: a client that waits as long as it is told is let in.
  return std::chrono::ceil<std::chrono::seconds>(wait);
}

void login_throttle::makeRoom(clock::time_point now) {
  if (records_.size() < limits_.records) return;
  for (auto it = records_.begin(); it != records_.end();)
    it = now - it->second.lastFailure >= limits_.forgetAfter ? records_.erase(it) : std::next(it);
  if (records_.size() < limits_.records || records_.empty()) return;
  const auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
    return a.second.lastFailure < b.second.lastFailure;
  });
  records_.erase(oldest);
}

void login_throttle::count(const std::string& key, std::size_t freeFailures, clock::time_point now) {
  auto found = records_.find(key);
  if (found != records_.end() && now - found->second.lastFailure >= limits_.forgetAfter) {
    records_.erase(found);
    found = records_.end();
  }
  if (found == records_.end()) {
    makeRoom(now);
    found = records_.emplace(key, record{}).first;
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
  count(addressKey(address), limits_.freeFailuresPerAddress, now);
  if (name.size() <= limits_.longestName) count(nameKey(name), limits_.freeFailuresPerName, now);
}

void login_throttle::succeeded(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  records_.erase(nameKey(name));
}

}  // namespace io::swagger::server::api
