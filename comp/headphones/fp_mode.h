#pragma once
// The processor's flush-to-zero and denormals-are-zero modes, switched on
// around the renderer's processing so decaying reverb tails and filter states
// do not fall into slow denormal arithmetic. On x86-64 the two bits of MXCSR
// (0x8040); on aarch64 FPCR.FZ (reported as the same mask); elsewhere the
// mode is left alone.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace vimo::dsp {

inline constexpr uint32_t kFlushMask = 0x8040;

inline uint32_t flush_mode() noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  return _mm_getcsr() & kFlushMask;
#elif defined(__aarch64__)
  uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return (fpcr & (uint64_t{1} << 24)) != 0 ? kFlushMask : 0;
#else
  return 0;
#endif
}

inline constexpr uint32_t with_flush(uint32_t mode) noexcept { return mode | kFlushMask; }

inline void set_flush_mode(uint32_t mode) noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  _mm_setcsr((_mm_getcsr() & ~kFlushMask) | (mode & kFlushMask));
#elif defined(__aarch64__)
  uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr = (mode & kFlushMask) != 0 ? (fpcr | (uint64_t{1} << 24)) : (fpcr & ~(uint64_t{1} << 24));
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#else
  (void)mode;
#endif
}

// Switches flushing on for its lifetime (unless `keep`) and restores the
// caller's mode on every path out.
class FlushScope {
 public:
  explicit FlushScope(bool keep) noexcept : active_(!keep) {
    if (active_) {
      saved_ = flush_mode();
      set_flush_mode(with_flush(saved_));
    }
  }
  ~FlushScope() {
    if (active_) set_flush_mode(saved_);
  }
  FlushScope(const FlushScope&) = delete;
  FlushScope& operator=(const FlushScope&) = delete;

 private:
  bool active_;
  uint32_t saved_ = 0;
};

}  // namespace vimo::dsp
