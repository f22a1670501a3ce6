/*
 * Passes carrier audio on at the same, half or double sample rate and keeps coded units in it
 * decodable by decoding, filtering and encoding them again. Factor1 only copies. Factor2 queues
 * its input, shows it to a format detector in blocks of 32 frames, and gets each finished segment
 * back in on_segment, which runs it through Down or Up into the output queue. That queue starts
 * filled with silence, so a process call can return its full frame count before a segment is
 * ready. An error in a segment is kept and ends all further transcoding until initialize runs
 * again.
 */
#include "comp/codec/stream_resampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "comp/codec/layouts.h"
#include "comp/codec/unit_decoder.h"
#include "comp/codec/unit_encoder.h"
#include "comp/vpm/carrier_capacity.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::stream::resampler {

namespace {

constexpr vimo_ReturnCode_t kFailed = VIMO_RC_ERROR;
// The largest 24-bit value, 2^23 - 1. It is used with both signs, so the clamp is symmetric and
// -8388608 does not occur after it.
constexpr int32_t kMax24 = 8388607;

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool has_bit(uint32_t mask, uint32_t c) { return c < 32 && ((mask >> c) & 1u) != 0; }

// Truncation toward zero; values beyond int32 saturate.
int32_t to_int32(float y) {
  // Written as a negated comparison so that NaN, which fails every comparison, also lands here and
  // becomes 0. Exactly -2^31 takes this branch too and gives the minimum, its correct value.
  if (!(y > -2147483648.0f)) return std::isnan(y) ? 0 : std::numeric_limits<int32_t>::min();
  // The cast below is undefined outside the int32 range. The next float under 2^31 is 2147483520,
  // so whatever passes this line fits.
  if (y >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(y);
}

// Only channels in the mask count; a null pointer outside it is allowed.
bool has_channels(const View& v, uint32_t mask) {
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
    if (has_bit(mask, c) && v.channels[c] == nullptr) return false;
  return true;
}

// Shares the samples and moves only the pointers. Null channels stay null, so has_channels still
// recognises them afterwards. The caller keeps offset plus count within the buffers.
View offset_view(const View& v, uint64_t offset, uint64_t count) {
  View out = v;
  out.count = count;
  for (auto& c : out.channels)
    if (c != nullptr) c += offset;
  return out;
}

// Channels outside the mask stay null from the initialisation, even if the view has them, and
// channel_count grows with each one taken. The result borrows the view's buffers and must not
// outlive them.
vimo_Frames_const_int32_t const_frames(const View& v, uint32_t mask) {
  vimo_Frames_const_int32_t f{static_cast<uint32_t>(v.count), v.rate, 24, 0, {}};
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(mask, c)) continue;
    f.channels[c] = v.channels[c];
    ++f.channel_count;
  }
  return f;
}

vimo_Frames_void_t void_frames(const View& v, uint32_t mask) {
  vimo_Frames_void_t f{static_cast<uint32_t>(v.count), v.rate, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
    if (has_bit(mask, c)) f.channels[c] = v.channels[c];
  return f;
}

}  // namespace

const std::array<float, 26>& filter_taps() {
  static const std::array<float, 26> taps = [] {
    constexpr float half[13] = {-0.00914958026f, -0.0107425014f, 0.0199617296f, 0.00911884569f,  -0.0160536394f,
                                -0.0267183613f,  0.0154981352f,  0.0478715375f, -0.00221591769f, -0.0843838826f,
                                -0.0397066884f,  0.182912245f,   0.406624138f};
    std::array<float, 26> h{};
    // The filter is symmetric: taps 0 and 25 are equal, and the peak 0.4066 sits at both 12 and
    // 13. The even taps are therefore the odd ones reversed, and each set sums to about 0.493.
    // This gives a level of about 0.986 for both branches together at gain 1, or for one branch at
    // gain 2.
    for (uint32_t m = 0; m < 13; ++m) h[m] = h[25 - m] = half[m];
    return h;
  }();
  return taps;
}

// The view points into the channel vectors, so copies of it hold only until the next reshape.
// Samples are zeroed each time, and channels outside the mask end up empty with a null pointer.
void Block::reshape(uint32_t new_mask, uint64_t count, uint32_t rate) {
  mask = new_mask;
  view = View{count, rate, {}};
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    channels[c].assign(has_bit(mask, c) ? count : 0, 0);
    view.channels[c] = has_bit(mask, c) ? channels[c].data() : nullptr;
  }
}

// ---- Fifo ----

