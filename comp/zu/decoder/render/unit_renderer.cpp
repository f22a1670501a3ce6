/*
 * Turns decoded units into output frames and keeps count of how many the caller may ask for. The
 * calls run configure, begin, decode for each unit, optionally append_tail, then finish, with
 * state_ guarding the order; begin may follow again for a new configuration. The first decode
 * after begin sets up the alignment and pipeline and queues a lead-in, and later ones only append.
 * render draws on available_, which decode and finish raise, and moves output_position_ along with
 * the frames it delivers. Headroom set by the caller waits behind a dirty flag until the next
 * render.
 */
#include "comp/zu/decoder/render/unit_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1 {

vimo_ReturnCode_t UnitRenderer::configure(uint32_t output_layout, uint32_t target_device, bool headroom_enabled,
                                          OutputCallback callback) {
  if (state_ != kUnconfigured) return VIMO_FAIL(VIMO_RC_ERROR, "unit renderer configured twice");
  target_device_ = target_device;
  output_layout_ = output_layout;
  headroom_enabled_ = headroom_enabled;
  // Bit c of the layout stands for channel id c; the table covers ids 0 to 30, so bit 31 has no
  // entry.
  for (uint32_t c = 0; c < 31; ++c) headroom_[c] = ChannelHeadroom{(output_layout >> c) & 1u, 0, 0.0f, 0.0f};
  ratio_ = 0.0f;
  state_ = kConfigured;
  if (!callback) return VIMO_FAIL(VIMO_RC_ERROR, "unit renderer without an output callback");
  callback_ = std::move(callback);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitRenderer::begin(const vimo_zu_schema_Config_t& config,
                                      std::shared_ptr<const render::Config> render_config,
                                      std::shared_ptr<const render::Plan> plan, uint32_t output_rate, SampleTime tail) {
  if (state_ < kConfigured || state_ > kDrained)
    return VIMO_FAIL(VIMO_RC_ERROR, "unit renderer begun before it was configured, or while decoding");
  if (render_config == nullptr || plan == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "unit renderer begun without a render configuration or plan");
  const uint32_t s = config.header.sample_rate;
  const uint32_t r = output_rate;
  if (s == 0 || r == 0) return VIMO_FAIL(VIMO_RC_ERROR, "unit or output sample rate zero");
  // Only whole ratios pass, in either direction: 96000 to 48000 gives 0.5, and 48000 to 96000
  // gives 2. decode uses the factor to count output frames.
  if (r < s) {
    if (s % r != 0) return VIMO_FAIL(VIMO_RC_ERROR, "unit sample rate not a multiple of the output rate");
    ratio_ = 1.0f / static_cast<float>(s / r);
  } else {
    if (r % s != 0) return VIMO_FAIL(VIMO_RC_ERROR, "output rate not a multiple of the unit sample rate");
    ratio_ = static_cast<float>(r / s);
  }
  render_config_ = std::move(render_config);
  plan_ = std::move(plan);
  // Makes the next decode run the one-time setup, which also restarts output_position_. The frame
  // count and its fraction start from zero here, while headroom set by the user is kept.
  first_unit_ = true;
  output_rate_ = r;
  carry_ = 0.0f;
  available_ = 0;
  tail_ = tail;
  state_ = kApplied;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitRenderer::decode(const vimo_zu_schema_Config_t& config, StreamPool& pool,
                                       std::shared_ptr<const render::Config> unit_config,
                                       const std::array<std::optional<float>, 31>* stream_headroom) {
  if (state_ != kApplied && state_ != kDecoded)
    return VIMO_FAIL(VIMO_RC_ERROR, "unit decoded before its render configuration was applied");
  const uint32_t rate = config.header.sample_rate;
  const uint64_t length = config.header.truncated_block_size.has_value() ? config.header.truncated_block_size.value
                                                                         : config.header.block_size;
  if (first_unit_) {
    // Every stream of the unit onto one render grid and one latency, at the
    // rate the planner chose (a stream above it is decimated).
    render::PipelineData::Options options;
    if (render_config_ != nullptr && render_config_->sample_rate != 0)
      options.render_rate = render_config_->sample_rate;
    VIMO_RETURN_IF_ERROR(alignment_.connect(pool, memory::Manager::heap(), std::nullopt, options));
    const uint32_t render_rate = alignment_.render_rate();
    VIMO_RETURN_IF_ERROR(pipeline_.configure(render_config_, plan_, output_layout_, output_rate_, render_rate));
    if (rate == 0 || render_rate == 0 || output_rate_ % render_rate != 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "render rate zero or not a divisor of the output rate");
    const std::optional<uint64_t> lead_out = tail_.convert(static_cast<float>(output_rate_));
    // The bound keeps the cast and negation below within int64_t.
    if (!lead_out || *lead_out > static_cast<uint64_t>(INT64_MAX))
      return VIMO_FAIL(VIMO_RC_ERROR, "unit tail not convertible to output samples");
    // Output starts before zero by the whole tail, so position 0 falls on the first frame after
    // the lead-in and the delays.
    output_position_ = -static_cast<int64_t>(*lead_out);
    // The alignment and the output upsampler delay the output: the lead-in
    // is shorter by as much, so the decoder's latency stays what it said.
    const uint64_t factor = output_rate_ / render_rate;
    // Alignment latency is in render samples and is multiplied up to the output rate; the
    // converter delay is added as it stands. With factor 2, latency 100 and converter delay 18,
    // this gives 218. The check below keeps the unsigned subtraction from wrapping.
    const uint64_t delayed = alignment_.latency() * factor + pipeline_.converter_delay();
    if (*lead_out < delayed)
      return VIMO_FAIL(VIMO_RC_ERROR, "unit tail shorter than the alignment and upsampler delay");
    // The lead-in runs through the operations, under the unit's
    // configuration held still, so that the unit finds them settled; a part
    // of a render sample is plain silence.
    const uint64_t lead_in = *lead_out - delayed;
    // Continuing with a tail of 1025: the lead-in is 807 output samples, of which 807 % 2 = 1 is
    // plain silence and 807 / 2 = 403 render samples go through the operations.
    VIMO_RETURN_IF_ERROR(pipeline_.append_silence(lead_in % factor));
    if (lead_in >= factor) {
      // Borrowed by reference, which holds because unit_config is moved from only after this setup
      // block.
      const render::Config& own = unit_config != nullptr ? *unit_config : *render_config_;
      std::shared_ptr<const render::Config> still = render::Pipeline::make_render_config(
          own, static_cast<uint32_t>(std::min<uint64_t>(lead_in / factor, UINT32_MAX)), render_rate,
          memory::Manager::heap());
      if (still == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "lead-in render configuration not made");
      VIMO_RETURN_IF_ERROR(pipeline_.append_lead_in(std::move(still), lead_in / factor, alignment_.ratio()));
    }
    for (uint32_t c = 0; c < 31; ++c) {
      headroom_[c].carried_by_stream = 0;
      headroom_[c].stream_headroom = 0.0f;
    }
    if (stream_headroom != nullptr) {
      for (uint32_t c = 0; c < 31; ++c) {
        const std::optional<float>& v = (*stream_headroom)[c];
        if (!v.has_value()) continue;
        // Converts a linear factor to decibels and keeps only gains: 2.0 gives about 6.02 dB,
        // while 0.5 gives a negative value that is raised to 0. Zero and negative factors never
        // reach the logarithm and leave the 0 set above.
        if (*v > 0.0f) {
          const float db = std::max(-144.0f, 20.0f * std::log10(*v));
          headroom_[c].stream_headroom = std::max(0.0f, db);
        }
      }
    }
    for (uint32_t c = 0; c < 31; ++c) headroom_[c].carried_by_stream = (plan_->channel_mask >> c) & 1u;
    // The pipeline was configured again above, so the next render must hand it the user headroom
    // once more.
    headroom_dirty_ = true;
    // Cleared last: an error return above leaves it set, and the next decode runs the setup again.
    first_unit_ = false;
  }
  // The render configuration of the unit that began the configuration
  // points into that unit's records; each unit brings its own.
  if (unit_config != nullptr) render_config_ = std::move(unit_config);
  VIMO_RETURN_IF_ERROR(alignment_.bind_streams(pool));
  // A truncated block renders only its own samples.
  const uint64_t ratio = alignment_.ratio();
  // Rounds up, so a partly covered render sample is kept: length 1001 with ratio 2 gives 501. The
  // smaller of this and what the alignment yields wins, and the configuration and the block are
  // then queued over the same count.
  const uint64_t count = std::min<uint64_t>(alignment_.last_count(), (length + ratio - 1) / ratio);
  if (count > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "rendered sample count beyond 32 bits");
  // The unit's configuration comes in over its samples, one step per
  // metadata subblock.
  VIMO_RETURN_IF_ERROR(pipeline_.append_config(render_config_, static_cast<uint32_t>(count),
                                               std::max<uint32_t>(render_config_->introduction_steps, 1)));
  VIMO_RETURN_IF_ERROR(pipeline_.append_block(pool, count, alignment_.ratio()));
  // The fraction of a frame is carried to the next unit. With a factor of 0.5, a length of 1001
  // gives 500.5: 500 frames become available now and 0.5 is added to the next unit's share.
  const float x = static_cast<float>(length) * ratio_ + carry_;
  const float f = std::floor(x);
  carry_ = x - f;
  available_ += static_cast<uint64_t>(f);
  state_ = kDecoded;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitRenderer::append_tail(StreamPool& pool) {
  // Has to run before finish, which leaves kDecoded and would turn this into a no-op that still
  // reports success.
  if (state_ != kDecoded) return VIMO_RC_OK;
  const uint64_t n = alignment_.latency();
  if (n == 0) return VIMO_RC_OK;
  const uint64_t block = n * alignment_.ratio();
  if (block > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "alignment flush length beyond 32 bits");
  // The pool keeps this default after the call; it is not put back here.
  pool.default_sample_count = static_cast<uint32_t>(block);
  // The render samples the tail yields from the grid's phase.
  const uint64_t ratio = alignment_.ratio();
  const uint64_t phase = alignment_.phase();
  // Rounds up the samples left after the phase: block 200, phase 1 and ratio 2 give (200 - 1 + 1)
  // / 2 = 100. A phase at or past the block gives 0, as the unsigned subtraction would wrap.
  const uint64_t out = phase < block ? (block - phase + ratio - 1) / ratio : 0;
  for (const render::PipelineData::Adapter& a : alignment_.adapters()) {
    const uint64_t i = a.stage.stream_index();
    // A stream coded below the rate gives its interpolator what it takes
    // for those samples from where it stands: the factor need not divide
    // the tail.
    const uint64_t count = a.stage.mode() == StreamStage::kInterpolate ? a.stage.input_count(out)
                                                                       : block / std::max<uint32_t>(a.rate_divisor, 1);
    // Each adapter needs a stream of exactly count samples before binding. A missing one is
    // claimed as zeros; a present one is brought to float, then padded with zeros or cut to count.
    AudioStream* s = pool.find_used(i);
    if (s == nullptr) {
      s = pool.claim_zeroed(i, count, {a.rate_divisor, a.offset}, std::nullopt, a.latency, AudioStream::kFloat);
      if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "flushed stream not claimed in the stream pool");
      continue;
    }
    if (!s->convert_format(AudioStream::kFloat) || s->capacity < count)
      return VIMO_FAIL(VIMO_RC_ERROR, "flushed stream not float or shorter than the flush");
    if (s->sample_count < count) std::fill(s->floats() + s->sample_count, s->floats() + count, 0.0f);
    s->sample_count = count;
  }
  VIMO_RETURN_IF_ERROR(alignment_.bind_streams(pool));
  // The last unit's configuration holds over the tail.
  return pipeline_.append_block(pool, alignment_.last_count(), alignment_.ratio());
}

vimo_ReturnCode_t UnitRenderer::finish(bool drain) {
  // A configuration that rendered nothing, or was drained by a flush, has
  // nothing left to close: the stream goes on with a fresh configuration.
  if (state_ == kConfigured || state_ == kApplied || state_ == kDrained) {
    state_ = kDrained;
    return VIMO_RC_OK;
  }
  if (state_ != kDecoded) return VIMO_FAIL(VIMO_RC_ERROR, "unit renderer drained while not decoding");
  // The same conversion as in decode, so the frames added here match the lead-in and delays that
  // were queued ahead of the first unit but not counted in available_.
  const std::optional<uint64_t> e = tail_.convert(static_cast<float>(output_rate_));
  if (!e) return VIMO_FAIL(VIMO_RC_ERROR, "unit tail not convertible to output samples");
  uint64_t frames = *e;
  // Draining raises the tail until available_ covers the pipeline's latency. With a tail of 1000,
  // a latency of 1500 and 300 available, 1200 frames are added and available_ becomes 1500.
  if (drain)
    frames = std::max<uint64_t>(frames, pipeline_.latency() > available_ ? pipeline_.latency() - available_ : 0);
  available_ += frames;
  state_ = kDrained;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitRenderer::render(uint64_t n, bool flush) {
  if (available_ < n) return VIMO_FAIL(VIMO_RC_ERROR, "rendered sample count beyond the samples available");
  if (n == 0) return VIMO_RC_OK;
  if (headroom_dirty_) {
    for (uint32_t c = 0; c < 31; ++c) {
      if (((output_layout_ >> c) & 1) == 0) continue;
      if (headroom_[c].in_output_layout == 0)
        return VIMO_FAIL(VIMO_RC_ERROR, "headroom for a channel outside the output layout");
      // Only the user value reaches the pipeline from here; the stream's own headroom is kept for
      // channel_headroom to report.
      pipeline_.set_channel_headroom(c, headroom_[c].user_headroom);
    }
    headroom_dirty_ = false;
  }
  if (!callback_) return VIMO_FAIL(VIMO_RC_ERROR, "unit renderer without an output callback");
  Frames frames;
  if (pipeline_.peek(frames, n)) {
    // The frames are handed over where the pipeline queued them.
    const vimo_ReturnCode_t rc = callback_(frames, std::nullopt, output_position_);
    // Consuming comes after the callback because the frames still point into the pipeline's queue
    // while it reads them. It also happens when the callback fails, before that error is returned.
    pipeline_.consume(n);
    VIMO_RETURN_IF_ERROR(rc);
  } else {
    const auto channels = static_cast<uint64_t>(std::popcount(output_layout_));
    // One run of n samples per channel in ascending id: with three channels and n = 256 they start
    // at 0, 256 and 512. The minimum of one run keeps the buffer non-empty for an empty layout.
    block_.resize(n * std::max<uint64_t>(channels, 1));
    frames.count = n;
    uint64_t k = 0;
    for (uint32_t c = 0; c < 31; ++c)
      if ((output_layout_ >> c) & 1) frames.channels[c] = block_.data() + n * k++;
    VIMO_RETURN_IF_ERROR(pipeline_.pull(frames, n, flush));
    VIMO_RETURN_IF_ERROR(callback_(frames, std::nullopt, output_position_));
  }
  // Moved only after delivery, so the callback receives the position of the first of its n frames.
  output_position_ += static_cast<int64_t>(n);
  available_ -= n;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitRenderer::channel_headroom(int32_t channel, ChannelHeadroom& out) const {
  if (channel < 0 || channel > 30) return VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID;
  out = headroom_[static_cast<uint32_t>(channel)];
  return VIMO_RC_OK;
}

vimo_ReturnCode_t UnitRenderer::set_channel_headroom(int32_t channel, float db) {
  if (channel < 0 || channel > 30) return VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID;
  // With headroom handling off, zero is accepted as a request for no change and nothing is stored;
  // other values are refused.
  if (!headroom_enabled_) return db == 0.0f ? VIMO_RC_OK : VIMO_ZU_V1_DECODER_RC_HEADROOM_HANDLING_DISABLED;
  if (target_device_ == 5) return db == 0.0f ? VIMO_RC_OK : VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE;
  // NaN needs its own test because it compares false with 0 and would otherwise be stored.
  if (std::isnan(db) || db < 0.0f) return VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE;
  headroom_[static_cast<uint32_t>(channel)].user_headroom = db;
  // Stored now and handed to the pipeline by the next render of at least one frame.
  headroom_dirty_ = true;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1
