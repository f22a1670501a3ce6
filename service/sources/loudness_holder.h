#pragma once

#include "service/model/loudness_values.h"

#include <mutex>

// The measured loudness of an element or a medium. The media job thread
// writes it while requests and state saves read it: once it is shared, it
// is copied, replaced and changed only through these calls, under a leaf
// lock (nothing else is taken while it is held).
class loudness_holder {
 public:
  io::swagger::server::model::LoudnessValues loudnessCopy() const {
    std::lock_guard<std::mutex> guard(loudnessLock_);
    return loudness;
  }
  void setLoudness(const io::swagger::server::model::LoudnessValues& values) {
    std::lock_guard<std::mutex> guard(loudnessLock_);
    loudness = values;
  }
  template <typename Change>
  void changeLoudness(Change change) {
    std::lock_guard<std::mutex> guard(loudnessLock_);
    change(loudness);
  }

  io::swagger::server::model::LoudnessValues loudness;

 private:
  mutable std::mutex loudnessLock_;
};
