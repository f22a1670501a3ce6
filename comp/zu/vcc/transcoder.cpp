/*
 * Turns blocks of audio into vcc payloads and delays them through a ring of latency / block size +
 * 1 slots. In both transcoders process sets itself up on the first call with audio, writes the
 * block's unit into the slot at the write count and leaves the read count alone. The caller then
 * takes the payload with read or take_payload, once per process call, which moves the read count
 * on. TransCoder gets its units out of carrier PCM and writes what they say into the
 * configuration, in step with the delayed payload. BedEncoder goes the other way: it reads gains
 * and presets from the configuration and encodes the original channels.
 */
#include "comp/zu/vcc/transcoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "comp/codec/api/encoder_api.h"
#include "comp/codec/layouts.h"
#include "comp/codec/unit_decoder.h"
#include "comp/codec/unit_encoder.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/gain_forms.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/memory_manager.h"

namespace vimo::zu::vcc {

namespace {

// The general failure code; errors from the codec are passed on with their own value instead.
constexpr vimo_ReturnCode_t kFailed = VIMO_RC_ERROR;
constexpr vimo_channel_Id_t kTop = static_cast<vimo_channel_Id_t>(12);

// The range test comes first because shifting a 64-bit value by 64 or more is undefined. A bit out
// of range counts as clear.
bool has_bit(uint64_t mask, uint64_t bit) { return bit < 64 && ((mask >> bit) & 1u) != 0; }

// The block's streams as codec input frames: every stream must carry a
// channel id below 31, the set's sample format and a whole block.
bool input_frames(const Channels& streams, vimo_Frames_const_int32_t& frames) {
  // The frames only point at the streams' samples, so the streams must outlive them. Channels
  // without a stream stay null, which is_silent relies on.
  frames = {};
  frames.frame_size = static_cast<uint32_t>(streams.block_size());
  frames.sample_rate = static_cast<uint32_t>(streams.sample_rate());
  frames.bit_depth = static_cast<uint32_t>(streams.bit_depth());
  for (auto it = streams.begin(); it != streams.end(); ++it) {
    // The key is checked before it is used as an index into frames.channels below.
    if (it.key() >= VIMO_CHANNEL_ID_COUNT || it->bit_depth() != streams.bit_depth()) return false;
    if (it->data() == nullptr || it->size() < streams.block_size()) return false;
    frames.channels[it.key()] = it->data();
    ++frames.channel_count;
  }
  return true;
}

// Output frames over one buffer per channel of `layout`, zeroed.
vimo_Frames_void_t output_frames(std::vector<int32_t> (&buffers)[VIMO_CHANNEL_ID_COUNT], uint32_t layout,
                                 uint64_t block_size, const Channels& streams) {
  // The buffers must already have been sized by shape_buffers for this layout and block size: the
  // fill below clears what is there but does not grow it. The frames point into the buffers and
  // hold until those are reshaped.
  vimo_Frames_void_t frames{};
  frames.frame_size = static_cast<uint32_t>(block_size);
  frames.sample_rate = static_cast<uint32_t>(streams.sample_rate());
  frames.bit_depth = static_cast<uint32_t>(streams.bit_depth());
  frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if (!has_bit(layout, c)) continue;
    std::fill(buffers[c].begin(), buffers[c].end(), 0);
    frames.channels[c] = buffers[c].data();
  }
  return frames;
}

vimo_zu_schema_BedConfigChannels_t* channel_bed(vimo_zu_schema_Config_t* config, uint64_t bed) {
  // Composer hands out a const view, but the configuration arrives here as non-const, so callers
  // may write through the result.
  if (config == nullptr) return nullptr;
  return const_cast<vimo_zu_schema_BedConfigChannels_t*>(schema::Composer(config).channel_bed_at(bed));
}

bool is_silent(const vimo_Frames_const_int32_t& frames) {
  // Reads frame_size samples from each channel present, which input_frames has already checked to
  // be there. Frames without channels count as silent.
  for (const int32_t* samples : frames.channels) {
    if (samples != nullptr && std::any_of(samples, samples + frames.frame_size, [](int32_t v) { return v != 0; }))
      return false;
  }
  return true;
}

void shape_buffers(std::vector<int32_t> (&buffers)[VIMO_CHANNEL_ID_COUNT], uint32_t layout, uint64_t block_size) {
  // Channels outside the layout get an empty buffer, so they take no sample memory.
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) buffers[c].assign(has_bit(layout, c) ? block_size : 0, 0);
}