bool Fifo::reset(uint32_t mask, uint64_t capacity, uint32_t rate, uint64_t fill) {
  if (capacity < fill) return false;
  mask_ = mask;
  capacity_ = capacity;
  rate_ = rate;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) buffers_[c].assign(has_bit(mask, c) ? capacity : 0, 0);
  read_total_ = read_pos_ = 0;
  // The totals count frames since the reset and their difference is the fill level. The positions
  // alone could not tell a full ring from an empty one.
  write_total_ = fill;
  // The fill counts as zero frames already written: capacity 544 with fill 512 starts writing at
  // 512 and has 32 frames free. A capacity of 0 must not reach the modulo.
  write_pos_ = capacity == 0 ? 0 : fill % capacity;
  return true;
}

// The member hides the free function of the same name, so the call has to be qualified.
bool Fifo::has_channels(const View& frames) const { return resampler::has_channels(frames, mask_); }

bool Fifo::write(const View& frames) {
  const uint64_t n = frames.count;
  if (n == 0) return true;
  // All or nothing: on too little room or a missing channel no sample and no counter has changed.
  // A queue of capacity 0 also stops here, before the modulo below.
  if (write_total_ + n - read_total_ > capacity_ || !has_channels(frames)) return false;
  // Frames up to the end of the ring, the rest going to its start. With capacity 1088, position
  // 1080 and 20 frames, 8 go to the end and 12 to the start.
  const uint64_t first = std::min(n, capacity_ - write_pos_);
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(mask_, c)) continue;
    std::memcpy(buffers_[c].data() + write_pos_, frames.channels[c], first * sizeof(int32_t));
    std::memcpy(buffers_[c].data(), frames.channels[c] + first, (n - first) * sizeof(int32_t));
  }
  write_pos_ = (write_pos_ + n) % capacity_;
  write_total_ += n;
  return true;
}

bool Fifo::read(View& frames) {
  const uint64_t n = frames.count;
  if (n == 0) return true;
  // The view's count says how many frames are wanted; with fewer in the queue nothing is taken.
  if (stored() < n || !has_channels(frames)) return false;
  const uint64_t first = std::min(n, capacity_ - read_pos_);
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(mask_, c)) continue;
    std::memcpy(frames.channels[c], buffers_[c].data() + read_pos_, first * sizeof(int32_t));
    std::memcpy(frames.channels[c] + first, buffers_[c].data(), (n - first) * sizeof(int32_t));
  }
  read_pos_ = (read_pos_ + n) % capacity_;
  read_total_ += n;
  return true;
}

bool Fifo::peek_last(View& frames) const {
  const uint64_t n = frames.count;
  // The limit is the capacity and not the fill level, because frames that were already read still
  // lie in the ring. Neither position moves, so the same frames can still be read later.
  if (n > capacity_ || !has_channels(frames)) return false;
  if (n == 0) return true;
  // The capacity is added before subtracting to keep the unsigned value from wrapping: position 0
  // in a ring of 1088 with 32 frames gives 1056.
  const uint64_t start = (write_pos_ + capacity_ - n) % capacity_;
  const uint64_t first = std::min(n, capacity_ - start);
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(mask_, c)) continue;
    std::memcpy(frames.channels[c], buffers_[c].data() + start, first * sizeof(int32_t));
    std::memcpy(frames.channels[c] + first, buffers_[c].data(), (n - first) * sizeof(int32_t));
  }
  return true;
}

// ---- filter ----

void Branch::design(uint32_t phase, double gain) {
  const auto& h = filter_taps();
  // Phase 0 picks taps 0, 2 to 24 and phase 1 picks taps 1, 3 to 25. The product is formed in
  // double and rounded to float once.
  for (uint32_t k = 0; k < 13; ++k) coefficients_[k] = static_cast<float>(static_cast<double>(h[2 * k + phase]) * gain);
  std::fill(delay_, delay_ + kDelay, 0.0f);
  // Twelve zeros stand before the first sample, since each output needs 12 earlier inputs besides
  // the current one.
  position_ = 12;
}

// Each output is the sum of 13 products, with coefficient 0 on the oldest sample and coefficient
// 12 on the newest. History stays in delay_ between calls, so splitting a signal over several
// calls gives the same output as one call. The stride lets a branch take every second sample.
void Branch::run(const int32_t* x, uint64_t stride, uint64_t count, float* y) {
  while (count > 0) {
    // The buffer is full: its last 12 samples move to the front as history for the next ones.
    // Dropping them would cause a break in the output at this point.
    if (position_ == kDelay) {
      for (uint32_t i = 0; i < 12; ++i) delay_[i] = delay_[kDelay - 12 + i];
      position_ = 12;
    }
    const uint64_t n = std::min<uint64_t>(count, kDelay - position_);
    float* d = delay_ + position_;
    for (uint64_t i = 0; i < n; ++i) d[i] = static_cast<float>(x[i * stride]);
    // Output i reads base[i] to base[i + 12], which ends at the new sample d[i].
    const float* base = d - 12;
    for (uint64_t i = 0; i < n; ++i) {
      float acc = 0.0f;
      for (uint32_t k = 0; k < 13; ++k) acc += coefficients_[k] * base[i + k];
      y[i] = acc;
    }
    position_ += n;
    x += n * stride;
    y += n;
    count -= n;
  }
}

