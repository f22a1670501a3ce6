#pragma once
// A whole-sample delay that a resampling chain runs at its full-rate end.
// The long chains are minimum-phase: their impulse response peaks (the delay
// they declare) later than they delay the low band they pass, so a chain
// adds the difference as a plain delay and a low-frequency stream comes out
// as late as the chain says.

#include <cstdint>
#include <span>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::multirate {

class LeadDelay {
 public:
  explicit LeadDelay(const memory::Manager& manager) : held_(manager), saved_(manager) {}

  // n samples of silence held; false when the storage cannot be had.
  [[nodiscard]] bool configure(uint64_t n);
  // Silence held again.
  void clear();
  uint64_t size() const { return held_.size(); }
  // Delays the samples in place; the block may be shorter than the delay.
  void run(std::span<float> samples);

 private:
  vector::Dynamic<float> held_;
  vector::Dynamic<float> saved_;
};

}  // namespace vimo::zu::multirate
