#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "v3denc/task/slot_table.h"

namespace vimo::v3denc::v1::task {

// One 513-bin spectrum buffer per channel of a channel mask, from a pool on
// the owner's memory manager; a buffer is zeroed each time it is taken.
class SpectrumSet {
 public:
  using Spectrum = std::array<std::complex<float>, 513>;

  // Creates the pool, sizes the slot table to the bit length of the mask and
  // takes one zeroed buffer per set bit among bits 0 to 30. 1 when a step fails.
  vimo_ReturnCode_t set_up(uint32_t channel_mask, const memory::Manager& manager);

  uint32_t channel_mask() const { return mask_; }
  // The buffer of a channel slot; null when the slot holds none.
  Spectrum* at(uint64_t slot) const { return slots_.at(slot); }
  const SlotTable<Spectrum>& slots() const { return slots_; }

 private:
  memory::object::Pool<Spectrum> pool_;
  SlotTable<Spectrum> slots_;
  uint32_t mask_ = 0;
};

// A non-owning allocator over an external block: a request for at most the
// block's size sets the position to it; nothing is ever allocated.
class StaticAllocator {
 public:
  StaticAllocator() = default;
  StaticAllocator(const void* data, uint64_t size) : data_(data), size_(size) {}

  // False (position unchanged) when n exceeds the size. The alignment is not
  // used: the memory is the given block.
  bool request(uint64_t n, uint64_t /*alignment*/ = 1) {
    if (n > size_) return false;
    position_ = n;
    return true;
  }
  bool reset() {
    position_ = 0;
    return true;
  }
  const void* data() const { return data_; }
  uint64_t size() const { return size_; }
  uint64_t position() const { return position_; }

 private:
  const void* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace vimo::v3denc::v1::task
