#pragma once
// The stage ring of a task runner: for every task of every block in flight,
// how many of its dependencies are fulfilled, which tasks are ready, and
// which blocks are complete. Blocks live in slots floor-mod(block, n).
//
// Locking: one lock guards the state (status, first, count, slots, ready
// lists); the structure (sizes, dependency counts, dependents, groups) is
// written only by set_up and read without the lock afterwards. The lock is
// held for a few hundred cycles by the workers that complete tasks, often
// several at once: a waiter spins for it before it sleeps, as a sleep and
// its wake-up cost a hundred times the wait.
// Two facts the owner asks on every poll are also kept in atomics, written
// under the lock and read without it: whether the owner has anything to do
// in the blocks in flight, and whether the oldest of them is complete. Most
// polls find neither, and then take no lock at all.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/std/return_code.h"
#include "v3denc/core/async/spin_lock.h"
#include "v3denc/runner/schedule_map.h"

namespace vimo::v3denc::v1::task {

class StageRing {
 public:
  // A repeat group: the entries on the same-block paths from `head` back to
  // `target`, which run again for the same block when the head's hook asks.
  struct Group {
    std::vector<uint64_t> members;  // sorted
    uint64_t target = 0;
    uint64_t head = 0;
  };

  struct Slot {
    uint64_t done = 0;    // tasks of the block that completed
    uint64_t queued = 0;  // tasks taken for running, not yet completed
    // The block's input is handed over: a finished task may take the
    // block's ready tasks (see job_done). Cleared when the slot advances.
    bool open = false;
    // Fulfilled dependencies per entry: dependency_count when ready,
    // dependency_count + 1 once completed; may be negative before the slot's
    // block is claimed. Filled in the copies slot_state hands out; the ring
    // keeps the counts of all slots in one array.
    std::vector<int32_t> satisfied;
  };

  StageRing() = default;
  ~StageRing();
  StageRing(const StageRing&) = delete;
  StageRing& operator=(const StageRing&) = delete;

  // No follower (see set_up).
  static constexpr uint64_t kNoFollower = UINT64_MAX;

  // Builds the ring for a schedule map (nodes at block N), the repeat groups
  // (head -> target) and `a` blocks in flight. `followers` (per entry, or
  // empty): the entry whose task is taken for running together with the
  // entry's own, kNoFollower for none; a follower never enters a ready list,
  // it only completes (job_done) once its dependencies are met. The result
  // is kept as the status; a ring that failed refuses every claim.
  vimo_ReturnCode_t set_up(const schedule::Map& map, const std::map<uint64_t, uint64_t>& groups, uint64_t a,
                           const std::vector<uint64_t>& followers = {});

  [[nodiscard]] bool claim_slot(uint64_t& slot);
  bool has_ready(uint64_t slot);
  // Takes a ready task of the slot into `id`; false when there is none.
  // (Not a std::optional: its flag came back through a byte stored and
  // read again as a whole register, a failed store forwarding on every one
  // of the encoder's polls.)
  [[nodiscard]] bool pop_ready(uint64_t slot, uint64_t& id);
  [[nodiscard]] std::optional<uint64_t> pop_ready(uint64_t slot) {
    uint64_t id = 0;
    return pop_ready(slot, id) ? std::optional<uint64_t>(id) : std::nullopt;
  }
  // Takes every ready task of the slot, appended to `ids` in the order
  // pop_ready would give them one by one, under one hold of the lock; false
  // when there is none.
  bool pop_all_ready(uint64_t slot, std::vector<uint64_t>& ids);
  // When no claimed slot has ready tasks: marks every claimed slot open
  // (its block's input handed over) and answers true. The owner calls it
  // after scheduling everything ready, so the tasks it saw ready are
  // scheduled by it and everything freed later by the finishing tasks.
  [[nodiscard]] bool open_claimed();
  // Without the lock: no claimed slot has ready tasks and every claimed
  // slot is open, so open_claimed would answer true and change nothing.
  // False may be stale; true is a state the owner left, since only the
  // owner claims slots and takes ready tasks of unopened slots.
  [[nodiscard]] bool owner_idle() const { return owner_work_.load(std::memory_order_acquire) == 0; }
  // Without the lock: whether the oldest claimed block has completed. True
  // stays true until the owner advances; false may be stale.
  [[nodiscard]] bool oldest_complete() const { return oldest_complete_.load(std::memory_order_acquire); }
  // Counts a finished task. With `take`, the tasks ready afterwards in the
  // open slots are also taken for running as {slot, entry} (per slot in the
  // order pop_ready gives them, the finished task's slot first) under the
  // same hold of the lock: while they are queued their block cannot
  // complete, so a slot cannot pass to a later block before the caller has
  // scheduled them.
  bool job_done(uint64_t slot, uint64_t entry, bool repeat, std::vector<std::pair<uint64_t, uint64_t>>* take = nullptr);
  [[nodiscard]] bool is_block_complete(uint64_t slot);
  bool advance();

  uint64_t size() const { return size_; }
  uint64_t history() const { return history_; }
  uint64_t max_in_flight() const { return max_in_flight_; }
  uint64_t task_count() const { return task_count_; }
  vimo_ReturnCode_t status();

