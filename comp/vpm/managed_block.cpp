#include "comp/vpm/managed_block.h"

#include "comp/vpm/copy.h"

namespace vimo::vpm::v1 {

bool ManagedBlock::assign(const vimo_vpm_v1_Block_t& source) {
  vimo::memory::Manager manager = vimo::memory::Manager::heap();
  vimo_vpm_v1_Block_t block{};
  if (!manager || !copy_block(block, source, manager)) {
    *this = ManagedBlock();
    return false;
  }
  block_ = block;
  manager_ = std::move(manager);  // the old manager and its memory go here
  return true;
}

}  // namespace vimo::vpm::v1
