#pragma once
// Frames records of any sample type with helpers, and a frame buffer that
// owns its channel buffers (one per channel of its mask, from its manager).

#include <cstdint>

#include "core/std/memory_handle.h"
#include "core/std/types.h"

namespace vimo::frames {

// Bit i set when channel pointer i is not null.
uint32_t layout_mask(const vimo_Frames_void_t& frames);
// Counts, rate, depth, sample type and the channel pointers.
void copy(vimo_Frames_void_t& destination, const vimo_Frames_void_t& source);
// As copy, only for 32-bit integer frames (sample type 0).
bool copy_if_integer(vimo_Frames_void_t& destination, const vimo_Frames_void_t& source);
// The buffer of channel i (allocated on first use, frame_size 32-bit words),
// zero-filled; null for i above 30 or when memory runs out.
void* channel_buffer(vimo_Frames_void_t& frames, uint32_t i, const memory::Manager& manager);
// The address of slot i, null above 30.
void** channel_slot(void* (&slots)[VIMO_CHANNEL_ID_COUNT], uint32_t i);

class Buffer {
 public:
  Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // Zeroed buffers for the channels of mask, n frames each. A new frame count
  // or mask first frees every buffer. False when memory runs out (the earlier
  // channels stay allocated).
  [[nodiscard]] bool reshape(uint32_t mask, uint32_t n, uint32_t sample_rate, uint32_t bit_depth);
  void* channel_buffer(uint32_t i);

  uint32_t mask() const { return mask_; }
  vimo_Frames_void_t& frames() { return frames_; }
  const vimo_Frames_void_t& frames() const { return frames_; }

 private:
  void release();

  memory::Manager manager_;
  uint32_t mask_ = 0;
  vimo_Frames_void_t frames_{};
};

}  // namespace vimo::frames
