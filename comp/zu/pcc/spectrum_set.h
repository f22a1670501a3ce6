#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "comp/zu/stream_slots.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::pcc {

struct Downmix;

// One 513-bin spectrum buffer per channel of a channel mask, addressed by
// channel id, from a pool on the owner's memory manager; a buffer is zeroed
// each time it is taken.
class SpectrumSet {
 public:
  static constexpr uint64_t kBins = 513;
  using Spectrum = std::array<std::complex<float>, kBins>;

  // Creates the pool, sizes the slot table to the bit length of the mask and
  // takes one zeroed buffer per set bit among bits 0 to 30. 1 when a step fails.
  vimo_ReturnCode_t set_up(uint32_t channel_mask, const memory::Manager& manager);

  uint32_t channel_mask() const { return mask_; }
  // The buffer of a channel; null when the set holds none.
  Spectrum* find(uint64_t channel) const { return slots_.at(channel); }
  const StreamSlots<Spectrum>& slots() const { return slots_; }

  // Sets every bin of every buffer to zero.
  void clear();
  // Adds, entry by entry, gain x source spectrum into the target spectrum
  // over bins [first, end). False, with nothing touched, when the range is
  // not within the 513 bins, the masks of `mix` are not those of the two
  // sets, or a channel of an entry has no buffer.
  [[nodiscard]] bool mix_from(const SpectrumSet& source, const Downmix& mix, uint64_t first, uint64_t end);

 private:
  memory::object::Pool<Spectrum> pool_;
  StreamSlots<Spectrum> slots_;
  uint32_t mask_ = 0;
};

}  // namespace vimo::zu::pcc
