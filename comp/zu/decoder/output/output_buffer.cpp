#include "comp/zu/decoder/output/output_buffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"

namespace vimo::zu::decoder::v1 {

void Frames::advance(uint64_t n) {
  n = std::min(n, count);
  for (float*& c : channels)
    if (c != nullptr) c += n;
  count -= n;
}

void GainRamp::set_target(float g) {
  if (std::fabs(static_cast<double>(g - target_)) > 1e-6 && length_ > 0) {
    remaining_ = static_cast<int32_t>(length_);
    step_ = (g - current_) / static_cast<float>(length_);
  }
  target_ = g;
  if (length_ == 0) current_ = g;
}

void GainRamp::set_current(float g) {
  if (std::fabs(static_cast<double>(g - current_)) > 1e-6 && length_ > 0) {
    remaining_ = static_cast<int32_t>(length_);
    step_ = (target_ - g) / static_cast<float>(length_);
  }
  current_ = length_ == 0 ? target_ : g;
}

namespace {

// Guesses for the next running sums: within one binade the sums of a fixed
// step grow by one fixed increment, so they lie on a line.
// (A 32-bit count converts to double in vector registers; n is small.)
VIMO_VECTOR_CLONES void guess_line(float* __restrict out, int32_t n, float from, float increment) {
  for (int32_t i = 0; i < n; ++i)
    out[i] =
        static_cast<float>(static_cast<double>(from) + static_cast<double>(i + 1) * static_cast<double>(increment));
}

// Whether every value is its predecessor plus the step, rounded as the
// running sum rounds it (prior[0] precedes out[0]).
VIMO_VECTOR_CLONES bool continues_sum(const float* __restrict out, const float* __restrict prior, uint64_t n,
                                      float step) {
  uint32_t same = 1;
  for (uint64_t i = 0; i < n; ++i) same &= static_cast<uint32_t>(out[i] == prior[i] + step);
  return same != 0;
}

// out[i] = out[i - 1] + step (out[-1] = from) with the rounding of a running
// sum, which is one long chain of dependent additions. Runs of guesses are
// checked against the sum instead (each check independent of the others)
// and kept as far as they hold, so the values are exactly the running sum's.
void running_sum(float* out, uint64_t n, float from, float step) {
  constexpr uint64_t kRun = 256;
  uint64_t j = 0;
  float x = from;
  uint64_t run = 16;
  while (j < n) {
    const float next = x + step;
    out[j++] = next;
    const uint64_t m = std::min(run, n - j);
    guess_line(out + j, static_cast<int32_t>(m), next, next - x);
    uint64_t good = m;
    if (!continues_sum(out + j, out + j - 1, m, step)) {
      good = 0;
      while (good < m && out[j + good] == out[j + good - 1] + step) ++good;
    }
    j += good;
    x = out[j - 1];
    // Short runs where the guesses keep failing (binade after binade near
    // zero, or a step that is not a number), long ones where they hold.
    run = good == m ? std::min(run * 2, kRun) : 16;
  }
}

}  // namespace

vimo_ReturnCode_t GainRamp::render(uint64_t n) {
  try {
    gains_.resize(n);
  } catch (const std::bad_alloc&) {
    return VIMO_FAIL(VIMO_RC_ERROR, "gain ramp of this length not allocated");
  }
  float* gains = gains_.data();
  uint64_t k = 0;
  if (remaining_ > 0 && n > 0) {
    // Every step but the last adds the step; the last lands on the target.
    const uint64_t sums = std::min<uint64_t>(n, static_cast<uint64_t>(remaining_) - 1);
    running_sum(gains, sums, current_, step_);
    if (sums > 0) current_ = gains[sums - 1];
    k = sums;
    remaining_ -= static_cast<int32_t>(sums);
    if (remaining_ == 1 && k < n) {
      current_ = target_;
      gains[k++] = current_;
      remaining_ = 0;
    }
  }
  std::fill(gains + k, gains + n, current_);
  return VIMO_RC_OK;
}

uint64_t output_delay_frames(uint32_t sample_rate) {
  switch (sample_rate) {
    case 88200:
    case 96000:
      return 256;
    case 176400:
    case 192000:
      return 512;
    default:
      return 128;
  }
}

namespace {

// Floats between the starts of two channels in the storage: whole cache
// lines, and never a multiple of 4 KiB, so that the channels of one write
// or read do not all fall on the same cache sets and one channel's stores
// are not mistaken for another's loads.
uint64_t channel_stride(uint64_t capacity) {
  uint64_t stride = (capacity + 15) / 16 * 16;
  if (stride % 1024 == 0 && stride > 0) stride += 16;
  return stride;
}

// The storage holds one cache line more than the channels need, so that
// they can start on a cache line.
constexpr uint64_t kLineFloats = 16;

float* line_start(const memory::Buffer& storage) {
  auto* data = reinterpret_cast<float*>(storage.data());
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  return data + (-(address / sizeof(float)) & (kLineFloats - 1));
}

}  // namespace

bool OutputBuffer::allocate_lines(memory::Buffer& out, uint64_t stride) {
  if (!manager_) manager_ = memory::Manager::heap();
  const uint64_t floats = stride * channel_count_ + kLineFloats;
  if (!out.allocate(manager_, floats * sizeof(float), alignof(float))) return false;
  std::memset(out.data(), 0, floats * sizeof(float));
  return true;
}

void OutputBuffer::lay_out() {
  ring_.fill(nullptr);
  uint32_t rank = 0;
  for (uint32_t i = 0; i < kChannelSlots; ++i) {
    if (((layout_mask_ >> i) & 1) == 0) continue;
    ring_[i] = line_start(storage_) + static_cast<uint64_t>(rank) * stride_;
    lines_[rank++] = static_cast<uint8_t>(i);
  }
  line_count_ = rank;
}

vimo_ReturnCode_t OutputBuffer::configure(uint64_t capacity, uint32_t layout_mask, uint32_t sample_rate,
                                          uint32_t sample_type, uint32_t bit_depth) {
  layout_mask_ = layout_mask & 0x7fffffffu;
  sample_rate_ = sample_rate;
  sample_type_ = sample_type;
  bit_depth_ = bit_depth;
  channel_count_ = static_cast<uint32_t>(std::popcount(layout_mask_));
  total_ = 0;
  stored_ = capacity;
  write_index_ = 0;
  ready_ = 0;
  capacity_ = capacity;
  stride_ = channel_stride(capacity);
  if (!allocate_lines(storage_, stride_)) {
    capacity_ = stored_ = stride_ = 0;
    ring_.fill(nullptr);
    line_count_ = 0;
    return VIMO_FAIL(VIMO_RC_ERROR, "output buffer lines not allocated");
  }
  lay_out();
  ramp_.set_length(static_cast<uint32_t>(0.02 * sample_rate));
  return VIMO_RC_OK;
}

uint64_t OutputBuffer::ring_index(int64_t p) const {
  // (write index - (total - p)) modulo capacity, for total - capacity <= p <= total.
  const uint64_t back = static_cast<uint64_t>(total_ - p);
  return (write_index_ + capacity_ - back % capacity_) % capacity_;
}

Frames OutputBuffer::frames_at(uint64_t index, uint64_t count) const {
  Frames f;
  f.count = count;
  for (uint32_t k = 0; k < line_count_; ++k) {
    const uint32_t i = lines_[k];
    f.channels[i] = ring_[i] + index;
  }
  return f;
}

vimo_ReturnCode_t OutputBuffer::grow(uint64_t n) {
  if (n < stored_) return VIMO_FAIL(VIMO_RC_ERROR, "output buffer grown below the samples it holds");
  memory::Buffer next;
  const uint64_t stride = channel_stride(n);
  if (!allocate_lines(next, stride)) return VIMO_FAIL(VIMO_RC_ERROR, "grown output buffer lines not allocated");
  if (stored_ > 0) {
    // The ring never holds more than its capacity.
    VIMO_DASSERT(stored_ <= capacity_);
    const uint64_t read = (write_index_ + capacity_ - stored_) % capacity_;
    const uint64_t first = std::min(stored_, capacity_ - read);
    for (uint32_t c = 0; c < channel_count_; ++c) {
      const float* src = line_start(storage_) + c * stride_;
      float* dst = line_start(next) + c * stride;
      std::memcpy(dst, src + read, first * sizeof(float));
      std::memcpy(dst + first, src, (stored_ - first) * sizeof(float));
    }
  }
  storage_ = std::move(next);
  capacity_ = n;
  stride_ = stride;
  write_index_ = stored_ == n ? 0 : stored_;
  lay_out();
  return VIMO_RC_OK;
}

std::optional<Frames> OutputBuffer::acquire(uint64_t& r) {
  if (capacity_ - stored_ < r) {
    const uint64_t wanted = std::max(capacity_ * 3 / 2, stored_ + r);
    if (grow(wanted) != VIMO_RC_OK) return std::nullopt;
    if (capacity_ - stored_ < r) return std::nullopt;
  }
  const uint64_t read = capacity_ == 0 ? 0 : (write_index_ + capacity_ - stored_) % capacity_;
  uint64_t length = (read > write_index_) ? read - write_index_ : capacity_ - write_index_;
  if (stored_ == 0) length = capacity_ - write_index_;
  const uint64_t n = std::min(length, r);
  if (n == 0 && r > 0) return std::nullopt;
  Frames f = frames_at(write_index_, n);
  total_ += static_cast<int64_t>(n);
  stored_ += n;
  write_index_ = capacity_ == 0 ? 0 : (write_index_ + n) % capacity_;
  VIMO_DASSERT(stored_ <= capacity_);
  r -= n;
  return f;
}

std::optional<Frames> OutputBuffer::peek(int64_t& p, std::optional<uint64_t> length) {
  if (p > total_ || p < oldest()) return std::nullopt;
  const uint64_t available = static_cast<uint64_t>(total_ - p);
  if (length.has_value() && available < *length) return std::nullopt;
  if (available == 0 || capacity_ == 0) return Frames{};
  const uint64_t index = ring_index(p);
  const uint64_t run = index < write_index_ ? write_index_ - index : capacity_ - index;
  const uint64_t n = std::min(run, length.value_or(available));
  p += static_cast<int64_t>(n);
  return frames_at(index, n);
}

std::optional<Frames> OutputBuffer::view_stored() {
  if (stored_ > 0) {
    const uint64_t read = (write_index_ + capacity_ - stored_) % capacity_;
    if (read != 0 && grow(capacity_) != VIMO_RC_OK) return std::nullopt;
  } else {
    write_index_ = 0;
  }
  int64_t p = oldest();
  std::optional<Frames> f = peek(p, stored_);
  if (!f.has_value() || f->count != stored_) return std::nullopt;
  return f;
}

namespace {

// Sample loops without branches inside, so that they vectorise; the gain is
// either one value per frame (while the ramp glides) or one for all.
VIMO_WIDE_VECTOR_CLONES void scale_each(float* __restrict out, const float* __restrict in, const float* __restrict gain,
                                        uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) out[k] = gain[k] * in[k];
}

VIMO_WIDE_VECTOR_CLONES void scale_all(float* __restrict out, const float* __restrict in, float gain, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) out[k] = gain * in[k];
}

