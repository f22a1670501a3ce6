/*
 * Keeps float channels as a table of pointers, either into one owned block or into a caller's
 * memory, so clearing and scaling work alike on both. In the pool, being empty is what marks a
 * slot as free: first_free() finds one, ensure() fills it and release() opens it again.
 */
#include "comp/headphones/v1_buffers.h"

#include <algorithm>

namespace vimo::headphones {

ChannelBuffer::ChannelBuffer(uint32_t frames, uint16_t channels)
    : count_(std::min<uint16_t>(channels, kMaxChannels)),
      frames_(frames),
      capacity_(frames),
      storage_(size_t(frames) * count_, 0.0f) {
  // Channels lie end to end: with 8 frames, channel 1 starts 8 samples after channel 0. Entries
  // from count_ upward stay null.
  for (uint16_t j = 0; j < count_; ++j) channels_[j] = storage_.data() + size_t(j) * frames;
}

ChannelBuffer ChannelBuffer::view(float* const* channels, uint32_t frames, uint16_t count) {
  ChannelBuffer b;
  b.count_ = std::min<uint16_t>(count, kMaxChannels);
  b.frames_ = frames;
  b.capacity_ = frames;
  std::copy_n(channels, b.count_, b.channels_.begin());
  return b;
}

void ChannelBuffer::release() {
  channels_.fill(nullptr);
  frames_ = 0;
  count_ = 0;
}

void ChannelBuffer::clear_channels() {
  for (uint16_t j = 0; j < count_; ++j) std::fill_n(channels_[j], frames_, 0.0f);
}

void ChannelBuffer::scale(float gain) {
  for (uint16_t j = 0; j < count_; ++j) {
    for (uint32_t i = 0; i < frames_; ++i) channels_[j][i] *= gain;
  }
}

bool ChannelBuffer::set_frames(uint32_t n) {
  if (n > capacity_) return false;
  frames_ = n;
  return true;
}

void ChannelBufferPool::ensure(uint32_t frames, uint32_t index) {
  if (index >= slots_.size()) slots_.resize(size_t(index) + 1);
  // A slot in use keeps its buffer, even when `frames` differs.
  if (slots_[index].empty()) slots_[index] = ChannelBuffer(frames, 1);
}

void ChannelBufferPool::release(uint32_t index) {
  if (index < slots_.size() && !slots_[index].empty()) slots_[index].release();
}

ChannelBuffer* ChannelBufferPool::get(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(slots_.size())) return nullptr;
  ChannelBuffer& slot = slots_[static_cast<size_t>(index)];
  return slot.empty() ? nullptr : &slot;
}

uint32_t ChannelBufferPool::first_free() const {
  for (size_t i = 1; i < slots_.size(); ++i) {
    if (slots_[i].empty()) return static_cast<uint32_t>(i);
  }
  // Sizes 0 and 1 both give 1. The slot is taken only once ensure() fills it.
  return std::max<uint32_t>(1, static_cast<uint32_t>(slots_.size()));
}

unsigned char* ScratchBlock::get(size_t bytes) {
  // Growth may move the block and end earlier pointers.
  if (bytes_.size() < bytes) bytes_.assign(bytes, 0);
  return bytes_.data();
}

}  // namespace vimo::headphones