namespace transcoder {

// Covers every channel ID whatever the layout, since the set of filtered channels can change from
// unit to unit. It also clears the filter history, so initialize starts from silence.
void Interface::design_branches(uint32_t phase_a, uint32_t phase_b, double gain) {
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    a_[c].design(phase_a, gain);
    b_[c].design(phase_b, gain);
  }
}

vimo_ReturnCode_t Interface::prepare_units(uint64_t L, uint32_t input_rate, uint32_t decoded_frames,
                                           uint32_t resampled_frames, uint32_t resampled_rate) {
  if (!is_supported_carrier_layout(carrier_layout_)) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;
  if (!is_supported_block_size(static_cast<uint32_t>(L))) return VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE;
  if (!is_supported_sample_rate(input_rate)) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  // The old decoder goes before the new one is made. If that fails none is left, and decode_unit
  // refuses to run instead of using one with old parameters.
  decoder_.reset();
  auto decoder = std::make_unique<unit::decoder::Decoder>(
      unit::decoder::Parameters{carrier_layout_, static_cast<uint32_t>(L), input_rate});
  if (!decoder->constructed()) return VIMO_FAIL(kFailed, "the unit decoder could not be made");
  decoder_ = std::move(decoder);
  // The original layout is known only after decoding, so the buffers take the largest layout this
  // carrier can yield.
  uint32_t largest = 0;
  if (!max_output_layout_of_carrier(&largest, carrier_layout_))
    return VIMO_FAIL(kFailed, "no output layout for the carrier");
  decoded_.reshape(largest, decoded_frames, input_rate);
  resampled_.reshape(largest, resampled_frames, resampled_rate);
  return VIMO_RC_OK;
}

// The same offset applies to the input and to decoded_, so the second unit of a pair lands right
// behind the first.
vimo_ReturnCode_t Interface::decode_unit(const View& in, uint64_t offset, uint64_t L, uint32_t* original) {
  if (!decoder_) return VIMO_FAIL(kFailed, "decode before the unit decoder was made");
  const vimo_Frames_const_int32_t carrier = const_frames(offset_view(in, offset, L), carrier_layout_);
  vimo_Frames_void_t out = void_frames(offset_view(decoded_.view, offset, L), decoded_.mask);
  return decoder_->decode(&carrier, &out, original);
}

vimo_ReturnCode_t Interface::prepare_encoder(uint32_t original, uint64_t L, uint32_t output_rate) {
  // The original layout is kept unless it is too much for the carrier at the output rate; then its
  // canonical layout becomes the target and the channels are folded into it.
  uint32_t target = original;
  if (exceeds_carrier_capacity(output_rate, carrier_layout_,
                               static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(quality_))) {
    if (!canonical_original_layout(&target, original))
      return VIMO_FAIL(kFailed, "no canonical layout for the original layout");
  }
  // The encoder depends on block size and target, the mix also on the original layout. If two
  // originals share a target, switching between them renews only the mix and the encoder carries
  // on.
  const bool rebuild = !encoder_ || L != encoder_block_size_ || target != last_target_layout_;
  const bool replan = rebuild || original != last_original_layout_;
  last_original_layout_ = original;
  last_target_layout_ = target;
  if (replan) {
    // The restored channels are folded into the layout the output rate can
    // carry, with the default fold gains.
    mix_ = {};
    if (target != original) {
      layout::DownmixPlan plan;
      if (!layout::plan_downmix({}, plan, original, target) ||
          !layout::Mix::from_plan(mix_, plan, layout::default_mix_table()))
        return VIMO_FAIL(kFailed, "no downmix from the original layout to the target");
    }
  }
  if (rebuild) {
    encoder_.reset();
    unit::encoder::Parameters p;
    p.statics.sample_rate = output_rate;
    p.statics.original_layout = target;
    p.statics.block_size = static_cast<uint32_t>(L);
    p.statics.quality = static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(quality_);
    p.statics.nr_threads = {1, threads_};
    auto encoder = std::make_unique<unit::encoder::Encoder>(p);
    if (!encoder->ok()) return VIMO_FAIL(kFailed, "the unit encoder could not be made");
    encoder_ = std::move(encoder);
    encoder_block_size_ = L;
  }
  return VIMO_RC_OK;
}

