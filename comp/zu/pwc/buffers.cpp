/*
 * Growth copies the old elements into a new block and zeroes the rest; shrinking lowers the count
 * and keeps the block.
 */
#include "comp/zu/pwc/buffers.h"

namespace vimo::zu::detail {

bool resize_counted(uint64_t& count, void*& items, uint64_t n, uint64_t element, uint64_t alignment,
                    const memory::Manager& manager) {
  if (count < n) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(n, element, &bytes)) return false;
    auto* block = static_cast<unsigned char*>(manager.allocate(bytes, alignment));
    if (block == nullptr) return false;
    const uint64_t kept = count * element;
    if (kept > 0 && items != nullptr) std::memcpy(block, items, kept);
    std::memset(block + kept, 0, bytes - kept);
    items = block;
    count = n;
    return true;
  }
  if (count > 0 && items == nullptr) return false;
  // The block's larger size is forgotten here, so growing back later takes a new block.
  count = n;
  return n == 0 || items != nullptr;
}

}  // namespace vimo::zu::detail
