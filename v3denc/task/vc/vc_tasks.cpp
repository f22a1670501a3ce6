/*
 * Turns audio blocks into a carrier mix plus a metadata unit, and writes that unit as a PDU.
 * Decompose takes carrier audio that already holds encoded units and extracts both from it, while
 * Encode feeds the original channels and the downmix gains of the Zu configuration to the codec to
 * produce them. Both leave mix, unit and metadata facts in value_; the output tasks and Serialize
 * read what they need from the input they are bound to. A task is configured first, then
 * append_jobs readies it for a block. Decompose, Encode and Serialize queue a job there that holds
 * a pointer to the task, so the task must stay alive and in place until the job has run; the
 * output tasks assign their result within append_jobs itself.
 */
#include "v3denc/task/vc/vc_tasks.h"

#include <algorithm>
#include <array>
#include <string>

#include "comp/codec/unit_decoder.h"
#include "comp/zu/schema/composer.h"
#include "comp/zu/schema/gain_forms.h"
#include "comp/zu/schema/size_context.h"
#include "comp/zu/vcc/unit_data.h"
#include "core/std/debug_check.h"
#include "v3denc/layout/describe.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::vc {

namespace {

// Serialize writes this into a 3-bit field, so the value has to stay within 0..7.
constexpr uint32_t kVccGroupType = 5;

bool contains(const StreamIxs& list, uint64_t stream) {
  return std::find(list.begin(), list.end(), stream) != list.end();
}

// Orders by stream first and by channel id within a stream: (stream 2, id 7) comes before (stream
// 3, id 1), and (2, 5) before (2, 7). Serialize sorts with it and later tests the order with it,
// so both places must use the same comparison.
bool before(const spec::vc::StreamChannel& a, const spec::vc::StreamChannel& b) {
  return a.stream_ix != b.stream_ix ? a.stream_ix < b.stream_ix : a.channel_id < b.channel_id;
}

constexpr vimo_channel_Id_t kTop = VIMO_CHANNEL_ID_TOP;
constexpr auto kError = vimo_v3denc_v1_parameter_MessageType_Error;

// The bound comes first because shifting a 64-bit value by 64 or more is undefined; an index
// beyond the mask simply counts as not set.
bool has_bit(uint64_t mask, uint64_t bit) { return bit < 64 && ((mask >> bit) & 1u) != 0; }

std::string layout_text(uint32_t mask) { return ::vimo::zu::layout::describe(mask, " "); }

// The channel of `id` among the pairs; null when none carries it.
const spec::vc::StreamChannel* pair_of(const std::vector<spec::vc::StreamChannel>& pairs, uint32_t id) {
  for (const auto& pair : pairs)
    if (static_cast<uint32_t>(pair.channel_id) == id) return &pair;
  return nullptr;
}

// Fills `frames` with the samples of the pairs (all of them, or only those
// of carrier streams) from `block`, placed by channel id. False for a
// channel id beyond the table or a stream the block lacks.
template <class Frames, class BlockT>
bool place_channels(Frames& frames, BlockT& block, const std::vector<spec::vc::StreamChannel>& pairs,
                    const StreamIxs* carrier_streams) {
  // The caller must zero the frames and set frame_size beforehand. Channels that no chosen pair
  // names keep their null pointer, which is how the codec calls see them as absent. On false, some
  // pointers may already be filled in.
  for (const auto& pair : pairs) {
    if (carrier_streams != nullptr && !contains(*carrier_streams, pair.stream_ix)) continue;
    const auto id = static_cast<uint32_t>(pair.channel_id);
    // The cast to unsigned lets this one test also catch a negative id, which would turn into a
    // very large number.
    if (id >= VIMO_CHANNEL_ID_COUNT) return false;
    auto span = block.samples_of(pair.stream_ix);
    // A longer span is accepted, since the first frame_size samples are the ones described. The
    // frames point into the block and own nothing, so the block must outlive them.
    if (!span.valid || span.size() < frames.frame_size) return false;
    frames.channels[id] = span.data();
    // Frame types without a channel_count skip this at compile time. Where the field exists it
    // counts pairs placed, so it has to start at zero.
    if constexpr (requires { frames.channel_count; }) ++frames.channel_count;
  }
  return true;
}

// A gain clamped to -24..0 dB, a muted one counting as -24 dB.
vimo_IntegralGain_t clamped(const vimo_IntegralGain_t& gain) {
  // Values are in centibels, ten to the decibel, so -240 is -24 dB. The result is never flagged
  // mute: a muted gain gives -240, -300 gives -240, -35 stays as it is and +20 gives 0.
  if (gain.is_mute) return {0, -240};
  return {0, std::clamp<int32_t>(gain.value_in_cB, -240, 0)};
}

vimo_codec_v3_metadata_Gain_t codec_gain(const vimo_Gain_t& db) { return {db.is_mute, db.value_in_dB}; }

// The facts of a unit that the stream configuration takes over.
void take_facts(MetadataUnitBlock& out, const vimo_codec_v3_MetadataUnitBlock_t& unit) {
  // Runs in the opposite direction to codec_record_of, which rebuilds a codec record from these
  // facts; a fact added here needs its counterpart there.
  out.original_layout = unit.original_layout;
  out.is_native_content = unit.native_content;
  out.vimo_matic = unit.preset_strength;
  out.has_downmix_gains = unit.secondary_downmix_gains.has_value() ? 1 : 0;
  // Reset before the optional copy, so that a unit without secondary gains does not keep those of
  // an earlier unit.
  out.downmix_gains = {};
  if (out.has_downmix_gains != 0)
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
      const auto& g = unit.secondary_downmix_gains.value.gains[c];
      // The codec's flag is reduced to exactly 0 or 1, whatever non-zero value it used for minus
      // infinity.
      out.downmix_gains[c] = {g.minus_infinity != 0 ? 1 : 0, g.value_in_dB};
    }
}

