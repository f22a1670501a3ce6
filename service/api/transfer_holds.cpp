#include "service/api/transfer_holds.h"

#include <algorithm>

namespace io::swagger::server::api {

transfer_holds::transfer_holds(std::size_t limit, std::size_t total)
    : limit_(limit),
      total_(total),
      reserve_(std::min(total, std::max<std::size_t>(total / 4, 1))),
      smallTotal_(std::max<std::size_t>(total / 2, 1)) {}

std::string transfer_holds::holderOf(const std::string& address, std::int64_t user) {
  return user != 0 ? "u" + std::to_string(user) : "a" + address;
}

bool transfer_holds::take(const std::string& address, std::int64_t user, bool small) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::string holder = holderOf(address, user);
  if (small) {
    if (smallHeld_ >= smallTotal_) return false;
  } else {
    if (held_ >= total_) return false;
    const auto own = holders_.find(holder);
    if (own != holders_.end()) {
      const std::size_t shared = total_ - reserve_;
      const std::size_t share = std::max<std::size_t>(shared / holders_.size(), 1);
      if (held_ >= shared || own->second >= share) return false;
    }
  }
  const auto byAddress = addresses_.find(address);
  const auto byUser = users_.find(user);
  if ((byAddress != addresses_.end() && byAddress->second >= limit_) ||
      (user != 0 && byUser != users_.end() && byUser->second >= limit_))
    return false;
  ++addresses_[address];
  if (user != 0) ++users_[user];
  if (small) {
    ++smallHeld_;
  } else {
    ++holders_[holder];
    ++held_;
  }
  return true;
}

void transfer_holds::give(const std::string& address, std::int64_t user, bool small) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto drop = [](auto& map, const auto& key) {
    if (const auto found = map.find(key); found != map.end() && --found->second == 0) map.erase(found);
  };
  drop(addresses_, address);
  if (user != 0) drop(users_, user);
  if (small) {
    --smallHeld_;
  } else {
    --held_;
    drop(holders_, holderOf(address, user));
  }
}

}  // namespace io::swagger::server::api