// Works in place on all of decoded_, both units of a pair at once. It needs the mix and layouts
// that prepare_encoder has just set, so it must come after it and before the filter.
bool Interface::remix_decoded() {
  if (last_target_layout_ == last_original_layout_ || mix_.count == 0) return true;
  layout::MixBuffers<int32_t> buffers;
  buffers.sample_count = static_cast<uint32_t>(decoded_.view.count);
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) buffers.channels[c] = decoded_.view.channels[c];
  return layout::Mix::apply_int32(mix_, buffers);
}

vimo_ReturnCode_t Interface::encode_unit(const View& resampled, uint64_t offset, View& out, uint64_t out_offset,
                                         uint64_t L, uint32_t output_rate) {
  if (!encoder_) return VIMO_FAIL(kFailed, "encode before the unit encoder was made");
  // The filters may overshoot the 24-bit range the codec carries.
  View piece = offset_view(resampled, offset, L);
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(last_target_layout_, c) || piece.channels[c] == nullptr) continue;
    // Changes the resampled block itself, for the channels of the target layout only: 8388700
    // becomes 8388607.
    for (uint64_t i = 0; i < L; ++i) piece.channels[c][i] = std::clamp(piece.channels[c][i], -kMax24, kMax24);
  }
  const vimo_Frames_const_int32_t mix = const_frames(piece, last_target_layout_);
  View target = offset_view(out, out_offset, L);
  target.rate = output_rate;
  vimo_Frames_void_t carrier = void_frames(target, carrier_layout_);
  return encoder_->encode(&carrier, &mix);
}

// ---- Down ----

Down::~Down() = default;

