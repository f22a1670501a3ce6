/*
 * Mixes audio streams into the 31-channel bed slots that render operations share, and builds the
 * list of those operations from a description chain. For each segment, RenderBuffers::reserve
 * sizes the slots and clears their flags; operations then write through a BedWriter, which opens a
 * slot, stores or adds per channel, and finishes by silencing what was left. The slot's unwritten
 * mask ties these steps together: it marks channels that are held but still contain old samples.
 * Extractors build their entry lists in update, and process, process_into, covers and describe
 * read them, so update has to come first. The describe methods follow the same routing as process
 * but carry timing records instead of samples.
 */
#include "comp/zu/decoder/render/operations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "comp/zu/decoder/render/ambisonics_decoder.h"
#include "comp/zu/decoder/render/ltrt.h"
#include "comp/zu/decoder/render/object_renderer.h"
#include "comp/zu/decoder/render/pipeline.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/schema/gain_forms.h"
#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"

namespace vimo::zu::decoder::v1::render {

namespace {

// The store kernels overwrite, so out may hold stale samples; the add kernels below need out to
// hold valid ones. In all four, __restrict requires that out and in do not overlap.
VIMO_WIDE_VECTOR_CLONES void store_floats(float* __restrict out, const float* __restrict in, uint64_t n, float g) {
  for (uint64_t i = 0; i < n; ++i) out[i] = in[i] * g;
}
VIMO_VECTOR_CLONES void add_floats(float* __restrict out, const float* __restrict in, uint64_t n, float g) {
  for (uint64_t i = 0; i < n; ++i) out[i] += in[i] * g;
}
VIMO_WIDE_VECTOR_CLONES void store_ints(float* __restrict out, const int32_t* __restrict in, uint64_t n, float g) {
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * g;
}
VIMO_VECTOR_CLONES void add_ints(float* __restrict out, const int32_t* __restrict in, uint64_t n, float g) {
  for (uint64_t i = 0; i < n; ++i) out[i] += static_cast<float>(in[i]) * g;
}

}  // namespace

// Scales n samples of a stream from offset into out, replacing or adding as store says. Every
// check comes before the first write, so false means out is untouched and the caller can still
// treat the channel as unwritten.
bool add_stream_samples(const AudioStream* s, uint64_t offset, uint64_t n, uint32_t rate_divisor, float gain,
                        float* out, bool store) {
  // Comparing n first keeps the unsigned subtraction from wrapping. With 1024 samples and n = 256,
  // offset 768 passes because 1024 - 256 = 768, while 769 is refused.
  if (s == nullptr || s->data == nullptr || s->sample_count < n || s->sample_count - n < offset ||
      s->rate_divisor != rate_divisor)
    return false;
  if (s->format == AudioStream::kFloat) {
    if (store) {
      store_floats(out, s->floats() + offset, n, gain);
    } else {
      add_floats(out, s->floats() + offset, n, gain);
    }
  } else if (s->format == AudioStream::kInt && s->bit_depth >= 1 && s->bit_depth <= 32) {
    // A power of two: integers of up to 24 bits convert exactly.
    const float scale = std::ldexp(1.0f, -(s->bit_depth - 1)) * gain;
    // At 16 bits and gain 1 the scale is 2^-15, so -32768 becomes -1.0 and 16384 becomes 0.5.
    // Folding the gain into the scale leaves one multiplication per sample.
    if (store) {
      store_ints(out, s->ints() + offset, n, scale);
    } else {
      add_ints(out, s->ints() + offset, n, scale);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace vimo::zu::decoder::v1::render

namespace vimo::zu::decoder {

// Returns every slot to its default state for a new sample rate. The segment length drops to 0,
// which the extractors' process methods refuse, so reserve has to run before they can render
// again.
void RenderBuffers::rebind(uint32_t sample_rate) {
  for (BedSlot& s : beds_) s = BedSlot{};
  segment_length_ = 0;
  prepared_length_ = 0;
  sample_rate_ = sample_rate;
  rate_divisor_ = 1;
  offset_ = 0;
}

// Prepares all slots for a segment of n samples per channel. Whatever operations left in the slots
// counts as gone afterwards, since no slot stays in use.
vimo_ReturnCode_t RenderBuffers::reserve(uint64_t n, uint32_t rate_divisor, uint64_t offset) {
  // Stride and segment length are stored in 32 bits, so a longer segment would be cut by the casts
  // below.
  if (n > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "render segment length beyond 32 bits");
  try {
    // Buffers only grow: 256 samples need 31 * 256 = 7936 floats, and a later segment of 128
    // reuses them. Old samples are not cleared, which is why the unwritten mask is needed. The
    // flags change only after all slots have their memory, so a failed allocation leaves the
    // previous segment's layout in force.
    for (BedSlot& s : beds_)
      if (s.samples.size() < 31 * n) s.samples.resize(31 * n);
  } catch (const std::bad_alloc&) {
    return VIMO_FAIL(VIMO_RC_ERROR, "bed slot samples not allocated");
  }
  for (BedSlot& s : beds_) {
    s.in_use = false;
    s.channel_mask = 0;
    s.unwritten = 0;
    // The stride follows the current segment, not the buffer size, so channel c starts at c * n
    // even in a buffer grown for a longer segment.
    s.stride = static_cast<uint32_t>(n);
  }
  segment_length_ = static_cast<uint32_t>(n);
  prepared_length_ = segment_length_;
  rate_divisor_ = rate_divisor;
  offset_ = offset;
  return VIMO_RC_OK;
}

// An empty index and one past the last slot both give null, so callers need a single check.
BedSlot* RenderBuffers::at(const std::optional<uint64_t>& index) {
  if (!index.has_value() || *index >= kBedSlotCount) return nullptr;
  return &beds_[*index];
}

// Takes a free slot for the channels in mask and zeroes them at once, so none is left unwritten. A
// slot in use is refused without change; open is the way to join one.
bool BedWriter::claim(uint32_t mask) {
  if (slot_.in_use) return false;
  slot_.in_use = true;
  slot_.channel_mask = mask;
  slot_.unwritten = 0;
  for (uint32_t c = 0; c < 31; ++c)
    if ((mask >> c) & 1) std::fill_n(slot_.channel(c).begin(), buffers_.segment_length(), 0.0f);
  return true;
}

// Adds channels to a slot, whether free or in use. Only newly gained channels become unwritten:
// holding 0b0011 and opening 0b0110 gives channel mask 0b0111 and marks just 0b0100, so audio
// already in channel 1 is added to, not replaced.
void BedWriter::open(uint32_t mask) {
  const uint32_t held = slot_.in_use ? slot_.channel_mask : 0;
  slot_.unwritten = (slot_.in_use ? slot_.unwritten : 0) | (mask & ~held);
  slot_.in_use = true;
  slot_.channel_mask = held | mask;
}

// Finds the buffer of channel c and sets store when its samples are still stale. Null means the
// slot does not hold the channel, and store is then left alone. The range test comes first because
// c is used as a shift count. Clearing the unwritten bit after a write is up to the caller.
float* BedWriter::destination(uint32_t c, bool& store) {
  if (c > 30 || !slot_.in_use || ((slot_.channel_mask >> c) & 1) == 0) return nullptr;
  store = ((slot_.unwritten >> c) & 1) != 0;
  return slot_.channel(c).data();
}

bool BedWriter::accumulate(uint32_t c, const AudioStream* source, float gain) {
  bool store = false;
  float* out = destination(c, store);
  if (out == nullptr || !v1::render::add_stream_samples(source, buffers_.offset(), buffers_.segment_length(),
                                                        buffers_.rate_divisor(), gain, out, store))
    return false;
  // Cleared only after a successful read. When a source fails, the next one still stores instead
  // of adding to stale samples, or finish silences the channel.
  slot_.unwritten &= ~(1u << c);
  return true;
}

// Adds a full segment of ready samples at unity gain; source must hold segment_length floats. A
// channel the slot does not hold is skipped silently.
void BedWriter::copy_add(uint32_t c, const float* source) {
  bool store = false;
  float* out = destination(c, store);
  if (out == nullptr) return;
  const uint64_t n = buffers_.segment_length();
  if (store) {
    std::copy_n(source, n, out);
    slot_.unwritten &= ~(1u << c);
  } else {
    for (uint64_t j = 0; j < n; ++j) out[j] += source[j];
  }
}

// Adds source with a separate gain for each sample, so both arrays must hold segment_length
// floats.
void BedWriter::multiply_add(uint32_t c, const float* source, const float* gains) {
  bool store = false;
  float* out = destination(c, store);
  if (out == nullptr) return;
  const uint64_t n = buffers_.segment_length();
  // Zeroing a stale channel first lets the one accumulating loop below serve both cases.
  if (store) {
    std::fill(out, out + n, 0.0f);
    slot_.unwritten &= ~(1u << c);
  }
  for (uint64_t i = 0; i < n; ++i) out[i] += source[i] * gains[i];
}

// Ends a round of writes: held channels that no source reached become silence. Without it they
// would keep samples from an earlier segment, and view would leave them out.
void BedWriter::finish() {
  for (uint32_t c = 0; c < 31; ++c)
    if ((slot_.unwritten >> c) & 1) std::fill_n(slot_.channel(c).begin(), buffers_.segment_length(), 0.0f);
  slot_.unwritten = 0;
}

// Exposes the slot as channel pointers without copying. Channels not held or still unwritten keep
// the view's default entry, and a free slot gives a default view. The pointers lead into the
// slot's own buffer, so they last only until that buffer is resized or replaced.
BedView BedWriter::view() const {
  BedView v;
  if (!slot_.in_use) return v;
  v.count = slot_.stride;
  v.sample_rate = buffers_.sample_rate();
  const uint32_t held = slot_.channel_mask & ~slot_.unwritten;
  for (uint32_t c = 0; c < 31; ++c)
    if ((held >> c) & 1) v.channels[c] = slot_.samples.data() + static_cast<size_t>(c) * slot_.stride;
  return v;
}

}  // namespace vimo::zu::decoder

namespace vimo::zu::decoder::v1::render {

namespace operation {

// Folds a timing record into channel c. The first valid record is taken as it is and later ones
// are merged with it, just as several streams can be mixed into one channel.
vimo_ReturnCode_t describe_record(TimingTable& bed, uint32_t c, const Ratio& record) {
  if (c >= bed.records.size()) return VIMO_FAIL(VIMO_RC_ERROR, "timing channel beyond the bed timing's records");
  Ratio& r = bed.records[c];
  r = r.valid != 0 ? merge(r, record) : record;
  r.valid = 1;
  return VIMO_RC_OK;
}

// An unknown stream timing is an error here, although process merely leaves the channel of a
// missing stream silent.
vimo_ReturnCode_t describe_stream(TimingTable& bed, const TimingTable& streams, uint64_t s, uint32_t c) {
  if (s >= streams.records.size() || streams.records[s].valid == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "stream beyond the stream timings, or its timing unknown");
  return describe_record(bed, c, streams.records[s]);
}

TimingTable* bed_timing(BedTimings& beds, const description::BedSlot& slot) {
  if (!slot.has_value() || *slot >= kBedSlotCount) return nullptr;
  return &beds[*slot];
}

namespace {

// A stream the alignment stage did not bring onto the render grid would
// leave its channel silent while decoding reports success: refuse it.
template <typename Entries, typename StreamOf>
vimo_ReturnCode_t check_full_rate(const RenderBuffers& slots, StreamPool& pool, const Entries& entries,
                                  StreamOf stream_of) {
  // Streams the pool does not find pass, since they only add silence. Callers run this before
  // opening the slot, so a refusal leaves the slot as it was.
  for (const auto& e : entries) {
    const AudioStream* s = pool.find_used(stream_of(e));
    if (s != nullptr && s->rate_divisor != slots.rate_divisor())
      return VIMO_ZU_V1_DECODER_RC_PIPELINE_CONFIGURATION_INVALID;
  }
  return VIMO_RC_OK;
}

// Null covers a unit without configuration, an index past its beds and an entry without a bed, so
// callers may use e->bed unchecked. The pointer leads into the unit's configuration.
const BedEntry* bed_entry(const RenderUnit& unit, uint64_t index) {
  if (unit.config == nullptr || index >= unit.config->beds.size()) return nullptr;
  const BedEntry& e = unit.config->beds[index];
  return e.bed != nullptr ? &e : nullptr;
}

}  // namespace

namespace {

// Everything the mix of a channel bed depends on, as words; false when the
// bed carries downmix records (then the mix is always built afresh).
bool mix_key(const BedEntry& e, const vimo_zu_schema_BedConfigChannels_t& bed, std::vector<uint64_t>& key) {
  // The counts are stored ahead of their lists, so lists of different lengths cannot give the same
  // key. When the result is false the key is only partly filled and must not be compared or kept.
  key.clear();
  key.push_back(e.variant);
  // The mute flag sits in bit 32 above the gain. The cast to 32 bits keeps a negative gain from
  // spreading into it: -60 gives 0xFFFFFFC4 unmuted and 0x1FFFFFFC4 muted.
  key.push_back((static_cast<uint64_t>(e.gain.is_mute != 0) << 32) | static_cast<uint32_t>(e.gain.value_in_cB));
  const uint64_t variants = std::min<uint64_t>(bed.variants.count, bed.variants.capacity());
  key.push_back(variants);
  for (uint64_t v = 0; v < variants; ++v) key.push_back(bed.variants.data[v]);
  key.push_back(bed.channels.count);
  for (uint64_t k = 0; k < bed.channels.count; ++k) {
    const vimo_zu_schema_Channel_t& c = bed.channels.data[k];
    if (c.downmix.has_value()) return false;
    // Id 3 with variant mask 5 gives 0x305. The id goes through uint32_t first so that a negative
    // one would not set the upper half of the word.
    key.push_back((static_cast<uint64_t>(static_cast<uint32_t>(c.id)) << 8) | c.variant_mask);
    key.push_back(c.audio_stream_idx);
    key.push_back((static_cast<uint64_t>(c.gain.is_mute != 0) << 32) | static_cast<uint32_t>(c.gain.value_in_cB));
  }
  return true;
}

}  // namespace

// Flattens the bed into entries of stream, target channel and linear gain, which the other methods
// replay without looking at the bed again. Every failure leaves the list empty, so no mix of an
// earlier bed lives on.
vimo_ReturnCode_t ChannelBedExtractor::update(const RenderUnit& unit) {
  // A bed's mix holds for the whole unit.
  if (!unit.first) return VIMO_RC_OK;
  const BedEntry* e = bed_entry(unit, description_.bed_entry);
  if (e == nullptr || e->ambisonic || e->bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) {
    entries_.clear();
    key_valid_ = false;
    return VIMO_FAIL(VIMO_RC_ERROR, "channel bed entry missing or not a channel bed");
  }
  const vimo_zu_schema_BedConfigChannels_t& bed = e->bed->config.channels;
  // Units of one configuration mostly repeat the bed: the mix stays.
  const bool keyed = mix_key(*e, bed, next_key_);
  if (keyed && key_valid_ && next_key_ == key_) return VIMO_RC_OK;
  // Dropped before the rebuild, so that if a step below fails, the next unit cannot match the old
  // key and keep a list that is now empty.
  key_valid_ = false;
  entries_.clear();
  const float bed_gain = gain_to_linear_float(e->gain);
  std::optional<ChannelMix> mix =
      ChannelMix::create(&bed, e->variant, description_.layout, std::nullopt, memory::Manager::heap());
  if (!mix.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "channel mix of the bed into the layout not made");
  for (const ChannelMix::Entry& m : mix->entries) {
    const vimo_zu_schema_Channel_t* channel = nullptr;
    // Id and stream must both match, so a channel id listed with two streams still gets the gain
    // belonging to the mixed stream. The first match wins.
    for (uint64_t k = 0; k < bed.channels.count; ++k) {
      const vimo_zu_schema_Channel_t& c = bed.channels.data[k];
      if (static_cast<int32_t>(c.id) == m.source_channel && c.audio_stream_idx == m.source_stream) {
        channel = &c;
        break;
      }
    }
    if (channel == nullptr || m.target_channel < 0 || m.target_channel > 30) {
      entries_.clear();
      return VIMO_FAIL(VIMO_RC_ERROR, "channel mix source channel missing or target channel beyond 30");
    }
    // The mix gain is an integer in which 8388608 stands for 1.0. A value of 4194304 with a
    // channel gain of 0.5 and a bed gain of 1 gives 0.5 * 0.5 * 1 = 0.25.
    const float gain = static_cast<float>(m.gain) / 8388608.0f * gain_to_linear_float(channel->gain) * bed_gain;
    entries_.push_back({channel->audio_stream_idx, m.target_channel, gain});
  }
  if (keyed) {
    // Swapping keeps the old key's storage as scratch space for the next comparison.
    key_.swap(next_key_);
    key_valid_ = true;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ChannelBedExtractor::process(RenderBuffers& slots, const RenderUnit& unit) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr || slots.segment_length() == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "channel bed slot missing, or empty segment");
  VIMO_RETURN_IF_ERROR(check_full_rate(slots, *unit.pool, entries_, [](const Entry& e) { return e.stream; }));
  BedWriter writer(slots, *slot);
  // Opening the whole layout, not just the entries' targets, makes finish silence layout channels
  // that have no source. Channels the slot already held are mixed into.
  writer.open(description_.layout);
  // A stream without samples in this unit leaves its channel as it is.
  for (const Entry& e : entries_)
    (void)writer.accumulate(static_cast<uint32_t>(e.target), unit.pool->find_used(e.stream), e.gain);
  writer.finish();
  return VIMO_RC_OK;
}

// Renders the same entries as process, but straight into the caller's buffers instead of a slot. A
// null pointer in to skips that channel; every other buffer must hold n floats and is completely
// overwritten.
vimo_ReturnCode_t ChannelBedExtractor::process_into(StreamPool& pool, uint64_t offset, uint64_t n,
                                                    uint32_t rate_divisor, const std::array<float*, 31>& to) const {
  // All rates are checked before any sample is written, so a refusal leaves the caller's buffers
  // untouched.
  for (const Entry& e : entries_) {
    const AudioStream* s = pool.find_used(e.stream);
    if (s != nullptr && s->rate_divisor != rate_divisor) return VIMO_ZU_V1_DECODER_RC_PIPELINE_CONFIGURATION_INVALID;
  }
  // Plays the part of the slot's unwritten mask: with buffers for channels 0 and 2 it starts as
  // 0b101. The first stream to reach a channel stores, and later ones add.
  uint32_t unwritten = 0;
  for (uint32_t c = 0; c < 31; ++c) unwritten |= static_cast<uint32_t>(to[c] != nullptr) << c;
  for (const Entry& e : entries_) {
    const auto c = static_cast<uint32_t>(e.target);
    if (c > 30 || to[c] == nullptr) continue;
    if (add_stream_samples(pool.find_used(e.stream), offset, n, rate_divisor, e.gain, to[c],
                           ((unwritten >> c) & 1) != 0))
      unwritten &= ~(1u << c);
  }
  // Silences the channels no stream reached, lowest bit first: 0b10100 fills channel 2, then
  // channel 4, and ends at zero.
  for (; unwritten != 0; unwritten &= unwritten - 1) std::fill_n(to[std::countr_zero(unwritten)], n, 0.0f);
  return VIMO_RC_OK;
}

// Tells whether each stream with data reaches sample end. Streams that are missing or have no data
// do not count against it, as they render as silence anyway. A stream that is too short would also
// come out silent in process_into, which reports no error for it.
bool ChannelBedExtractor::covers(StreamPool& pool, uint64_t end) const {
  for (const Entry& e : entries_) {
    const AudioStream* s = pool.find_used(e.stream);
    if (s != nullptr && s->data != nullptr && s->sample_count < end) return false;
  }
  return true;
}

vimo_ReturnCode_t ChannelBedExtractor::describe(BedTimings& beds, const TimingTable& streams) const {
  TimingTable* bed = bed_timing(beds, description_.bed);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "channel bed timing missing");
  for (const Entry& e : entries_)
    VIMO_RETURN_IF_ERROR(describe_stream(*bed, streams, e.stream, static_cast<uint32_t>(e.target)));
  return VIMO_RC_OK;
}

vimo_ReturnCode_t AmbisonicsBedExtractor::describe(BedTimings& beds, const TimingTable& streams) const {
  TimingTable* bed = bed_timing(beds, description_.bed);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics bed timing missing");
  for (const auto& [channel, stream] : entries_) VIMO_RETURN_IF_ERROR(describe_stream(*bed, streams, stream, channel));
  return VIMO_RC_OK;
}

// Marks the records invalid, so the next describe_record on this bed starts afresh instead of
// merging with timing from before the reset.
vimo_ReturnCode_t BedResetter::describe(BedTimings& beds, const TimingTable&) const {
  TimingTable* bed = bed_timing(beds, description_.bed);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "reset bed timing missing");
  for (Ratio& r : bed->records) r.valid = 0;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BinauralCombiner::describe(BedTimings& beds, const TimingTable&) const {
  TimingTable* to = bed_timing(beds, description_.bed);
  const TimingTable* from = bed_timing(beds, description_.binaural_bed);
  if (to == nullptr || from == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "binaural combiner bed timing missing");
  for (uint32_t k = 0; k < 2; ++k) {
    // Both sizes are tested for each side: side 1 needs 26 records in the target and 2 in the
    // binaural bed. The records are replaced, not merged, because process overwrites channels 24
    // and 25 too.
    if (to->records.size() < 25 + k || from->records.size() < k + 1 || from->records[k].valid == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "binaural combiner timing records missing or unknown");
    to->records[24 + k] = from->records[k];
    to->records[24 + k].valid = 1;
  }
  return VIMO_RC_OK;
}

// Rebuilds the list of channel id and stream pairs at the first step of a unit; later steps reuse
// it. One bed gain serves all channels, and there is no mix matrix.
vimo_ReturnCode_t AmbisonicsBedExtractor::update(const RenderUnit& unit) {
  if (!unit.first) return VIMO_RC_OK;
  entries_.clear();
  const BedEntry* e = bed_entry(unit, description_.bed_entry);
  if (e == nullptr || e->bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics)
    return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics bed entry missing or not an ambisonics bed");
  const vimo_zu_schema_BedConfigAmbisonics_t& bed = e->bed->config.ambisonics;
  // A mask of 0 in the entry means no choice was made there, and the bed's first variant decides
  // which channels are held.
  channel_mask_ = e->channel_mask != 0 ? e->channel_mask : bed.variants[0];
  gain_ = gain_to_linear_float(e->gain);
  for (uint64_t k = 0; k < bed.channels.count; ++k) {
    const uint32_t id = static_cast<uint32_t>(bed.channels.data[k].id);
    // Ids serve as shift counts and channel indices in process, where 30 is the last channel of a
    // slot.
    if (id > 30) return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics channel id beyond 30");
    entries_.emplace_back(id, bed.channels.data[k].audio_stream_idx);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t AmbisonicsBedExtractor::process(RenderBuffers& slots, const RenderUnit& unit) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr || slots.segment_length() == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics bed slot missing, or empty segment");
  VIMO_RETURN_IF_ERROR(check_full_rate(slots, *unit.pool, entries_, [](const auto& e) { return e.second; }));
  BedWriter writer(slots, *slot);
  writer.open(channel_mask_);
  // Entries outside the chosen mask are skipped. A held channel whose stream is missing is
  // silenced by finish.
  for (const auto& [id, stream] : entries_)
    if ((channel_mask_ >> id) & 1) (void)writer.accumulate(id, unit.pool->find_used(stream), gain_);
  writer.finish();
  return VIMO_RC_OK;
}

// Claims the slot with no channels, so that it counts as in use while holding nothing. A slot
// already in use is an error, so a reset or a new reserve has to come before a second claim.
vimo_ReturnCode_t EmptyBedCreator::process(RenderBuffers& slots, const RenderUnit&) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "empty bed slot missing");
  return BedWriter(slots, *slot).claim(0) ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "empty bed slot already in use");
}

// Frees the slot by its flags alone and leaves the samples in place. That is enough, because a
// later open marks its channels unwritten and a later claim zeroes them.
vimo_ReturnCode_t BedResetter::process(RenderBuffers& slots, const RenderUnit&) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "reset bed slot missing");
  slot->in_use = false;
  slot->channel_mask = 0;
  slot->unwritten = 0;
  return VIMO_RC_OK;
}

// Copies channels 0 and 1 of the binaural bed over channels 24 and 25 of the target, leaving the
// target's other channels alone. The pair is replaced, not mixed.
vimo_ReturnCode_t BinauralCombiner::process(RenderBuffers& slots, const RenderUnit&) {
  BedSlot* to = slots.at(description_.bed);
  BedSlot* from = slots.at(description_.binaural_bed);
  if (to == nullptr || from == nullptr || to == from)
    return VIMO_FAIL(VIMO_RC_ERROR, "binaural combiner bed slot missing or shared");
  const uint64_t n = slots.segment_length();
  // A free slot starts from empty masks, so no leftover channel bit counts as held once the slot
  // is in use.
  if (!to->in_use) {
    to->in_use = true;
    to->channel_mask = 0;
    to->unwritten = 0;
  }
  to->channel_mask |= kBinauralPair;
  // Both sides are filled completely below. A bit left set would make a later finish wipe the pair
  // and view hide it.
  to->unwritten &= ~kBinauralPair;
  for (uint32_t side = 0; side < 2; ++side) {
    float* out = to->channel(24 + side).data();
    if (from->in_use && ((from->channel_mask >> side) & 1)) {
      std::copy_n(from->channel(side).begin(), n, out);
    } else {
      // Never leave the samples of an earlier unit in the pair.
      std::fill_n(out, n, 0.0f);
    }
  }
  return VIMO_RC_OK;
}

// Walks the chain with a visitor that creates one operation per description. The previous content
// of out is dropped either way, and after a failure out stays empty instead of holding part of a
// chain.
vimo_ReturnCode_t build_operations(const description::Chain& chain, std::vector<std::unique_ptr<Interface>>& out) {
  Pipeline::Data data;
  Pipeline::Data::Initialize initialize(data);
  const vimo_ReturnCode_t rc = chain.accept(initialize);
  out.clear();
  if (rc == VIMO_RC_OK) out = std::move(data.operations);
  return rc;
}

}  // namespace operation

}  // namespace vimo::zu::decoder::v1::render

