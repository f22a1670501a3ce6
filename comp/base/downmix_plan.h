#pragma once
// The layout downmix planner: turns a source and a target channel mask into
// an ordered list of fold steps (from channel, to channel, coefficient slot).
// The slots index the 111 mixing coefficients of the channel mix.

#include <array>
#include <cstdint>

namespace vimo::layout {

// Where the top and height-surround channels go when the target lacks them.
struct DownmixOptions {
  int32_t mono_top_to_height = 0;     // 0 Corners, 1 Trio, 2 Front
  int32_t mono_top_to_lower = 0;      // 0 Corners, 1 Trio, 2 Front
  int32_t stereo_top_to_height = 3;   // 0 Corners, 2 Front, 3 Mid
  int32_t stereo_top_to_lower = 0;    // 0 Corners, 2 Front
  int32_t height_surround_fold = 0;   // 0 into the lower layer, 1 within the height layer
  int32_t height_surround_lower = 0;  // 1 Lb/Rb, any other value Ls/Rs
};

struct DownmixStep {
  int32_t from;
  int32_t to;
  int32_t slot;
};

struct DownmixPlan {
  static constexpr uint64_t kCapacity = 52;
  uint64_t count = 0;
  std::array<DownmixStep, kCapacity> steps{};
  uint32_t source_mask = 0;
  uint32_t result_mask = 0;  // what the source becomes
};

// False on a mask that breaks the pair rule (plan untouched), on a target
// without L/R, C or M, on an option value a stage consults and does not
// know, on a target without HL/HR that holds other height channels, and when
// a 53rd step would be needed (the plan keeps the steps made so far).
[[nodiscard]] bool plan_downmix(const DownmixOptions& options, DownmixPlan& plan, uint32_t source, uint32_t target);

}  // namespace vimo::layout
