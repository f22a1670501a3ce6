#pragma once
// A scoped timer for the encoder's trace records. An inactive timer (no
// activity marker, or a marker that is off) reads no clock at all, so that
// the encoder pays nothing for timing while tracing is off. The clock is a
// plain function so that a test can count its reads.

#include <chrono>
#include <cstdint>
#include <functional>

namespace vimo::profile::instrument {

using NowFunction = int64_t (*)();

// Nanoseconds of the steady clock.
inline int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Timer {
 public:
  // active: the tracing switch (null or false: inactive).
  Timer(const bool* active, NowFunction now = &steady_now_ns) : active_(active), now_(now) {}
  ~Timer() {
    if (running_) stop();
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void start() {
    if (active_ == nullptr || !*active_) return;
    start_ns_ = now_();
    running_ = true;
    if (on_start) on_start();
  }
  // The measured nanoseconds (0 when the timer never ran).
  int64_t stop() {
    if (!running_) return duration_ns_;
    running_ = false;
    duration_ns_ = now_() - start_ns_;
    if (on_stop) on_stop(duration_ns_);
    return duration_ns_;
  }
  bool running() const { return running_; }

  std::function<void()> on_start;
  std::function<void(int64_t)> on_stop;

 private:
  const bool* active_;
  NowFunction now_;
  bool running_ = false;
  int64_t start_ns_ = 0;
  int64_t duration_ns_ = 0;
};

}  // namespace vimo::profile::instrument