VIMO_VECTOR_CLONES void add_each(float* __restrict out, const float* __restrict in, const float* __restrict gain,
                                 uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) out[k] += gain[k] * in[k];
}

VIMO_VECTOR_CLONES void add_all(float* __restrict out, const float* __restrict in, float gain, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) out[k] += gain * in[k];
}

}  // namespace

vimo_ReturnCode_t OutputBuffer::apply(const Frames& region, const Frames& frames, uint64_t done, bool add) {
  // Only the gliding part of the ramp needs a gain per frame; the rest uses
  // the gain the ramp rests on, which is what the ramp would render there.
  const uint64_t n = region.count;
  const uint64_t gliding = std::min<uint64_t>(ramp_.steps_left(), n);
  if (gliding > 0) VIMO_RETURN_IF_ERROR(ramp_.render(gliding));
  const float rest = ramp_.current();
  // A region holds the ring's lines and no other channel.
  for (uint32_t k = 0; k < line_count_; ++k) {
    const uint32_t i = lines_[k];
    float* out = region.channels[i];
    if (out == nullptr) continue;
    const float* in = frames.channels[i];
    if (in == nullptr) {
      if (!add) std::memset(out, 0, n * sizeof(float));
      continue;
    }
    in += done;
    if (add) {
      add_each(out, in, ramp_.gains(), gliding);
      add_all(out + gliding, in + gliding, rest, n - gliding);
    } else {
      scale_each(out, in, ramp_.gains(), gliding);
      // A gain of one gives every sample back as it is (the samples come
      // from arithmetic: no signalling NaN): a copy, without the multiply.
      if (rest == 1.0f) {
        std::memcpy(out + gliding, in + gliding, (n - gliding) * sizeof(float));
      } else {
        scale_all(out + gliding, in + gliding, rest, n - gliding);
      }
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t OutputBuffer::write(const Frames& frames) {
  uint64_t r = frames.count;
  uint64_t done = 0;
  while (r > 0) {
    std::optional<Frames> region = acquire(r);
    if (!region.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "output buffer region not acquired");
    VIMO_RETURN_IF_ERROR(apply(*region, frames, done, false));
    done += region->count;
  }
  ready_ += frames.count;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t OutputBuffer::mix_in(int64_t p, const Frames& frames) {
  uint64_t done = 0;
  while (done < frames.count) {
    std::optional<Frames> region = peek(p, frames.count - done);
    if (!region.has_value() || region->count == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "output buffer region to mix into missing");
    VIMO_RETURN_IF_ERROR(apply(*region, frames, done, true));
    done += region->count;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t OutputBuffer::drop_last(uint64_t n) {
  if (ready_ < n || stored_ < n) return VIMO_FAIL(VIMO_RC_ERROR, "dropped sample count beyond the output buffer's");
  if (capacity_ > 0) write_index_ = (write_index_ + capacity_ - n % capacity_) % capacity_;
  total_ -= static_cast<int64_t>(n);
  stored_ -= n;
  ready_ -= n;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t OutputBuffer::publish() {
  ready_ = stored_;
  return VIMO_RC_OK;
}

namespace {

uint32_t mask_of(const vimo_Frames_void_t& f) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < kChannelSlots; ++i) m |= static_cast<uint32_t>(f.channels[i] != nullptr) << i;
  return m;
}

// Scales, truncates toward zero and saturates to [lo, hi]; NaN gives 0.
inline int32_t to_int(float v, float scale, float lo, float hi) {
  v *= scale;
  v = v == v ? v : 0.0f;  // NaN
  v = v > lo ? v : lo;
  v = v < hi ? v : hi;
  return static_cast<int32_t>(v);
}

VIMO_WIDE_VECTOR_CLONES void convert_int32(int32_t* __restrict out, const float* __restrict in, uint64_t n, float scale,
                                           float lo, float hi) {
  for (uint64_t k = 0; k < n; ++k) out[k] = to_int(in[k], scale, lo, hi);
}

VIMO_WIDE_VECTOR_CLONES void convert_int16(int16_t* __restrict out, const float* __restrict in, uint64_t n, float scale,
                                           float lo, float hi) {
  for (uint64_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(to_int(in[k], scale, lo, hi));
}

}  // namespace

vimo_ReturnCode_t OutputBuffer::read_output(vimo_Frames_void_t& frames) {
  const uint64_t n = frames.frame_size;
  if (n > ready_) return VIMO_ZU_V1_DECODER_RC_FRAME_SIZE_MISMATCH;
  if (frames.sample_rate != sample_rate_) return VIMO_ZU_V1_DECODER_RC_SAMPLE_RATE_INVALID;
  if (n > 0 && mask_of(frames) != layout_mask_)
    return VIMO_FAIL(VIMO_RC_ERROR, "output frames' channel layout differs from the decoder's");
  if (frames.sample_type != sample_type_) return VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_MISMATCH;
  const bool integer = sample_type_ == VIMO_AUDIO_SAMPLE_TYPE_INT32 || sample_type_ == VIMO_AUDIO_SAMPLE_TYPE_INT16;
  if (integer && frames.bit_depth != bit_depth_) return VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH;
  float scale = 1.0f;
  if (sample_type_ == VIMO_AUDIO_SAMPLE_TYPE_INT32) {
    if (bit_depth_ == 16) {
      scale = 32768.0f;
    } else if (bit_depth_ == 24) {
      scale = 8388608.0f;
    } else {
      return VIMO_FAIL(VIMO_RC_ERROR, "integer output bit depth neither 16 nor 24");
    }
  } else if (sample_type_ == VIMO_AUDIO_SAMPLE_TYPE_INT16) {
    if (bit_depth_ != 16) return VIMO_FAIL(VIMO_RC_ERROR, "16-bit output of another bit depth");
    scale = 32768.0f;
  } else if (sample_type_ != VIMO_AUDIO_SAMPLE_TYPE_FLOAT) {
    return VIMO_FAIL(VIMO_RC_ERROR, "output sample type unknown");
  }
  if (n > 0 && line_count_ != static_cast<uint32_t>(std::popcount(layout_mask_)))
    return VIMO_FAIL(VIMO_RC_ERROR, "output channel without its ring line");
  uint64_t offset = 0;
  while (offset < n) {
    const uint64_t remaining = n - offset;
    if (stored_ < remaining) return VIMO_FAIL(VIMO_RC_ERROR, "output sample count beyond the samples stored");
    VIMO_DASSERT(stored_ <= capacity_);
    const uint64_t read = (write_index_ + capacity_ - stored_) % capacity_;
    const uint64_t length = std::min(remaining, capacity_ - read);
    stored_ -= length;
    // The frames carry exactly the layout's channels (checked above), each
    // a ring line.
    for (uint32_t k = 0; k < line_count_; ++k) {
      const uint32_t i = lines_[k];
      VIMO_DASSERT(frames.channels[i] != nullptr);
      const float* src = ring_[i] + read;
      switch (sample_type_) {
        case VIMO_AUDIO_SAMPLE_TYPE_FLOAT:
          std::memcpy(static_cast<float*>(frames.channels[i]) + offset, src, length * sizeof(float));
          break;
        case VIMO_AUDIO_SAMPLE_TYPE_INT32:
          convert_int32(static_cast<int32_t*>(frames.channels[i]) + offset, src, length, scale, -scale, scale - 1.0f);
          break;
        default:
          convert_int16(static_cast<int16_t*>(frames.channels[i]) + offset, src, length, scale, -scale, scale - 1.0f);
          break;
      }
    }
    offset += length;
  }
  ready_ -= n;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1
