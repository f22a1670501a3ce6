#include "service/api/front_body_budget.h"

#include <malloc.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace io::swagger::server::api {

namespace {

// Once the bodies held have come down to a quarter of a peak at least this
// high, the memory they took is handed back to the system: freed blocks of
// this size stay with the process otherwise.
constexpr std::size_t trimAfterBytes = 8 * 1024 * 1024;

}  // namespace

front_body_budget::front_body_budget(std::size_t total, std::size_t perAddress)
    : total_(total), perAddress_(perAddress), reserve_(total / 4) {}

std::shared_ptr<front_body_budget::share> front_body_budget::open(const std::string& address) {
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> guard(lock_);
    id = ++opened_;
    bodies_[id].address = address;
  }
  return std::make_shared<share>(shared_from_this(), id);
}

std::size_t front_body_budget::held() const {
  std::lock_guard<std::mutex> guard(lock_);
  return held_;
}

bool front_body_budget::fits(const std::string& address, std::size_t bytes) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto byAddress = byAddress_.find(address);
  const std::size_t ofAddress = byAddress == byAddress_.end() ? 0 : byAddress->second;
  if (ofAddress + bytes > perAddress_) return false;
  const std::size_t room = ofAddress == 0 ? total_ : total_ - reserve_;
  std::size_t givable = 0;
  for (const auto& [id, older] : bodies_)
    if (!older.whole && !older.givenUp) givable += older.bytes;
  return held_ - givable + bytes <= room;
}

void front_body_budget::uncount(body& b) {
  held_ -= b.bytes;
  if (const auto found = byAddress_.find(b.address); found != byAddress_.end() && (found->second -= b.bytes) == 0)
    byAddress_.erase(found);
  b.bytes = 0;
}

bool front_body_budget::grow(std::uint64_t id, std::size_t bytes, bool whole) {
  std::vector<std::function<void()>> givenUp;
  bool taken = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto self = bodies_.find(id);
    if (self == bodies_.end() || self->second.givenUp) return false;
    body& b = self->second;
    const auto byAddress = byAddress_.find(b.address);
    const std::size_t ofAddress = byAddress == byAddress_.end() ? 0 : byAddress->second;
    // Bodies of its own address are its own affair: a body that came whole
    // is taken all the same.
    if (!whole && ofAddress + bytes > perAddress_) return false;
    // An address holding nothing but this body may use the part kept for
    // such addresses; one holding others may not.
    const std::size_t room = ofAddress == b.bytes ? total_ : total_ - reserve_;
    // The bodies older than this one that are still coming go, the oldest
    // first, if that makes room (none in vain); a whole one is taken even
    // when they do not.
    const auto givesRoom = [](const body& older) { return !older.whole && !older.givenUp && older.bytes > 0; };
    if (!whole && held_ + bytes > room) {
      std::size_t freed = 0;
      for (auto it = bodies_.begin(); it->first != id && held_ - freed + bytes > room; ++it)
        if (givesRoom(it->second)) freed += it->second.bytes;
      if (held_ - freed + bytes > room) return false;
    }
    for (auto it = bodies_.begin(); held_ + bytes > room && it->first != id; ++it) {
      if (!givesRoom(it->second)) continue;
      uncount(it->second);
      it->second.givenUp = true;
      if (it->second.giveUp) givenUp.push_back(std::move(it->second.giveUp));
    }
    taken = whole || held_ + bytes <= room;
    if (taken) {
      b.bytes += bytes;
      b.whole = b.whole || whole;
      byAddress_[b.address] += bytes;
      held_ += bytes;
      peak_ = std::max(peak_, held_);
    }
  }
  for (auto& giveUp : givenUp) giveUp();
  return taken;
}

void front_body_budget::onGivenUp(std::uint64_t id, std::function<void()> giveUp) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = bodies_.find(id);
    if (found != bodies_.end() && !found->second.givenUp) {
      found->second.giveUp = std::move(giveUp);
      return;
    }
  }
  giveUp();
}

void front_body_budget::close(std::uint64_t id) {
  bool trim = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = bodies_.find(id);
    if (found == bodies_.end()) return;
    uncount(found->second);
    bodies_.erase(found);
    trim = peak_ >= trimAfterBytes && held_ <= peak_ / 4;
    if (trim) peak_ = held_;
  }
  if (trim) ::malloc_trim(0);
}

}  // namespace io::swagger::server::api
