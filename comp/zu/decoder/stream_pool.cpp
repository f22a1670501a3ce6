/*
 * Keeps the sample buffers of the decoder's streams and converts, rescales and amplifies samples
 * in place. Configuring cuts one allocation into equal slot buffers plus a spare; after that a
 * slot is claimed, perhaps extended, and freed again by clearing its used flag. A request larger
 * than a slot's buffer gets a new one, and the old one stays on the list of owned buffers. Owned
 * memory goes back to the manager only when the pool is configured again or destroyed.
 */
#include "comp/zu/decoder/stream_pool.h"

#include <cmath>
#include <cstring>

#include "comp/base/zu/block_size.h"
#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/mix/sample_gain.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

namespace {

// The range in which both 1 << (depth - 1) and a shift by the difference of two depths are defined
// for 32-bit values.
bool valid_depth(int32_t depth) { return depth >= 1 && depth <= 32; }

// Float to integer with truncation toward zero; values beyond the 32-bit
// range saturate and NaN gives 0 instead of an undefined conversion.
int32_t to_int(float v) {
  if (!(v == v)) return 0;
  // INT32_MAX has no exact float, so the test is against 2^31 itself; every float below it fits.
  if (v >= 2147483648.0F) return INT32_MAX;
  if (v <= -2147483648.0F) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// All checks come before the first write, so a refused conversion leaves samples and format
// unchanged. An equal format succeeds even when the depth is invalid.
bool AudioStream::convert_format(int32_t target) {
  if (target == format) return true;
  if (!valid_depth(bit_depth) || (target != kFloat && target != kInt) || (format != kFloat && format != kInt)) {
    return false;
  }
  // At depth 16 the scale is 32768, so 0.5 becomes 16384. The unsigned shift also holds 2^31 for
  // depth 32.
  const float full_scale = static_cast<float>(uint32_t{1} << (bit_depth - 1));
  if (target == kInt) {
    for (uint64_t i = 0; i < sample_count; ++i) {
      float v;
      // Copying the bits through memcpy reads a cell as the other type without breaking the
      // aliasing rules.
      std::memcpy(&v, ints() + i, 4);
      const int32_t s = to_int(full_scale * v);
      std::memcpy(ints() + i, &s, 4);
    }
  } else {
    const float inverse = 1.0F / full_scale;
    for (uint64_t i = 0; i < sample_count; ++i) {
      int32_t s;
      std::memcpy(&s, ints() + i, 4);
      const float v = static_cast<float>(s) * inverse;
      std::memcpy(ints() + i, &v, 4);
    }
  }
  format = target;
  return true;
}

bool AudioStream::set_bit_depth(int32_t depth) {
  // Float samples do not depend on the depth; it is only recorded, unchecked, and sets the full
  // scale of a later conversion.
  if (format == kFloat) {
    bit_depth = depth;
    return true;
  }
  if (format != kInt || !valid_depth(depth) || !valid_depth(bit_depth)) return false;
  int32_t* s = ints();
  if (depth > bit_depth) {
    const uint32_t shift = static_cast<uint32_t>(depth - bit_depth);
    // Multiplying in unsigned arithmetic: the same bits, no signed overflow.
    for (uint64_t i = 0; i < sample_count; ++i) s[i] = static_cast<int32_t>(static_cast<uint32_t>(s[i]) << shift);
  } else if (depth < bit_depth) {
    const uint32_t shift = static_cast<uint32_t>(bit_depth - depth);
    // Added to negative samples so that the shift truncates toward zero. From 24 to 16 bits the
    // shift is 8 and -257 gives (-257 + 255) >> 8 = -1; without it the result would be -2.
    const int64_t round = (int64_t{1} << shift) - 1;
    for (uint64_t i = 0; i < sample_count; ++i) {
      const int64_t v = s[i];
      s[i] = static_cast<int32_t>((v < 0 ? v + round : v) >> shift);
    }
  }
  bit_depth = depth;
  return true;
}

bool AudioStream::apply_gain_q23(int64_t gain) {
  if (gain == kQ23Unity) return true;
  const uint32_t count = static_cast<uint32_t>(sample_count);
  if (format == kFloat) {
    scale_float_q23(floats(), count, gain);
  } else if (format == kInt) {
    scale_int_q23(ints(), count, gain);
  }
  return true;
}

StreamPool::~StreamPool() { free_owned(); }

// Needs the manager that made the buffers, so it must run before manager_ is replaced.
void StreamPool::free_owned() {
  for (uint64_t i = 0; i < owned_.size(); ++i) manager_.deallocate(owned_[i]);
  (void)owned_.resize(0);
}

void* StreamPool::take_buffer(uint64_t n, uint64_t& capacity) {
  // Rounds up to whole pairs without computing n + 1, which could wrap: n = 5 gives 3 pairs, 24
  // bytes and a capacity of 6.
  const uint64_t pairs = n / 2 + (n & 1);
  if (pairs > (~uint64_t{0} >> 4)) return nullptr;
  // Room in the list is reserved before allocating, so recording the buffer cannot fail and lose
  // it.
  if (!owned_.reserve(owned_.size() + 1)) return nullptr;
  void* p = manager_.allocate(pairs * 8, 8);
  if (p == nullptr && pairs != 0) return nullptr;
  if (p != nullptr) (void)owned_.push_back(p);
  capacity = 2 * pairs;
  VIMO_DASSERT(capacity >= n && capacity % 2 == 0);
  return p;
}

vimo_ReturnCode_t StreamPool::configure(memory::Manager manager, uint32_t block_size_id, uint32_t rate,
                                        uint32_t bit_depth, uint32_t count) {
  free_owned();
  (void)owned_.resize(0);
  owned_.set_manager(manager);
  slots.set_manager(manager);
  manager_ = std::move(manager);
  spare = nullptr;
  spare_capacity = 0;
  default_sample_count = 0;
  sample_rate = rate;
  default_bit_depth = bit_depth;
  slot_count = count;
  if (!slots.reserve(count) || !slots.resize(count)) {
    // With no slots admitted, claim and find_used refuse every index.
    slot_count = 0;
    return VIMO_RC_OUT_OF_MEMORY;
  }
  // Every stream index the pool admits has its slot.
  VIMO_DASSERT(slots.size() == slot_count);
  // For a block size of 1024 and 3 slots: 512 pairs, 4096 bytes a slot, 16384 bytes in all, with
  // the spare at offset 12288.
  const uint64_t pairs = (uint64_t{schema::block_size_of_id(block_size_id)} + 1) / 2;
  const uint64_t bytes = (uint64_t{count} + 1) * pairs * 8;
  auto* block = static_cast<uint8_t*>(bytes == 0 ? nullptr : manager_.allocate(bytes, 8));
  if (block == nullptr && count != 0 && pairs != 0) return VIMO_RC_OUT_OF_MEMORY;
  if (block != nullptr && !owned_.push_back(block)) {
    // The block is not on the owned list yet, so it has to be returned here.
    manager_.deallocate(block);
    return VIMO_RC_OUT_OF_MEMORY;
  }
  // No slots or an empty block size is a valid setup; the spare then stays null and
  // resample_in_place allocates one when needed.
  if (block == nullptr) return VIMO_RC_OK;
  for (uint32_t i = 0; i < count; ++i) {
    slots[i].capacity = 2 * pairs;
    slots[i].data = block + uint64_t{i} * pairs * 8;
  }
  spare = block + uint64_t{count} * pairs * 8;
  spare_capacity = 2 * pairs;
  return VIMO_RC_OK;
}

void StreamPool::reset(uint32_t n) {
  release_all();
  default_sample_count = n;
}

void StreamPool::release_all() {
  // Only the flag is cleared: buffers, including enlarged ones, stay with their slots for the next
  // unit.
  for (uint64_t i = 0; i < slots.size(); ++i) slots[i].used = 0;
}

AudioStream* StreamPool::claim(uint64_t index, std::optional<uint64_t> sample_count, StreamPosition position,
                               std::optional<int32_t> bit_depth, uint32_t latency, int32_t format) {
  if (index >= slot_count || index >= slots.size() || slots[index].used) return nullptr;
  AudioStream& s = slots[index];
  s.used = 1;
  s.latency = latency;
  s.sample_count = sample_count.value_or(default_sample_count);
  s.sample_rate = sample_rate;
  s.rate_divisor = position.rate_divisor;
  s.offset = position.offset;
  s.bit_depth = bit_depth.value_or(static_cast<int32_t>(default_bit_depth));
  s.marker = 0;
  s.format = format;
  s.extra.reset();
  // Tested after the default is applied, so a zero from the caller and one from the pool both
  // fail.
  if (s.bit_depth == 0) return nullptr;
  // The old samples are not copied, since a claim starts a new block; their content is undefined
  // until written.
  if (s.capacity < s.sample_count) {
    uint64_t capacity = 0;
    void* fresh = take_buffer(s.sample_count, capacity);
    if (fresh == nullptr) return nullptr;
    s.data = fresh;
    s.capacity = capacity;
  }
  // The slot's buffer holds the samples it was claimed for.
  VIMO_DASSERT(s.capacity >= s.sample_count);
  return &s;
}

AudioStream* StreamPool::claim_zeroed(uint64_t index, std::optional<uint64_t> sample_count, StreamPosition position,
                                      std::optional<int32_t> bit_depth, uint32_t latency, int32_t format) {
  AudioStream* s = claim(index, sample_count, position, bit_depth, latency, format);
  if (s != nullptr && s->sample_count > 0) {
    VIMO_DASSERT(s->data != nullptr && s->capacity >= s->sample_count);
    // All-zero bits are 0 as an integer and 0.0 as a float, so one memset serves both formats.
    std::memset(s->data, 0, s->sample_count * 4);
  }
  return s;
}

AudioStream* StreamPool::extend(uint64_t index, uint64_t count, std::optional<int32_t> format) {
  AudioStream* s = find_used(index);
  if (s == nullptr) return nullptr;
  // Conversion comes first, so a later failure leaves the stream in the new format but at its old
  // length.
  if (format && !s->convert_format(*format)) return nullptr;
  uint64_t n = 0;
  if (__builtin_add_overflow(s->sample_count, count, &n)) return nullptr;
  if (n > s->capacity) {
    uint64_t capacity = 0;
    void* fresh = take_buffer(n, capacity);
    if (fresh == nullptr) return nullptr;
    if (s->sample_count > 0) std::memcpy(fresh, s->data, s->sample_count * 4);
    s->data = fresh;
    s->capacity = capacity;
  }
  VIMO_DASSERT(n <= s->capacity);
  // Only the appended cells are cleared: extending 960 samples by 128 zeroes cells 960 to 1087.
  // Both formats use 32-bit cells, so the integer pointer gives the right offset.
  if (count > 0) std::memset(s->ints() + s->sample_count, 0, count * 4);
  s->sample_count = n;
  return s;
}

uint64_t StreamPool::used_end() const {
  // Scans from the top, so gaps are included: with slots 0 and 5 used the result is 6.
  for (uint64_t i = slots.size(); i > 0; --i)
    if (slots[i - 1].used) return i;
  return 0;
}

AudioStream* StreamPool::find_used(uint64_t index) {
  if (index >= slot_count || index >= slots.size() || !slots[index].used) return nullptr;
  return &slots[index];
}

// The pool keeps ownership, and reset does not release the buffer, so repeated calls add up until
// the next configure.
SampleSpan StreamPool::allocate_buffer(uint64_t n) {
  SampleSpan span;
  span.data = take_buffer(n, span.capacity);
  if (span.data == nullptr) span.capacity = 0;
  return span;
}

SampleSpan StreamPool::allocate_zeroed(uint64_t n) {
  SampleSpan span = allocate_buffer(n);
  // Clears the whole capacity, including the extra cell of an odd request: n = 5 clears 6 cells.
  if (span.data != nullptr) std::memset(span.data, 0, span.capacity * 4);
  return span;
}

}  // namespace vimo::zu::decoder
