#pragma once
// Test support: every form of the global operator new and delete replaced
// at once, allocating with malloc (aligned_alloc for over-aligned types) and
// freeing with free, each allocation reported to
// vimo::testing::on_allocation() first (a count). Replacing only some forms
// pairs a library's new with this free: the sanitizers report that as a
// mismatch and stop the test program. Included by exactly one unit of a test
// executable, which defines on_allocation.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vimo::testing {
void on_allocation() noexcept;

// While set, every allocation of this thread fails (the throwing forms throw
// std::bad_alloc): the way a test shows what code does when memory runs out.
inline thread_local bool fail_allocations = false;

inline void* replaced_allocate(std::size_t size, std::size_t alignment) noexcept {
  on_allocation();
  if (fail_allocations) return nullptr;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// `step()` run with every allocation of this thread failing; its result.
template <typename Step>
auto without_memory(Step&& step) {
  struct Restore {
    ~Restore() { fail_allocations = false; }
  } restore;
  fail_allocations = true;
  return step();
}

inline void* replaced_allocate_or_throw(std::size_t size, std::size_t alignment) {
  if (void* p = replaced_allocate(size, alignment)) return p;
  throw std::bad_alloc();
}
}  // namespace vimo::testing

void* operator new(std::size_t size) { return vimo::testing::replaced_allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return vimo::testing::replaced_allocate_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return vimo::testing::replaced_allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return vimo::testing::replaced_allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return vimo::testing::replaced_allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return vimo::testing::replaced_allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return vimo::testing::replaced_allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return vimo::testing::replaced_allocate(size, static_cast<std::size_t>(a));
}

// Kept out of line: inlined into a `new` site, GCC pairs the free with the
// library's operator new and warns, though both are replaced here.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
