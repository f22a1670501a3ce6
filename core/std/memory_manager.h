#pragma once
// The allocator interface through which all engine memory flows, the abstract
// allocator class behind it, the heap manager that is the engine's default and
// a bump allocator over a caller's buffer.

#include <cstddef>
#include <cstdint>
#include <memory>

// Plain C allocator record. Every function takes `user` first. Any function
// pointer may be null and callers test it first: without `allocate_aligned`
// every allocation fails, without `deallocate` freeing does nothing, without
// `release` releasing does nothing. A null record stands for no manager.
struct vimo_memory_Manager_ {
  void* user;
  // At least `size` bytes with 8-byte alignment, or null.
  void* (*allocate)(void* user, uint32_t size);
  // `alignment` is a power of two.
  void* (*allocate_aligned)(void* user, uint32_t size, uint32_t alignment);
  void (*deallocate)(void* user, void* pointer);
  uint32_t (*used)(void* user);
  uint32_t (*available)(void* user);
  // Destroys the manager itself; the record is gone afterwards.
  void (*release)(void* user);
};

namespace vimo::memory::manager {

namespace factory {

// Calls the record's `release` when the unique owner lets go of it.
struct ReleaseInstanceDeleter {
  void operator()(vimo_memory_Manager_* manager) const noexcept {
    if (manager != nullptr && manager->release != nullptr) manager->release(manager->user);
  }
};

// A uniquely owned C manager: dropping it releases the manager.
using UniqueManager = std::unique_ptr<vimo_memory_Manager_, ReleaseInstanceDeleter>;

// A new heap manager (impl::MallocFree); null when the C heap fails. Its
// `release` frees every block still handed out, then the manager itself.
UniqueManager make_malloc_free();

// Releases a uniquely owned manager (when set) and clears the pointer.
void release_instance(UniqueManager& manager) noexcept;

}  // namespace factory

namespace impl {

// Abstract allocator. An implementation is published as a
// vimo_memory_Manager_ whose `user` is the object (see `publish`).
class Interface {
 public:
  virtual ~Interface() = default;
  // Same as allocate_aligned(size, 8) for every implementation.
  virtual void* allocate(uint32_t size) noexcept;
  virtual void* allocate_aligned(uint32_t size, uint32_t alignment) noexcept = 0;
  virtual void deallocate(void* pointer) noexcept = 0;
  virtual uint32_t used() noexcept = 0;
  virtual uint32_t available() noexcept = 0;

  // Fills `record` so that `allocate` to `available` forward to this object
  // and `release` is the given function (called with this object).
  void publish(vimo_memory_Manager_& record, void (*release)(void* user)) noexcept;
};

// Heap manager: every block is preceded by a 24-byte header {previous, next,
// data} that links it into a list, so that the manager's end frees whatever
// was never returned. `used` counts every byte taken from the C heap, headers
// included; frees are not deducted. No lock: one thread at a time.
class MallocFree final : public Interface {
 public:
  static constexpr uint32_t kHeaderSize = 24;

  MallocFree() noexcept;
  ~MallocFree() override;
  MallocFree(const MallocFree&) = delete;
  MallocFree& operator=(const MallocFree&) = delete;

  // The alignment is not used: blocks are 8-byte aligned (the C heap's
  // alignment moved by the header). A size of 0 gives null.
  void* allocate_aligned(uint32_t size, uint32_t alignment) noexcept override;
  void deallocate(void* pointer) noexcept override;
  uint32_t used() noexcept override;
  // No limit: 0xFFFFFFFF.
  uint32_t available() noexcept override;

  // Number of blocks handed out and not yet returned.
  std::size_t block_count() const noexcept;

  // This object's own record (user = this; release frees this object).
  vimo_memory_Manager_* record() noexcept { return &record_; }

 private:
  struct Header {
    Header* previous;
    Header* next;
    void* data;
  };
  static_assert(sizeof(Header) == kHeaderSize);

  static void release_(void* user) noexcept;
  friend factory::UniqueManager factory::make_malloc_free();

  Header* head_;
  uint64_t counter_;
  vimo_memory_Manager_ record_;
};

// Bump allocator over a buffer the caller owns. Its cursor only moves
// forward; freeing does nothing. A failed request changes nothing, so a later
// smaller one can still succeed.
class StaticBuffer final : public Interface {
 public:
  StaticBuffer(void* buffer, uint64_t size) noexcept;

  void* allocate_aligned(uint32_t size, uint32_t alignment) noexcept override;
  void deallocate(void*) noexcept override {}
  // size − remaining, low 32 bits.
  uint32_t used() noexcept override;
  // remaining, low 32 bits.
  uint32_t available() noexcept override;

  uint64_t remaining() const noexcept { return remaining_; }
  uint64_t size() const noexcept { return size_; }

 private:
  uintptr_t cursor_;
  uint64_t size_;
  uint64_t remaining_;
};

}  // namespace impl
}  // namespace vimo::memory::manager
