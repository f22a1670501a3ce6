/*
 * Selects the pool streams that carry one layout variant of a bed and brings them to that
 * variant's gains. connect lists them once and notes which need a gain; bind_and_scale then looks
 * up those gains for each run, stores them in the entries and applies them. apply_gains reuses the
 * stored gains, so it needs an earlier bind_and_scale: before one, no entry has a gain and the
 * streams are only tagged. The tag is the stream's extra field, which takes the node id and tells
 * connect that the stream needs no gain.
 */
#include "comp/zu/decoder/transformation/stage.h"

#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/schema/element_streams.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::transformation {

namespace {

// 1.0 with 23 fractional bits; 0x400000 would be one half.
constexpr int64_t kUnity = 0x800000;

// Mask 0b11 takes the channel for variants 0 and 1; a variant of 8 or more takes no channel.
bool takes(const vimo_zu_schema_Channel_t& c, uint32_t variant, ChannelFilter filter) {
  return variant < 8 && ((c.variant_mask >> variant) & 1u) != 0 && filter.passes(static_cast<uint32_t>(c.id));
}

}  // namespace

vimo_ReturnCode_t Stage::connect(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t variant,
                                 ChannelFilter filter, NodeSettings node) {
  entries_.clear();
  entries_.shrink_to_fit();
  node_id_ = variant;
  block_length_ = 0;
  if (bed.channels.count != 0 && bed.channels.data == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "transformation bed channel list without data");
  if (node.sample_rate == 0) return VIMO_FAIL(VIMO_RC_ERROR, "transformation node sample rate zero");
  block_length_ = node.block_length;
  return collect_inputs(pool, bed, variant, filter)
             ? VIMO_RC_OK
             : VIMO_FAIL(VIMO_RC_ERROR, "transformation input streams not collected");
}

bool Stage::collect_inputs(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t variant,
                           ChannelFilter filter) {
  for (const vimo_zu_schema_Channel_t& c : bed.channels) {
    if (!takes(c, variant, filter)) continue;
    const AudioStream* s = pool.find_used(c.audio_stream_idx);
    if (s == nullptr) return false;
    Entry entry;
    entry.stream = c.audio_stream_idx;
    // An entry left at its defaults has no gain, so a stream tagged with this node id is not
    // scaled a second time.
    if (!(s->extra.has_value() && *s->extra == node_id_)) {
      // The filter keeps the channels of its mask; the others are left out.
      const std::optional<uint32_t> source = variant_mask_for(
          bed, c.audio_stream_idx, filter.enabled ? std::optional<uint32_t>(~filter.mask) : std::nullopt);
      if (!source) return false;
      if (*source != node_id_) {
        entry.source_variant = *source;
        entry.recompute = 1;
      }
    }
    entries_.push_back(entry);
  }
  return true;
}

bool Stage::scale(AudioStream& stream, const Entry& entry) const {
  if (entry.has_gain != 0 && entry.gain != kUnity) {
    stream.apply_gain_q23(entry.gain);
    stream.marker = 0;
  }
  stream.extra = node_id_;
  return true;
}

bool Stage::bind_and_scale(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed) {
  for (Entry& entry : entries_) {
    AudioStream* s = pool.find_used(entry.stream);
    if (s == nullptr) return false;
    if (entry.recompute != 0) {
      const std::optional<int64_t> gain = apply_element_gain(bed, entry.stream, node_id_, entry.source_variant);
      // Kept in the entry for apply_gains; without a gain the samples stay as they are.
      entry.has_gain = gain.has_value() ? 1 : 0;
      entry.gain = gain.value_or(kUnity);
    }
    if (!scale(*s, entry)) return false;
  }
  return true;
}

bool Stage::apply_gains(StreamPool& pool, std::optional<uint64_t> count) {
  for (const Entry& entry : entries_) {
    AudioStream* s = pool.find_used(entry.stream);
    if (s == nullptr) s = pool.claim_zeroed(entry.stream, count, {1, 0}, std::nullopt, 0, AudioStream::kFloat);
    if (s == nullptr || !scale(*s, entry)) return false;
  }
  return true;
}

}  // namespace vimo::zu::decoder::transformation
