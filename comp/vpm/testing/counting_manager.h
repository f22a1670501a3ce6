#pragma once
// Test helper: a C memory manager over the heap that records every request,
// can refuse the request with a given index (or all of them), and knows which
// blocks are still out.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/std/memory_manager.h"

namespace vimo::vpm::v1::testing {

class CountingManager {
 public:
  struct Request {
    uint32_t size;
    uint32_t alignment;
  };

  CountingManager() {
    record_.user = this;
    record_.allocate_aligned = &allocate_;
    record_.deallocate = &deallocate_;
  }
  ~CountingManager() {
    for (void* block : outstanding_) std::free(block);
  }
  CountingManager(const CountingManager&) = delete;
  CountingManager& operator=(const CountingManager&) = delete;

  const vimo_memory_Manager_* get() const { return &record_; }

  // Refuse request number `index` (0-based); -1 refuses none.
  void fail_at(int64_t index) { fail_at_ = index; }
  void refuse_all() { refuse_all_ = true; }

  const std::vector<Request>& requests() const { return requests_; }
  std::size_t outstanding() const { return outstanding_.size(); }

 private:
  static void* allocate_(void* user, uint32_t size, uint32_t alignment) {
    auto* self = static_cast<CountingManager*>(user);
    const int64_t index = static_cast<int64_t>(self->requests_.size());
    self->requests_.push_back({size, alignment});
    if (self->refuse_all_ || index == self->fail_at_) return nullptr;
    // A 0-byte request still gets a real block, so that code which keeps
    // such results is seen to give them back.
    void* block = std::malloc(size == 0 ? 1 : size);
    self->outstanding_.insert(block);
    return block;
  }
  static void deallocate_(void* user, void* block) {
    auto* self = static_cast<CountingManager*>(user);
    if (block == nullptr) return;
    self->outstanding_.erase(block);
    std::free(block);
  }

  vimo_memory_Manager_ record_{};
  std::vector<Request> requests_;
  std::set<void*> outstanding_;
  int64_t fail_at_ = -1;
  bool refuse_all_ = false;
};

}  // namespace vimo::vpm::v1::testing