namespace vimo::zu::decoder::v1::render {

namespace {

bool slot_ok(const description::BedSlot& s) { return s.has_value() && *s < kBedSlotCount; }

// The slot an operation writes.
template <typename D>
const description::BedSlot& written_slot(const D& d) {
  // Chosen at compile time: a description with an output_bed member is checked by that slot, any
  // other by its bed.
  if constexpr (requires { d.output_bed; }) {
    return d.output_bed;
  } else {
    return d.bed;
  }
}

}  // namespace

template <typename Op, typename D>
vimo_ReturnCode_t Pipeline::Data::Initialize::add(const D& d, bool initialized) {
  // Refusing a bad slot here lets a faulty chain fail while it is built, before any segment is
  // rendered.
  if (!slot_ok(written_slot(d))) return VIMO_FAIL(VIMO_RC_ERROR, "render operation bed slot beyond the slot count");
  auto op = std::make_unique<Op>(d);
  if constexpr (requires { op->initialize(); }) {
    // Runs only if the caller asks for it and the type has an initialize callable without
    // arguments. It comes before push_back, so an operation that fails to initialize does not
    // enter the list.
    if (initialized) VIMO_RETURN_IF_ERROR(op->initialize());
  }
  data_.operations.push_back(std::move(op));
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::LtRtSurroundEncoder& d) {
  return add<operation::LtRtSurroundEncoder>(d, true);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::LtRtStereoEncoder& d) {
  return add<operation::LtRtStereoEncoder>(d, true);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::HeadroomProcessor& d) {
  VIMO_RETURN_IF_ERROR(add<operation::HeadroomProcessor>(d, false));
  // This pointer is borrowed; the operations list owns the object. Growth of the list moves only
  // the unique_ptr, not the object, so the pointer holds for as long as the operation exists. It
  // is read only after add succeeded, when back() is the new processor.
  data_.headroom = static_cast<operation::HeadroomProcessor*>(data_.operations.back().get());
  return VIMO_RC_OK;
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::ObjectRenderer& d) {
  return add<operation::ObjectRenderer>(d, true);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::ObjectLFEMixer& d) {
  return add<operation::ObjectLFEMixer>(d, true);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::AmbisonicsDecoder& d) {
  // The shared add checks just the slot that is written, so the slot this operation reads needs
  // its own test.
  if (!slot_ok(d.input_bed)) return VIMO_FAIL(VIMO_RC_ERROR, "ambisonics decoder input bed slot beyond the slot count");
  return add<operation::AmbisonicsDecoder>(d, true);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::BinauralCombiner& d) {
  // Equal slots are refused because the operation would then be both source and target; process
  // rejects the same case when it runs.
  if (!slot_ok(d.bed) || !slot_ok(d.binaural_bed) || d.bed == d.binaural_bed)
    return VIMO_FAIL(VIMO_RC_ERROR, "binaural combiner bed slots beyond the slot count or shared");
  return add<operation::BinauralCombiner>(d, false);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::BedResetter& d) {
  return add<operation::BedResetter>(d, false);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::EmptyBedCreator& d) {
  return add<operation::EmptyBedCreator>(d, false);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::ChannelBedExtractor& d) {
  return add<operation::ChannelBedExtractor>(d, false);
}
vimo_ReturnCode_t Pipeline::Data::Initialize::visit(const description::AmbisonicsBedExtractor& d) {
  return add<operation::AmbisonicsBedExtractor>(d, false);
}

}  // namespace vimo::zu::decoder::v1::render
