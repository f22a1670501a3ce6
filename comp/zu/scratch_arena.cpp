#include "comp/zu/scratch_arena.h"

namespace vimo::zu {

namespace pool = memory::manager::pool;

memory::Manager ScratchArena::acquire_(uint64_t& capacity) noexcept {
  if (!pool_ && pool_.reset(memory::Manager::heap(), 0, 1)) return memory::Manager();
  // Every block handed out holds at least the block size: what its manager
  // counts up to this much (sizes plus alignments) was served from it.
  capacity = pool_->block_size > pool::kBlockHeaderSize ? pool_->block_size - pool::kBlockHeaderSize : 0;
  return pool_.acquire();
}

void ScratchArena::renew_() noexcept {
  // The released block has taught the old pool the size of the use.
  const uint64_t size = pool_ ? pool_->block_size : 0;
  const uint64_t learned = size > pool::kBlockHeaderSize ? size - pool::kBlockHeaderSize : 0;
  if (pool_.reset(memory::Manager::heap(), learned, 1)) pool_ = pool::Pool();
}

}  // namespace vimo::zu
