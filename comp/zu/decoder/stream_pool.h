#pragma once
// The decoder's audio streams: one block of samples of one channel, object or
// intermediate signal each, held in the slots of a fixed-size pool that is
// configured once per configuration and reset before every access unit. The
// slot index is the stream identifier that unit headers carry.

#include <cstdint>
#include <optional>
#include <span>

#include "core/std/debug_check.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

// Where a stream's block lies: its rate divisor against the pool's rate and
// its sample offset.
struct StreamPosition {
  uint32_t rate_divisor = 1;
  uint32_t offset = 0;
  friend bool operator==(const StreamPosition&, const StreamPosition&) = default;
};

struct AudioStream {
  static constexpr int32_t kFloat = 0;
  static constexpr int32_t kInt = 1;

  uint8_t used = 0;
  uint64_t sample_count = 0;
  uint64_t capacity = 0;  // cells in data; always even
  uint32_t latency = 0;   // history samples ahead of the block's own
  uint32_t sample_rate = 0;
  uint32_t rate_divisor = 1;
  uint32_t offset = 0;
  int32_t bit_depth = 0;
  uint8_t marker = 0;
  int32_t format = kFloat;
  void* data = nullptr;  // 32-bit cells, integer or float as `format` says
  std::optional<uint32_t> extra;

  int32_t* ints() const { return static_cast<int32_t*>(data); }
  float* floats() const { return static_cast<float*>(data); }
  StreamPosition position() const { return {rate_divisor, offset}; }

  // Float <-> integer at full scale 2^(bit_depth - 1); the same format is a
  // success that changes nothing, any other pair a failure.
  [[nodiscard]] bool convert_format(int32_t target);
  // Rescales integer samples between depths (both at most 32); float
  // samples keep their values.
  [[nodiscard]] bool set_bit_depth(int32_t depth);
  // Scales the samples in place by a Q23 gain; unity and unknown formats
  // leave them. Always true.
  bool apply_gain_q23(int64_t gain);
};

// A scratch buffer from the pool: at least the asked cells, an even count.
struct SampleSpan {
  void* data = nullptr;
  uint64_t capacity = 0;
};

class StreamPool {
 public:
  StreamPool() = default;
  StreamPool(const StreamPool&) = delete;
  StreamPool& operator=(const StreamPool&) = delete;
  // Returns every buffer the pool took from its manager.
  ~StreamPool();

  // Slots of the largest block size of the id, all from one allocation, plus
  // one spare buffer of the same size. VIMO_RC_OUT_OF_MEMORY when the slots
  // or that block cannot be allocated.
  [[nodiscard]] vimo_ReturnCode_t configure(memory::Manager manager, uint32_t block_size_id, uint32_t sample_rate,
                                            uint32_t bit_depth, uint32_t slot_count);
  // Frees every slot; the default sample count becomes n.
  void reset(uint32_t n);
  void release_all();

  // The free slot at index, marked used and described by the arguments
  // (absent count and depth take the pool's defaults); none when the index
  // is out of range or the slot is used. A claim that fails after marking the
  // slot (zero bit depth, no memory) leaves it used until the next reset.
  AudioStream* claim(uint64_t index, std::optional<uint64_t> sample_count, StreamPosition position,
                     std::optional<int32_t> bit_depth, uint32_t latency, int32_t format);
  AudioStream* claim_zeroed(uint64_t index, std::optional<uint64_t> sample_count, StreamPosition position,
                            std::optional<int32_t> bit_depth, uint32_t latency, int32_t format);
  // Appends count zero samples to a used slot, first converting it to the
  // format when one is given; the existing samples are kept.
  AudioStream* extend(uint64_t index, uint64_t count, std::optional<int32_t> format);
  // The used stream at index, or none.
  AudioStream* find_used(uint64_t index);

