#pragma once
// Objects that live in caller memory are sized by running their construction
// steps against a SizeCounter and built by running the same steps against an
// Arena over the caller's memory.

#include <cstdint>

namespace vimo::memory {

// n + 7 rounded down to a multiple of 8.
constexpr uint64_t round_up_8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// The worst-case size of a sequence of aligned allocations (power-of-two
// alignments). `alignment` is what the end of the counted allocations is
// known to be aligned to: after n bytes at alignment a, that is a only when
// n is a multiple of a, else the largest power of two dividing n, so a later
// allocation with a stricter alignment counts its padding.
struct SizeCounter {
  uint64_t bytes = 0;
  uint64_t alignment = 1;

  void add(uint64_t a, uint64_t n) {
    if (n == 0) return;
    if (alignment < a) bytes += a - alignment;  // worst-case padding
    bytes += n;
    const uint64_t n_alignment = n & (~n + 1);  // lowest set bit of n
    alignment = n_alignment < a ? n_alignment : a;
  }
};

// A linear carver over caller memory.
struct Arena {
  uint8_t* next = nullptr;
  uint64_t bytes_left = 0;

  Arena() = default;
  Arena(void* memory, uint64_t bytes) : next(static_cast<uint8_t*>(memory)), bytes_left(memory ? bytes : 0) {}

  // Null for 0 bytes, a power-of-two alignment that is not one, or too little
  // memory left; the arena is unchanged then.
  void* allocate(uint64_t a, uint64_t n) {
    if (n == 0 || next == nullptr || a == 0 || (a & (a - 1)) != 0) return nullptr;
    const uint64_t misalign = reinterpret_cast<uintptr_t>(next) & (a - 1);
    const uint64_t pad = misalign == 0 ? 0 : a - misalign;
    if (bytes_left < pad || bytes_left - pad < n) return nullptr;
    uint8_t* p = next + pad;
    next = p + n;
    bytes_left -= pad + n;
    return p;
  }
};

}  // namespace vimo::memory