  // For inspection by tests and dumps: a copy of one slot's state.
  Slot slot_state(uint64_t slot);
  std::vector<uint64_t> ready_list(uint64_t slot);
  const std::vector<Group>& groups() const { return groups_; }
  // The followers kept, per entry: set_up leaves out those of a repeat
  // group (as follower or followed), since a group runs again as a whole.
  const std::vector<uint64_t>& followers() const { return followers_; }

 private:
  using Pair = std::pair<uint64_t, uint64_t>;  // {slot, entry}
  // A consumer of a task, {slot, entry} in half the room of a Pair: every
  // finished task reads its consumers, from lines its core rarely holds.
  struct Dependent {
    uint32_t slot;
    uint32_t entry;
    bool operator==(const Dependent&) const = default;
  };

  vimo_ReturnCode_t set_up_locked_(const schedule::Map& map, const std::map<uint64_t, uint64_t>& groups, uint64_t a,
                                   const std::vector<uint64_t>& followers);
  vimo_ReturnCode_t build_groups_(const schedule::Map& map, const std::map<uint64_t, uint64_t>& group_map,
                                  int64_t n_block);
  void notify_(uint64_t slot, uint64_t entry);
  [[nodiscard]] bool rerun_group_(uint64_t slot, uint64_t head);
  bool in_flight_(uint64_t slot) const;
  void take_ready_(uint64_t slot, std::vector<Pair>& take);
  // Under the lock: take_ready_ for every open slot, in block order.
  void take_open_ready_(std::vector<Pair>& take);
  // A slot's bit in ready_bits_ and open_bits_; none beyond kMaxBitSlots.
  static uint64_t bit_(uint64_t slot) { return slot < kMaxBitSlots ? uint64_t{1} << slot : 0; }
  static constexpr uint64_t kMaxBitSlots = 64;
  // Under the lock: a task of `slot` was taken for running; so are its
  // followers.
  void count_taken_(uint64_t slot, uint64_t entry);
  // Under the lock, after the state changed: refreshes the two atomics.
  void publish_();
  // Under the lock: a task of `slot` became ready, or left its ready list.
  void push_ready_(uint64_t slot, uint64_t entry);
  // The consumers of an entry's task in a slot, and a task's fulfilled
  // dependencies (see Slot::satisfied): both in flat arrays, as every
  // finished task walks its consumers and counts in their slots.
  std::span<const Dependent> dependents_of_(uint64_t slot, uint64_t entry) const {
    const uint64_t at = slot * task_count_ + entry;
    return {dependents_.data() + dependent_start_[at], dependents_.data() + dependent_start_[at + 1]};
  }
  int32_t& satisfied_(uint64_t slot, uint64_t entry) { return satisfied_counts_[slot * task_count_ + entry]; }
  uint8_t& taken_early_(uint64_t slot, uint64_t entry) { return taken_early_flags_[slot * task_count_ + entry]; }
  void count_ready_removed_(uint64_t slot, uint64_t n);

  uint64_t size_ = 0;
  uint64_t history_ = 0;
  uint64_t max_in_flight_ = 0;
  uint64_t task_count_ = 0;
  std::vector<int32_t> dependency_count_;
  // The entries without dependencies, ascending: ready in every claimed slot.
  std::vector<uint64_t> roots_;
  // Consumers of [slot][entry] at dependents_[dependent_start_[slot x
  // task_count + entry], dependent_start_[... + 1]).
  std::vector<Dependent> dependents_;
  std::vector<uint32_t> dependent_start_;
  std::vector<Group> groups_;
  std::vector<uint64_t> followers_;  // per entry, kNoFollower for none

  // The lock shares its line with the state a holder reads or writes on
  // every completion, which taking the lock brings along.
  alignas(64) async::SpinLock lock_;
  vimo_ReturnCode_t status_ = VIMO_RC_NOT_INITIALIZED;
  uint64_t first_ = 0;
  uint64_t count_ = 0;
  // Per slot (of a ring of at most kMaxBitSlots): whether its ready list
  // holds tasks, and whether it is open; a finished task looks only at the
  // slots with both.
  uint64_t ready_bits_ = 0;
  uint64_t open_bits_ = 0;
  // Ready tasks of claimed slots plus claimed slots not yet open (guarded
  // by the lock); owner_work_ is its mirror for lock-free reads.
  uint64_t owner_work_count_ = 0;
  std::vector<Slot> slots_;                // `satisfied` left empty
  std::vector<int32_t> satisfied_counts_;  // [slot x task_count + entry]
  // Followers taken with their task, not yet ready: they skip the ready list.
  std::vector<uint8_t> taken_early_flags_;    // [slot x task_count + entry]
  std::vector<std::vector<uint64_t>> ready_;  // stacks: the last pushed is popped first
  // Read by the owner on every poll: on a line of their own, away from what
  // the lock's holders write.
  alignas(64) std::atomic<uint64_t> owner_work_{0};
  std::atomic<bool> oldest_complete_{false};
};

}  // namespace vimo::v3denc::v1::task
