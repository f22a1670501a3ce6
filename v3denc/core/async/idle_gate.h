#pragma once
// Where idle workers park until new work may exist.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vimo::v3denc::v1::async {

class IdleGate {
 public:
  // Workers not parked: thread_count - min(arrivals, waiters).
  uint64_t busy_count();
  // Parks the caller unless the gate is open or everyone already arrived.
  void wait();
  // Releases everyone for good: thread_count = 0, arrivals = 0.
  void shut();
  // Releases the parked workers; they do not park again until the next close.
  void open();
  void close();
  // Arms the gate for n workers (pool start).
  void arm(uint64_t thread_count);

 private:
  std::mutex lock_;
  uint64_t thread_count_ = 0;
  uint64_t arrivals_ = 0;
  uint64_t waiters_ = 0;
  bool open_ = false;
  std::condition_variable released_;
};

}  // namespace vimo::v3denc::v1::async
