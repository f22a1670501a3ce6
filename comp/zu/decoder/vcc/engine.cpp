/*
 * Delays the coded unit data until the carrier audio it belongs to comes out of the stream pool,
 * then applies it: Composer writes data bits into the carrier samples, Extrapolator rebuilds the
 * channels of the original variant from them. Both build on Engine, whose setup runs first and
 * whose ring holds the waiting units between read_ and write_. The first execute measures the
 * carriers' latency and sizes the ring; each execute stores one unit and processes one block.
 * flush processes what the ring still holds, so it needs an earlier execute. create picks the
 * processor by kind.
 */
#include "comp/zu/decoder/vcc/engine.h"

#include <algorithm>

#include "comp/zu/decoder/render/timing.h"
#include "comp/zu/schema/composer.h"
#include "core/audio/frame_arithmetic.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::vcc {

namespace {

bool has_bit(uint64_t mask, uint64_t bit) { return bit < 64 && ((mask >> bit) & 1u) != 0; }

void collect_pairs(const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t variant, std::vector<ChannelPair>& out) {
  out.clear();
  for (const vimo_zu_schema_Channel_t& c : bed.channels)
    if (has_bit(c.variant_mask, variant)) out.push_back({static_cast<uint32_t>(c.id), c.audio_stream_idx});
}

using ::vimo::frames::ceil_div;

// Steps by 32-bit samples, so it fits only frames of the type carrier_frames sets; absent channels
// stay null.
void advance(vimo_Frames_void_t& frames, uint64_t n) {
  for (void*& p : frames.channels)
    if (p != nullptr) p = static_cast<int32_t*>(p) + n;
}

}  // namespace

// ---- Engine ----

const vimo_zu_schema_BedConfigChannels_t* Engine::bed(const pdu::UnitContext& ctx, const Parameters& parameters) const {
  if (ctx.config == nullptr) return nullptr;
  return schema::Composer(ctx.config).channel_bed_at(parameters.bed_idx);
}

