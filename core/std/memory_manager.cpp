#include "core/std/memory_manager.h"

#include <cstdlib>
#include <new>

namespace vimo::memory::manager {

namespace impl {
namespace {

// The C record's entries: each forwards to the object behind `user`.
void* forward_allocate(void* user, uint32_t size) noexcept { return static_cast<Interface*>(user)->allocate(size); }
void* forward_allocate_aligned(void* user, uint32_t size, uint32_t alignment) noexcept {
  return static_cast<Interface*>(user)->allocate_aligned(size, alignment);
}
void forward_deallocate(void* user, void* pointer) noexcept { static_cast<Interface*>(user)->deallocate(pointer); }
uint32_t forward_used(void* user) noexcept { return static_cast<Interface*>(user)->used(); }
uint32_t forward_available(void* user) noexcept { return static_cast<Interface*>(user)->available(); }

}  // namespace

void* Interface::allocate(uint32_t size) noexcept { return allocate_aligned(size, 8); }

void Interface::publish(vimo_memory_Manager_& record, void (*release)(void* user)) noexcept {
  record.user = this;
  record.allocate = &forward_allocate;
  record.allocate_aligned = &forward_allocate_aligned;
  record.deallocate = &forward_deallocate;
  record.used = &forward_used;
  record.available = &forward_available;
  record.release = release;
}

MallocFree::MallocFree() noexcept : head_(nullptr), counter_(0), record_{} { publish(record_, &MallocFree::release_); }

MallocFree::~MallocFree() {
  Header* h = head_;
  while (h != nullptr) {
    Header* next = h->next;
    std::free(h);
    h = next;
  }
  head_ = nullptr;
}

void* MallocFree::allocate_aligned(uint32_t size, uint32_t /*alignment*/) noexcept {
  if (size == 0) return nullptr;
  // 64-bit sum: a 32-bit size plus the header cannot wrap.
  const uint64_t total = uint64_t{size} + kHeaderSize;
  auto* h = static_cast<Header*>(std::malloc(static_cast<std::size_t>(total)));
  if (h == nullptr) return nullptr;
  h->previous = nullptr;
  h->next = head_;
  h->data = h + 1;
  if (head_ != nullptr) head_->previous = h;
  head_ = h;
  counter_ += total;
  return h->data;
}

void MallocFree::deallocate(void* pointer) noexcept {
  if (pointer == nullptr) return;
  Header* h = static_cast<Header*>(pointer) - 1;
  if (h->previous != nullptr) {
    h->previous->next = h->next;
  } else {
    head_ = h->next;
  }
  if (h->next != nullptr) h->next->previous = h->previous;
  std::free(h);
}

uint32_t MallocFree::used() noexcept { return static_cast<uint32_t>(counter_); }

uint32_t MallocFree::available() noexcept { return 0xFFFFFFFFu; }

std::size_t MallocFree::block_count() const noexcept {
  std::size_t n = 0;
  for (const Header* h = head_; h != nullptr; h = h->next) ++n;
  return n;
}

void MallocFree::release_(void* user) noexcept {
  auto* self = static_cast<MallocFree*>(static_cast<Interface*>(user));
  self->~MallocFree();
  std::free(self);
}

StaticBuffer::StaticBuffer(void* buffer, uint64_t size) noexcept
    : cursor_(reinterpret_cast<uintptr_t>(buffer)), size_(size), remaining_(size) {}

void* StaticBuffer::allocate_aligned(uint32_t size, uint32_t alignment) noexcept {
  // An alignment of 0 means no constraint.
  const uint64_t align = alignment == 0 ? 1 : alignment;
  const uint64_t misalignment = cursor_ % align;
  const uint64_t gap = misalignment == 0 ? 0 : align - misalignment;
  if (remaining_ < gap || remaining_ - gap < size) return nullptr;
  cursor_ += gap;
  remaining_ -= gap;
  if (cursor_ == 0) return nullptr;  // a buffer at address 0
  void* block = reinterpret_cast<void*>(cursor_);
  cursor_ += size;
  remaining_ -= size;
  return block;
}

uint32_t StaticBuffer::used() noexcept { return static_cast<uint32_t>(size_ - remaining_); }

uint32_t StaticBuffer::available() noexcept { return static_cast<uint32_t>(remaining_); }

}  // namespace impl

namespace factory {

UniqueManager make_malloc_free() {
  void* memory = std::malloc(sizeof(impl::MallocFree));
  if (memory == nullptr) return UniqueManager();
  auto* manager = new (memory) impl::MallocFree();
  return UniqueManager(manager->record());
}

void release_instance(UniqueManager& manager) noexcept { manager.reset(); }

}  // namespace factory
}  // namespace vimo::memory::manager
