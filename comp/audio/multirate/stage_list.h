#pragma once
// The owned stages of a resampling chain, run first to last, and the
// product of their factors.

#include <cstdint>
#include <utility>

#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/unique_ptr.h"

namespace vimo::zu::multirate {

template <typename Stage>
class StageList {
 public:
  explicit StageList(const memory::Manager& manager) : stages_(manager) {}

  // False for an empty stage or when the list cannot grow through its
  // manager (the stage is then destroyed); multiplies the factor by the
  // stage's.
  bool add(UniquePtr<Stage> stage) {
    if (!stage) return false;
    const uint64_t f = stage->factor();
    if (!stages_.emplace_back(std::move(stage))) return false;
    factor_ *= f;
    return true;
  }

  uint64_t size() const { return stages_.size(); }
  bool empty() const { return stages_.empty(); }
  Stage& operator[](uint64_t i) const { return *stages_[i]; }
  uint64_t factor() const { return factor_; }
  auto begin() const { return stages_.begin(); }
  auto end() const { return stages_.end(); }

 private:
  vector::Dynamic<UniquePtr<Stage>> stages_;
  uint64_t factor_ = 1;
};

}  // namespace vimo::zu::multirate
