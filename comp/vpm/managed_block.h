#pragma once
// A production-metadata block kept together with a heap manager of its own
// that holds all of its memory: the form in which a component keeps its
// metadata input beyond the call that delivered it.

#include "comp/vpm/block.h"
#include "core/std/memory_handle.h"

namespace vimo::vpm::v1 {

class ManagedBlock {
 public:
  // An empty block (no configuration content, no updates) and no manager.
  ManagedBlock() = default;

  // Makes a new heap manager and deep-copies `source` into it, replacing what
  // was held before. On failure (no heap, or the copy failed) the managed
  // block is empty and false is returned.
  [[nodiscard]] bool assign(const vimo_vpm_v1_Block_t& source);

  const vimo_vpm_v1_Block_t& block() const { return block_; }
  const vimo::memory::Manager& manager() const { return manager_; }

 private:
  // Declared first: the block's memory belongs to it.
  vimo::memory::Manager manager_;
  vimo_vpm_v1_Block_t block_{};
};

}  // namespace vimo::vpm::v1
