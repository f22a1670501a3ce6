#pragma once

#include <mutex>
#include <string>

// Paths of the external tools the service found, which later lookups may
// refresh, under one lock that is a leaf.
class tool_paths {
 public:
  void setFlacEncoder(std::string path) {
    std::lock_guard<std::mutex> guard(lock_);
    flacEncoder_ = std::move(path);
  }
  std::string flacEncoder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return flacEncoder_;
  }

 private:
  mutable std::mutex lock_;
  std::string flacEncoder_;
};
