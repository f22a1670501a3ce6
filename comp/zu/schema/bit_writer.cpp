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
  if (size_ != 0) std::memset(data_, 0, size_);
  position_ = 0;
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
  if (n > size_) std::memset(data_ + size_, 0, n - size_);
  size_ = n;
  return true;
}

bool BitWriter::put_slow_(uint64_t v, uint32_t n) {
  while (n > 0) {
    const uint64_t byte = position_ >> 3;
    const uint32_t bit = static_cast<uint32_t>(position_ & 7);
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
