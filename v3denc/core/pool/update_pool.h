#pragma once
// Written production-metadata updates waiting for the input preparation, in
// time order. An item covers the samples from the previous update's position
// (or the pool's start) to its own position, which is its range's stop and
// the copied update's absolute time.

#include <cstdint>

#include "v3denc/core/pool/range_pool.h"
#include "v3denc/core/vpm/managed_update.h"

namespace vimo::v3denc::v1::data {

class UpdatePool : public pool::RangePool<vpm::ManagedUpdate> {
 public:
  // The next item, n samples after the newest one; a fresh item draws its
  // memory from the pool's shared memory pool.
  Node& acquire(uint64_t n);
  // Copies `update` into the item with the item's stop as its time. False
  // when the copy fails (the item then holds an empty update).
  [[nodiscard]] static bool store(Node& item, const vimo_vpm_v1_Update_t& update);

 private:
  memory::manager::pool::Pool memory_;
};

}  // namespace vimo::v3denc::v1::data
