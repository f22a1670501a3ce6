#pragma once

#include "service/core/service_source.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

// What the preview player plays, and for whom, under one lock. A change
// runs whole under it, and may attach or release a source's playback (the
// source's own locks) and reopen the output device; no server store is
// looked up under it.
class player_state {
 public:
  struct state {
    std::int64_t userId = 0;     // 0 when idle
    std::int32_t sourceId = 0;   // 0 when idle
    std::int32_t elementId = 0;  // element playing, -1 for a whole source, 0 when idle
    std::int32_t programNr = 0;  // programme of a whole source, -1 while an element plays
    std::int32_t binaural = 0;
    float volumeDb = 0.0f;
    std::shared_ptr<service_source> source;  // what plays, held while attached
  };

  // Runs `change` on the state under the lock and gives back its result.
  template <class Change>
  decltype(auto) change(Change&& change) {
    std::lock_guard<std::mutex> guard(lock_);
    return std::forward<Change>(change)(state_);
  }
  // A copy of the state (for checks: the copy shares what plays, and its
  // last owner might then be the caller).
  state snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
  }

 private:
  mutable std::mutex lock_;
  state state_;
};
