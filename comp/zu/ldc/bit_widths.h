#pragma once
// Field widths of a list of stream pairs over n streams (rotation and
// difference lists): the pair count and a stream position. Writer and
// readers of every PDU that carries such a list take them from here.

#include <bit>
#include <cstdint>

namespace vimo::zu::ldc {

struct BitWidths {
  uint64_t streams = 0;
  uint32_t count_bits = 0;     // bit length of n - 2 for n >= 3, else 0
  uint32_t position_bits = 0;  // bit length of n - 1 (0 for n <= 1)

  void init(uint64_t n) {
    streams = n;
    count_bits = n >= 3 ? static_cast<uint32_t>(std::bit_width(n - 2)) : 0;
    position_bits = n >= 1 ? static_cast<uint32_t>(std::bit_width(n - 1)) : 0;
  }
  static BitWidths of(uint64_t n) {
    BitWidths w;
    w.init(n);
    return w;
  }
};

}  // namespace vimo::zu::ldc
