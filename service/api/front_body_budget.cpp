#include "service/api/front_body_budget.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace io::swagger::server::api {

namespace {

// Once the bodies held have come down to a quarter of a peak at least this
// high, the memory they took is handed back to the system: freed blocks of
// this size stay with the process otherwise.
constexpr std::size_t trimAfterBytes = 8 * 1024 * 1024;

// A fresh room for a large body is rounded up to this, so that a room kept
// fits the next body of about the same length; the pages past the body's
// end are never written and cost nothing.
constexpr std::size_t roomStepBytes = 1024 * 1024;

}  // namespace

request_bytes::request_bytes(std::string_view text) {
  resize(text.size());
  if (!text.empty()) std::memcpy(data_.get(), text.data(), text.size());
}

request_bytes::request_bytes(request_bytes&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      home_(std::move(other.home_)) {}

request_bytes& request_bytes::operator=(request_bytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    home_ = std::move(other.home_);
  }
  return *this;
}

request_bytes::~request_bytes() { release(); }

void request_bytes::release() {
  if (home_ && data_) std::exchange(home_, nullptr)->keep(*this);
  home_.reset();
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

void request_bytes::reserve(std::size_t size) {
  if (size <= capacity_) return;
  auto room = std::make_unique_for_overwrite<char[]>(size);
  if (size_ > 0) std::memcpy(room.get(), data_.get(), size_);
  data_ = std::move(room);
  capacity_ = size;
}

void request_bytes::resize(std::size_t size) {
  if (size > capacity_) reserve(std::max(size, capacity_ * 2));
  size_ = size;
}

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

std::unique_ptr<char[]> front_body_budget::dropSpareFor(std::size_t more, std::size_t room) {
  if (!spare_ || held_ + spareBytes_ + more <= room) return nullptr;
  spareBytes_ = 0;
  return std::move(spare_);
}

std::size_t front_body_budget::spare() const {
  std::lock_guard<std::mutex> guard(lock_);
  return spareBytes_;
}

std::size_t front_body_budget::prepare(share& hold, std::size_t length, request_bytes& bytes) {
  if (length < spareFromBytes) {
    bytes.reserve(length);
    return 0;
  }
  std::unique_ptr<char[]> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    bytes.home_ = shared_from_this();
    const auto self = bodies_.find(hold.id_);
    // The kept room is taken when the body needs most of it (its count
    // stays near what the body holds) and all of it fits beside the bodies
    // held now, giving none up.
    if (spare_ && self != bodies_.end() && !self->second.givenUp && spareBytes_ >= length &&
        spareBytes_ - length <= length / 2) {
      body& b = self->second;
      const auto byAddress = byAddress_.find(b.address);
      const std::size_t ofAddress = byAddress == byAddress_.end() ? 0 : byAddress->second;
      const std::size_t room = ofAddress == b.bytes ? total_ : total_ - reserve_;
      const std::size_t taken = spareBytes_;
      // The room moves from the one kept to the body's count.
      if (ofAddress + taken <= perAddress_ && held_ + taken <= room) {
        b.bytes += taken;
        byAddress_[b.address] += taken;
        held_ += taken;
        peak_ = std::max(peak_, held_);
        const std::size_t kept = bytes.size_;
        if (kept > 0) std::memcpy(spare_.get(), bytes.data_.get(), kept);
        dropped = std::move(bytes.data_);
        bytes.data_ = std::move(spare_);
        bytes.capacity_ = taken;
        spareBytes_ = 0;
        return taken;
      }
    }
    // The kept room does not fit this body: it goes, and with it the
    // memory it held.
    spareBytes_ = 0;
    dropped = std::move(spare_);
  }
  bytes.reserve((length + roomStepBytes - 1) / roomStepBytes * roomStepBytes);
  return 0;
}

void front_body_budget::keep(request_bytes& bytes) {
  std::unique_ptr<char[]> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // One room is kept, the larger, and only while it fits beside the
    // bodies held now in the part any address may use: the bodies that
    // come next find their room without freeing it.
    const std::size_t size = bytes.capacity_;
    if (size >= spareFromBytes && size <= perAddress_ && size > spareBytes_ && held_ + size <= total_ - reserve_) {
      dropped = std::move(spare_);
      spare_ = std::move(bytes.data_);
      spareBytes_ = size;
    } else {
      dropped = std::move(bytes.data_);
    }
  }
}

bool front_body_budget::grow(std::uint64_t id, std::size_t bytes, bool whole) {
  std::vector<std::function<void()>> givenUp;
  std::unique_ptr<char[]> dropped;  // freed outside the lock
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
    // A room kept for the next body is the first to go.
    dropped = dropSpareFor(bytes, room);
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