  // The used stream at index when it matches every given property and can be
  // made float; otherwise a free slot claimed as zeroed float samples. None
  // when neither works.
  AudioStream* get_or_claim_float(uint64_t index, std::optional<uint64_t> sample_count, StreamPosition position,
                                  std::optional<int32_t> bit_depth, std::optional<uint32_t> lead_in);
  // Puts kHistorySamples zero samples in front of a used stream of m samples,
  // making it n = m + kHistorySamples long, through the spare buffer (the
  // two swap buffers). A free slot is claimed instead and must then hold
  // exactly kHistorySamples samples, which are zeroed.
  AudioStream* prepend_history(uint64_t index, StreamPosition position, uint64_t n);
  static constexpr uint64_t kHistorySamples = 512;

  // Replaces the samples of slot `index` by n samples that `run` writes
  // (run(output span, input span) -> 0 on success): the slot's own samples,
  // made float, as input, written to the spare buffer, which then trades
  // places with the slot's; the slot takes the position, n samples and its
  // latency scaled by old over new rate divisor. A free slot is claimed
  // with n zero float samples and `run` gets an empty input. None on any
  // failure.
  template <typename Run>
  AudioStream* resample_in_place(uint64_t index, StreamPosition position, uint64_t n, Run&& run);
  // One past the highest used slot; 0 when none is used.
  uint64_t used_end() const;

  SampleSpan allocate_buffer(uint64_t n);
  SampleSpan allocate_zeroed(uint64_t n);

  uint32_t default_sample_count = 0;
  uint32_t sample_rate = 0;
  uint32_t default_bit_depth = 0;
  uint32_t slot_count = 0;
  vector::Dynamic<AudioStream> slots;
  void* spare = nullptr;
  uint64_t spare_capacity = 0;

  const memory::Manager& manager() const { return manager_; }

 private:
  // Buffers for n samples: ((n + 1) / 2) * 8 bytes; none on overflow.
  void* take_buffer(uint64_t n, uint64_t& capacity);
  void free_owned();

  memory::Manager manager_;
  // Everything allocated for samples, returned when the pool is configured
  // again or destroyed, so that a manager that is not an arena loses nothing.
  vector::Dynamic<void*> owned_;
};

template <typename Run>
AudioStream* StreamPool::resample_in_place(uint64_t index, StreamPosition position, uint64_t n, Run&& run) {
  if (index >= slot_count || index >= slots.size() || position.rate_divisor == 0) return nullptr;
  AudioStream& s = slots[index];
  if (!s.used) {
    AudioStream* fresh = claim_zeroed(index, n, position, std::nullopt, 0, AudioStream::kFloat);
    if (fresh == nullptr || (n > 0 && fresh->data == nullptr)) return nullptr;
    if (run(std::span<float>(fresh->floats(), n), std::span<const float>()) != VIMO_RC_OK) return nullptr;
    return fresh;
  }
  if (!s.convert_format(AudioStream::kFloat)) return nullptr;
  if (spare_capacity < n || spare == nullptr) {
    const SampleSpan grown = allocate_zeroed(n);
    if (grown.data == nullptr && n > 0) return nullptr;
    spare = grown.data;
    spare_capacity = grown.capacity;
  }
  // The spare buffer takes the n samples the run writes.
  VIMO_DASSERT(spare_capacity >= n);
  auto* out = static_cast<float*>(spare);
  if (run(std::span<float>(out, n), std::span<const float>(s.floats(), s.sample_count)) != VIMO_RC_OK) return nullptr;
  s.latency = static_cast<uint32_t>(uint64_t{s.latency} * s.rate_divisor / position.rate_divisor);
  s.sample_count = n;
  s.rate_divisor = position.rate_divisor;
  s.offset = position.offset;
  void* old = s.data;
  const uint64_t old_capacity = s.capacity;
  s.data = spare;
  s.capacity = spare_capacity;
  spare = old;
  spare_capacity = old_capacity;
  return &s;
}

}  // namespace vimo::zu::decoder