// Marks variant `ix` on the bed's channels as `layout` says, appending a
// channel (on a new audio stream of the editor) for every id the bed lacks.
bool set_variant(schema::Editor& config, vimo_zu_schema_BedConfigChannels_t& bed, uint32_t ix, uint32_t layout) {
  // A bed holds at most four variants, with indices 0 to 3.
  if (ix >= 4) return false;
  // The count is only ever raised, so variants already listed keep their places.
  if (bed.variants.count <= ix && !schema::set_variant_count(bed, ix + 1)) return false;
  *schema::variant_at(bed, ix) = layout;
  // Collects the ids of the layout that the bed already has, so the second loop appends only the
  // rest. For layout 3 on a bed with just channel 2, nothing is present and channels 0 and 1 are
  // appended.
  uint32_t present = 0;
  for (uint64_t c = 0; c < bed.channels.count; ++c) {
    vimo_zu_schema_Channel_t& ch = bed.channels.data[c];
    const bool in = has_bit(layout, static_cast<uint32_t>(ch.id));
    // Only bit ix changes; membership in the other variants stays. With ix 1, a mask of 1 becomes
    // 3 for a channel in the layout, and a mask of 3 becomes 1 for one outside it.
    ch.variant_mask = static_cast<uint8_t>(in ? ch.variant_mask | (1u << ix) : ch.variant_mask & ~(1u << ix));
    if (in) present |= 1u << ch.id;
  }
  for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) {
    if (!has_bit(layout, id) || has_bit(present, id)) continue;
    // A stream of the whole encode: one counted within the bed could be
    // another element's.
    const std::optional<uint64_t> stream = config.new_stream ? config.new_stream() : std::nullopt;
    if (!stream.has_value()) return false;
    vimo_zu_schema_Channel_t channel{};
    channel.id = static_cast<vimo_channel_Id_t>(id);
    channel.audio_stream_idx = *stream;
    channel.variant_mask = static_cast<uint8_t>(1u << ix);
    if (schema::append_channel(bed, channel, config.manager) == nullptr) return false;
  }
  return true;
}

vimo_codec_v3_metadata_Gain_t codec_gain(const vimo_IntegralGain_t& gain) {
  // The configuration holds whole centibels and the codec takes dB, with mute as a separate flag.
  const vimo_Gain_t db = zu::gain_to_db(gain);
  return {db.is_mute, db.value_in_dB};
}

}  // namespace

// Callers compare this mask for equality with a layout, so a missing channel is refused just as an
// extra one is: streams 0 and 1 give 3. An id of 32 or more does not show in the mask, but
// input_frames refuses it.
uint32_t streams_channel_mask(const Channels& streams) {
  uint32_t mask = 0;
  for (auto it = streams.begin(); it != streams.end(); ++it)
    if (it.key() < 32) mask |= uint32_t{1} << it.key();
  return mask;
}

// ---- the ring ----

const payload::Encoder* RingOfPayloads::read() {
  // The counts grow without wrapping and are reduced to a slot only here. Unlike take_payload,
  // this does not look at filled. The pointer holds until the slot is written again.
  if (ring_.empty()) return nullptr;
  Slot& slot = ring_[read_count_ % ring_.size()];
  ++read_count_;
  return &slot.payload;
}

