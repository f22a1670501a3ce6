/*
 * Turns a continuous mix into a carrier made of encoded units, with the encoding done on one
 * worker thread. Each encode call first writes the carrier block that is due, then copies the mix
 * block into the units it touches, queues the units that became full and drops those fully output.
 * Units are shared between the two threads through shared pointers, and a state guarded by the
 * unit's mutex says who may use the buffers. The caller does not wait for encoding: a unit that is
 * not ready when its first sample is due is output as silence and reported.
 */
#include "comp/codec/stream_encoder.h"

#include <algorithm>
#include <cstring>

#include "comp/codec/layouts.h"
#include "comp/codec/side_information.h"
#include "comp/codec/unit_encoder.h"
#include "core/audio/frame_arithmetic.h"

namespace vimo::codec::v3::stream {

namespace {

// Binary GCD. The zero cases return early because __builtin_ctz is undefined for 0. For 64 and
// 1000 the shared shift is 3, the odd parts 1 and 125 reduce to 1, and the result is 1 << 3 = 8.
uint32_t binary_gcd(uint32_t a, uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = __builtin_ctz(a | b);
  a >>= __builtin_ctz(a);
  while (b != 0) {
    b >>= __builtin_ctz(b);
    if (a > b) std::swap(a, b);
    b -= a;
  }
  return a << shift;
}

// floor(x / y) for y > 0.
using ::vimo::frames::floor_div;

bool has_channels(const void* const* channels, uint32_t layout) {
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
    if (((layout >> c) & 1u) != 0 && channels[c] == nullptr) return false;
  return true;
}

}  // namespace

// Gives the least delay at which a unit filled by one call is first read no earlier than the next.
// A call can run past a unit's end by at most a - g + r samples, where r is the start offset
// modulo g, and the unit's own length b is added. For a = 64, b = 1000 and equal origins, g = 8
// and the result is 1056; a start 5 samples later gives 1061.
vimo_ReturnCode_t smallest_latency(uint32_t* out, uint32_t a, uint32_t b, uint64_t start_position,
                                   uint64_t unit_origin) {
  if (out == nullptr) return VIMO_RC_NULLPTR;
  if (a == 0 || b == 0) return VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_ERROR;
  const uint64_t g = binary_gcd(a, b);
  const int64_t d = static_cast<int64_t>(start_position) - static_cast<int64_t>(unit_origin);
  // The remainder of a negative d is negative in C++, so g is added and the modulo taken again: d
  // = -3 with g = 8 gives 5.
  const int64_t r = ((d % static_cast<int64_t>(g)) + static_cast<int64_t>(g)) % static_cast<int64_t>(g);
  const int64_t latency = r - static_cast<int64_t>(g) + a + b;
  if (latency < 0 || latency > UINT32_MAX) return VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_ERROR;
  *out = static_cast<uint32_t>(latency);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t check_parameters(const StreamEncoderParameters& p) {
  uint32_t carrier = 0;
  if (!carrier_layout_of(&carrier, p.original_layout)) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
  if (!is_supported_sample_rate(p.sample_rate)) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  if (p.block_size == 0) return VIMO_CODEC_V3_STREAM_ENCODER_RC_INVALID_BLOCK_SIZE;
  if (!is_supported_block_size(p.unit_block_size)) return VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE;
  uint32_t smallest = 0;
  if (smallest_latency(&smallest, p.block_size, p.unit_block_size, p.start_position, p.unit_origin) != VIMO_RC_OK)
    return VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_ERROR;
  // A larger latency is accepted and gives the worker more time.
  if (p.latency < smallest) return VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_TOO_SMALL;
  vimo_codec_v3_Metadata_t gains{};
  std::memcpy(gains.primary_downmix_gains, p.primary_downmix_gains, sizeof(gains.primary_downmix_gains));
  std::memcpy(gains.secondary_downmix_gains, p.secondary_downmix_gains, sizeof(gains.secondary_downmix_gains));
  return check_metadata(gains, p.original_layout, carrier);
}

// On an early return ok_ stays false and encode refuses to run. If only the unit encoder cannot be
// set up, the object still works, but the worker marks each unit it takes as failed.
StreamEncoder::StreamEncoder(const StreamEncoderParameters& parameters) : parameters_(parameters) {
  if (check_parameters(parameters) != VIMO_RC_OK) return;
  (void)carrier_layout_of(&carrier_layout_, parameters.original_layout);
  input_position_ = parameters.start_position;
  // Negative when the latency exceeds the start position, which is why positions are signed.
  output_position_ = static_cast<int64_t>(parameters.start_position) - parameters.latency;
  unit::encoder::Parameters p;
  p.statics.sample_rate = parameters.sample_rate;
  p.statics.original_layout = parameters.original_layout;
  p.statics.block_size = parameters.unit_block_size;
  try {
    auto encoder = std::make_unique<unit::encoder::Encoder>(p);
    if (encoder->ok()) {
      vimo_codec_v3_Metadata_t metadata{};
      std::memcpy(metadata.primary_downmix_gains, parameters.primary_downmix_gains,
                  sizeof(metadata.primary_downmix_gains));
      std::memcpy(metadata.secondary_downmix_gains, parameters.secondary_downmix_gains,
                  sizeof(metadata.secondary_downmix_gains));
      if (encoder->set_metadata(metadata) == VIMO_RC_OK) unit_encoder_ = std::move(encoder);
    }
    // Started after unit_encoder_ is in place, because the worker reads that pointer without a
    // lock.
    worker_ = std::thread([this] { worker_loop(); });
  } catch (...) {
    return;  // without a worker there is no encoder
  }
  ok_ = true;
}

StreamEncoder::~StreamEncoder() {
  // With stop_ set the worker leaves after its current unit, even if others are queued. closed_
  // changes under the queue mutex so that a worker about to wait cannot miss it, and the join
  // comes before the unit encoder is released because the worker may still be using it.
  stop_.exchange(true);
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    closed_ = true;
  }
  queue_changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  unit_encoder_.reset();
}

std::shared_ptr<UnitBlock> StreamEncoder::unit_at(int64_t position) {
  const int64_t b = parameters_.unit_block_size;
  const int64_t origin = parameters_.unit_origin;
  // Floor division keeps positions before the origin in the right unit: with origin 0 and b =
  // 1000, position -1056 gives begin -2000, where truncation would give -1000, past the position.
  const int64_t begin = origin + floor_div(position - origin, b) * b;
  auto it = units_.find(begin);
  if (it != units_.end()) return it->second;
  auto unit = std::make_shared<UnitBlock>();
  unit->begin = begin;
  unit->length = b;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    // Zeroed buffers make input that never arrives count as silence. Channels outside the layout
    // stay empty, which the worker uses to tell them apart.
    if (((parameters_.original_layout >> c) & 1u) != 0) unit->input[c].assign(b, 0);
    if (((carrier_layout_ >> c) & 1u) != 0) unit->output[c].assign(b, 0);
  }
  units_.emplace(begin, unit);
  return unit;
}

