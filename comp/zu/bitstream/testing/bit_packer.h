#pragma once
// A plain LSB-first bit packer for building decoder inputs in tests: bit i of
// every value goes out before bit i + 1, and the stream fills each byte from
// its least significant bit. bytes() pads with the eight zero bytes a reader
// requires behind the data.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "comp/zu/bitstream/reader.h"

namespace vimo::zu::testing {

class BitPacker {
 public:
  BitPacker& put(uint64_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) put_bit((value >> i) & 1);
    return *this;
  }
  // Bits in reading order.
  BitPacker& bits(std::initializer_list<int> list) {
    for (int b : list) put_bit(b != 0);
    return *this;
  }
  BitPacker& ones(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) put_bit(true);
    return *this;
  }
  BitPacker& rice(uint64_t value, uint32_t k) {
    ones(value >> k);
    put_bit(false);
    return put(value, k);
  }
  BitPacker& exp_golomb(uint64_t value, uint32_t k) {
    uint32_t q = 0;
    while (value >= (((uint64_t{1} << (q + 1)) - 1) << k)) ++q;
    ones(q);
    put_bit(false);
    return put(value - (((uint64_t{1} << q) - 1) << k), q + k);
  }

  uint64_t bit_count() const { return count_; }
  // The data bytes followed by the zero tail.
  const std::vector<uint8_t>& bytes() {
    padded_ = data_;
    padded_.resize(data_.size() + bitstream::Reader::kZeroTail, 0);
    return padded_;
  }
  uint64_t data_size() const { return data_.size(); }
  // A reader over the data, with bits_left trimmed to the bits written.
  bitstream::Reader reader() {
    const auto& b = bytes();
    bitstream::Reader r;
    (void)r.open({b.data(), data_.size(), b.size()});
    r.bits_left = static_cast<int32_t>(count_);
    return r;
  }

 private:
  void put_bit(bool bit) {
    if (count_ % 8 == 0) data_.push_back(0);
    if (bit) data_.back() |= static_cast<uint8_t>(1u << (count_ % 8));
    ++count_;
  }
  std::vector<uint8_t> data_;
  std::vector<uint8_t> padded_;
  uint64_t count_ = 0;
};

}  // namespace vimo::zu::testing
