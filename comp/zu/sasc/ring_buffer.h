#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "comp/zu/sasc/sample_span.h"
#include "core/std/debug_check.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu {

// Delays a stream by n samples, one span at a time in place: after a push
// the span holds what entered n samples earlier, and its own last n samples
// wait in the history for the next push.
template <typename T>
class RingBuffer {
 public:
  RingBuffer() = default;

  // n samples of zero history from `manager`; false when it cannot allocate.
  [[nodiscard]] bool initialize(memory::Manager manager, uint32_t n) {
    history_.set_manager(manager);
    spare_.set_manager(std::move(manager));
    n_ = 0;
    if (!history_.resize(n) || !spare_.resize(n)) return false;
    std::fill(history_.begin(), history_.end(), T{});
    std::fill(spare_.begin(), spare_.end(), T{});
    n_ = n;
    return true;
  }

  void push(SampleSpan<T> span) {
    const uint64_t a = span.size();
    const uint64_t n = n_;
    if (a == 0 || n == 0) return;
    // initialize sized both buffers to the delay; the swap keeps them equal.
    VIMO_DASSERT(history_.size() == n && spare_.size() == n && span.begin != nullptr);
    T* s = span.begin;
    T* h = history_.data();
    T* g = spare_.data();
    if (a < n) {
      std::memcpy(g + (n - a), s, a * sizeof(T));
      std::memcpy(s, h, a * sizeof(T));
      std::memcpy(g, h + a, (n - a) * sizeof(T));
    } else {
      std::memcpy(g, s + (a - n), n * sizeof(T));
      std::memmove(s + n, s, (a - n) * sizeof(T));
      std::memcpy(s, h, n * sizeof(T));
    }
    std::swap(history_, spare_);
  }

  // Zero history, as after initialisation.
  void clear() { std::fill(history_.begin(), history_.end(), T{}); }

  uint32_t delay() const { return n_; }
  const vector::Dynamic<T>& history() const { return history_; }
  vector::Dynamic<T>& history() { return history_; }

 private:
  uint32_t n_ = 0;
  vector::Dynamic<T> history_;
  vector::Dynamic<T> spare_;
};

}  // namespace vimo::zu
