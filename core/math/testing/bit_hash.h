#pragma once
// Test helper: a hash of the bit patterns of values (FNV-1a over their
// bytes), so that a test can pin a computation's results to the last bit
// (the sign of a zero and a NaN's payload included) in one number, and a
// faster form of the computation is held to the same bits.

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace vimo::testing {

inline constexpr uint64_t kBitHashSeed = 0xcbf29ce484222325ULL;

// Continues hash h over the bytes of every value of v.
template <typename T>
uint64_t bit_hash(std::span<const T> v, uint64_t h = kBitHashSeed) {
  static_assert(std::is_trivially_copyable_v<T>);
  for (const T& x : v) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &x, sizeof(T));
    for (const unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  }
  return h;
}

template <typename Range>
uint64_t bit_hash_of(const Range& r, uint64_t h = kBitHashSeed) {
  return bit_hash(std::span<const typename Range::value_type>(r.data(), r.size()), h);
}

}  // namespace vimo::testing
