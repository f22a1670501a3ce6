#pragma once
// Channel buffers of the version-1 render engine: blocks of up to 64
// channels over owned storage or caller blocks, a pool of them addressed by
// index, and a grow-only scratch block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vimo::headphones {

class ChannelBuffer {
 public:
  static constexpr int kMaxChannels = 64;

  ChannelBuffer() = default;
  // `channels` (at most 64) zeroed channels of `frames` samples.
  ChannelBuffer(uint32_t frames, uint16_t channels);

  // A buffer over caller blocks; it owns nothing.
  static ChannelBuffer view(float* const* channels, uint32_t frames, uint16_t count);

  // Empties the buffer and keeps its storage.
  void release();
  void clear_channels();
  void scale(float gain);
  bool empty() const { return frames_ == 0 && count_ == 0; }
  // False (frames unchanged) beyond the capacity.
  bool set_frames(uint32_t n);

  uint16_t count() const { return count_; }
  uint32_t frames() const { return frames_; }
  uint32_t capacity() const { return capacity_; }
  float* channel(int i) const { return channels_[static_cast<std::size_t>(i)]; }

 private:
  uint16_t count_ = 0;
  std::array<float*, kMaxChannels> channels_{};
  uint32_t frames_ = 0;
  uint32_t capacity_ = 0;
  std::vector<float> storage_;
};

class ChannelBufferPool {
 public:
  // Grows the pool to index + 1 slots when needed and gives an empty slot a
  // one-channel buffer of `frames`.
  void ensure(uint32_t frames, uint32_t index);
  void release(uint32_t index);
  // Null for an index out of range or an empty slot.
  ChannelBuffer* get(int64_t index);
  // The lowest empty slot from 1 upward, else the pool size (1 when empty);
  // slot 0 is never handed out.
  uint32_t first_free() const;
  uint32_t size() const { return static_cast<uint32_t>(slots_.size()); }

 private:
  std::vector<ChannelBuffer> slots_;
};

// Scratch bytes that only grow: a request no larger than the block returns
// it as it is; a larger one grows it and zeroes the whole block.
class ScratchBlock {
 public:
  unsigned char* get(std::size_t bytes);
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace vimo::headphones
