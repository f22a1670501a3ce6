/*
 * Admits or refuses transfers by counting them per kind, holder, address and user, all under one
 * mutex. A take passes its kind's share test, then the address and user limits, before any count
 * rises, so a refusal leaves nothing to undo. Each give must repeat the arguments of a successful
 * take, since they select the counts to lower.
 */
#include "service/api/transfer_holds.h"

#include <algorithm>

namespace io::swagger::server::api {

namespace {

template <class Map, class Key>
void drop(Map& map, const Key& key) {
  // An entry at zero must go, because allows() counts entries as holders and reads a missing one
  // as a first transfer.
  if (const auto found = map.find(key); found != map.end() && --found->second == 0) map.erase(found);
}

}  // namespace

// A total of 8 reserves 2; a total of 1 reserves 1, so nothing is shared.
transfer_holds::kind::kind(std::size_t total)
    : total(total), reserve(std::min(total, std::max<std::size_t>(total / 4, 1))) {}

bool transfer_holds::kind::allows(const std::string& holder) const {
  if (held >= total) return false;
  const auto own = holders.find(holder);
  if (own == holders.end()) return true;
  const std::size_t shared = total - reserve;
  // The caller is in holders here, so the divisor is at least 1; 6 shared between two gives 3
  // each.
  const std::size_t share = std::max<std::size_t>(shared / holders.size(), 1);
  return held < shared && own->second < share;
}

transfer_holds::transfer_holds(std::size_t limit, std::size_t total)
    : limit_(limit), large_(total), small_(std::max<std::size_t>(total / 2, 1)) {}

std::string transfer_holds::holderOf(const std::string& address, std::int64_t user) {
  return user != 0 ? "u" + std::to_string(user) : "a" + address;
}

bool transfer_holds::take(const std::string& address, std::int64_t user, bool small) {
  std::lock_guard<std::mutex> guard(lock_);
  kind& of = small ? small_ : large_;
  const std::string holder = holderOf(address, user);
  if (!of.allows(holder)) return false;
  const auto byAddress = addresses_.find(address);
  const auto byUser = users_.find(user);
  if ((byAddress != addresses_.end() && byAddress->second >= limit_) ||
      (user != 0 && byUser != users_.end() && byUser->second >= limit_))
    return false;
  ++addresses_[address];
  if (user != 0) ++users_[user];
  ++of.holders[holder];
  ++of.held;
  return true;
}

void transfer_holds::give(const std::string& address, std::int64_t user, bool small) {
  std::lock_guard<std::mutex> guard(lock_);
  kind& of = small ? small_ : large_;
  --of.held;
  drop(addresses_, address);
  if (user != 0) drop(users_, user);
  drop(of.holders, holderOf(address, user));
}

}  // namespace io::swagger::server::api