vimo_ReturnCode_t Down::initialize(uint32_t carrier_layout, uint32_t input_rate, uint32_t quality,
                                   std::optional<uint32_t> threads, bool transcoding) {
  carrier_layout_ = carrier_layout;
  input_rate_ = input_rate;
  quality_ = quality;
  threads_ = threads.value_or(4);
  transcoding_ = transcoding;
  block_size_ = 0;
  previous_block_size_ = 0;
  last_original_layout_ = last_target_layout_ = 0;
  // Branch a_ gets the even taps for samples 0, 2, 4 and b_ the odd taps for samples 1, 3, 5.
  // Their sum is the full 26-tap filter: output n covers inputs 2n - 24 to 2n + 1.
  design_branches(0, 1, 1.0);
  // The input queue holds two units of up to 1024 frames. The 512 silent frames in the output
  // queue are what the first unit of a pair returns while it waits for the second.
  if (transcoding && (!input_fifo_.reset(carrier_layout, 2048, input_rate, 0) ||
                      !output_fifo_.reset(carrier_layout, 1024, input_rate / 2, 512)))
    return VIMO_FAIL(kFailed, "no memory for the transcoding queues");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Down::decimate(const View& in, View& out, uint32_t mask) {
  if (out.count != in.count / 2) return VIMO_FAIL(kFailed, "an output that is not half the input");
  if (in.count == 0) return VIMO_RC_OK;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(mask, c)) continue;
    // An odd input count gets past the first test, as 5 / 2 is 2, but fails here because 5 is not
    // 2 * 2.
    if (in.channels[c] == nullptr || out.channels[c] == nullptr || in.count != 2 * out.count)
      return VIMO_FAIL(kFailed, "a missing channel or an output that is not half the input");
    const int32_t* x = in.channels[c];
    int32_t* y = out.channels[c];
    // Both passes work in blocks of 256 so that a small stack buffer is enough for any length.
    float scratch[256];
    for (uint64_t at = 0; at < out.count; at += 256) {
      const uint64_t n = std::min<uint64_t>(256, out.count - at);
      a_[c].run(x + 2 * at, 2, n, scratch);
      for (uint64_t i = 0; i < n; ++i) y[at + i] = to_int32(scratch[i]);
    }
    for (uint64_t at = 0; at < out.count; at += 256) {
      const uint64_t n = std::min<uint64_t>(256, out.count - at);
      b_[c].run(x + 2 * at + 1, 2, n, scratch);
      // The first pass left its branch's truncated result in y. This one adds the other branch and
      // truncates again, so the passes cannot be swapped or merged without changing the lowest bit
      // of some samples.
      for (uint64_t i = 0; i < n; ++i) y[at + i] = to_int32(static_cast<float>(y[at + i]) + scratch[i]);
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Down::transcode_unit(const View& u1, View& u2) {
  const uint64_t L = block_size_;
  const auto rate = static_cast<uint32_t>(input_rate_);
  // Two units of L frames become one of L frames at half the rate, which lasts equally long: 2048
  // frames at 96000 Hz and 1024 at 48000 Hz.
  if (u1.count != 2 * L || u1.rate != rate || u2.count != L || u2.rate != rate / 2)
    return VIMO_FAIL(kFailed, "unit blocks of other sizes or rates than the stream's");
  if (L != previous_block_size_) {
    previous_block_size_ = L;
    VIMO_RETURN_IF_ERROR(prepare_units(L, rate, static_cast<uint32_t>(2 * L), static_cast<uint32_t>(L), rate / 2));
  }
  uint32_t first = 0;
  uint32_t second = 0;
  VIMO_RETURN_IF_ERROR(decode_unit(u1, 0, L, &first));
  VIMO_RETURN_IF_ERROR(decode_unit(u1, L, L, &second));
  // Both units sit in one decoded block that is folded by one mix and encoded as one unit, so they
  // must share a layout.
  if (first != second) return VIMO_FAIL(kFailed, "the two units of a pair describe different layouts");
  // The order matters from here on: this call fixes the mix and the target layout, the fold brings
  // the channels into that layout, and only the target's channels are then filtered and encoded.
  VIMO_RETURN_IF_ERROR(prepare_encoder(first, L, rate / 2));
  if (!remix_decoded()) return VIMO_FAIL(kFailed, "the decoded units could not be remixed");
  VIMO_RETURN_IF_ERROR(decimate(decoded_.view, resampled_.view, last_target_layout_));
  return encode_unit(resampled_.view, 0, u2, 0, L, rate / 2);
}

vimo_ReturnCode_t Down::process(const View& in, View& out, bool codec) {
  const auto rate = static_cast<uint32_t>(input_rate_);
  if (in.rate != rate || out.count != in.count / 2 || out.rate != rate / 2)
    return VIMO_FAIL(kFailed, "an input or output of another rate or size than the halving's");
  if (!transcoding_) return decimate(in, out, carrier_layout_);
  if (in.count > 1024) return VIMO_FAIL(kFailed, "more than 1024 frames at once");
  const uint64_t L = in.count;
  block_size_ = L;
  // First unit of a pair: it is only stored, and the output below comes from frames queued
  // earlier. With L = 1024 this call uses up the 512 silent frames; the next one queues 1024 and
  // returns 512, so 512 are left again.
  if (codec && input_fifo_.stored() == 0) {
    if (!input_fifo_.write(in) || output_fifo_.stored() == 0)
      return VIMO_FAIL(kFailed, "the codec input could not be queued");
  } else if (codec) {
    if (!input_fifo_.write(in)) return VIMO_FAIL(kFailed, "the codec input could not be queued");
    Block u1;
    u1.reshape(carrier_layout_, 2 * L, rate);
    // Both units must have the same length. A stored 256 followed by 512 holds 768 frames, too few
    // for the 1024 asked for here; a longer first unit leaves a rest that fails the check after
    // the transcoding.
    if (!input_fifo_.read(u1.view)) return VIMO_FAIL(kFailed, "a unit pair could not be taken from the queue");
    Block u2;
    u2.reshape(carrier_layout_, L, rate / 2);
    VIMO_RETURN_IF_ERROR(transcode_unit(u1.view, u2.view));
    if (!output_fifo_.write(u2.view) || input_fifo_.stored() != 0)
      return VIMO_FAIL(kFailed, "the transcoded unit could not be queued");
  } else {
    Block held;
    // Points at the input when nothing is held, which spares a copy.
    const View* source = &in;
    if (input_fifo_.stored() != 0) {
      // The codec data stopped after the first unit of a pair: the held
      // frames go through the plain filter with this segment.
      if (!input_fifo_.write(in)) return VIMO_FAIL(kFailed, "the held frames could not be queued");
      held.reshape(carrier_layout_, input_fifo_.stored(), rate);
      if (!input_fifo_.read(held.view)) return VIMO_FAIL(kFailed, "the held frames could not be taken from the queue");
      source = &held.view;
    }
    Block half;
    half.reshape(carrier_layout_, source->count / 2, rate / 2);
    VIMO_RETURN_IF_ERROR(decimate(*source, half.view, carrier_layout_));
    if (!output_fifo_.write(half.view) || input_fifo_.stored() != 0)
      return VIMO_FAIL(kFailed, "the halved frames could not be queued");
  }
  // Takes half the input count whichever branch ran, so the caller gets a steady amount although
  // units are produced only in pairs.
  return output_fifo_.read(out) ? VIMO_RC_OK : kFailed;
}

// ---- Up ----

Up::~Up() = default;

vimo_ReturnCode_t Up::initialize(uint32_t carrier_layout, uint32_t input_rate, uint32_t quality,
                                 std::optional<uint32_t> threads, bool) {
  carrier_layout_ = carrier_layout;
  input_rate_ = input_rate;
  quality_ = quality;
  threads_ = threads.value_or(4);
  previous_block_size_ = 0;
  last_original_layout_ = last_target_layout_ = 0;
  // Doubling acts like filtering a signal with a zero after each sample. Even outputs then meet
  // only odd taps and odd outputs only even taps, so the phases are swapped compared with Down.
  // The gain of 2 makes up for the zeros.
  design_branches(1, 0, 2.0);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Up::interpolate(const View& in, View& out, uint32_t mask) {
  if (out.count != 2 * in.count) return VIMO_FAIL(kFailed, "an output that is not twice the input");
  if (in.count == 0) return VIMO_RC_OK;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(mask, c)) continue;
    if (in.channels[c] == nullptr || out.channels[c] == nullptr) return VIMO_FAIL(kFailed, "a missing channel");
    const int32_t* x = in.channels[c];
    int32_t* y = out.channels[c];
    float scratch[256];
    for (uint64_t at = 0; at < in.count; at += 256) {
      const uint64_t n = std::min<uint64_t>(256, in.count - at);
      a_[c].run(x + at, 1, n, scratch);
      // The first pass fills the even outputs and the second the odd ones: 3 inputs give outputs
      // 0, 2, 4 and then 1, 3, 5. Both branches read the same samples but keep separate histories.
      for (uint64_t i = 0; i < n; ++i) y[2 * (at + i)] = to_int32(scratch[i]);
    }
    for (uint64_t at = 0; at < in.count; at += 256) {
      const uint64_t n = std::min<uint64_t>(256, in.count - at);
      b_[c].run(x + at, 1, n, scratch);
      for (uint64_t i = 0; i < n; ++i) y[2 * (at + i) + 1] = to_int32(scratch[i]);
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Up::transcode_unit(const View& in, View& out) {
  const uint64_t L = in.count;
  const auto rate = static_cast<uint32_t>(input_rate_);
  // Decoder and buffers are renewed only when the block size changes; their setup does not depend
  // on the layout found in the unit.
  if (L != previous_block_size_) {
    previous_block_size_ = L;
    VIMO_RETURN_IF_ERROR(prepare_units(L, in.rate, static_cast<uint32_t>(L), static_cast<uint32_t>(2 * L), 2 * rate));
  }
  uint32_t original = 0;
  VIMO_RETURN_IF_ERROR(decode_unit(in, 0, L, &original));
  VIMO_RETURN_IF_ERROR(prepare_encoder(original, L, 2 * rate));
  if (!remix_decoded()) return VIMO_FAIL(kFailed, "the decoded unit could not be remixed");
  VIMO_RETURN_IF_ERROR(interpolate(decoded_.view, resampled_.view, last_target_layout_));
  // Checked before encoding because the second unit is written to frames L to 2L - 1 of the
  // output.
  if (resampled_.view.count != 2 * L || out.count != 2 * L)
    return VIMO_FAIL(kFailed, "a resampled unit of another size than twice the block");
  // One unit of L frames has become 2L, which makes two units at the double rate. They go through
  // the same encoder in time order.
  VIMO_RETURN_IF_ERROR(encode_unit(resampled_.view, 0, out, 0, L, 2 * rate));
  return encode_unit(resampled_.view, L, out, L, L, 2 * rate);
}

vimo_ReturnCode_t Up::process(const View& in, View& out, bool codec) {
  if (in.rate != input_rate_ || out.count != 2 * in.count || out.rate != 2 * input_rate_)
    return VIMO_FAIL(kFailed, "an input or output of another rate or size than the doubling's");
  return codec ? transcode_unit(in, out) : interpolate(in, out, carrier_layout_);
}

}  // namespace transcoder

// ---- resamplers ----

vimo_ReturnCode_t check_parameters(const Parameters& p) {
  // Compared in 64 bits so that doubling a 32-bit rate cannot wrap. The half is an integer
  // division, so 11025 pairs with 5512.
  const uint64_t in = p.input_sample_rate;
  const uint64_t out = p.output_sample_rate;
  return out == in || out == 2 * in || out == in / 2 ? VIMO_RC_OK : VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
}

vimo_ReturnCode_t Factor1::initialize(const Parameters& p) {
  if (p.output_sample_rate != p.input_sample_rate)
    return VIMO_FAIL(kFailed, "an output rate other than the input rate");
  carrier_layout_ = p.carrier_layout;
  sample_rate_ = p.input_sample_rate;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Factor1::process(const View& in, View& out) {
  if (in.rate != sample_rate_ || out.rate != sample_rate_ || in.count != out.count)
    return VIMO_FAIL(kFailed, "an input or output of another rate or size");
  if (in.count == 0) return VIMO_RC_OK;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(carrier_layout_, c)) continue;
    if (in.channels[c] == nullptr || out.channels[c] == nullptr) return VIMO_FAIL(kFailed, "a missing channel");
    // memmove and not memcpy, so input and output may be the same buffer or overlap.
    std::memmove(out.channels[c], in.channels[c], in.count * sizeof(int32_t));
  }
  return VIMO_RC_OK;
}

Factor2::~Factor2() {
  // The detector was made inside detector_memory_, so its destructor is called by hand and nothing
  // is deleted. The vector frees the memory after this body has run.
  if (detector_ != nullptr) detector_->~Detector();
}

vimo_ReturnCode_t Factor2::initialize(const Parameters& p) {
  input_rate_ = p.input_sample_rate;
  output_rate_ = p.output_sample_rate;
  // Direction 1 doubles and 0 halves. The extra tests keep a rate of 0 out, which would otherwise
  // equal both its double and its half.
  if (output_rate_ == 2 * input_rate_ && input_rate_ != 0)
    direction_ = 1;
  else if (output_rate_ == input_rate_ / 2 && output_rate_ != input_rate_)
    direction_ = 0;
  else
    return VIMO_FAIL(kFailed, "an output rate that is not the input rate, its half or its double");
  carrier_layout_ = p.carrier_layout;
  // Counted in output frames, and in both directions the time of 1024 input frames: 512 at half
  // the rate, 2048 at double.
  output_delay_ = direction_ == 0 ? 512 : 2048;
  // Without a supported carrier and two supported rates there can be no units to rebuild, and
  // process then filters directly without detector or queues.
  transcoding_ = is_supported_carrier_layout(carrier_layout_) &&
                 is_supported_sample_rate(static_cast<uint32_t>(input_rate_)) &&
                 is_supported_sample_rate(static_cast<uint32_t>(output_rate_));
  group_fill_ = 0;
  // The capacities are the delay plus the time of 64 input frames: 1088 is 1024 + 64, 544 is 512 +
  // 32 and 2176 is 2048 + 128. The output queue does not run dry while segments arrive no more
  // than 1024 input frames late.
  if (!input_fifo_.reset(carrier_layout_, 1088, static_cast<uint32_t>(input_rate_), 0) ||
      !output_fifo_.reset(carrier_layout_, direction_ == 0 ? 544 : 2176, static_cast<uint32_t>(output_rate_),
                          output_delay_))
    return VIMO_FAIL(kFailed, "no memory for the resampling queues");
  // The old detector must be destroyed before its memory is reassigned below. The null pointer
  // keeps the destructor from doing it a second time if a later step here fails.
  if (detector_ != nullptr) {
    detector_->~Detector();
    detector_ = nullptr;
  }
  if (transcoding_) {
    detection_block_.reshape(carrier_layout_, 32, static_cast<uint32_t>(input_rate_));
    const format::Parameters dp{8, static_cast<uint32_t>(input_rate_), 32, 0, 1, 0, 0};
    const uint64_t bytes = format::Detector::instance_size(dp);
    if (bytes == 0) return VIMO_FAIL(kFailed, "no detector size for the input rate");
    // Rounds up to whole 8-byte words: 20 bytes take 3 words, or 24 bytes.
    detector_memory_.assign(bytes / 8 + 1, 0);
    detector_ = format::Detector::create(detector_memory_.data(), detector_memory_.size() * 8, dp);
    if (detector_ == nullptr) return VIMO_FAIL(kFailed, "the format detector could not be made");
    // The detector keeps this object's address, so the object must stay where it is while the
    // detector lives.
    detector_->set_segment_callback(this, &Factor2::on_segment);
    unit_error_ = VIMO_RC_OK;
  }
  if (direction_ == 0)
    transcoder_ = std::make_unique<transcoder::Down>();
  else
    transcoder_ = std::make_unique<transcoder::Up>();
  const std::optional<uint32_t> threads =
      p.nr_threads.has_value() ? std::optional<uint32_t>(p.nr_threads.value) : std::nullopt;
  VIMO_RETURN_IF_ERROR(
      transcoder_->initialize(carrier_layout_, static_cast<uint32_t>(input_rate_), p.quality, threads, transcoding_));
  codec_present_ = false;
  return VIMO_RC_OK;
}

void Factor2::on_segment(void* self, const format::Segment* segment) {
  auto* r = static_cast<Factor2*>(self);
  // The callback has no return value, so errors travel through unit_error_, which process checks
  // after the detector call. Once it is set, later segments are dropped and the first error is
  // kept.
  if (r->unit_error_ != 0 || segment == nullptr) return;
  r->codec_present_ = segment->state != 0;
  const uint64_t L = segment->length;
  // The frames of the segment are the oldest in the input queue. Each segment has to be taken out
  // in full, or the next one would start at the wrong frame.
  Block a;
  a.reshape(r->carrier_layout_, L, static_cast<uint32_t>(r->input_rate_));
  if (!r->input_fifo_.read(a.view)) {
    r->unit_error_ = kFailed;
    return;
  }
  Block b;
  b.reshape(r->carrier_layout_, r->direction_ == 0 ? L / 2 : 2 * L, static_cast<uint32_t>(r->output_rate_));
  vimo_ReturnCode_t rc = r->transcoder_->process(a.view, b.view, r->codec_present_);
  if (rc == VIMO_RC_OK && !r->output_fifo_.write(b.view)) rc = kFailed;
  r->unit_error_ = rc;
}

vimo_ReturnCode_t Factor2::process(const View& in, View& out) {
  if (in.rate != input_rate_ || out.rate != output_rate_)
    return VIMO_FAIL(kFailed, "an input or output of another rate");
  if (out.count != (direction_ == 0 ? in.count / 2 : 2 * in.count))
    return VIMO_FAIL(kFailed, "an output of another size than the resampling gives");
  if (!has_channels(out, carrier_layout_) || !has_channels(in, carrier_layout_))
    return VIMO_FAIL(kFailed, "a carrier channel missing from the input or output");
  // The plain path goes straight from input to output and adds no queue delay.
  if (!transcoding_) return transcoder_->process(in, out, false);
  // Halving in chunks of whole frame pairs: an odd count would leave the
  // last output frame unwritten.
  if (direction_ == 0 && in.count % 2 != 0) return VIMO_FAIL(kFailed, "an odd frame count to halve");
  if (unit_error_ != 0) return unit_error_;
  View input = in;
  View output = out;
  uint64_t remaining = in.count;
  while (remaining > 0) {
    // Fills up the current group of 32, which may have begun in an earlier call. With 20 frames
    // already in the group, an input of 50 is split into 12, 32 and 6. When halving, the even
    // input count keeps each chunk even, so chunk / 2 below loses nothing.
    const uint64_t chunk = std::min<uint64_t>(32 - group_fill_, remaining);
    View piece = offset_view(input, 0, chunk);
    if (!input_fifo_.write(piece)) return VIMO_FAIL(kFailed, "the input could not be queued");
    group_fill_ += chunk;
    input = offset_view(input, chunk, remaining - chunk);
    remaining -= chunk;
    if (group_fill_ == 32) {
      group_fill_ = 0;
      // Only peeked: the detector has to see the frames now, while on_segment takes them out of
      // the queue once their segment is known.
      if (!input_fifo_.peek_last(detection_block_.view))
        return VIMO_FAIL(kFailed, "the detection block could not be read");
      const vimo_Frames_const_int32_t block = const_frames(detection_block_.view, carrier_layout_);
      VIMO_RETURN_IF_ERROR(detector_->process(block, carrier_layout_));
      if (unit_error_ != 0) return unit_error_;
    }
    // Depends on the chunk alone and not on whether a segment has just been finished. Reading
    // after the detector call lets frames queued by it count already.
    const uint64_t produced = direction_ == 0 ? chunk / 2 : 2 * chunk;
    View target = offset_view(output, 0, produced);
    if (!output_fifo_.read(target)) return VIMO_FAIL(kFailed, "the output could not be taken from the queue");
    output = offset_view(output, produced, output.count - produced);
  }
  return VIMO_RC_OK;
}

uint32_t Factor2::latency() const {
  // On the plain path the silent fill of the output queue is never played, so its delay must not
  // be reported.
  if (!transcoding_ || !transcoder_) return 0;
  return transcoder_->latency() + static_cast<uint32_t>(output_delay_);
}

uint32_t Factor2::original_layout() const {
  if (!transcoding_ || !transcoder_) return carrier_layout_;
  return transcoder_->original_layout();
}

vimo_ReturnCode_t create(std::unique_ptr<Interface>& holder, const Parameters& p) {
  std::unique_ptr<Interface> made;
  // Equal rates are sorted out first, since check_parameters accepts them too and Factor2 refuses
  // them.
  if (p.output_sample_rate == p.input_sample_rate)
    made = std::make_unique<Factor1>();
  else if (check_parameters(p) == VIMO_RC_OK)
    made = std::make_unique<Factor2>();
  else
    return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  // The holder is replaced before initialize runs. After a failure there it owns an object that is
  // not ready, so the caller must go by the return code; with an unsupported rate the holder is
  // left as it was.
  holder = std::move(made);
  return holder->initialize(p);
}

}  // namespace vimo::codec::v3::stream::resampler
