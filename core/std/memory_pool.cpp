#include "core/std/memory_pool.h"

#include <algorithm>
#include <new>

#include "core/std/debug_check.h"
#include "core/std/managed_ctrl.h"

namespace vimo::memory::manager::pool {
namespace {

constexpr uint64_t round_up8(uint64_t n) noexcept { return (n + 7) & ~uint64_t{7}; }

// Blocks are taken through the record's 32-bit size.
constexpr uint64_t kLargestBlock = 0xFFFFFFF8u;

// The start of a pooled block. `mgr` comes first, so a block manager's
// `user` (the Mgr) is also the header's address.
struct BlockHeader {
  Mgr mgr;
  vimo_memory_Manager_ record;
  uint32_t index;
  Pool pool;
};
static_assert(sizeof(BlockHeader) <= kBlockHeaderSize);

}  // namespace

Mgr::Mgr(void* free_start, uint64_t free_size, Manager parent) noexcept
    : begin_(reinterpret_cast<uintptr_t>(free_start)),
      end_(begin_ + free_size),
      buffer_(free_start, free_size),
      parent_(std::move(parent)),
      total_(0) {}

void* Mgr::allocate_aligned(uint32_t size, uint32_t alignment) noexcept {
  // Summed in 64 bits so that a huge request cannot make the total small.
  total_ += uint64_t{size} + alignment;
  if (size == 0) return nullptr;
  if (void* p = buffer_.allocate_aligned(size, alignment)) return p;
  return parent_.allocate(size, alignment);
}

void Mgr::deallocate(void* pointer) noexcept {
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  if (address >= begin_ && address < end_) return;
  parent_.deallocate(pointer);
}

uint32_t Mgr::used() noexcept { return static_cast<uint32_t>(total_); }

uint32_t Mgr::available() noexcept { return std::max(parent_.available(), buffer_.available()); }

void Mgr::release_block_(void* user) noexcept {
  auto* mgr = static_cast<Mgr*>(static_cast<impl::Interface*>(user));
  auto* header = reinterpret_cast<BlockHeader*>(mgr);
  Pool pool = std::move(header->pool);
  header->pool.~Pool();
  const uint32_t index = header->index;
  if (pool) pool->raise_block_size(mgr->total_ + kBlockHeaderSize);
  mgr->~Mgr();
  if (pool) {
    [[maybe_unused]] const bool released = pool->release(index);
    VIMO_DASSERT(released);  // the block's own entry stays in use until here
  }
  // Dropping `pool` may end the pool, and with it this block.
}

void Data::free_entries() noexcept {
  // The entry array was taken from the parent (see reserve), so it goes back
  // there with the entries.
  entries.clear();
}

bool Data::reserve(uint64_t size, uint64_t capacity, const Manager& manager) noexcept {
  for (const Entry& entry : entries)
    if (entry.in_use != 0) return false;
  // Before the parent is replaced: the old array goes back to the old parent.
  free_entries();
  parent = manager;
  entries.set_manager(manager);
  block_size = round_up8(size);
  return entries.reserve(capacity);
}

Data::Acquired Data::acquire() noexcept {
  uint64_t i = 0;
  while (i < entries.size() && entries[i].in_use != 0) ++i;
  if (i > UINT32_MAX) return {};
  if (i == entries.size() && !entries.emplace_back()) return {};
  Entry& entry = entries[i];
  const uint64_t wanted = round_up8(block_size);
  if (entry.buffer.size() < wanted) {
    // The smaller block goes back to the parent at once.
    if (!entry.buffer.allocate(parent, wanted, 8)) return {};
  }
  entry.in_use = 1;
  return {entry.buffer.size(), entry.buffer.data(), static_cast<uint32_t>(i), true};
}

bool Data::release(uint32_t index) noexcept {
  if (index >= entries.size() || entries[index].in_use == 0) return false;
  entries[index].in_use = 0;
  return true;
}

void Data::raise_block_size(uint64_t size) noexcept {
  const uint64_t rounded = round_up8(size);
  // A size no block request can carry is not learnt: those units keep
  // spilling to the parent instead of making every later acquisition fail.
  if (rounded > kLargestBlock) return;
  block_size = std::max(block_size, rounded);
}

Pool Pool::make_data_(uint64_t block_size, uint64_t initial_capacity, const Manager& parent) noexcept {
  if (block_size > kLargestBlock - kBlockHeaderSize) return Pool();
  SharedPtr<Data> data = make_managed<Data>(parent);
  if (!data) return Pool();
  if (!data->reserve(block_size + kBlockHeaderSize, initial_capacity, parent)) return Pool();
  return Pool(std::move(data));
}

factory::UniqueManager Pool::make_block_manager_(Pool& pool) noexcept {
  if (!pool) return factory::UniqueManager();
  const Data::Acquired block = pool->acquire();
  if (!block.success) return factory::UniqueManager();
  const auto address = reinterpret_cast<uintptr_t>(block.address);
  const uintptr_t start = (address + 7) & ~uintptr_t{7};
  const uint64_t usable = block.size - std::min<uint64_t>(block.size, start - address);
  if (usable < kBlockHeaderSize) {
    [[maybe_unused]] const bool released = pool->release(block.index);
    VIMO_DASSERT(released);  // just acquired
    return factory::UniqueManager();
  }
  void* free_start = reinterpret_cast<void*>(start + kBlockHeaderSize);
  auto* header = static_cast<BlockHeader*>(reinterpret_cast<void*>(start));
  new (&header->mgr) Mgr(free_start, usable - kBlockHeaderSize, pool->parent);
  header->record = {};
  header->mgr.publish(header->record, &Mgr::release_block_);
  header->index = block.index;
  new (&header->pool) Pool(pool);
  return factory::UniqueManager(&header->record);
}

Manager Pool::acquire() noexcept {
  if (!*this) *this = make_data_(0, 0, Manager::heap());
  return Manager::adopt_(make_block_manager_(*this));
}

void Pool::assign_from(Manager& target) noexcept {
  target.reset();
  target = acquire();
}

bool Pool::reset(const Manager& parent, uint64_t block_size, uint64_t initial_capacity) noexcept {
  *this = make_data_(block_size, initial_capacity, parent);
  return !*this;
}

}  // namespace vimo::memory::manager::pool