std::optional<payload::Encoder> RingOfPayloads::take_payload() {
  if (ring_.empty()) return std::nullopt;
  Slot& slot = ring_[read_count_ % ring_.size()];
  // The count moves on even when the slot turns out empty, so one missing block does not shift the
  // ones after it.
  ++read_count_;
  if (!slot.filled) return std::nullopt;
  // Marks the slot as used up: until a new block is written, taking it again gives nothing, and
  // TransCoder::process fails on it.
  slot.filled = false;
  return std::move(slot.payload);
}

bool make_views(Channels& target, streams::details::Streams<int32_t, uint64_t>& source,
                const schema::Composer& composer, uint64_t bed, uint32_t variant) {
  const vimo_zu_schema_BedConfigChannels_t* channels = composer.channel_bed_at(bed);
  if (channels == nullptr) return false;
  target = Channels(source.block_size(), source.sample_rate(), source.bit_depth());
  for (const vimo_zu_schema_Channel_t& ch : channels->channels) {
    if (!has_bit(ch.variant_mask, variant)) continue;
    auto* s = source.get(ch.audio_stream_idx);
    if (s == nullptr) return false;
    const auto id = static_cast<uint64_t>(ch.id);
    // With a repeated channel id the later channel replaces the earlier view.
    target.erase(id);
    if (target.emplace(id, s->data(), s->size(), target.bit_depth()) == nullptr) return false;
  }
  return true;
}

bool RingOfPayloads::fill(Slot& slot, const UnitData& unit, const TranscodePlan& plan) {
  // Starting from an empty slot keeps gains or an extension of the block that used it before from
  // passing into this one.
  slot = Slot{};
  slot.filled = true;
  if (!payload::copy(slot.payload, unit)) return false;
  slot.payload.bed_index = static_cast<uint32_t>(plan.bed_idx);
  slot.payload.original_variant = plan.original_variant_ix;
  slot.payload.carrier_variant = plan.carrier_variant_ix;
  slot.payload.resample_factor = 1;
  slot.original_layout = unit.original_layout;
  slot.native_content = unit.native_content;
  // The gains and the extension are kept with the payload because TransCoder applies them to the
  // configuration only when this slot's turn to be read comes.
  slot.secondary_gains_set = unit.secondary_downmix_gains.has_value();
  if (slot.secondary_gains_set) slot.secondary_gains = unit.secondary_downmix_gains.value;
  if (unit.preset_strength.has_value()) slot.extension = unit.preset_strength.value;
  return true;
}

// With L and R in the original variant (mask 1) and C in the carrier variant (mask 2), this lists
// the streams of L and R. A channel with mask 3 is in both variants and is left out.
void RingOfPayloads::collect_original_only(const vimo_zu_schema_BedConfigChannels_t& bed, const TranscodePlan& plan) {
  original_only_.clear();
  for (uint64_t c = 0; c < bed.channels.count; ++c) {
    const vimo_zu_schema_Channel_t& ch = bed.channels.data[c];
    if (has_bit(ch.variant_mask, plan.original_variant_ix) && !has_bit(ch.variant_mask, plan.carrier_variant_ix))
      original_only_.push_back(ch.audio_stream_idx);
  }
}

// ---- TransCoder ----

TransCoder::TransCoder() = default;
// Defined here, where Extractor is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
TransCoder::~TransCoder() = default;

vimo_ReturnCode_t TransCoder::extract_unit(Slot& slot, const TranscodePlan& plan, const Channels& streams) {
  // The streams must be exactly the carrier's channels; later code indexes its buffers by this
  // layout.
  if (streams_channel_mask(streams) != carrier_layout_) return kFailed;
  vimo_Frames_const_int32_t input;
  if (!input_frames(streams, input) || input.frame_size != block_size_) return kFailed;
  // Comes before the silence test because that path writes no audio: the zeroed buffers set up
  // here are its silent carrier.
  output_ = output_frames(carrier_buffers_, carrier_layout_, block_size_, streams);
  // Digital silence carries no unit: it is what an encode pads its input
  // with past the end. Once the original layout is known such a block
  // hands on a neutral unit and a silent carrier.
  if (original_layout_ != 0 && is_silent(input)) {
    std::optional<UnitData> neutral = payload::init(original_layout_, static_cast<uint32_t>(block_size_));
    return neutral.has_value() && fill(slot, *neutral, plan) ? VIMO_RC_OK : kFailed;
  }
  UnitData unit{};
  VIMO_RETURN_IF_ERROR(extractor_->extract_unit(&unit, &output_, input, carrier_layout_, false));
  // The unit's arrays live in the extractor until its next unit: copied now.
  return fill(slot, unit, plan) ? VIMO_RC_OK : kFailed;
}

