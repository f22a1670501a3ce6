/*
 * Provides the steps that parametric decoding stages share: deriving the reduced rate, finding a
 * bed's streams, taking inputs from the stream pool and claiming outputs there. The first input
 * fixes the lead-in latency, later inputs must match it, and output and tail streams are claimed
 * at that latency plus kParametricLatency. Tails handed over from a carrier are first checked by
 * take_carrier_tail and then placed on the element's time line by lay_out_carrier_tails. Failures
 * come back as an empty optional, a null pointer or a return code.
 */
#include "comp/zu/decoder/transformation/parametric.h"

#include <algorithm>

#include "comp/zu/decoder/pwc/processor.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::transformation {

std::optional<ParametricRate> parametric_rate(const vimo_zu_schema_Config_t& config) {
  const std::optional<uint32_t> f = pwc::rate_divisor(config.header.sample_rate);
  // The block must divide evenly, since frame lengths are whole samples: a divisor of 2 turns a
  // block of 2048 into frames of 1024.
  if (!f || config.header.block_size % *f != 0) return std::nullopt;
  return ParametricRate{*f, config.header.sample_rate / *f, uint64_t{config.header.block_size} / *f,
                        static_cast<int32_t>(config.header.bit_depth)};
}

// The result points into the configuration and is valid only as long as its bed array. The tag is
// tested before the channel fields are read.
const vimo_zu_schema_Bed_t* channel_bed(const vimo_zu_schema_Config_t& config, uint64_t bed, uint32_t variant) {
  if (bed >= config.data.beds.count || config.data.beds.data == nullptr) return nullptr;
  const vimo_zu_schema_Bed_t& b = config.data.beds.data[bed];
  if (b.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels || variant >= b.config.channels.variants.count) return nullptr;
  return &b;
}

std::optional<uint64_t> channel_stream(const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t id, uint32_t variant) {
  // Bounds the shift below. A variant_mask of binary 101 serves variants 0 and 2, and the first
  // channel matching both id and variant wins.
  if (variant >= 8) return std::nullopt;
  for (const vimo_zu_schema_Channel_t& c : bed.channels)
    if (static_cast<uint32_t>(c.id) == id && ((c.variant_mask >> variant) & 1u) != 0) return c.audio_stream_idx;
  return std::nullopt;
}

// Uses the context's shared table when there is one. Otherwise every call builds a new table, as
// the context is not updated, so the caller should keep the handle.
SharedPtr<pxc::Table> parametric_table(const pdu::UnitContext& ctx) {
  if (ctx.pxc_table) return ctx.pxc_table;
  SharedPtr<pxc::Table> t = make_managed<pxc::Table>(ctx.manager);
  if (!t || t->initialize(ctx.manager) != VIMO_RC_OK) return {};
  return t;
}

// The range excludes its end, and an empty one succeeds. On failure, the streams claimed earlier
// in the loop stay claimed.
vimo_ReturnCode_t claim_range(AssetStore& store, pdu::StreamRange range, uint32_t d) {
  for (uint64_t i = range.begin; i < range.end; ++i)
    if (store.claim_stream(i, d) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "parametric stream not claimed in the asset store");
  return VIMO_RC_OK;
}

std::optional<uint64_t> publish_bed_channel(AssetStore& store, uint64_t bed, const vimo_zu_schema_Bed_t& record,
                                            uint32_t d, uint32_t variant) {
  const Variant* v = store.add_channel_bed_variant(bed, record.config.channels, d, variant, std::nullopt, true);
  if (v == nullptr) return std::nullopt;
  // The distance from the start of the bed's variant array is the index, so the returned pointer
  // must point into that array.
  return static_cast<uint64_t>(v - store.bed_rows()[bed].variants.data());
}

vimo_ReturnCode_t ParametricStage::bind(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed,
                                        uint32_t variant, uint32_t mask, const ParametricRate& rate) {
  // Connecting happens once, and the flag is set only after success, so a failed connect is tried
  // again. Later calls ignore variant, mask and rate, but still bind and scale the inputs.
  if (!connected_) {
    VIMO_RETURN_IF_ERROR(stage_.connect(pool, bed, variant, {mask, true}, {rate.frame_samples, rate.base_rate}));
    connected_ = true;
  }
  return stage_.bind_and_scale(pool, bed) ? VIMO_RC_OK
                                          : VIMO_FAIL(VIMO_RC_ERROR, "parametric input streams not bound and scaled");
}

