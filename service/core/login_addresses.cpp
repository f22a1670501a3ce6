/*
 * Keeps a list of addresses for each name, in order of login, and a stamp from one shared counter
 * that decides which name goes when the map is full. The public methods take the lock and
 * rememberLocked expects it held. The mutex is not recursive, so code already under it has to call
 * rememberLocked, not remember.
 */
#include "service/core/login_addresses.h"

#include <algorithm>

bool login_addresses::knows(const std::string& name, const std::string& address) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = names_.find(name);
  if (found == names_.end()) return false;
  const auto& list = found->second.addresses;
  return std::find(list.begin(), list.end(), address) != list.end();
}

bool login_addresses::remember(const std::string& name, const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  return rememberLocked(name, address);
}

bool login_addresses::rememberLocked(const std::string& name, const std::string& address) {
  bool changed = false;
  auto found = names_.find(name);
  if (found == names_.end()) {
    // A limit of 0 counts as 1, so the map has an element here and min_element finds one to erase.
    if (names_.size() >= std::max<std::size_t>(limits_.names, 1)) {
      const auto oldest = std::min_element(names_.begin(), names_.end(), [](const auto& a, const auto& b) {
        return a.second.lastLogin < b.second.lastLogin;
      });
      names_.erase(oldest);
    }
    found = names_.emplace(name, known{}).first;
    changed = true;
  }
  auto& list = found->second.addresses;
  const auto at = std::find(list.begin(), list.end(), address);
  if (at == list.end()) {
    changed = true;
  } else {
    // A known address moves to the end without counting as a change: with two kept, a login from a
    // turns a, b into b, a, and one from c then leaves a, c.
    list.erase(at);
  }
  list.push_back(address);
  if (list.size() > std::max<std::size_t>(limits_.addressesPerName, 1)) list.erase(list.begin());
  found->second.lastLogin = ++logins_;
  return changed;
}

std::vector<login_addresses::entry> login_addresses::saved() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The map runs in name order, so the stamps need sorting; the pointers into it hold because the
  // lock is kept until the entries are copied.
  std::vector<std::pair<std::uint64_t, const std::pair<const std::string, known>*>> order;
  order.reserve(names_.size());
  for (const auto& named : names_) order.emplace_back(named.second.lastLogin, &named);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<entry> entries;
  entries.reserve(order.size());
  for (const auto& [login, named] : order) entries.push_back({named->first, named->second.addresses});
  return entries;
}

void login_addresses::restore(const entry& saved) {
  std::lock_guard<std::mutex> guard(lock_);
  // Each address takes a fresh stamp, so entries have to come back oldest first to keep their
  // order of removal.
  for (const std::string& address : saved.addresses)
    if (!address.empty()) rememberLocked(saved.name, address);
}