// Every element's channel must be one of the pairs with its stream active in
// `mix`, and the block deep enough for the element; the stream takes the
// element's bit depth.
bool apply_element_depths(v1::audio::BlockInt& mix, const ::vimo::zu::vcc::payload::Encoder& unit,
                          const std::vector<spec::vc::StreamChannel>& pairs) {
  for (const auto& element : unit.elements) {
    const auto* pair = pair_of(pairs, element.channel);
    // The table size is tested before the index is used. A unit naming a channel outside the
    // configured pairs fails the whole block instead of being skipped.
    if (pair == nullptr || pair->stream_ix >= mix.table.size() || !mix.table[pair->stream_ix].active) return false;
    // In a 24-bit block an element of 16 bits passes and its stream is set to 16, while a 24-bit
    // element in a 16-bit block is refused. A refusal can come after earlier elements have already
    // set their streams' depth.
    if (mix.bit_depth < element.precision) return false;
    mix.table[pair->stream_ix].stream_bit_depth = element.precision;
  }
  return true;
}

}  // namespace

// ---- Decompose ----

Decompose::State::State() : extractor(std::make_unique<codec::v3::unit::decoder::Extractor>()) {}
// Defined where Extractor is a complete type, which unique_ptr needs in order to delete it.
Decompose::State::~State() = default;