AudioStream* parametric_input(StreamPool& pool, uint64_t index, const ParametricRate& rate,
                              std::optional<uint32_t>& lead_in) {
  AudioStream* s = pool.find_used(index);
  // The format conversion runs before the length, rate and latency tests, so a stream rejected by
  // those may already have been converted to float.
  if (s == nullptr || !s->convert_format(AudioStream::kFloat) || s->sample_count != rate.frame_samples ||
      s->rate_divisor != rate.factor || (lead_in.has_value() && *lead_in != s->latency))
    return nullptr;
  // If the first input has latency 100, a second one at 120 is refused and lead_in stays at 100.
  lead_in = s->latency;
  return s;
}

AudioStream* parametric_output(StreamPool& pool, uint64_t index, const ParametricRate& rate, uint32_t lead_in) {
  AudioStream* s = pool.claim(index, rate.frame_samples, {rate.factor, 0}, rate.bit_depth, lead_in + kParametricLatency,
                              AudioStream::kFloat);
  return s != nullptr && s->format == AudioStream::kFloat ? s : nullptr;
}

AudioStream* parametric_tail(StreamPool& pool, uint64_t index, const ParametricRate& rate, uint32_t lead_in,
                             uint64_t count) {
  AudioStream* s = pool.claim_zeroed(index, count, {rate.factor, 0}, rate.bit_depth, lead_in + kParametricLatency,
                                     AudioStream::kFloat);
  // The length is checked as well, so the caller may write count floats, which need not equal one
  // frame.
  return s != nullptr && s->format == AudioStream::kFloat && s->sample_count == count ? s : nullptr;
}

vimo_ReturnCode_t take_carrier_tail(StreamPool& pool, uint64_t index, const ParametricRate& rate, uint32_t lead_in,
                                    const AudioStream*& tail) {
  tail = nullptr;
  AudioStream* s = pool.find_used(index);
  // A missing stream is not an error: the call succeeds and tail stays null.
  if (s == nullptr) return VIMO_RC_OK;
  // The latency limit keeps the offset computed in lay_out_carrier_tails from going below zero;
  // the sum is widened to 64 bits so that it cannot wrap.
  if (s->rate_divisor != rate.factor || !s->convert_format(AudioStream::kFloat) ||
      s->latency > uint64_t{lead_in} + kParametricLatency)
    return VIMO_FAIL(VIMO_RC_ERROR, "parametric stream at another rate, not float, or delayed beyond the lead-in");
  tail = s;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t lay_out_carrier_tails(std::span<const AudioStream* const> handed, uint32_t lead_in,
                                        std::vector<std::vector<float>>& tails, uint64_t& count) {
  // A sample handed over at latency l falls (lead_in + kParametricLatency - l)
  // into the element's tail streams.
  const uint64_t end = uint64_t{lead_in} + kParametricLatency;
  count = end;
  bool any = false;
  for (const AudioStream* s : handed) {
    if (s == nullptr) continue;
    any = true;
    // With end = 1000, a stream at latency 600 starts at 400: 500 samples fit within 1000, while
    // 700 raise count to 1100. The unsigned subtraction relies on latency not exceeding end.
    count = std::max(count, end - s->latency + s->sample_count);
  }
  tails.clear();
  // With nothing handed over, tails is empty and count is still set to end.
  if (!any) return VIMO_RC_OK;
  try {
    // Every row gets the common length, and a null entry keeps its row of zeros, so row c always
    // belongs to handed[c].
    tails.assign(handed.size(), std::vector<float>(count, 0.0F));
  } catch (...) {
    return VIMO_RC_OUT_OF_MEMORY;
  }
  for (uint64_t c = 0; c < handed.size(); ++c)
    if (const AudioStream* s = handed[c])
      std::copy_n(s->floats(), s->sample_count, tails[c].begin() + (end - s->latency));
  return VIMO_RC_OK;
}

void release_stream(StreamPool& pool, uint64_t index) {
  // Only the mark is cleared; an index with no used stream is ignored.
  if (AudioStream* s = pool.find_used(index)) s->used = 0;
}

vimo_ReturnCode_t write_parametric_records(const pdu::UnitContext& ctx, pdu::StreamRange range,
                                           const ParametricRate& rate, uint8_t continuation, uint32_t mask) {
  if (!ctx.has_resampling()) return VIMO_RC_OK;
  pdu::ResamplingRecord r{1, 0, 0, kParametricLatency, rate.factor, 0, 0, 0};
  // The mask argument matters only for a continuation; otherwise it is ignored.
  if (continuation != 0) {
    r.window_offset = 4096;
    r.channel_mask = mask;
  }
  return pdu::write_records(ctx.resampling, range, r);
}

}  // namespace vimo::zu::decoder::transformation
