#pragma once

// Counts the program's calls of operator new, for the benchmarks that report
// allocations per block or frame. It replaces the global operator new and
// delete, so a file that includes it gets an executable of its own
// (bench/CMakeLists.txt): in a shared one, the count would see, and slow
// down, every other benchmark.

#include <atomic>
#include <cstdlib>
#include <new>

namespace vimo::bench {
inline std::atomic<long long> new_calls{0};
}  // namespace vimo::bench

// GCC takes the free() it meets where a delete-expression is inlined for a
// mismatch; these replacements allocate with malloc, so free is the match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  vimo::bench::new_calls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
