#pragma once
// Renderer 1.0.1: a small record in the caller's memory that owns a render
// core on the heap and applies room configurations to it between blocks.

#include <cstdint>

#include "comp/headphones/bank.h"
#include "comp/headphones/v1_api.h"
#include "core/std/return_code.h"

namespace vimo::headphones::v1 {

class RenderCore;

class Renderer {
 public:
  static constexpr uint32_t kConstructed = 0x76315244;

  // The instance in `memory`, or null: the memory is then left as it was
  // when it holds a constructed renderer, and cleared otherwise.
  static Renderer* construct(void* memory, const vimo_headphones_v1_parameter_Static_t* statics,
                             const BankRegistry& registry);
  void destruct();
  // 1 when not constructed, 3 for a null record, 4 at the first value out
  // of range (the values before it stay applied), else 0.
  vimo_ReturnCode_t configure(const vimo_headphones_v1_parameter_Configuration_t* configuration);
  // 1 when not constructed, 3 for a missing buffer, 4 for more frames than
  // the block size, 8 when a configuration change cannot be allocated.
  vimo_ReturnCode_t process(const float* const* inputs, float* left, float* right, uint32_t frames);
  bool constructed_ok() const { return constructed == kConstructed; }

  uint8_t stereo = 0;
  uint8_t dirty = 0;
  RenderCore* core = nullptr;
  uint32_t constructed = 0;
};

}  // namespace vimo::headphones::v1
