#include "v3denc/core/pool/block_pool.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::audio {

BlockFloat* BlockPool::acquire_front(uint64_t n) {
  ensure_free_();
  in_use_.splice(in_use_.begin(), free_, free_.begin());
  Node& node = in_use_.front();
  node.range = {running_.start, running_.start, running_.sample_rate};
  node.range.grow_front(n);
  running_.grow_front(n);
  if (!node.payload.set_range(node.range)) return nullptr;
  return &node.payload;
}

bool BlockPool::swap_front(time::Range& range, BlockFloat& block) {
  if (in_use_.empty()) return false;
  auto oldest = in_use_.begin();
  std::swap(range, oldest->range);
  block.swap(oldest->payload);
  free_.splice(free_.begin(), in_use_, oldest);
  // The running range is the union of the items in use, so it holds the oldest.
  [[maybe_unused]] const bool consumed = running_.consume_front(static_cast<uint64_t>(range.length()));
  VIMO_DASSERT(consumed);
  return true;
}

}  // namespace vimo::v3denc::v1::audio