vimo_ReturnCode_t Decompose::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  sender_.connect(config_.receiver);
  input_ = ports.bound<v1::audio::BlockInt>(DataType::AudioBlockInt32);
  if (input_ == nullptr || !state || !state->extractor)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block, state or extractor");
  // The stream list is fixed here for the life of the configuration; the range and bit depth
  // follow per block in append_jobs.
  if (!value_.mix.set_streams(config_.carrier_stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "carrier stream list refused");
  // Carrier bits must be a subset of the original ones. With original 0b1111, carrier 0b0011
  // leaves 0 and passes, while 0b10001 leaves 0b10000 and is refused.
  if ((config_.carrier_layout & ~config_.original_layout) != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "carrier layout not within the original layout");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Decompose::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  // Bound anew on each call, so the job works on the block of these ports rather than the one seen
  // by configure.
  input_ = ports.bound<v1::audio::BlockInt>(DataType::AudioBlockInt32);
  if (input_ == nullptr || !state) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or state");
  // The mix takes the input's range and depth before the job is queued, because decompose_ has the
  // extractor write straight into the mix's samples.
  if (!value_.mix.set_range(input_->range)) return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the mix");
  value_.mix.bit_depth = input_->bit_depth;
  jobs.push_back(async::make_job<Capture, &Decompose::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Decompose::run_(const Capture& c) { return c.task->decompose_(); }

// The first block must begin with a whole unit of the block's length.
bool Decompose::check_first_block_() {
  using Detector = vimo_codec_decoder_v3_api_FormatDetector_t;
  const time::Range& range = input_->range;
  const auto length = static_cast<uint64_t>(range.length());
  const vimo_codec_decoder_v3_format_detector_Parameters_t parameters{
      VIMO_CHANNEL_ID_COUNT, static_cast<uint32_t>(range.sample_rate), 0, 1, 0, 0, 0};
  if (state->detector.create(vimo_codec_decoder_v3_api_FormatDetector_get(), &parameters) != VIMO_RC_OK) return false;
  const Detector& table = *state->detector.table();
  struct Found {
    bool found = false;
    uint64_t position = 0;
    uint32_t length = 0;
  } found;
  if (table.set_unit_event_callback == nullptr || table.process == nullptr ||
      table.set_unit_event_callback(
          state->detector.instance(), &found,
          [](void* user, const vimo_codec_decoder_v3_format_detector_UnitEvent_t* event, int32_t, uint32_t) {
            auto& f = *static_cast<Found*>(user);
            // Keeps the first event of kind 0 and ignores later ones, so the checks below judge
            // the first unit of the block even when one process call reports several.
            if (f.found || event == nullptr || event->kind != 0) return;
            f = {true, event->position, event->length};
          }) != VIMO_RC_OK)
    return false;
  vimo_Frames_const_int32_t chunk{};
  chunk.frame_size = VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE;
  chunk.sample_rate = static_cast<uint32_t>(range.sample_rate);
  chunk.bit_depth = static_cast<uint32_t>(input_->bit_depth);
  // `whole` holds the start of each carrier channel over the full block; `chunk` is the window of
  // detector size that moves along it.
  vimo_Frames_const_int32_t whole = chunk;
  whole.frame_size = static_cast<uint32_t>(length);
  if (!place_channels(whole, *input_, config_.original_channels, &config_.carrier_stream_ixs)) return false;
  // Feeds whole detector blocks until a unit is found. A tail shorter than one detector block is
  // not fed: a length of two and a half detector blocks gives at most two calls.
  for (uint64_t at = 0; !found.found && at + VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE <= length;
       at += VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE) {
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
      chunk.channels[c] = whole.channels[c] != nullptr ? whole.channels[c] + at : nullptr;
    // A detector failure ends the search without a message of its own; if nothing was found by
    // then, it is reported below as missing sync.
    if (table.process(state->detector.instance(), &chunk, config_.carrier_layout) != VIMO_RC_OK) break;
  }
  if (!found.found) {
    sender_.send(kError, std::nullopt, VIMO_RC_ERROR,
                 "The VimoCodec encoded input content cannot be parsed, cannot find sync in the first block of '",
                 length, "' samples.");
    return false;
  }
  // Length is judged before position, so a unit that is wrong in both ways is reported as a block
  // size mismatch.
  if (found.length != length) {
    sender_.send(kError, std::nullopt, VIMO_RC_ERROR,
                 "The VimoCodec encoded input content cannot be parsed. The block_size doesn't match the block_size of "
                 "the VimoCodec encoded input content (block_size ",
                 length, " != input content block size ", found.length, ")");
    return false;
  }
  if (found.position != 0) {
    sender_.send(kError, std::nullopt, VIMO_RC_ERROR,
                 "The VimoCodec encoded input content constains valid VC encoded data in the first block. The first "
                 "block starts at sample index ",
                 found.position, ", while it is expected to start at the first sample at index 0");
    return false;
  }
  return true;
}

// The sign of the range start picks the path. With blocks of 1024 samples, start -1024 gets a
// neutral unit and silence, start 0 is checked for alignment and then decoded, and start 1024 is
// decoded directly.
bool Decompose::decompose_() {
  if (input_ == nullptr || !state || !state->extractor) return false;
  const time::Range& range = input_->range;
  if (range.start == 0 && !check_first_block_()) return false;
  // Emptied before the steps that can fail, so that an early return from here on does not leave
  // the previous block's unit or facts in place.
  value_.unit = {};
  value_.metadata = {};
  const auto length = static_cast<uint32_t>(range.length());
  if (range.start < 0) {
    // Pre-roll: the unit that says nothing; no audio is decoded.
    const auto neutral = ::vimo::zu::vcc::payload::init(config_.original_layout, length);
    if (!neutral.has_value() || !::vimo::zu::vcc::payload::copy(value_.unit, *neutral)) return false;
    take_facts(value_.metadata, *neutral);
    value_.mix.clear_samples();
  } else {
    vimo_Frames_const_int32_t in{};
    in.frame_size = length;
    in.sample_rate = static_cast<uint32_t>(range.sample_rate);
    in.bit_depth = static_cast<uint32_t>(input_->bit_depth);
    if (!place_channels(in, *input_, config_.original_channels, &config_.carrier_stream_ixs)) return false;
    vimo_Frames_void_t out{};
    out.frame_size = in.frame_size;
    out.sample_rate = in.sample_rate;
    out.bit_depth = in.bit_depth;
    out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
    vimo_Frames_const_int32_t placed{};
    // Has to be set before place_channels, which measures each span against it.
    placed.frame_size = length;
    if (!place_channels(placed, value_.mix, config_.original_channels, &config_.carrier_stream_ixs)) return false;
    // place_channels fills pointers to const samples, but these point into this task's own mix,
    // which is writable. The extractor therefore decodes into the mix with no copy in between.
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) out.channels[c] = const_cast<int32_t*>(placed.channels[c]);
    vimo_codec_v3_MetadataUnitBlock_t unit{};
    // The audio comes right-aligned, as the encoder hands it out, so both
    // producers' mixes have the element's bit depth. The unit's arrays live
    // in the extractor until its next unit: copied now.
    if (state->extractor->extract_unit(&unit, &out, in, config_.carrier_layout, true) != VIMO_RC_OK ||
        !::vimo::zu::vcc::payload::copy(value_.unit, unit))
      return false;
    take_facts(value_.metadata, unit);
  }
  // The real layout is known only once a unit has been read, so this test cannot be made in
  // configure.
  if (value_.metadata.original_layout != config_.original_layout) {
    sender_.send(kError, std::nullopt, VIMO_RC_ERROR,
                 "The original layout specified in the input VPM doesn't match the original layout in the metadata of "
                 "the VimoCodec encoded input. The specified layout in VPM is '",
                 layout_text(config_.original_layout),
                 "', while the actual original layout in the metadata the input content is '",
                 layout_text(value_.metadata.original_layout), "'");
    return false;
  }
  // Comes last because it needs both the unit's elements and the mix's bit depth and active
  // streams.
  return apply_element_depths(value_.mix, value_.unit, config_.original_channels);
}

// ---- Encode ----

bool Encode::metadata_of(const ::vimo::zu::schema::ManagedConfig& zu, const Config& config,
                         vimo_codec_v3_Metadata_t& out) {
  // Starting from empty means every gain not set below counts as absent. When false is returned,
  // gains may already have been filled in, so the caller must not use the record.
  out = {};
  const vimo_zu_schema_BedConfigChannels_t* bed = zu.channel_bed(config.bed_ix);
  if (bed == nullptr) return false;
  for (uint64_t c = 0; c < bed->channels.count; ++c) {
    const vimo_zu_schema_Channel_t& ch = bed->channels.data[c];
    const auto id = static_cast<uint32_t>(ch.id);
    // A channel without downmix data, or with an id beyond the gain tables, is passed over and
    // does not fail the call.
    if (!ch.downmix.has_value() || id >= VIMO_CHANNEL_ID_COUNT) continue;
    const vimo_zu_schema_ChannelDownmix_t& d = ch.downmix.value;
    // The two variants are tested separately: primary gains go by the original variant and
    // secondary gains by the carrier variant, so a channel present in both can receive both.
    if (has_bit(ch.variant_mask, config.original_variant_ix)) {
      // A top channel that carries this fold does not fall back to its primary_gain; with a tag
      // other than Corners its entry stays unset.
      if (ch.id == kTop && d.mono_top_to_lower.has_value()) {
        // The top channel's fold onto the corners becomes its one gain.
        if (d.mono_top_to_lower.value.tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners) {
          const auto& k = d.mono_top_to_lower.value.corners;
          int32_t sum = 0;
          for (const vimo_IntegralGain_t& g : {k.ch_L, k.ch_R, k.ch_Ls, k.ch_Rs}) sum += clamped(g).value_in_cB;
          // Dividing by 40 averages the four gains and turns centibels into decibels in one step.
          // Gains of -30, -30, -60 and -60 cB add up to -180, giving -4.5 dB; four muted corners
          // add up to -960, giving -24 dB.
          out.primary_downmix_gains[id] = {1, {0, static_cast<float>(sum) / 40.0f}};
        }
      } else if (d.primary_gain.has_value()) {
        out.primary_downmix_gains[id] = {1, codec_gain(::vimo::zu::gain_to_db(clamped(d.primary_gain.value)))};
      }
    }
    if (has_bit(ch.variant_mask, config.carrier_variant_ix) && d.secondary_gain.has_value())
      out.secondary_downmix_gains[id] = {1, codec_gain(::vimo::zu::gain_to_db(clamped(d.secondary_gain.value)))};
  }
  // Exactly one program is required; none or several make the call fail.
  if (zu.config.data.programs.count != 1) return false;
  const ::vimo::zu::schema::Composer composer(&zu.config);
  // Without an extension preset_strength stays unset, and the call still succeeds.
  if (const vimo_zu_user_ExtensionVimoMatic_t* e = composer.first_extension())
    out.preset_strength = {1, {e->preset, e->strength}};
  return true;
}

vimo_ReturnCode_t Encode::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  input_ = ports.bound<v1::audio::BlockInt>(DataType::AudioBlockInt32);
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (input_ == nullptr || zu_ == nullptr || !state)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block, Zu configuration or state");
  if (!value_.mix.set_streams(config_.carrier_stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "carrier stream list refused");
  // An encoder already held in the state is kept when the task is configured again, so the
  // parameters below take effect only when an instance is created.
  if (state->encoder.has_instance()) return VIMO_RC_OK;
  vimo_codec_encoder_v3_unit_encoder_Parameters_t parameters{};
  parameters.sample_rate = config_.sample_rate;
  parameters.original_layout = config_.original_layout;
  parameters.block_size = config_.block_size;
  parameters.quality = static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(config_.quality);
  parameters.native_content = {1, config_.native_content};
  return state->encoder.create(vimo_codec_encoder_v3_api_UnitEncoder_get(), &parameters, [&](const Table& t) {
    // A codec table without a validate entry counts as a failure, so parameters are not used
    // unchecked.
    return t.validate != nullptr ? t.validate(&parameters) : VIMO_RC_ERROR;
  });
}

vimo_ReturnCode_t Encode::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  input_ = ports.bound<v1::audio::BlockInt>(DataType::AudioBlockInt32);
  if (input_ == nullptr || zu_ == nullptr || !state)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block, Zu configuration or state");
  if (!value_.mix.set_range(input_->range)) return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the mix");
  value_.mix.bit_depth = input_->bit_depth;
  jobs.push_back(async::make_job<Capture, &Encode::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Encode::run_(const Capture& c) { return c.task->encode_(); }

bool Encode::encode_() {
  if (input_ == nullptr || zu_ == nullptr || !state || !state->encoder.has_instance()) return false;
  // The encoder was created for this block size, and both frame descriptions below use it, so a
  // block of any other length is refused before pointers are taken.
  if (input_->range.length() != static_cast<int64_t>(config_.block_size)) return false;
  vimo_Frames_const_int32_t in{};
  in.frame_size = config_.block_size;
  in.sample_rate = config_.sample_rate;
  in.bit_depth = static_cast<uint32_t>(input_->bit_depth);
  // A null stream list selects all pairs: the encoder reads every original channel, whereas the
  // output below has pointers for the carrier channels alone.
  if (!place_channels(in, *input_, config_.original_channels, nullptr)) return false;
  vimo_Frames_const_int32_t placed{};
  placed.frame_size = config_.block_size;
  if (!place_channels(placed, value_.mix, config_.original_channels, &config_.carrier_stream_ixs)) return false;
  vimo_Frames_void_t out{};
  out.frame_size = in.frame_size;
  out.sample_rate = in.sample_rate;
  out.bit_depth = in.bit_depth;
  out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) out.channels[c] = const_cast<int32_t*>(placed.channels[c]);

  value_.unit = {};
  value_.metadata = {};
  vimo_codec_v3_Metadata_t metadata{};
  // Gains are gathered again for every block and must reach the encoder through set_metadata
  // before the encode call below.
  if (!metadata_of(*zu_, config_, metadata)) return false;
  const Table& table = *state->encoder.table();
  void* encoder = state->encoder.instance();
  if (table.set_metadata == nullptr || table.encode_with_manager == nullptr ||
      table.set_metadata(encoder, &metadata) != VIMO_RC_OK)
    return false;
  // The unit's arrays come from a fresh block manager; the previous unit's
  // go with the old one (the payload holds copies).
  const bool composed = unit_.compose([&](vimo_codec_v3_MetadataUnitBlock_t& unit, const memory::Manager& manager) {
    // The manager is held as const here while the codec's function takes a plain pointer, hence
    // the cast.
    return table.encode_with_manager(encoder, &unit, &out, &in, const_cast<vimo_memory_Manager_*>(manager.get())) ==
           VIMO_RC_OK;
  });
  if (!composed || !::vimo::zu::vcc::payload::copy(value_.unit, unit_.unit())) return false;
  take_facts(value_.metadata, unit_.unit());
  return apply_element_depths(value_.mix, value_.unit, config_.original_channels);
}

// ---- UnitBlockMetadataOutput ----

vimo_ReturnCode_t UnitBlockMetadataOutput::configure(const Config&, const PortSet& ports) {
  return pick_any(ports, input_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_codec_v3_MetadataUnitBlock_t codec_record_of(const MetadataUnitBlock& facts) {
  vimo_codec_v3_MetadataUnitBlock_t record{};
  record.original_layout = facts.original_layout;
  record.native_content = facts.is_native_content;
  record.preset_strength = facts.vimo_matic;
  // Without gains the optional keeps its zeroed state, valid flag included, which take_facts reads
  // back as no gains.
  if (facts.has_downmix_gains != 0) {
    record.secondary_downmix_gains.valid = 1;
    for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c)
      record.secondary_downmix_gains.value.gains[c] = codec_gain(facts.downmix_gains[c]);
  }
  return record;
}

vimo_ReturnCode_t UnitBlockMetadataOutput::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input");
  value_ = input_->metadata;
  // Derived from value_, so it must follow the assignment above for the two to describe the same
  // block.
  record_ = codec_record_of(value_);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t EncodeBitstreamOutput::configure(const Config&, const PortSet& ports) {
  return pick_any(ports, input_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t EncodeBitstreamOutput::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input");
  // No job is queued: the bitstream is taken over during this call.
  bits_ = input_->bitstream;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t EncodeMixOutput::configure(const Config&, const PortSet& ports) {
  return pick_any(ports, input_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t EncodeMixOutput::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input");
  block_ = input_->mix;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  // Any answer other than Found is refused.
  if (zu_ == nullptr || pick_any(ports, input_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no Zu configuration, or input not bound once");
  config_ = config;
  // Sorted on the task's own copy, so the caller's configuration keeps its order. write_ depends
  // on this sorting and fails if it does not hold.
  std::sort(config_.original_channels.begin(), config_.original_channels.end(), before);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (zu_ == nullptr || input_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no Zu configuration or input");
  jobs.push_back(async::make_job<Capture, &Serialize::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Serialize::run_(const Capture& capture) {
  Serialize& t = *capture.task;
  if (t.write_()) return true;
  t.bits_.clear();  // a failed PDU hands on nothing
  return false;
}

bool Serialize::write_() {
  bits_.clear();
  // An empty stream list must stop here, because the lowest and highest streams are dereferenced
  // further down.
  if (zu_ == nullptr || input_ == nullptr || config_.original_stream_ixs.empty()) return false;
  const auto& original = config_.original_channels;
  if (!std::is_sorted(original.begin(), original.end(), before)) return false;

  // The carrier channels in stream order: the elements follow it.
  std::vector<uint32_t> carrier;
  for (const auto& pair : original)
    if (contains(config_.carrier_stream_ixs, pair.stream_ix)) carrier.push_back(static_cast<uint32_t>(pair.channel_id));
  // Bounds the carrier count by the size of `order`, whose first carrier.size() entries are later
  // handed to the payload writer.
  if (carrier.size() > ::vimo::zu::vcc::payload::kMaxElements) return false;
  std::array<uint8_t, ::vimo::zu::vcc::payload::kMaxElements> order{};
  const auto& unit = input_->unit;
  if (!::vimo::zu::vcc::payload::order_elements(unit, carrier, order)) return false;

  // The header: the bed, its two variants, one group, and the original
  // streams exactly the channels the carrier variant lacks.
  const auto& config = zu_->config;
  const auto* bed = zu_->channel_bed(config_.bed_ix);
  // The limit of 3 matches the 2-bit fields that carry the variant indices, and it keeps the
  // shifts by these indices small.
  if (bed == nullptr || config_.original_variant_ix > 3 || config_.carrier_variant_ix > 3) return false;
  const auto [lowest, highest] =
      std::minmax_element(config_.original_stream_ixs.begin(), config_.original_stream_ixs.end());
  uint64_t lacking = 0;
  for (const auto& channel : bed->channels)
    if (((channel.variant_mask >> config_.original_variant_ix) & 1u) != 0 &&
        ((channel.variant_mask >> config_.carrier_variant_ix) & 1u) == 0)
      ++lacking;
  // The span from lowest to highest stream must be as long as the number of lacking channels.
  // Streams 10 to 13 with four lacking channels give 10 + 4 = 13 + 1 and pass; with three lacking
  // channels, 13 differs from 14 and the PDU is refused.
  if (*lowest + lacking != *highest + 1) return false;

  ::vimo::zu::schema::SizeContext ctx;
  // The header has to be set before update_widths, which works out the bit width used for the bed
  // index below.
  ctx.header = &config.header;
  ctx.update_widths();
  // One buffer per thread, reused across calls and for both header and payload. It still holds
  // earlier contents, hence the clear before each use.
  thread_local ::vimo::zu::schema::BitWriter scratch;
  scratch.clear();
  if (!::vimo::zu::schema::write_offset_field64(scratch, config_.bed_ix, ctx.bed_idx_bw) ||
      !scratch.write_uint(config_.original_variant_ix, 2) || !scratch.write_uint(config_.carrier_variant_ix, 2) ||
      !scratch.write_bit(false))  // one group: the log2 of 1
    return false;
  // Checks that the output grew by exactly the header's bits after the 3 type bits. A header of 9
  // bits, for example, must bring the total to 12, with no padding slipped in.
  if (!bits_.write(kVccGroupType, 3, "vcc.header.asg_type") || !bits_.write_bytes(scratch, "vcc.header") ||
      bits_.total_bits() != 3 + scratch.bit_size())
    return false;

  // The payload.
  scratch.clear();
  ::vimo::zu::vcc::payload::Context context;
  context.block_size = config.header.block_size;
  context.carrier_channels = carrier;
  context.resample_factor = config_.subblock_count;
  if (!::vimo::zu::vcc::payload::write(scratch, unit, std::span<const uint8_t>(order.data(), carrier.size()), context))
    return false;
  binary::BitWriter::SizeMark size;
  // The size field is opened ahead of the payload and closed after it, since the length is known
  // only then; the && chain keeps that order and stops at the first failure.
  return bits_.open_size(size, 8) && bits_.write_bytes(scratch, "vcc.payload") && bits_.close_size(size);
}

}  // namespace vimo::v3denc::v1::task::vc
