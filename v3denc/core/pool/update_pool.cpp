#include "v3denc/core/pool/update_pool.h"

namespace vimo::v3denc::v1::data {

UpdatePool::Node& UpdatePool::acquire(uint64_t n) {
  // Every item draws from one memory pool, created on first use. When it
  // cannot be created, the items' copies make pools of their own.
  if (!memory_) (void)memory_.reset(memory::Manager::heap(), 0, 0);
  Node& item = RangePool<vpm::ManagedUpdate>::acquire(n);
  if (!item.payload.pool()) item.payload = vpm::ManagedUpdate(memory_);
  return item;
}

bool UpdatePool::store(Node& item, const vimo_vpm_v1_Update_t& update) {
  if (!item.payload.assign(update)) return false;
  item.payload.update().time = static_cast<uint64_t>(item.range.stop);
  return true;
}

}  // namespace vimo::v3denc::v1::data
