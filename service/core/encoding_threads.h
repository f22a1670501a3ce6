#pragma once

#include "service/core/encoding_worker.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The encoding threads the service has taken over, under one lock that is a
// leaf: the threads are stopped and joined only after they were taken out.
class encoding_threads {
 public:
  void add(std::unique_ptr<encoding_worker> thread) {
    std::lock_guard<std::mutex> guard(lock_);
    threads_.push_back(std::move(thread));
  }
  // Hands every thread over, leaving none.
  std::vector<std::unique_ptr<encoding_worker>> takeAll() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(threads_, {});
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<encoding_worker>> threads_;
};
