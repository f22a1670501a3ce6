/*
 * Keeps a run of consecutive grid blocks, from begin up to but excluding end, with the sample
 * range they cover. Pushes widen it at either end within the capacity and pop_front narrows it.
 * Each asks the grid for the new edge before changing a field, so a failed call leaves the window
 * as it was.
 */
#include "v3denc/runner/block_window.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::time {

bool BlockWindow::initialize(const BlockGrid& g, uint64_t cap) {
  if (cap == 0 || g.status() != VIMO_RC_OK) return false;
  Range first{};
  if (g.range_of_block(first, 0) != VIMO_RC_OK) return false;
  grid = g;
  // Start and stop coincide at block 0's start, matching the empty index run.
  range = {first.start, first.start, first.sample_rate};
  begin = 0;
  end = 0;
  capacity = cap;
  return true;
}

bool BlockWindow::push_back(uint64_t n) {
  if (n == 0) return true;
  if (size() + n > capacity) return false;
  Range last{};
  // With end 2 and n 3, blocks 2 to 4 join, so block 4 supplies the new stop.
  if (grid.range_of_block(last, end + static_cast<int64_t>(n) - 1) != VIMO_RC_OK) return false;
  end += static_cast<int64_t>(n);
  range.stop = last.stop;
  VIMO_DASSERT(begin <= end && size() <= capacity);
  return true;
}

bool BlockWindow::push_front(uint64_t n) {
  if (n == 0) return true;
  if (size() + n > capacity) return false;
  Range first{};
  if (grid.range_of_block(first, begin - static_cast<int64_t>(n)) != VIMO_RC_OK) return false;
  begin -= static_cast<int64_t>(n);
  range.start = first.start;
  VIMO_DASSERT(begin <= end && size() <= capacity);
  return true;
}

bool BlockWindow::pop_front(uint64_t n) {
  if (n > size()) return false;
  if (n == 0) return true;
  Range first{};
  if (grid.range_of_block(first, begin + static_cast<int64_t>(n)) != VIMO_RC_OK) return false;
  begin += static_cast<int64_t>(n);
  range.start = first.start;
  // An emptied window keeps its place: empty at the start of its next block.
  if (begin == end) range.stop = range.start;
  VIMO_DASSERT(begin <= end && range.start <= range.stop);
  return true;
}

}  // namespace vimo::v3denc::v1::time
