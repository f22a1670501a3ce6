#pragma once
// Memory for scratch lists that are never freed one by one and go as a whole
// when their user is done (a coding state's lists): a block of a
// pool that learns the largest use, so that after the first uses nothing is
// taken from the heap. A use that outgrows the block spills into the pool's
// heap; the pool is then replaced by one with the learned block size, which
// frees the spill, so the memory held stays that of the largest use.
// One thread at a time, like the pool it holds (keep one per thread).

#include <cstdint>

#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"

namespace vimo::zu {

class ScratchArena {
 public:
  // Hands a manager to `use` (called as use(const memory::Manager&) -> R)
  // and takes the memory back when it returns. Every copy of the manager
  // must be gone by then.
  template <typename Use>
  auto with(Use&& use) {
    uint64_t capacity = 0;
    memory::Manager manager = acquire_(capacity);
    auto result = use(static_cast<const memory::Manager&>(manager));
    const bool spilled = !manager || manager.used() > capacity;
    manager.reset();
    if (spilled) renew_();
    return result;
  }

 private:
  memory::Manager acquire_(uint64_t& capacity) noexcept;
  void renew_() noexcept;

  memory::manager::pool::Pool pool_;
};

}  // namespace vimo::zu
