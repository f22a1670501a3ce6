#include "v3denc/core/vpm/managed_update.h"

#include "comp/vpm/copy.h"

namespace vimo::v3denc::v1::vpm {

void ManagedUpdate::clear() {
  // The update points into the manager's memory: forget it first.
  update_ = {};
  manager_ = memory::Manager();
}

bool ManagedUpdate::assign(const vimo_vpm_v1_Update_t& source) {
  clear();
  pool_.assign_from(manager_);
  if (!manager_) return false;
  if (vimo::vpm::v1::copy_update(update_, source, manager_.get())) return true;
  update_ = {};
  return false;
}

}  // namespace vimo::v3denc::v1::vpm
