/*
 * Handles the writer's storage and the slower paths behind its inline put: growth, byte-by-byte
 * writing near the end of storage, and the start and end of a Run. Fields are ORed in, so bytes
 * past the position must be zero; resize and clear keep them so. A Run works on a copy of the
 * current word, and position_ stays at the run's start until finish stores that word and moves it.
 */
#include "comp/zu/schema/bit_writer.h"

#include <algorithm>
#include <utility>

namespace vimo::zu::schema {

namespace {

// The size a full buffer grows to.
constexpr uint64_t kFirstSize = 256;

}  // namespace

BitWriter::BitWriter() : manager_(memory::Manager::heap()) {}

BitWriter::BitWriter(memory::Manager manager) noexcept : manager_(std::move(manager)) {}

BitWriter::BitWriter(BitWriter&& other) noexcept
    : manager_(std::move(other.manager_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      position_(std::exchange(other.position_, 0)) {}

BitWriter& BitWriter::operator=(BitWriter&& other) noexcept {
  if (this != &other) {
    // The old block must go back to the manager that allocated it, so this comes before manager_
    // is replaced.
    release_();
    manager_ = std::move(other.manager_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    position_ = std::exchange(other.position_, 0);
  }
  return *this;
}

BitWriter::~BitWriter() { release_(); }

void BitWriter::release_() noexcept {
  manager_.deallocate(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void BitWriter::clear() {
  // Only the bytes written can be non-zero: every store puts zeros above
  // the position.
  const uint64_t used = std::min(size_, byte_size());
  if (used != 0) std::memset(data_, 0, used);
  position_ = 0;
}

bool BitWriter::Run::start_() {
  BitWriter& w = writer_;
  const uint64_t word = w.position_ >> 6;
  if ((word + 1) * 8 > w.size_ &&
      !w.resize(std::max<uint64_t>(w.size_ == 0 ? kFirstSize : w.size_ * 2, (word + 1) * 8)))
    return false;
  at_ = w.data_ + word * 8;
  end_ = w.data_ + w.size_ / 8 * 8;
  // Loads bits already in the word, since finish stores it whole: at position 70 the run resumes
  // in word 1 with fill_ 6.
  std::memcpy(&pending_, at_, 8);
  fill_ = static_cast<uint32_t>(w.position_ & 63);
  open_ = true;
  return true;
}

bool BitWriter::Run::grow_() {
  if (!ok_) return false;
  BitWriter& w = writer_;
  // resize may move the block, so the place is kept as an offset and both pointers are rebuilt.
  const auto offset = static_cast<uint64_t>(at_ - w.data_);
  if (!w.resize(w.size_ * 2)) {
    ok_ = false;
    return false;
  }
  at_ = w.data_ + offset;
  end_ = w.data_ + w.size_ / 8 * 8;
  return true;
}

bool BitWriter::Run::grow_to_(uint64_t words) {
  while (static_cast<uint64_t>(end_ - at_) < words * 8)
    if (!grow_()) return false;
  return true;
}

bool BitWriter::Run::finish() {
  if (!open_) return ok_;
  open_ = false;
  BitWriter& w = writer_;
  // The word in progress may lie just past the storage (the last full
  // word ended it).
  if (at_ == end_ && !grow_()) {
    // Nothing of the pending word is kept; the run failed.
    w.position_ = static_cast<uint64_t>(at_ - w.data_) * 8;
    return false;
  }
  std::memcpy(at_, &pending_, 8);
  w.position_ = static_cast<uint64_t>(at_ - w.data_) * 8 + fill_;
  return ok_;
}

bool BitWriter::resize(uint64_t n) {
  if (n > capacity_) {
    auto* fresh = static_cast<uint8_t*>(manager_.allocate(n, 8));
    if (fresh == nullptr) return false;
    if (size_ != 0) std::memcpy(fresh, data_, size_);
    manager_.deallocate(data_);
    data_ = fresh;
    capacity_ = n;
  }
  // Also covers growth within capacity after a shrink, where old bytes may remain.
  if (n > size_) std::memset(data_ + size_, 0, n - size_);
  size_ = n;
  return true;
}

bool BitWriter::put_slow_(uint64_t v, uint32_t n) {
  while (n > 0) {
    const uint64_t byte = position_ >> 3;
    const uint32_t bit = static_cast<uint32_t>(position_ & 7);
    // A partly filled byte already lies in storage, so only a new byte can need growth. With 256
    // bytes and position 2046, a 10-bit field puts 2 bits in byte 255, then doubles the storage
    // for the other 8.
    if (bit == 0 && byte >= size_) {
      if (!resize(size_ == 0 ? kFirstSize : size_ * 2)) return false;
    }
    const uint32_t m = std::min<uint32_t>(n, 8 - bit);
    data_[byte] |= static_cast<uint8_t>((v & ((1u << m) - 1)) << bit);
    position_ += m;
    v >>= m;
    n -= m;
  }
  return true;
}

}  // namespace vimo::zu::schema
