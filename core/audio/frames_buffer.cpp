/*
 * Fills and describes frames records, and gives Buffer its channel memory. Buffer::reshape and
 * Buffer::channel_buffer both allocate through the free channel_buffer, which takes its size from
 * the record's frame_size; mask_ then notes which slots hold memory.
 */
#include "core/audio/frames_buffer.h"

#include <cstring>

#include "core/audio/channel_mask_range.h"

namespace vimo::frames {

uint32_t layout_mask(const vimo_Frames_void_t& frames) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < VIMO_CHANNEL_ID_COUNT; ++i) {
    if (frames.channels[i] != nullptr) mask |= uint32_t{1} << i;
  }
  return mask;
}

// Only the channel pointers are copied, so both records then refer to the same samples and the
// copy owns nothing.
void copy(vimo_Frames_void_t& destination, const vimo_Frames_void_t& source) { destination = source; }

bool copy_if_integer(vimo_Frames_void_t& destination, const vimo_Frames_void_t& source) {
  if (source.sample_type != 0) return false;
  destination = source;
  return true;
}

void* channel_buffer(vimo_Frames_void_t& frames, uint32_t i, const memory::Manager& manager) {
  if (i >= VIMO_CHANNEL_ID_COUNT) return nullptr;
  // Widened before multiplying, since frame_size * 4 can exceed 32 bits.
  const uint64_t bytes = uint64_t{frames.frame_size} * 4;
  if (frames.channels[i] == nullptr) {
    if (bytes == 0) return nullptr;
    frames.channels[i] = manager.allocate(bytes, 4);
    if (frames.channels[i] == nullptr) return nullptr;
  }
  // A reused buffer is cleared too, over the current frame_size, which must therefore not exceed
  // the size it was allocated with.
  if (bytes != 0) std::memset(frames.channels[i], 0, bytes);
  return frames.channels[i];
}

void** channel_slot(void* (&slots)[VIMO_CHANNEL_ID_COUNT], uint32_t i) {
  return i < VIMO_CHANNEL_ID_COUNT ? &slots[i] : nullptr;
}

Buffer::Buffer() : manager_(memory::Manager::heap()) {}

Buffer::~Buffer() { release(); }

void Buffer::release() {
  for (uint32_t i = 0; i < VIMO_CHANNEL_ID_COUNT; ++i) {
    manager_.deallocate(frames_.channels[i]);
    frames_.channels[i] = nullptr;
  }
  mask_ = 0;
}

bool Buffer::reshape(uint32_t mask, uint32_t n, uint32_t sample_rate, uint32_t bit_depth) {
  // Buffers of another length must go first, because channel_buffer would keep them and clear the
  // new length.
  if (n != frames_.frame_size || mask != mask_) release();
  frames_.sample_rate = sample_rate;
  frames_.bit_depth = bit_depth;
  frames_.frame_size = n;
  if (n == 0) return true;
  for (const uint32_t i : channel::MaskRange(mask)) {
    if (frames::channel_buffer(frames_, i, manager_) == nullptr) return false;
    // Set one by one, so after a failed allocation mask_ names just the channels obtained, and a
    // repeated call with the same mask sees a difference and starts afresh.
    mask_ |= uint32_t{1} << i;
  }
  return true;
}

void* Buffer::channel_buffer(uint32_t i) {
  void* p = frames::channel_buffer(frames_, i, manager_);
  if (p != nullptr) mask_ |= uint32_t{1} << i;
  return p;
}

}  // namespace vimo::frames