// Clears the ring and connected_ first, so the next execute measures the latency again. On success
// unit_ is at least 1, which later divisions by it rely on. A block of 1024 at 96000 Hz with
// divisor 2 gives unit_ 512 and rate_ 48000.
vimo_ReturnCode_t Engine::setup(const vimo_zu_schema_Config_t& config, const Parameters& parameters,
                                bool with_original) {
  carrier_pairs_.clear();
  original_pairs_.clear();
  ring_.clear();
  read_ = write_ = 0;
  connected_ = false;
  const vimo_zu_schema_BedConfigChannels_t* bed = schema::Composer(&config).channel_bed_at(parameters.bed_idx);
  if (bed == nullptr || parameters.carrier_variant_ix >= bed->variants.count)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc channel bed missing or carrier variant beyond the bed's variants");
  if (with_original && parameters.original_variant_ix >= bed->variants.count)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc original variant beyond the bed's variants");
  if (bed->channels.count != 0 && bed->channels.data == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc bed channel list without data");
  carrier_layout_ = bed->variants.data[parameters.carrier_variant_ix];
  collect_pairs(*bed, parameters.carrier_variant_ix, carrier_pairs_);
  if (with_original) {
    original_layout_ = bed->variants.data[parameters.original_variant_ix];
    collect_pairs(*bed, parameters.original_variant_ix, original_pairs_);
  }
  const uint32_t d = parameters.rate_divisor;
  const uint32_t block = config.header.block_size;
  const uint32_t rate = config.header.sample_rate;
  if (d == 0 || block % d != 0 || rate % d != 0 || block == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc rate divisor zero or not a divisor of the block size and sample rate");
  unit_ = block / d;
  rate_ = rate / d;
  return VIMO_RC_OK;
}

// Writes one record over the element's stream range, with handed_over set when the call comes from
// flush. A context without resampling records is no error.
vimo_ReturnCode_t Engine::publish(const pdu::UnitContext& ctx, const Parameters& parameters, bool flushed) {
  if (!ctx.has_resampling()) return VIMO_RC_OK;
  pdu::ResamplingRecord record;
  record.resample_factor = parameters.rate_divisor;
  record.handed_over = flushed ? 1 : 0;
  return pdu::write_records(ctx.resampling, {parameters.stream_begin, parameters.stream_end}, record);
}

// The carriers get their gains here, before any data bits are written into them: a gain applied
// afterwards would change those low bits. The payload is stored last, so a failed bind leaves the
// ring as it was.
vimo_ReturnCode_t Engine::take_unit(const pdu::UnitContext& ctx, const Parameters& parameters,
                                    const vimo_zu_schema_BedConfigChannels_t& channels,
                                    zu::vcc::payload::Encoder&& payload) {
  VIMO_RETURN_IF_ERROR(publish(ctx, parameters, false));
  if (ctx.pool == nullptr || !stage_.bind_and_scale(*ctx.pool, channels))
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier streams not bound and scaled");
  return store(ctx, parameters, std::move(payload));
}

vimo_ReturnCode_t Engine::store(const pdu::UnitContext& ctx, const Parameters& parameters,
                                zu::vcc::payload::Encoder&& payload) {
  if (ring_.empty() || ctx.config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc unit stored without a ring or configuration");
  RingSlot& slot = ring_[write_];
  // The slot stays not ready while it is filled. When the conversion fails, write_ does not move
  // and a reader skips the slot.
  slot.ready = false;
  slot.payload = std::move(payload);
  if (!zu::vcc::payload::to_unit_data(slot.unit, slot.instructions, slot.payload, parameters, *ctx.config))
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc payload not converted to unit data");
  slot.ready = true;
  write_ = (write_ + 1) % ring_.size();
  return VIMO_RC_OK;
}

// Points frames at the pool's own samples, so writing through them changes the streams. Each
// carrier must hold exactly n samples at the divisor between the pool's rate and rate_: 96000 Hz
// and 48000 Hz ask for divisor 2. A repeated channel id is refused.
bool Engine::carrier_frames(StreamPool& pool, uint64_t n, vimo_Frames_void_t& frames) const {
  frames = {};
  const uint32_t d = static_cast<uint32_t>(pool.sample_rate / (rate_ == 0 ? 1 : rate_));
  if (rate_ == 0 || d == 0 || pool.sample_rate % rate_ != 0 || n > UINT32_MAX) return false;
  frames.frame_size = static_cast<uint32_t>(n);
  frames.sample_rate = rate_;
  frames.bit_depth = pool.default_bit_depth;
  frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  for (const ChannelPair& p : carrier_pairs_) {
    AudioStream* s = pool.find_used(p.stream);
    if (s == nullptr || !s->convert_format(AudioStream::kInt)) return false;
    // A carrier channel travels with the bits the codec leaves it (its data
    // bits come with the payload): it is brought up to the full depth, which
    // leaves those low bits clear.
    if (s->bit_depth < static_cast<int32_t>(pool.default_bit_depth) &&
        !s->set_bit_depth(static_cast<int32_t>(pool.default_bit_depth)))
      return false;
    if (s->bit_depth != static_cast<int32_t>(pool.default_bit_depth) || s->rate_divisor != d || s->sample_count != n ||
        p.id >= VIMO_CHANNEL_ID_COUNT || frames.channels[p.id] != nullptr)
      return false;
    frames.channels[p.id] = s->data;
  }
  return true;
}

// The largest latency among the carriers, counted in samples at rate_: carriers late by 0 and 512
// samples at that rate give 512. Without carrier channels it is 0, and a missing stream gives
// none.
std::optional<uint64_t> Engine::carrier_latency(StreamPool& pool, const vimo_zu_schema_Config_t& config) const {
  uint64_t most = 0;
  for (const ChannelPair& p : carrier_pairs_) {
    const AudioStream* s = pool.find_used(p.stream);
    if (s == nullptr || s->rate_divisor == 0 || config.header.sample_rate % s->rate_divisor != 0) return std::nullopt;
    const std::optional<uint64_t> at_rate = ::vimo::zu::sasc::sample_rate::resample_ratio(
        config.header.sample_rate / s->rate_divisor, rate_, s->latency, 1);
    if (!at_rate.has_value()) return std::nullopt;
    most = std::max(most, *at_rate);
  }
  return most;
}

// ---- Composer ----

vimo_ReturnCode_t Composer::initialize(const vimo_zu_schema_Config_t& config, const Parameters& parameters) {
  VIMO_RETURN_IF_ERROR(setup(config, parameters, false));
  return composer_.init(carrier_layout_);
}

vimo_ReturnCode_t Composer::execute(const pdu::UnitContext& ctx, const Parameters& parameters,
                                    zu::vcc::payload::Encoder&& payload) {
  const vimo_zu_schema_BedConfigChannels_t* channels = bed(ctx, parameters);
  if (channels == nullptr || ctx.pool == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc channel bed or stream pool missing");
  StreamPool& pool = *ctx.pool;
  if (!connected_) {
    // The unit data waits for the audio it belongs to: the carrier streams
    // come out late by their decoding latency, rounded up to whole units.
    const std::optional<uint64_t> latency = carrier_latency(pool, *ctx.config);
    if (!latency.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier latency unknown");
    const uint64_t g = unit_ == 0 ? 0 : ceil_div(*latency, unit_);
    VIMO_RETURN_IF_ERROR(stage_.connect(pool, *channels, parameters.carrier_variant_ix, {}, {g * unit_, rate_}));
    // The ring has one slot more than the delay, and write_ starts g slots ahead of read_. For a
    // latency of 700 and units of 512, g is 2: the first payload goes to slot 2 and is read by the
    // third execute, while the first two find slots that are not ready. With no latency the single
    // slot is written and read in the same call.
    ring_.assign(g + 1, RingSlot{});
    read_ = 0;
    write_ = g;
    connected_ = true;
  }
  // Storing comes before composing, since with g = 0 compose reads the payload stored here.
  VIMO_RETURN_IF_ERROR(take_unit(ctx, parameters, *channels, std::move(payload)));
  return compose(pool, parameters, 1);
}

// Works through consecutive blocks of the carriers, taking one ring slot for each. execute passes
// 1 and flush the number still waiting.
vimo_ReturnCode_t Composer::compose(StreamPool& pool, const Parameters& parameters, uint64_t units) {
  vimo_Frames_void_t frames;
  if (!carrier_frames(pool, units * unit_, frames))
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier frames missing from the stream pool");
  for (uint64_t k = 0; k < units; ++k) {
    RingSlot& slot = ring_[read_];
    advance_read();
    if (slot.ready) {
      vimo_Frames_void_t one = frames;
      one.frame_size = static_cast<uint32_t>(unit_);
      // The carrier is written in place: the data bits replace the lowest
      // bits of the decoded samples.
      const vimo_ReturnCode_t rc = composer_.compose(&one, one, slot.unit, false);
      // Emptied before the result is checked, so a unit that failed is not applied again.
      slot.ready = false;
      slot.payload = {};
      if (rc != VIMO_RC_OK) return rc;
    }
    advance(frames, unit_);
  }
  for (const ChannelPair& p : carrier_pairs_) {
    AudioStream* s = pool.find_used(p.stream);
    if (s == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier stream missing from the stream pool");
    s->extra = parameters.carrier_variant_ix;
    // Set after binding, because the stage clears the marker of a stream it scales by a gain other
    // than unity.
    s->marker = 1;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Composer::flush(const pdu::UnitContext& ctx, const Parameters& parameters) {
  if (ring_.empty() || ctx.pool == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "vcc flush without a ring or stream pool");
  // One slot more than the delay means that k units still wait: with 3 slots and units of 512,
  // that is 2 units or 1024 samples. The gains of the last bind are reused, and a carrier with no
  // stream left is made of zeros.
  const uint64_t k = ring_.size() - 1;
  if (!stage_.apply_gains(*ctx.pool, k * unit_)) return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier gains not applied");
  VIMO_RETURN_IF_ERROR(compose(*ctx.pool, parameters, k));
  return publish(ctx, parameters, true);
}

// ---- Extrapolator ----

vimo_ReturnCode_t Extrapolator::initialize(const vimo_zu_schema_Config_t& config, const Parameters& parameters) {
  VIMO_RETURN_IF_ERROR(setup(config, parameters, true));
  carrier_only_.clear();
  // Compares streams, not channel ids: carriers on streams 0, 1 and 2 with originals on 0, 1 and 3
  // leave stream 2 as carrier-only. A stream shared by several carrier channels is listed once.
  for (const ChannelPair& c : carrier_pairs_) {
    const bool in_original = std::any_of(original_pairs_.begin(), original_pairs_.end(),
                                         [&](const ChannelPair& o) { return o.stream == c.stream; });
    if (!in_original && std::find(carrier_only_.begin(), carrier_only_.end(), c.stream) == carrier_only_.end())
      carrier_only_.push_back(c.stream);
  }
  return restorer_.init(carrier_layout_, unit_, false) == VIMO_RC_OK
             ? VIMO_RC_OK
             : VIMO_FAIL(VIMO_RC_ERROR, "vcc restorer not set up for the carrier layout");
}

vimo_ReturnCode_t Extrapolator::execute(const pdu::UnitContext& ctx, const Parameters& parameters,
                                        zu::vcc::payload::Encoder&& payload) {
  const vimo_zu_schema_BedConfigChannels_t* channels = bed(ctx, parameters);
  if (channels == nullptr || ctx.pool == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc channel bed or stream pool missing");
  StreamPool& pool = *ctx.pool;
  if (!connected_) {
    // The node runs as late as the latest carrier stream; a delay that is
    // not a whole number of units restores each block in two pieces, from
    // two consecutive units.
    const std::optional<uint64_t> latency = carrier_latency(pool, *ctx.config);
    if (!latency.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier latency unknown");
    VIMO_RETURN_IF_ERROR(stage_.connect(pool, *channels, parameters.carrier_variant_ix, {}, {*latency, rate_}));
    node_length_ = stage_.block_length();
    // The first piece of a block finishes the unit begun in the block before. A latency of 700
    // with units of 512 gives first_ 188, second_ 324 and g 2; a latency of 512, or of 0, gives
    // one piece of 512.
    first_ = node_length_ % unit_;
    if (first_ == 0) first_ = unit_;
    second_ = unit_ - first_;
    const uint64_t g = ceil_div(node_length_, unit_);
    ring_.assign(g + 1, RingSlot{});
    read_ = 0;
    write_ = g;
    connected_ = true;
  }
  VIMO_RETURN_IF_ERROR(take_unit(ctx, parameters, *channels, std::move(payload)));
  return run(pool, parameters, unit_);
}

// Restores n samples from the slot at read_ and steps both frame sets past them. It neither moves
// read_ nor clears ready, because the second piece of a block and the first piece of the next one
// use the same slot. Without ready data the output keeps what it held: zeros in a newly claimed
// stream, carrier samples in a shared one.
vimo_ReturnCode_t Extrapolator::restore(uint64_t n, vimo_Frames_void_t& input, vimo_Frames_void_t& output) {
  input.frame_size = static_cast<uint32_t>(n);
  output.frame_size = static_cast<uint32_t>(n);
  const RingSlot& slot = ring_[read_];
  if (slot.ready) VIMO_RETURN_IF_ERROR(restorer_.restore_channels(&output, original_layout_, input, slot.unit));
  advance(input, n);
  advance(output, n);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Extrapolator::run(StreamPool& pool, const Parameters& parameters, uint64_t samples) {
  vimo_Frames_void_t input;
  if (!carrier_frames(pool, samples, input))
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier frames missing from the stream pool");
  vimo_Frames_void_t output = input;
  for (void*& p : output.channels) p = nullptr;
  const uint32_t d = parameters.rate_divisor;
  for (const ChannelPair& p : original_pairs_) {
    if (p.id >= VIMO_CHANNEL_ID_COUNT || output.channels[p.id] != nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "vcc restored channel id beyond the channel ids or given twice");
    AudioStream* s = pool.find_used(p.stream);
    if (s != nullptr) {
      if (s->sample_count != samples || s->rate_divisor != d || s->offset != 0 || !s->convert_format(AudioStream::kInt))
        return VIMO_FAIL(VIMO_RC_ERROR,
                         "vcc restored stream length, rate or offset differs from the carriers', or not integer");
    } else {
      s = pool.claim_zeroed(p.stream, samples, {d, 0}, std::nullopt, 0, AudioStream::kInt);
      if (s == nullptr || (samples > 0 && s->data == nullptr))
        return VIMO_FAIL(VIMO_RC_ERROR, "vcc restored stream not claimed in the stream pool");
    }
    if (s->format != AudioStream::kInt) return VIMO_FAIL(VIMO_RC_ERROR, "vcc restored stream not integer");
    s->marker = 0;
    s->extra = parameters.original_variant_ix;
    s->latency = static_cast<uint32_t>(node_length_);
    output.channels[p.id] = s->data;
  }
  // Restored channels that share a stream with a carrier channel are
  // written in place; the carrier-only ones are withdrawn afterwards.
  uint64_t left = samples;
  // read_ moves after the first piece, where the unit begun in the previous block ends. With
  // pieces of 188 and 324, a block of 512 reads two slots, and a flush of 700 runs 188, 324 and
  // 188. Both lengths passed in, unit_ and node_length_, therefore end on a piece boundary.
  while (left > 0) {
    if (left < first_) return VIMO_FAIL(VIMO_RC_ERROR, "vcc samples left fewer than the first piece of a unit");
    VIMO_RETURN_IF_ERROR(restore(first_, input, output));
    advance_read();
    if (left == first_) break;
    left -= first_;
    if (second_ != 0) {
      if (left < second_) return VIMO_FAIL(VIMO_RC_ERROR, "vcc samples left fewer than the second piece of a unit");
      VIMO_RETURN_IF_ERROR(restore(second_, input, output));
      left -= second_;
    }
  }
  for (uint64_t index : carrier_only_)
    if (index < pool.slots.size()) pool.slots[index].used = 0;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Extrapolator::flush(const pdu::UnitContext& ctx, const Parameters& parameters) {
  if (ring_.empty() || !connected_ || ctx.pool == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "vcc flush without a ring, connection or stream pool");
  // node_length_ samples are still owed, since the restored streams run that far behind the unit
  // data.
  if (!stage_.apply_gains(*ctx.pool, node_length_)) return VIMO_FAIL(VIMO_RC_ERROR, "vcc carrier gains not applied");
  VIMO_RETURN_IF_ERROR(run(*ctx.pool, parameters, node_length_));
  return publish(ctx, parameters, true);
}

// ---- factory ----

UniquePtr<Interface> create(uint32_t kind, const vimo_zu_schema_Config_t& config, const Parameters& parameters,
                            const memory::Manager& manager) {
  // An unknown kind and a failed initialize both give an empty pointer, so the caller cannot tell
  // them apart.
  if (kind == 1) {
    UniquePtr<Composer> c = make_managed_unique<Composer>(manager);
    if (!c || c->initialize(config, parameters) != VIMO_RC_OK) return {};
    return c;
  }
  if (kind == 0) {
    UniquePtr<Extrapolator> e = make_managed_unique<Extrapolator>(manager);
    if (!e || e->initialize(config, parameters) != VIMO_RC_OK) return {};
    return e;
  }
  return {};
}

}  // namespace vimo::zu::decoder::vcc
