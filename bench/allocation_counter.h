#pragma once
// Counts every heap allocation of the benchmark's process: malloc and its
// kin are wrapped around the next definitions in the lookup order (the C
// library's, or those of a preloaded heap profiler, which then still sees
// every call), so operator new, the memory managers' blocks and the C
// library's callers all count. Include in one translation unit of a
// benchmark only.

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace bench {

inline std::atomic<uint64_t> g_heap_allocations{0};
inline uint64_t heap_allocations() { return g_heap_allocations.load(std::memory_order_relaxed); }

// The wrapped functions; until they are looked up (the look-up itself may
// allocate) the C library's serve.
struct NextAllocators {
  void* (*malloc)(std::size_t) = nullptr;
  void* (*calloc)(std::size_t, std::size_t) = nullptr;
  void* (*realloc)(void*, std::size_t) = nullptr;
  void* (*aligned_alloc)(std::size_t, std::size_t) = nullptr;
  int (*posix_memalign)(void**, std::size_t, std::size_t) = nullptr;
};
inline NextAllocators g_next;

__attribute__((constructor)) inline void find_next_allocators() {
  NextAllocators next;
  next.malloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(RTLD_NEXT, "malloc"));
  next.calloc = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "calloc"));
  next.realloc = reinterpret_cast<void* (*)(void*, std::size_t)>(dlsym(RTLD_NEXT, "realloc"));
  next.aligned_alloc = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "aligned_alloc"));
  next.posix_memalign = reinterpret_cast<int (*)(void**, std::size_t, std::size_t)>(dlsym(RTLD_NEXT, "posix_memalign"));
  g_next = next;
}

inline void count_allocation() { g_heap_allocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace bench

extern "C" {
void* malloc(std::size_t size) noexcept {
  bench::count_allocation();
  return bench::g_next.malloc != nullptr ? bench::g_next.malloc(size) : __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  bench::count_allocation();
  return bench::g_next.calloc != nullptr ? bench::g_next.calloc(count, size) : __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
  bench::count_allocation();
  return bench::g_next.realloc != nullptr ? bench::g_next.realloc(pointer, size) : __libc_realloc(pointer, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  bench::count_allocation();
  return bench::g_next.aligned_alloc != nullptr ? bench::g_next.aligned_alloc(alignment, size)
                                                : __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  bench::count_allocation();
  if (bench::g_next.posix_memalign != nullptr) return bench::g_next.posix_memalign(out, alignment, size);
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
