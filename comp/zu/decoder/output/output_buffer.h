#pragma once
// The decoder's output ring: rendered float frames are written (through a
// linear gain ramp, so gain changes never step), may be mixed onto or taken
// back, and are later copied out in the caller's sample format. The ring
// starts full of silence: the decoder's fixed output delay.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/std/memory_buffer.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::zu::decoder::v1 {

inline constexpr uint32_t kChannelSlots = 31;

// Float frames: a count and one sample pointer per channel id (null for a
// channel not carried). Regions of the ring are frames pointing into it.
struct Frames {
  uint64_t count = 0;
  std::array<float*, kChannelSlots> channels{};

  // Drops the first n frames (at most all of them).
  void advance(uint64_t n);
};

// Glides linearly to its target over a fixed number of samples.
class GainRamp {
 public:
  void set_length(uint32_t samples) { length_ = samples; }
  // A new target starts a ramp from the current gain.
  void set_target(float g);
  // Jumps to g, then ramps back to the target.
  void set_current(float g);
  // The next n gains, one per frame; 1 when they cannot be held.
  vimo_ReturnCode_t render(uint64_t n);
  const float* gains() const { return gains_.data(); }

  float current() const { return current_; }
  float target() const { return target_; }
  uint32_t length() const { return length_; }
  // Whether the rendered gains are all exactly 1.
  bool unity() const { return remaining_ == 0 && current_ == 1.0f; }
  // Steps until the ramp rests on its target.
  uint32_t steps_left() const { return remaining_ > 0 ? static_cast<uint32_t>(remaining_) : 0; }

 private:
  float current_ = 1.0f;
  float target_ = 1.0f;
  std::vector<float> gains_;
  int32_t remaining_ = 0;
  float step_ = 0.0f;
  uint32_t length_ = 0;
};

class OutputBuffer {
 public:
  // The manager the ring's storage comes from at the next configure or
  // growth; until one is bound, a heap manager of its own. Storage already
  // held stays with the manager it came from.
  void bind_manager(const memory::Manager& manager) { manager_ = manager; }
  // Holds c frames of silence afterwards (stored c, ready 0, total 0) and a
  // ramp of 20 ms. 1 when the storage cannot be had.
  vimo_ReturnCode_t configure(uint64_t capacity, uint32_t layout_mask, uint32_t sample_rate, uint32_t sample_type,
                              uint32_t bit_depth);
  // Moves the stored frames, oldest first, to the start of a ring of n
  // frames; 1 when n is below the stored count.
  vimo_ReturnCode_t grow(uint64_t n);
  // The next contiguous free region of at most r frames, committed at once
  // (r shrinks by its length); grows the ring when it lacks room. Callers
  // loop until r is 0. None when no room can be made.
  std::optional<Frames> acquire(uint64_t& r);
  // The stored frames from absolute position p as far as they are
  // contiguous (p advances past them); with a length, at most that many,
  // none when fewer lie between p and the end.
  std::optional<Frames> peek(int64_t& p, std::optional<uint64_t> length = std::nullopt);
  // All stored frames as one region (re-laying the ring out when needed).
  std::optional<Frames> view_stored();
  // Appends the frames through the gain ramp; ready grows by their count.
  vimo_ReturnCode_t write(const Frames& frames);
  // Adds the frames, through the ramp, onto stored frames from position p.
  vimo_ReturnCode_t mix_in(int64_t p, const Frames& frames);
  // Takes back the last n frames written; 1 when fewer are ready or stored.
  vimo_ReturnCode_t drop_last(uint64_t n);
  // Everything stored becomes ready.
  vimo_ReturnCode_t publish();
  // Copies the caller's count of ready frames out in the configured format,
  // saturating integer samples to the bit depth.
  vimo_ReturnCode_t read_output(vimo_Frames_void_t& frames);

  GainRamp& ramp() { return ramp_; }
  // Absolute position of the next frame written (frames ever written).
  int64_t total() const { return total_; }
  uint64_t stored() const { return stored_; }
  // Absolute position of the oldest stored frame.
  int64_t oldest() const { return total_ - static_cast<int64_t>(stored_); }
  uint64_t ready() const { return ready_; }
  uint64_t capacity() const { return capacity_; }
  uint32_t layout_mask() const { return layout_mask_; }

 private:
  uint64_t ring_index(int64_t p) const;
  Frames frames_at(uint64_t index, uint64_t count) const;
  // Writes (or, with add, mixes) the frames from offset done through the
  // ramp into the region.
  vimo_ReturnCode_t apply(const Frames& region, const Frames& frames, uint64_t done, bool add);
  void lay_out();
  // Fresh zeroed storage for the channels at a stride; false when the
  // manager cannot give it.
  bool allocate_lines(memory::Buffer& out, uint64_t stride);

  uint64_t ready_ = 0;
  uint32_t layout_mask_ = 0;
  uint32_t sample_rate_ = 0;
  uint32_t sample_type_ = 0;
  uint32_t bit_depth_ = 0;
  memory::Manager manager_;
  memory::Buffer storage_;
  uint32_t channel_count_ = 0;
  std::array<float*, kChannelSlots> ring_{};
  // The channel ids that have a ring line, in id order: the per-call loops
  // walk these rather than every slot.
  std::array<uint8_t, kChannelSlots> lines_{};
  uint32_t line_count_ = 0;
  uint64_t capacity_ = 0;
  uint64_t stride_ = 0;  // floats from one channel's start to the next
  int64_t total_ = 0;
  uint64_t stored_ = 0;
  uint64_t write_index_ = 0;
  GainRamp ramp_;
};

// The ring size the decoder configures: 128 frames per 48 kHz-family block
// of delay, 256 at 88.2/96 kHz and 512 at 176.4/192 kHz.
uint64_t output_delay_frames(uint32_t sample_rate);

}  // namespace vimo::zu::decoder::v1