vimo_ReturnCode_t StreamEncoder::encode(vimo_Frames_void_t* carrier, const vimo_Frames_const_int32_t* mix) {
  if (carrier == nullptr || mix == nullptr) return VIMO_RC_NULLPTR;
  if (!ok_) return VIMO_RC_INVALID_INSTANCE;
  const int64_t block = parameters_.block_size;
  if (carrier->frame_size != parameters_.block_size || carrier->sample_type != VIMO_AUDIO_SAMPLE_TYPE_INT32 ||
      !has_channels(const_cast<const void* const*>(carrier->channels), carrier_layout_))
    return VIMO_CODEC_V3_STREAM_ENCODER_RC_INTERNAL_ERROR;
  bool late = false;
  bool failed = false;
  for (int64_t done = 0; done < block;) {
    const int64_t position = output_position_ + done;
    std::shared_ptr<UnitBlock> unit = unit_at(position);
    const int64_t offset = position - unit->begin;
    const int64_t n = std::min(unit->length - offset, block - done);
    // Whether a unit is output or silenced is settled once, at its first read, so a unit finished
    // too late is never output in part.
    if (!unit->read_started) {
      std::lock_guard<std::mutex> lock(unit->mutex);
      unit->read_started = true;
      unit->encoded = unit->state == UnitBlock::kEncoded;
      if (unit->state == UnitBlock::kQueued || unit->state == UnitBlock::kEncoding) late = true;
      if (unit->state == UnitBlock::kFailed) failed = true;
      // Units still filling, such as those before unit_origin that are never queued, are silent
      // too but not counted.
      if (!unit->encoded && unit->state != UnitBlock::kFilling) ++silent_units_;
    }
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
      if (((carrier_layout_ >> c) & 1u) == 0) continue;
      int32_t* out = static_cast<int32_t*>(carrier->channels[c]) + done;
      // Read without the lock: once kEncoded has been seen, the worker no longer writes to this
      // buffer.
      if (unit->encoded)
        std::memcpy(out, unit->output[c].data() + offset, static_cast<size_t>(n) * sizeof(int32_t));
      else
        std::fill(out, out + n, 0);
    }
    done += n;
  }
  output_position_ += block;
  if (mix->frame_size != parameters_.block_size ||
      !has_channels(reinterpret_cast<const void* const*>(mix->channels), parameters_.original_layout))
    return VIMO_CODEC_V3_STREAM_ENCODER_RC_INTERNAL_ERROR;
  for (int64_t done = 0; done < block;) {
    const int64_t position = input_position_ + done;
    std::shared_ptr<UnitBlock> unit = unit_at(position);
    const int64_t offset = position - unit->begin;
    const int64_t n = std::min(unit->length - offset, block - done);
    bool filling = false;
    {
      std::lock_guard<std::mutex> lock(unit->mutex);
      filling = unit->state == UnitBlock::kFilling;
    }
    // After a unit leaves kFilling its input belongs to the worker, which reads it without a lock.
    if (filling) {
      for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
        if (((parameters_.original_layout >> c) & 1u) == 0) continue;
        std::memcpy(unit->input[c].data() + offset, mix->channels[c] + done, static_cast<size_t>(n) * sizeof(int32_t));
      }
    }
    done += n;
  }
  input_position_ += block;
  for (auto& [begin, unit] : units_) {
    if (input_position_ < begin + unit->length || begin < static_cast<int64_t>(parameters_.unit_origin)) continue;
    {
      std::lock_guard<std::mutex> lock(unit->mutex);
      if (unit->state != UnitBlock::kFilling) continue;
      // Set before the push, since the worker skips a unit that is not kQueued.
      unit->state = UnitBlock::kQueued;
    }
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (!closed_) queue_.push_back(unit);
    }
    queue_changed_.notify_all();
  }
  // A late unit may still be with the worker when it is erased here; the worker's own shared
  // pointer keeps it alive.
  for (auto it = units_.begin(); it != units_.end();) {
    if (it->first + it->second->length <= output_position_)
      it = units_.erase(it);
    else
      ++it;
  }
  if (late) return VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_TOO_SMALL;
  if (failed) return VIMO_CODEC_V3_STREAM_ENCODER_RC_INTERNAL_ERROR;
  return VIMO_RC_OK;
}