vimo_ReturnCode_t TransCoder::initialize(schema::Editor& config, const TranscodePlan& plan, uint64_t latency,
                                         const Channels& streams) {
  // Runs on the first block with audio and leaves the ring ready for process to read. A failure
  // before the extractor is made lets the next call try again; a later one leaves the ring empty,
  // and process then fails from there on.
  vimo_zu_schema_BedConfigChannels_t* bed = channel_bed(config.config, plan.bed_idx);
  // Only the carrier variant has to exist already; set_variant below adds the original one if it
  // is missing.
  if (bed == nullptr || plan.carrier_variant_ix >= bed->variants.count) return kFailed;
  carrier_layout_ = bed->variants.data[plan.carrier_variant_ix];
  if (streams_channel_mask(streams) != carrier_layout_) return kFailed;
  program_ = find_program_of_bed(*config.config, plan.bed_idx);
  block_size_ = streams.block_size();
  if (block_size_ == 0) return kFailed;
  shape_buffers(carrier_buffers_, carrier_layout_, block_size_);
  extractor_ = std::make_unique<codec::v3::unit::decoder::Extractor>();
  // A first block of digital silence carries no unit to learn the original
  // layout from: the layout planned for the bed's original variant (the one
  // the document declares or lists) stands in, when the carrier is its
  // carrier, and the units that follow must agree with it.
  uint32_t planned_carrier = 0;
  // An original variant that is not listed yet gives 0, which means no planned layout; a silent
  // first block then goes to the extractor like any other. For a planned stereo layout 3 the
  // carrier is layout 4, so it is taken up when the streams are a lone centre.
  const uint32_t planned =
      plan.original_variant_ix < bed->variants.count ? bed->variants.data[plan.original_variant_ix] : 0;
  if (planned != 0 && codec::v3::carrier_layout_of(&planned_carrier, planned) && planned_carrier == carrier_layout_)
    original_layout_ = planned;
  Slot first;
  VIMO_RETURN_IF_ERROR(extract_unit(first, plan, streams));
  // What the first unit says takes the place of the planned layout.
  original_layout_ = first.original_layout;
  if (!set_variant(config, *bed, plan.original_variant_ix, original_layout_)) return kFailed;
  // Appending channels may have moved the bed's channel list.
  bed = channel_bed(config.config, plan.bed_idx);
  if (bed == nullptr) return kFailed;
  // The delay is counted in whole blocks, so other latencies are refused.
  if (latency % block_size_ != 0) return kFailed;
  // One slot for the current block and one per block of delay: latency 512 with blocks of 256
  // gives 3.
  const uint64_t n = latency / block_size_ + 1;
  std::optional<UnitData> neutral = payload::init(original_layout_, static_cast<uint32_t>(block_size_));
  if (!neutral.has_value()) return kFailed;
  // Keeps the programme's native flag steady while the neutral slots are being read.
  neutral->native_content = first.native_content;
  std::vector<Slot> ring(n);
  // Slots 1 to n - 1 are read before the first block comes out, so they hold neutral units.
  for (uint64_t i = 1; i < n; ++i)
    if (!fill(ring[i], *neutral, plan)) return kFailed;
  ring[0] = std::move(first);
  // The ring is handed over only once it is complete, since process takes an empty ring as a sign
  // of failed initialisation.
  ring_ = std::move(ring);
  // Slot 0 already holds the first block, so writing goes on at 1. With 3 slots the reads go 1, 2,
  // 0, and the first block comes out on the third call. With latency 0 the single slot is read at
  // once.
  write_count_ = 1;
  read_count_ = 1;
  // Must follow set_variant, which sets the variant masks and may append channels.
  collect_original_only(*bed, plan);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t TransCoder::process(schema::Editor& config, const TranscodePlan& plan, uint64_t latency,
                                      const Channels* streams) {
  // Only a check: the pointer is fetched again further down, because initialize may move the
  // channel list.
  if (channel_bed(config.config, plan.bed_idx) == nullptr) return kFailed;
  if (!extractor_) {
    if (streams == nullptr) return kFailed;
    VIMO_RETURN_IF_ERROR(initialize(config, plan, latency, *streams));
  } else {
    // An initialisation that failed part-way left no ring.
    if (ring_.empty()) return kFailed;
    // A call without audio writes nothing but still applies the slot that is next to be read.
    if (streams != nullptr) {
      Slot& slot = ring_[write_count_ % ring_.size()];
      ++write_count_;
      // Clears the slot before extraction. If that fails, the slot's layout stays 0, and the
      // comparison with original_layout_ below is made against that.
      slot = Slot{};
      slot.filled = true;
      VIMO_RETURN_IF_ERROR(extract_unit(slot, plan, *streams));
    }
  }
  // Looks at the slot without moving the read count, so the configuration set here belongs to the
  // payload that the caller takes next.
  const Slot& slot = ring_[read_count_ % ring_.size()];
  // The original layout is fixed at initialisation; a unit with another one fails the block in
  // which it would be read.
  if (!slot.filled || slot.original_layout != original_layout_) return kFailed;
  if (slot.secondary_gains_set) {
    // The gains stay in force: a later block whose unit has none still writes the last ones seen.
    gains_ = slot.secondary_gains;
    gains_set_ = true;
  }
  vimo_zu_schema_BedConfigChannels_t* bed = channel_bed(config.config, plan.bed_idx);
  if (bed == nullptr) return kFailed;
  // Carriers that are plain stereo (3) or a lone centre (4) get no secondary gains.
  if (carrier_layout_ != 3 && carrier_layout_ != 4 && gains_set_) {
    for (uint64_t c = 0; c < bed->channels.count; ++c) {
      vimo_zu_schema_Channel_t& ch = bed->channels.data[c];
      const auto id = static_cast<uint32_t>(ch.id);
      // The gain goes to channels found in both variants. The layout test also bounds id before it
      // indexes the gains.
      if (!has_bit(carrier_layout_, id) || !has_bit(ch.variant_mask, plan.original_variant_ix)) continue;
      // The entry is made anew for each block and holds the secondary gain alone.
      ch.downmix = {1, {}};
      const vimo_Gain_t db{gains_.gains[id].minus_infinity, gains_.gains[id].value_in_dB};
      ch.downmix.value.secondary_gain = {1, zu::gain_from_db(db)};
    }
  }
  if (program_.has_value()) {
    vimo_zu_schema_Program_t* program = schema::program_element_at(config.config->data.programs, *program_);
    if (program == nullptr) return kFailed;
    program->is_native_content = slot.native_content != 0 ? 1 : 0;
    // Only a unit that carries an extension sets one; none is invented for a
    // source without.
    if (*program_ == config.config->header.default_program_idx && slot.extension.has_value()) {
      // An entry with this tag is reused, so repeated blocks update one entry and do not add more.
      vimo_zu_user_Extension_t* extension = nullptr;
      for (auto& e : config.config->data.extensions) {
        if (e.tag == VIMO_ZU_USER_EXTENSION_VimoMatic) {
          extension = &e;
          break;
        }
      }
      if (extension == nullptr) {
        // The index just past the last entry asks for a new one.
        extension = schema::extension_at(*config.config, config.config->data.extensions.count, config.manager);
        if (extension == nullptr) return kFailed;
        extension->tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
      }
      extension->vimo_matic = {slot.extension->preset, slot.extension->strength};
    }
  }
  return VIMO_RC_OK;
}

// ---- BedEncoder ----

BedEncoder::BedEncoder() = default;
BedEncoder::~BedEncoder() = default;

// Sets up the encoder and the ring but encodes nothing; process does that for the same block
// straight after. Both variants must already be listed here, as the configuration is read and
// never changed.
vimo_ReturnCode_t BedEncoder::initialize(const vimo_zu_schema_Config_t& config, const TranscodePlan& plan,
                                         uint64_t latency, const Channels& streams) {
  program_ = find_program_of_bed(config, plan.bed_idx);
  const vimo_zu_schema_BedConfigChannels_t* bed = schema::Composer(&config).channel_bed_at(plan.bed_idx);
  if (bed == nullptr || plan.original_variant_ix >= bed->variants.count ||
      plan.carrier_variant_ix >= bed->variants.count)
    return kFailed;
  original_layout_ = bed->variants.data[plan.original_variant_ix];
  carrier_layout_ = bed->variants.data[plan.carrier_variant_ix];
  if (streams_channel_mask(streams) != original_layout_) return kFailed;
  codec::v3::unit::encoder::Parameters parameters;
  parameters.statics.sample_rate = static_cast<uint32_t>(streams.sample_rate());
  parameters.statics.original_layout = original_layout_;
  parameters.statics.block_size = static_cast<uint32_t>(streams.block_size());
  const vimo_zu_schema_Program_t* program =
      program_.has_value() ? schema::program_element_at(config.data.programs, *program_) : nullptr;
  if (program != nullptr) parameters.statics.native_content = {1, program->is_native_content};
  // Parameters that the codec does not support are turned away with its own code before an encoder
  // is built.
  VIMO_RETURN_IF_ERROR(codec::v3::check_parameters(codec::v3::default_options(parameters.statics)));
  encoder_.reset();
  encoder_ = std::make_unique<codec::v3::unit::encoder::Encoder>(parameters);
  if (!encoder_->ok()) return kFailed;
  // The carrier the encoder writes (nobody reads it here).
  uint32_t carrier = 0;
  if (!codec::v3::carrier_layout_of(&carrier, original_layout_)) return kFailed;
  block_size_ = streams.block_size();
  // Sized by the carrier that the codec derives from the original layout, not by the plan's
  // carrier variant, because process has the encoder write that one.
  shape_buffers(carrier_buffers_, carrier, block_size_);
  collect_original_only(*bed, plan);
  std::optional<UnitData> neutral = payload::init(original_layout_, static_cast<uint32_t>(block_size_));
  if (!neutral.has_value()) return kFailed;
  if (program != nullptr) neutral->native_content = program->is_native_content;
  // The zero test comes first to keep the remainder from dividing by zero.
  if (block_size_ == 0 || latency % block_size_ != 0) return kFailed;
  const uint64_t n = latency / block_size_ + 1;
  std::vector<Slot> ring(n);
  for (uint64_t i = 1; i < n; ++i)
    if (!fill(ring[i], *neutral, plan)) return kFailed;
  ring_ = std::move(ring);
  // No block has been encoded yet, so writing starts at slot 0, where TransCoder starts at 1.
  // After the first process call both stand at the same counts.
  write_count_ = 0;
  read_count_ = 1;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BedEncoder::process(const vimo_zu_schema_Config_t& config, const TranscodePlan& plan,
                                      uint64_t latency, const Channels* streams) {
  const vimo_zu_schema_BedConfigChannels_t* bed = schema::Composer(&config).channel_bed_at(plan.bed_idx);
  if (bed == nullptr) return kFailed;
  if (!encoder_) {
    if (streams == nullptr) return kFailed;
    VIMO_RETURN_IF_ERROR(initialize(config, plan, latency, *streams));
  } else if (ring_.empty()) {
    return kFailed;  // an initialisation that failed part-way
  }
  // Built from nothing on each call, so a gain that has left the configuration does not linger.
  vimo_codec_v3_Metadata_t metadata{};
  for (uint64_t c = 0; c < bed->channels.count; ++c) {
    const vimo_zu_schema_Channel_t& ch = bed->channels.data[c];
    const auto id = static_cast<uint32_t>(ch.id);
    // The id indexes the gain arrays below, so ids outside them are skipped.
    if (!ch.downmix.has_value() || id >= VIMO_CHANNEL_ID_COUNT) continue;
    const vimo_zu_schema_ChannelDownmix_t& d = ch.downmix.value;
    if (has_bit(ch.variant_mask, plan.original_variant_ix)) {
      if (ch.id == kTop && d.mono_top_to_lower.has_value()) {
        // The top channel's primary gain is the mean of its fold onto the
        // four corners; other folds give it none.
        if (d.mono_top_to_lower.value.tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners) {
          const auto& k = d.mono_top_to_lower.value.corners;
          const vimo_IntegralGain_t gains[] = {k.ch_L, k.ch_R, k.ch_Ls, k.ch_Rs};
          int64_t sum = 0;
          for (const vimo_IntegralGain_t& g : gains) {
            // A muted corner has no finite level to average, so the block is refused.
            if (g.is_mute) return kFailed;
            sum += g.value_in_cB;
          }
          // Dividing by 4 gives the mean and by 10 turns centibels into dB. Gains of -30, -30, -60
          // and -60 cB sum to -180, which gives -4.5 dB.
          const float db = static_cast<float>(sum) / 40.0f;
          metadata.primary_downmix_gains[id] = {1, {std::isinf(db) && db < 0 ? 1 : 0, db}};
        }
      } else if (d.primary_gain.has_value()) {
        // A primary gain may not be mute, whereas a secondary gain below passes its mute flag on.
        if (d.primary_gain.value.is_mute) return kFailed;
        metadata.primary_downmix_gains[id] = {1, codec_gain(d.primary_gain.value)};
      }
    }
    // Tested apart from the original variant, so a channel in both can supply both gains.
    if (has_bit(ch.variant_mask, plan.carrier_variant_ix) && d.secondary_gain.has_value())
      metadata.secondary_downmix_gains[id] = {1, codec_gain(d.secondary_gain.value)};
  }
  // The preset is taken only for the bed of the default programme, as TransCoder does when writing
  // it.
  if (program_.has_value() && *program_ == config.header.default_program_idx) {
    const schema::Composer composer(&config);
    if (const vimo_zu_user_ExtensionVimoMatic_t* e = composer.first_extension())
      metadata.preset_strength = {1, {e->preset, e->strength}};
  }
  // Comes before the encode so that this block is coded with its own gains.
  VIMO_RETURN_IF_ERROR(encoder_->set_metadata(metadata));
  if (streams == nullptr) return VIMO_RC_OK;
  Slot& slot = ring_[write_count_ % ring_.size()];
  // The slot is claimed and cleared before the streams are checked, so a refused block still uses
  // up its turn and leaves no older payload behind.
  ++write_count_;
  slot = Slot{};
  slot.filled = true;
  if (streams_channel_mask(*streams) != original_layout_) return kFailed;
  vimo_Frames_const_int32_t input;
  if (!input_frames(*streams, input) || input.frame_size != block_size_) return kFailed;
  // Lists the encoder's own carrier channels, the layout the buffers were shaped for.
  output_ = output_frames(carrier_buffers_, encoder_->carrier_layout(), block_size_, *streams);
  // The unit's memory comes from this manager, which lives to the end of the call and so past the
  // fill that copies the unit into the slot.
  auto manager = memory::manager::factory::make_malloc_free();
  if (!manager) return kFailed;
  UnitData unit{};
  // The carrier at full scale with its data bits clear: it is coded as
  // audio, and the decoder takes the side information from the payload.
  VIMO_RETURN_IF_ERROR(encoder_->encode_with_manager(&unit, &output_, &input, manager.get(), false));
  return fill(slot, unit, plan) ? VIMO_RC_OK : kFailed;
}

}  // namespace vimo::zu::vcc
