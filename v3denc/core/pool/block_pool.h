#pragma once
// The pool through which written input flows: the writer acquires blocks at
// the back, the input preparation takes them out at the front in time order
// and puts an unconsumed rest back at the front.

#include <cstdint>

#include "v3denc/core/audio/block.h"
#include "v3denc/core/pool/range_pool.h"

namespace vimo::v3denc::v1::audio {

class BlockPool : public pool::RangePool<BlockFloat> {
 public:
  // A block for the n samples before the oldest item, moved to that range;
  // null when the block refuses the range.
  BlockFloat* acquire_front(uint64_t n);
  // Exchanges the caller's range and block with the oldest item's, which
  // goes back to the free list; false when nothing is in use.
  [[nodiscard]] bool swap_front(time::Range& range, BlockFloat& block);
};

}  // namespace vimo::v3denc::v1::audio