void StreamEncoder::drain() {
  {
    // An empty queue alone is not enough, as the last unit may still be encoding. The worker sets
    // busy_ before it pops, so whoever sees the queue empty also finds busy_ set until that unit
    // is done.
    std::unique_lock<std::mutex> lock(queue_mutex_);
    queue_changed_.wait(lock, [this] { return queue_.empty(); });
  }
  std::unique_lock<std::mutex> lock(worker_mutex_);
  worker_changed_.wait(lock, [this] { return !busy_; });
}

void StreamEncoder::worker_loop() {
  while (!stop_.load()) {
    std::shared_ptr<UnitBlock> unit;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
      // Waking with an empty queue means closed_ was set.
      if (queue_.empty()) return;
      unit = queue_.front();
      {
        std::lock_guard<std::mutex> busy(worker_mutex_);
        busy_ = true;
      }
      queue_.pop_front();
    }
    queue_changed_.notify_all();
    bool run = false;
    {
      std::lock_guard<std::mutex> lock(unit->mutex);
      if (unit->state == UnitBlock::kQueued) {
        unit->state = UnitBlock::kEncoding;
        run = true;
      }
    }
    if (run) {
      // Stays an error when there is no unit encoder, so the unit ends as kFailed.
      vimo_ReturnCode_t rc = VIMO_RC_ERROR;
      if (unit_encoder_) {
        vimo_Frames_const_int32_t in{static_cast<uint32_t>(unit->length), parameters_.sample_rate, 24, 0, {}};
        vimo_Frames_void_t out{
            static_cast<uint32_t>(unit->length), parameters_.sample_rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
        for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
          if (!unit->input[c].empty()) {
            in.channels[c] = unit->input[c].data();
            ++in.channel_count;
          }
          if (!unit->output[c].empty()) out.channels[c] = unit->output[c].data();
        }
        try {
          // Runs without the unit's mutex, so the caller can check the state meanwhile without
          // waiting. An exception becomes a failed unit, as one leaving the thread would end the
          // process.
          rc = unit_encoder_->encode(&out, &in);
        } catch (...) {
          rc = VIMO_RC_ERROR;
        }
      }
      std::lock_guard<std::mutex> lock(unit->mutex);
      if (rc != VIMO_RC_OK)
        unit->state = UnitBlock::kFailed;
      else if (unit->state == UnitBlock::kEncoding)
        unit->state = UnitBlock::kEncoded;
    }
    {
      std::lock_guard<std::mutex> lock(worker_mutex_);
      busy_ = false;
    }
    worker_changed_.notify_all();
  }
}

}  // namespace vimo::codec::v3::stream
