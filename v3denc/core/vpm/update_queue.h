#pragma once
// The metadata updates that arrived with the written audio, kept in time
// order until every consumer has passed them, and handed to each block as a
// complete state followed by the updates inside the block.
//
// No lock of its own: it lives in a context whose mutex every caller holds.
// A refused call changes nothing; in particular an update older than the
// newest pending one is refused, never dropped without a word.

#include <cstdint>
#include <deque>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/vpm/config.h"
#include "comp/vpm/model/state.h"
#include "comp/vpm/update.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1::vpm {

// Deep copies of updates, each owning its memory (a block of a pool fed by
// the list's manager).
class UpdateBlock {
 public:
  // Drops the records and binds the list to `manager`; 1 when the pool
  // cannot be set up.
  vimo_ReturnCode_t reset(const memory::Manager& manager);
  vimo_ReturnCode_t append(const vimo_vpm_v1_Update_t& update);
  // Exchanges records, range, manager and pool with `other`: a list handed
  // from one holder to the next moves, where copying it would copy every
  // update again. Each record keeps the memory it was copied into, so both
  // lists stay valid; each pool goes on serving the list that now holds it.
  void swap(UpdateBlock& other) noexcept;

  // The manager the list is bound to, or a new heap before the first reset.
  // Handed back to reset, it keeps the list's pool from block to block:
  // once the pool has learned the largest block, copies allocate nothing.
  memory::Manager own_memory() const { return manager_ ? manager_ : memory::Manager::heap(); }
  uint64_t size() const { return entries_.size(); }
  const vimo_vpm_v1_Update_t& operator[](uint64_t i) const { return entries_[i].update; }
  vimo_vpm_v1_Update_t& operator[](uint64_t i) { return entries_[i].update; }

  time::Range range{};

 private:
  struct Entry {
    memory::Manager manager;  // owns the memory of `update`
    vimo_vpm_v1_Update_t update{};
  };
  memory::Manager manager_;
  memory::manager::pool::Pool pool_;
  std::deque<Entry> entries_;  // before the pool: entries give their blocks back first
  friend class UpdateQueue;
};

class UpdateQueue {
 public:
  UpdateQueue() = default;
  UpdateQueue(const UpdateQueue&) = delete;
  UpdateQueue& operator=(const UpdateQueue&) = delete;
  ~UpdateQueue();

  // Base state from the configuration (kept as a deep copy) and its update
  // time scale.
  vimo_ReturnCode_t initialize(const vimo_vpm_v1_Config_t& config);

  // Updates stamped in the update time scale that came with the audio of `r`.
  vimo_ReturnCode_t push(const vimo_vpm_v1_Update_t* updates, uint64_t count, const time::Range& r);
  vimo_ReturnCode_t push(const std::vector<vimo_vpm_v1_Update_t>& updates, const time::Range& r) {
    return push(updates.data(), updates.size(), r);
  }

  // Merges every update before p into the base state and drops it.
  vimo_ReturnCode_t pop_until(int64_t p);

  // The state at the block's start, then the updates inside the block with
  // their times as offsets in the block's samples.
  vimo_ReturnCode_t extract_block(UpdateBlock& out, const time::Range& block, const memory::Manager& manager);

  [[nodiscard]] bool initialized() const { return initialized_; }
  uint64_t pending() const { return pending_.size(); }
  uint64_t pending_time(uint64_t i) const { return pending_[i].update.time; }
  const time::Range& covered() const { return covered_; }
  // In the update time scale.
  const time::Range& extracted() const { return extracted_; }
  const ::vimo::vpm::v1::model::State& base_state() const { return base_; }

 private:
  struct Entry {
    memory::Manager manager;
    vimo_vpm_v1_Update_t update{};
  };

  bool initialized_ = false;
  memory::Manager heap_;  // configuration copy and base state
  memory::manager::pool::Pool pool_;
  std::deque<Entry> pending_;
  time::Range covered_{};
  vimo_vpm_v1_Config_t config_{};
  ::vimo::vpm::v1::model::State base_{};
  // Whether an update was merged into the base since the initialise: until
  // then the base is the configuration's state as a fresh build makes it.
  bool base_updated_ = false;
  uint32_t time_scale_ = 0;
  time::Range extracted_{};
};

}  // namespace vimo::v3denc::v1::vpm
