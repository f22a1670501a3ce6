#pragma once
// The update blocker: takes batches of timed updates whose times are relative
// to each batch's origin and hands them out again cut into processing blocks,
// with times relative to each block's start, copied into memory of the
// reader's choosing.
//
// A refused call leaves the blocker exactly as it was: times, queue and the
// "pushed" state. Updates of one batch must come in time order; a batch that
// does not is refused as a whole rather than reordered or split, since an
// update out of order would otherwise be handed out in the wrong block or
// have its time wrap when later blocks are read past it.

#include <cstdint>
#include <deque>

#include "comp/vpm/block.h"
#include "comp/vpm/config.h"
#include "comp/vpm/update.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"

struct vimo_vpm_v1_blocker_Static_t {
  uint32_t time_scale;  // time units per second of the times given and handed out
  vimo_vpm_v1_Config_t config;
};

namespace vimo::vpm::v1::blocker {

struct Static {
  // 0, or VIMO_RC_NOT_IMPLEMENTED when the time scale is not the
  // configuration's update time scale (the only case supported).
  static vimo_ReturnCode_t validate(const vimo_vpm_v1_blocker_Static_t& parameters) noexcept;
};

class Blocker {
 public:
  Blocker() noexcept;
  ~Blocker();
  Blocker(const Blocker&) = delete;
  Blocker& operator=(const Blocker&) = delete;

  // Copies the configuration and sets up the per-update memory pool. Callers
  // run Static::validate first.
  vimo_ReturnCode_t init(const vimo_vpm_v1_blocker_Static_t& parameters);

  // A batch of `count` updates whose times are relative to its origin, which
  // lies `offset` after the previous batch's origin (the first batch's origin
  // is 0 whatever the offset).
  vimo_ReturnCode_t push(const vimo_vpm_v1_Update_t* updates, uint64_t count, int64_t offset);
  vimo_ReturnCode_t push_range(const vimo_vpm_v1_Update_t* first, const vimo_vpm_v1_Update_t* last, int64_t offset);
  // VIMO_RC_ERROR when the block's update time scale is not the blocker's.
  vimo_ReturnCode_t push_dynamic(const vimo_vpm_v1_Block_t& block, int64_t offset);

  // The updates of the next `length` time units, copied through `manager`
  // (one array of *count records, null for none).
  vimo_ReturnCode_t read(vimo_vpm_v1_Update_t** updates, uint64_t* count, uint64_t length,
                         const vimo::memory::Manager& manager);
  // The configuration, then the next block's updates, all through `manager`.
  vimo_ReturnCode_t read_dynamic(vimo_vpm_v1_Block_t* block, uint64_t length, const vimo::memory::Manager& manager);
  // Drops the next `length` time units' updates.
  vimo_ReturnCode_t skip(uint64_t length);

  // Pending updates, front first (times relative to the next block).
  std::size_t pending() const { return queue_.size(); }
  uint64_t pending_time(std::size_t index) const { return queue_[index].update.time; }
  int64_t base() const { return base_; }
  [[nodiscard]] bool is_pushed() const { return pushed_; }

 private:
  struct Entry {
    vimo::memory::Manager manager;  // owns the memory of `update`
    vimo_vpm_v1_Update_t update;
  };

  // The number of leading entries of a block of `length`, after checking
  // the state; `new_base` is the base once the block is consumed.
  vimo_ReturnCode_t take_(uint64_t length, std::size_t& n, int64_t& new_base) const;
  void consume_(std::size_t n, uint64_t length, int64_t new_base);

  bool initialised_ = false;
  vimo::memory::manager::pool::Pool pool_;
  vimo::memory::Manager heap_;
  uint32_t time_scale_ = 0;
  vimo_vpm_v1_Config_t config_{};
  std::deque<Entry> queue_;
  bool pushed_ = false;
  // Origin of the most recent batch relative to the start of the next block.
  int64_t base_ = 0;
};

}  // namespace vimo::vpm::v1::blocker
