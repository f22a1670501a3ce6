#pragma once
// A managed copy of one production-metadata update: the copy lives in a
// block manager drawn from a memory pool, so replacing it hands the old
// memory back at once.

#include "comp/vpm/update.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"

namespace vimo::v3denc::v1::vpm {

class ManagedUpdate {
 public:
  ManagedUpdate() = default;
  explicit ManagedUpdate(memory::manager::pool::Pool pool) : pool_(std::move(pool)) {}
  ManagedUpdate(const ManagedUpdate&) = delete;
  ManagedUpdate& operator=(const ManagedUpdate&) = delete;
  ManagedUpdate(ManagedUpdate&&) noexcept = default;
  ManagedUpdate& operator=(ManagedUpdate&&) noexcept = default;

  // Releases the previous copy, takes a fresh block manager from the pool and
  // deep-copies `source` through it. False (and an empty update) when the
  // manager or the copy cannot be had.
  [[nodiscard]] bool assign(const vimo_vpm_v1_Update_t& source);
  // Releases the copy and its manager.
  void clear();

  const vimo_vpm_v1_Update_t& update() const { return update_; }
  vimo_vpm_v1_Update_t& update() { return update_; }
  const memory::Manager& manager() const { return manager_; }
  memory::manager::pool::Pool& pool() { return pool_; }

 private:
  memory::manager::pool::Pool pool_;
  memory::Manager manager_;
  vimo_vpm_v1_Update_t update_{};
};

}  // namespace vimo::v3denc::v1::vpm
