#pragma once
// A memory pool that hands out block managers: each is a bump allocator over
// one pooled block, serving one unit of work (one processing block) as an
// arena. Requests its block cannot hold go to the pool's parent; when the
// last copy of its Manager is dropped the whole block returns to the pool,
// and the pool grows later blocks to what the unit asked for, so that after
// the first units the parent is no longer consulted. No locks: a pool and its
// block managers are used by one thread at a time.

#include <cstdint>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_buffer.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_manager.h"
#include "core/std/shared_ptr.h"

namespace vimo::memory::manager::pool {

// Bytes at the start of every pooled block that hold its block manager.
inline constexpr uint64_t kBlockHeaderSize = 160;

// The allocator of one pooled block.
class Mgr final : public impl::Interface {
 public:
  Mgr(void* free_start, uint64_t free_size, Manager parent) noexcept;

  // Every request adds size + alignment to the total (also those of size 0
  // and those served by the parent or failing); size 0 gives null. The block
  // is tried first, then the parent.
  void* allocate_aligned(uint32_t size, uint32_t alignment) noexcept override;
  // Inside the block: nothing to do; elsewhere: the parent's.
  void deallocate(void* pointer) noexcept override;
  // Low 32 bits of the total.
  uint32_t used() noexcept override;
  // The larger of the parent's available bytes and the block's remaining.
  uint32_t available() noexcept override;

  uint64_t total() const noexcept { return total_; }

  // The `release` of a block manager's record: teaches the pool the block's
  // total, ends this manager and gives the block back to the pool.
  static void release_block_(void* user) noexcept;

 private:
  uintptr_t begin_;
  uintptr_t end_;
  impl::StaticBuffer buffer_;
  Manager parent_;
  uint64_t total_;
};

// The pool's state.
struct Data {
  struct Entry {
    uint8_t in_use = 0;
    Buffer buffer;
  };
  struct Acquired {
    uint64_t size = 0;
    uint8_t* address = nullptr;
    uint32_t index = 0;
    bool success = false;
  };

  Data() noexcept = default;
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  // Only a pool without living block managers ends (each holds a reference).
  ~Data() { free_entries(); }

  Manager parent;
  vector::Dynamic<Entry> entries;
  uint64_t block_size = kBlockHeaderSize;

  // Releases every entry, the last one first: its block goes back to the
  // manager it came from and the entry drops that manager. Then the entry
  // array goes back to the parent, and count and capacity become 0.
  void free_entries() noexcept;
  // Releases the entries, then stores the parent, sets the block size
  // (rounded up to a multiple of 8) and makes room for `capacity` entries.
  // False when that room cannot be allocated, or (with nothing changed) when
  // a block manager still works in one of the entries' blocks.
  [[nodiscard]] bool reserve(uint64_t block_size, uint64_t capacity, const Manager& parent) noexcept;
  // The first free entry (a new one when none is free), holding a block of
  // at least the current block size, marked in use.
  Acquired acquire() noexcept;
  // Marks an entry free; false (and no change) for an entry not in use or an
  // index outside the array.
  [[nodiscard]] bool release(uint32_t index) noexcept;
  // The block size becomes the larger of itself and `size` rounded up to a
  // multiple of 8.
  void raise_block_size(uint64_t size) noexcept;
};

// Handle to a pool; empty until created. Every block manager handed out
// holds a reference, so the pool lives as long as any of them.
class Pool : public SharedPtr<Data> {
 public:
  Pool() noexcept = default;
  explicit Pool(SharedPtr<Data>&& data) noexcept : SharedPtr<Data>(std::move(data)) {}

  // A block manager of this pool, or an empty Manager when none can be made.
  // An empty pool is first created on a new heap manager.
  Manager acquire() noexcept;
  // Drops what `target` holds and puts a block manager of this pool there.
  void assign_from(Manager& target) noexcept;
  // Replaces the pool by a new one on `parent`; the old pool lives on while
  // its block managers live. Returns true when creation FAILED (the handle
  // is then empty).
  [[nodiscard]] bool reset(const Manager& parent, uint64_t block_size, uint64_t initial_capacity) noexcept;
  using SharedPtr<Data>::reset;

  static Pool make_data_(uint64_t block_size, uint64_t initial_capacity, const Manager& parent) noexcept;
  static factory::UniqueManager make_block_manager_(Pool& pool) noexcept;
};

}  // namespace vimo::memory::manager::pool
