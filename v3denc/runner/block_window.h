#pragma once
// A window of consecutive block indices over a block grid: the blocks a
// runner has in flight, or the completed blocks it still keeps. Indices are
// signed, since a runner starts with the history blocks before block 0.

#include <cstdint>

#include "comp/base/time/range.h"
#include "v3denc/runner/block_grid.h"

namespace vimo::v3denc::v1::time {

class BlockWindow {
 public:
  // False for capacity 0, a grid that holds an error, or when block 0's
  // range cannot be computed; otherwise empty at block 0's start.
  [[nodiscard]] bool initialize(const BlockGrid& grid, uint64_t capacity);
  // Queues n blocks at the end; false (nothing changed) beyond the capacity.
  [[nodiscard]] bool push_back(uint64_t n);
  // Extends the window n blocks backwards; false beyond the capacity.
  [[nodiscard]] bool push_front(uint64_t n);
  // Drops n blocks from the front; false when fewer are held.
  [[nodiscard]] bool pop_front(uint64_t n);

  uint64_t size() const { return static_cast<uint64_t>(end - begin); }
  [[nodiscard]] bool empty() const { return end == begin; }

  Range range{};
  BlockGrid grid;
  int64_t begin = 0;  // first block index
  int64_t end = 0;    // one past the last
  uint64_t capacity = 0;
};

}  // namespace vimo::v3denc::v1::time
