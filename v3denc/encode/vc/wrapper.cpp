/*
 * Feeds one plain bed block by block to the unit encoder and queues the resulting carrier audio. A
 * successful initialize comes first: it shapes the blocks, creates the encoder and sets the first
 * input range. take_input then queues samples together with a record of their updates, schedule
 * moves the oldest pair into the working members and starts a job, and deliver_output takes
 * finished blocks from the output queue. The flag busy_ keeps a second block from starting while
 * one is in work, so the job uses the working members without a lock; mutex_ guards the output
 * queue alone.
 */
#include "v3denc/encode/vc/wrapper.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "core/io/naft/writer.h"
#include "core/std/debug_check.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/pcm_frames.h"

namespace vimo::v3denc::v1::encode::vc {

namespace {

constexpr auto kWarning = vimo_v3denc_v1_parameter_MessageType_Warning;
constexpr auto kError = vimo_v3denc_v1_parameter_MessageType_Error;
constexpr vimo_channel_Id_t kTop = VIMO_CHANNEL_ID_TOP;
// Serves both as the depth demanded of the input and as the depth written on the carrier and
// output blocks, so the two cannot drift apart.
constexpr int32_t kCarrierBitDepth = 24;
// Lowest downmix gain passed to the unit encoder; clamp_downmix_gain_ raises lower values, and
// mute, to it.
constexpr float kFloorDb = -24.0f;

// A muted gain never counts as 0 dB, whatever value it holds. The tolerance lets a rounding
// remainder such as 0.000001 pass without a warning.
bool is_zero_db(const vimo_Gain_t& gain) { return gain.is_mute == 0 && std::fabs(gain.value_in_dB) < 0.00001f; }

std::string gain_text(const vimo_Gain_t& gain) {
  if (gain.is_mute != 0) return "mute";
  std::ostringstream s;
  s << gain.value_in_dB << " dB";
  return s.str();
}

// The first encode with the id decides: if its parameters are of another kind, the result is null
// and the search ends. The pointer refers into the configuration, so it must not outlive it.
const vimo_vpm_v1_VimoCodecV3Encode_t* find_encode(const vimo_vpm_v1_Config_t& config, uint64_t id) {
  for (const auto& encode : config.encodes)
    if (encode.id == id)
      return encode.parameters.tag == VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3 ? &encode.parameters.vcv3 : nullptr;
  return nullptr;
}

const vimo_vpm_v1_Bed_t* find_bed(const vimo_vpm_v1_Config_t& config, uint64_t id) {
  for (const auto& bed : config.beds)
    if (bed.id == id) return &bed;
  return nullptr;
}

// The one Plain variant of a bed; null for any other shape.
const vimo_vpm_v1_BedVariant_t* plain_variant(const vimo_vpm_v1_Bed_t& bed) {
  // The count is tested first, so an empty variant list gives null instead of a read of data[0].
  if (bed.variants.count != 1 || bed.variants.data[0].channels.tag != VIMO_VPM_V1_BED_CHANNELS_PLAIN) return nullptr;
  return &bed.variants.data[0];
}

const vimo_vpm_v1_Source_t* find_source(const vimo_vpm_v1_Config_t& config, uint32_t id) {
  for (const auto& source : config.sources)
    if (source.id == id) return &source;
  return nullptr;
}

bool supported_rate(uint64_t rate) { return rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000; }

}  // namespace

Wrapper::~Wrapper() {
  release_instructions_();
  unit_encoder_.destruct();
}

// Clears pointer and count together, so a second call does nothing and the metadata never shows a
// count without its list. The cast is needed because the metadata holds the list as const while
// the manager that allocated it takes it back as mutable.
void Wrapper::release_instructions_() {
  if (unit_metadata_.carrier_instructions != nullptr)
    metadata_manager_.deallocate(
        const_cast<vimo_codec_v3_metadata_CarrierDazaInstruction_t*>(unit_metadata_.carrier_instructions));
  unit_metadata_.carrier_instructions = nullptr;
  unit_metadata_.carrier_instruction_count = 0;
}

void Wrapper::prepare_carrier_frames_(uint32_t layout) {
  CarrierFrames& c = carrier_frames_;
  // A new block size or layout drops the old buffers and also the channel pointers; otherwise a
  // channel missing from the new layout would keep a pointer into released memory.
  if (c.frames.frame_size != block_size_ || c.allocated != layout) {
    // Swapping with an empty vector gives the memory back, which clear() alone would not do.
    for (auto& buffer : c.buffers) std::vector<int32_t>().swap(buffer);
    c.frames = {};
    c.allocated = 0;
  }
  c.frames.frame_size = static_cast<uint32_t>(block_size_);
  c.frames.sample_rate = static_cast<uint32_t>(sample_rate_);
  c.frames.bit_depth = kCarrierBitDepth;
  c.frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) {
    // Bit n of the layout stands for channel id n: layout 0x3 fills buffers 0 and 1 and leaves the
    // other pointers as they are.
    if (((layout >> id) & 1U) == 0) continue;
    c.buffers[id].assign(block_size_, 0);
    // The frames borrow the vectors' memory, so a buffer must not be resized without setting its
    // pointer again.
    c.frames.channels[id] = c.buffers[id].data();
  }
  c.allocated = layout;
}

// Null without a plan or when the plan is of another kind; callers have to expect both.
const vimo_vpm_v1_Config_t* Wrapper::config() const {
  if (!plan) return nullptr;
  const auto* kind = std::get_if<Plan::VimoCodec>(&plan->kind);
  return kind != nullptr ? kind->view.config() : nullptr;
}

// Looks the bed up by bed_id_ on each call, so it gives a meaningful answer only after initialize_
// has taken that id from the programme.
const vimo_vpm_v1_BedVariant_t* Wrapper::variant() const {
  const vimo_vpm_v1_Config_t* c = config();
  const vimo_vpm_v1_Bed_t* bed = c != nullptr ? find_bed(*c, bed_id_) : nullptr;
  return bed != nullptr ? plain_variant(*bed) : nullptr;
}

void Wrapper::warn_(const std::string& text) const { send(kWarning, std::nullopt, VIMO_RC_ERROR, text); }

// Reports the range that the next take_input will fill; take_input moves it on by one block when
// it succeeds.
time::Range Wrapper::next_input_range(time::Range& out) {
  out = pack_.range;
  return out;
}

void Wrapper::describe(naft::Scope& parent) const { parent.open_member("encode.vc.Wrapper", true).close(); }

// The status stays at not initialized while initialize_ runs and turns to OK only on success, so a
// failed second initialization does not leave the earlier OK standing. The requested latency is
// ignored; the block size sets it.
vimo_ReturnCode_t Wrapper::initialize(std::optional<uint64_t> /*latency*/) {
  status = VIMO_RC_NOT_INITIALIZED;
  const vimo_ReturnCode_t rc = initialize_();
  if (rc == VIMO_RC_OK) status = VIMO_RC_OK;
  return rc;
}

// Works from the plan to the encoder, then to the queues, and reads the metadata last. It can run
// again on the same object: the old encoder instance, the queued blocks, the update records and
// the copied instructions are all dropped on the way.
vimo_ReturnCode_t Wrapper::initialize_() {
  const vimo_vpm_v1_Config_t* c = config();
  if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no configuration for the Vimo Codec encode");
  VIMO_RETURN_IF_ERROR(plan->grid.status());
  const auto rate = plan->grid.sample_rate();
  if (!rate) return VIMO_FAIL(VIMO_RC_ERROR, "a plan without a sample rate");
  sample_rate_ = *rate;
  // The unit encoder takes 24-bit samples only: an encode of 16-bit
  // material could never encode a block.
  if (plan->bit_depth != static_cast<uint64_t>(kCarrierBitDepth)) {
    send(kError, std::nullopt, VIMO_RC_ERROR, "Vimo Codec encode (encode id = ", plan->id,
         ") needs 24-bit input, but the input has ", plan->bit_depth, " bits");
    return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec encode of other than 24-bit input");
  }

  // A table set in the member takes precedence over the library's own. The two entries tested here
  // are called below before an instance exists.
  const Table* table = table_ != nullptr ? table_ : vimo_codec_encoder_v3_api_UnitEncoder_get();
  if (table == nullptr || table->validate == nullptr || table->carrier_layout == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no Vimo Codec unit encoder table");
  unit_encoder_.destruct();

  const vimo_vpm_v1_VimoCodecV3Encode_t* encode = find_encode(*c, plan->id);
  if (encode == nullptr || !encode->block_size.has_value())
    return VIMO_FAIL(VIMO_RC_ERROR, "no Vimo Codec encode of the id or no block size");
  block_size_ = encode->block_size.value;

  if (c->beds.count != 1) return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec encode of other than one bed");
  const vimo_vpm_v1_BedVariant_t* plain = plain_variant(c->beds.data[0]);
  if (plain == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec bed without a plain variant");
  // Collects the bed's channel ids as bits: ids 0, 1, 2, 4 and 5 give 1 + 2 + 4 + 16 + 32 = 0x37.
  // An id out of range is refused before it is used as a shift.
  original_layout_ = 0;
  for (const auto& channel : plain->channels.plain.channels) {
    const auto id = static_cast<uint32_t>(channel.id);
    if (id >= VIMO_CHANNEL_ID_COUNT) return VIMO_FAIL(VIMO_RC_ERROR, "a channel id beyond the channel ids");
    original_layout_ |= 1u << id;
  }

  // Starts from zeroed parameters and copies an optional setting only when the configuration has
  // it, so an unset one reaches the encoder as absent.
  vimo_codec_encoder_v3_unit_encoder_Parameters_t parameters{};
  parameters.sample_rate = static_cast<uint32_t>(sample_rate_);
  parameters.original_layout = original_layout_;
  parameters.block_size = static_cast<uint32_t>(block_size_);
  parameters.quality = encode->quality;
  if (encode->downmix_limiter_enabled.has_value()) parameters.downmix_limiter_enabled = encode->downmix_limiter_enabled;
  if (encode->internal_parameters.has_value()) {
    const auto& internal = encode->internal_parameters.value;
    if (internal.bit_line.has_value()) parameters.bit_line = internal.bit_line;
    if (internal.native_content.has_value()) parameters.native_content = internal.native_content;
    if (internal.nr_threads.has_value()) parameters.nr_threads = {1, internal.nr_threads.value};
    if (internal.dither.has_value()) parameters.dither = internal.dither;
    parameters.clustering = internal.clustering;
  }
  // The order matters: the parameters are validated before the carrier layout is asked for, and
  // the instance is created last, from the same parameters.
  VIMO_RETURN_IF_ERROR(table->validate(&parameters));
  VIMO_RETURN_IF_ERROR(table->carrier_layout(&carrier_layout_, original_layout_));
  VIMO_RETURN_IF_ERROR(unit_encoder_.create(table, &parameters));

  // A block size of zero has to be refused before the next step, where the unsigned subtraction
  // would wrap to a huge latency.
  if (!supported_rate(sample_rate_) || block_size_ == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "an unsupported sample rate or no block size");
  // One sample less than a block: 1024 samples per block give a latency of 1023.
  latency_ = block_size_ - 1;
  const auto length = static_cast<int64_t>(block_size_);
  pack_.range = {0, length, sample_rate_};

  const vimo_vpm_v1_Program_t* program = nullptr;
  // The loop does not stop at a match, so of several programmes with the same id the last one
  // counts.
  for (const auto& p : c->programs)
    if (p.id == encode->program_id) program = &p;
  if (program == nullptr || program->references.count != 1 ||
      program->references.data[0].type != VIMO_VPM_V1_GROUP_TYPE_BED)
    return VIMO_FAIL(VIMO_RC_ERROR, "a Vimo Codec programme of other than one bed");
  bed_id_ = program->references.data[0].value;
  const vimo_vpm_v1_BedVariant_t* bed_variant = variant();
  if (bed_variant == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no variant of the programme's bed");

  // Entry i is the input stream of the bed's channel i. encode_block_ pairs the two lists by
  // position, so this order must stay that of the variant's channels.
  streams_.clear();
  for (const auto& channel : bed_variant->channels.plain.channels) {
    const vimo_vpm_v1_Source_t* source = find_source(*c, channel.source_id);
    if (source == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a channel's source is missing");
    streams_.push_back(source->audio_stream_idx);
  }
  pack_.floats[0].wanted = true;
  if (!pack_.floats[0].block.set_streams(streams_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the input streams could not be set");
  pack_.updates.wanted = true;

  // Carrier channels in ascending id. The id doubles as the stream index of the output, so a
  // layout of 0x3 gives streams 0 and 1.
  carrier_streams_.clear();
  for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id)
    if (((carrier_layout_ >> id) & 1u) != 0) carrier_streams_.push_back(id);
  if (!output_block_.set_range({0, length, sample_rate_}) || !output_block_.set_streams(carrier_streams_))
    return VIMO_FAIL(VIMO_RC_ERROR, "the output block could not be shaped");
  output_block_.bit_depth = kCarrierBitDepth;
  prepare_carrier_frames_(carrier_layout_);

  {
    std::lock_guard<std::mutex> guard(mutex_);
    outputs_.reset(0, sample_rate_);
  }
  output_ready_.notify_all();
  inputs_.reset(0, sample_rate_);
  // Records of blocks that were queued before this initialization must not meet new input, so they
  // go back to the spare list for reuse.
  while (!pending_updates_.empty()) {
    spare_updates_.push_back(std::move(pending_updates_.front()));
    pending_updates_.pop_front();
  }
  busy_.store(false);
  // The copied instructions are released before the metadata is reset; the other way round, the
  // only pointer to them would be lost.
  release_instructions_();
  unit_metadata_ = {};
  return check_initial_metadata_();
}

// Relies on initialize_ having found the configuration and bed_id_. Settings the codec cannot
// carry cause warnings, not failure; the rest is written into the freshly cleared unit_metadata_.
vimo_ReturnCode_t Wrapper::check_initial_metadata_() {
  const vimo_vpm_v1_Config_t& c = *config();
  for (const auto& program : c.programs)
    for (const auto& reference : program.references)
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED && reference.value == bed_id_ && !is_zero_db(reference.gain))
        send(kWarning, std::nullopt, VIMO_RC_ERROR, "Vimo Codec encoded bed (bed id =", bed_id_,
             ") can only have a bed reference gain of 0 dB, not ", gain_text(reference.gain),
             ", as used in program with id ", program.id, ". This gain will be ignored.");
  const vimo_vpm_v1_BedVariant_t* plain = variant();
  if (plain == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no variant of the programme's bed");
  bool height = false;
  // Set again on each initialization. One channel with another top movement turns it off, and
  // check_update_ then ignores timed gains of the top channel.
  top_to_corners_only_ = true;
  for (const auto& channel : plain->channels.plain.channels) {
    height = height || channel.downmix.top_to_height.has_value();
    if (channel.downmix.top_to_lower.has_value() &&
        channel.downmix.top_to_lower.value != VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS)
      top_to_corners_only_ = false;
  }
  if (height)
    warn_(
        "Top to height movement specified for an Vimo Codec encoded Bed. The decoder will always downmix the Top "
        "channel of an Vimo Codec encoded Bed to the lower layer. The corresponding gains will be ignored.");
  if (!top_to_corners_only_)
    warn_(
        "Top to lower movement is specified that is not `vimo_vpm_v1_TopDownmixMovement_Corners` for an Vimo Codec "
        "encoded Bed. The decoder will always downmix the Top channel of an Vimo Codec encoded Bed to the corners "
        "of the lower layer. The corresponding gains will be ignored.");
  if (c.vimo_matic.has_value())
    unit_metadata_.preset_strength = {1, {c.vimo_matic.value.preset, c.vimo_matic.value.strength}};

  const vimo_vpm_v1_VimoCodecV3Encode_t* encode = find_encode(c, plan->id);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Vimo Codec encode of the id");
  if (!encode->internal_parameters.has_value()) return VIMO_RC_OK;
  const auto& internal = encode->internal_parameters.value;
  if (internal.room_type.has_value()) unit_metadata_.room_type = {1, static_cast<int32_t>(internal.room_type.value)};
  using Instruction = vimo_codec_v3_metadata_CarrierDazaInstruction_t;
  const auto& list = internal.additional_daza_instructions;
  const uint64_t count = list.count;
  // An empty list leaves pointer and count at zero and avoids an allocation of no bytes.
  if (count == 0) return VIMO_RC_OK;
  // The metadata holds a bare pointer, so the list is copied into memory that this object owns;
  // release_instructions_ hands it back to the same manager.
  auto* copy = static_cast<Instruction*>(metadata_manager_.allocate(count * sizeof(Instruction), alignof(Instruction)));
  if (copy == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the carrier instructions");
  std::copy(list.begin(), list.end(), copy);
  unit_metadata_.carrier_instructions = copy;
  unit_metadata_.carrier_instruction_count = count;
  return VIMO_RC_OK;
}

// Brings a gain into the range from -24 to 0 dB: -30 dB and mute become -24, +3 becomes 0, and -6
// passes without a warning. The result is always a present, unmuted gain.
vimo_codec_v3_metadata_OptionalGain_t Wrapper::clamp_downmix_gain_(vimo_Gain_t gain) const {
  if (gain.is_mute != 0 || gain.value_in_dB < kFloorDb) {
    send(kWarning, std::nullopt, VIMO_RC_ERROR, "Downmix gain for Vimo Codec encoded bed (bed id = ", bed_id_,
         ") smaller than -24 dB, this gain will be set to -24 dB");
    gain = {0, kFloorDb};
  }
  if (gain.value_in_dB > 0.0f) {
    send(kWarning, std::nullopt, VIMO_RC_ERROR, "Downmix gain for Vimo Codec encoded bed (bed id = ", bed_id_,
         ") larger than 0 dB, this gain will be set to 0 dB");
    gain.value_in_dB = 0.0f;
  }
  return {1, {0, gain.value_in_dB}};
}

// Writes the update's downmix gains into unit_metadata_, where they stay for later blocks until
// another update changes them. Gains of the bed or its channels are only warned about and never
// stored. An update without an entry for this bed is fine and changes nothing.
vimo_ReturnCode_t Wrapper::check_update_(const vimo_vpm_v1_Update_t& update) {
  const vimo_vpm_v1_BedUpdate_t* bed = nullptr;
  for (const auto& b : update.beds)
    if (b.reference == bed_id_) {
      bed = &b;
      break;
    }
  if (bed == nullptr) return VIMO_RC_OK;
  if (bed->gain.has_value() && !is_zero_db(bed->gain.value))
    send(kWarning, std::nullopt, VIMO_RC_ERROR, "Vimo Codec encoded bed (bed id = ", bed_id_,
         ") can not have gain updates; Gain will be set to 0dB");
  for (const auto& channel : bed->channels) {
    if (channel.gain.has_value() && !is_zero_db(channel.gain.value))
      send(kWarning, std::nullopt, VIMO_RC_ERROR, "Vimo Codec encoded bed (bed id = ", bed_id_,
           ") can not have channel gain updates; Channel gains will be set to 0dB");
    if (!channel.downmix.has_value()) continue;
    const vimo_vpm_v1_ChannelDownmixUpdate_t& d = channel.downmix.value;
    const auto id = static_cast<uint32_t>(channel.id);
    // The id indexes the gain arrays of the metadata below, so it is bounded first.
    if (id >= VIMO_CHANNEL_ID_COUNT) return VIMO_FAIL(VIMO_RC_ERROR, "a channel id beyond the channel ids");
    if (channel.id == kTop) {
      if (d.primary_gain.has_value()) {
        send(kError, std::nullopt, VIMO_RC_ERROR, "Invalid VPM: Top channel cannot have a primary downmix gain");
        return VIMO_FAIL(VIMO_RC_ERROR, "a top channel with a primary downmix gain");
      }
      if (d.secondary_gain.has_value()) {
        send(kError, std::nullopt, VIMO_RC_ERROR, "Invalid VPM: Top channel cannot have a secondary downmix gain");
        return VIMO_FAIL(VIMO_RC_ERROR, "a top channel with a secondary downmix gain");
      }
      // The two refusals above come before this test, so a wrong gain on the top channel fails the
      // block even when its top gains are being ignored.
      if (!top_to_corners_only_ || !d.top_to_lower.has_value()) continue;
      const vimo_vpm_v1_TopDownmix_t& top = d.top_to_lower.value;
      // A return to the default is stored as an absent gain, not as 0 dB.
      if (top.is_default != 0) {
        unit_metadata_.primary_downmix_gains[id] = {};
        continue;
      }
      // Refusing an empty list here also protects the division by the count below.
      if (top.gains.count == 0 || top.gains.data[0].is_mute != 0)
        return VIMO_FAIL(VIMO_RC_ERROR, "a top channel without gains or muted");
      const float reference = clamp_downmix_gain_(top.gains.data[0]).gain.value_in_dB;
      float sum = 0.0f;
      for (uint64_t g = 0; g < top.gains.count; ++g) {
        const float value = clamp_downmix_gain_(top.gains.data[g]).gain.value_in_dB;
        if (std::fabs(value - reference) > 0.001f)
          warn_(
              "Top to corners downmix gains for Vimo Codec encoded bed are not the same, they will be averaged to "
              "obtain one value");
        sum += value;
      }
      // The mean is taken over the clamped dB values, not over linear gains: -3, -3, -6 and -6 dB
      // give -18 / 4 = -4.5 dB.
      unit_metadata_.primary_downmix_gains[id] = {1, {0, sum / static_cast<float>(top.gains.count)}};
      continue;
    }
    if (d.top_to_lower.has_value()) {
      send(kError, std::nullopt, VIMO_RC_ERROR,
           "Invalid VPM: only Top channel can have top_to_lower downmix gains when using Vimo Codec");
      return VIMO_FAIL(VIMO_RC_ERROR, "top_to_lower downmix gains on other than a top channel");
    }
    if (d.primary_gain.has_value())
      unit_metadata_.primary_downmix_gains[id] = d.primary_gain.value.is_default != 0
                                                     ? vimo_codec_v3_metadata_OptionalGain_t{}
                                                     : clamp_downmix_gain_(d.primary_gain.value.value);
    if (d.secondary_gain.has_value())
      unit_metadata_.secondary_downmix_gains[id] = d.secondary_gain.value.is_default != 0
                                                       ? vimo_codec_v3_metadata_OptionalGain_t{}
                                                       : clamp_downmix_gain_(d.secondary_gain.value.value);
  }
  return VIMO_RC_OK;
}

// Asks the filler for the block at pack_.range, queues its samples and its updates as a pair, and
// moves the range on. Returns not initialized while the block size is still zero.
vimo_ReturnCode_t Wrapper::take_input(const data::PackFiller& fill) {
  if (block_size_ == 0) return VIMO_RC_NOT_INITIALIZED;
  auto& block = pack_.floats[0].block;
  if (!block.set_range(pack_.range)) return VIMO_FAIL(VIMO_RC_ERROR, "the block's range could not be set");
  pack_.updates.block.range = pack_.range;
  VIMO_RETURN_IF_ERROR(fill(pack_));
  // The pool gives the slot its own range, counted on from the reset in initialize_. Comparing it
  // with the block's range catches input and queue running apart.
  auto& slot = inputs_.acquire(static_cast<uint64_t>(pack_.range.length()));
  if (!(slot.range == block.range))
    return VIMO_FAIL(VIMO_RC_ERROR, "filled input of another range than the input slot");
  slot.payload.samples.swap(block);
  // A filler that leaves the depth at zero gets the plan's, which initialize_ has already required
  // to be 24.
  if (slot.payload.samples.bit_depth == 0) slot.payload.samples.bit_depth = static_cast<int32_t>(plan->bit_depth);

  // The block's updates: the document's own that fall into it, then those
  // written for it. The written list opens with the state at the block's
  // start, made from the configuration the initial check has read: it stays
  // behind.
  std::unique_ptr<data::UpdateBlock> updates;
  if (!spare_updates_.empty()) {
    updates = std::move(spare_updates_.back());
    spare_updates_.pop_back();
  } else {
    updates = std::make_unique<data::UpdateBlock>();
  }
  VIMO_RETURN_IF_ERROR(updates->reset(memory::Manager::heap()));
  updates->range = pack_.updates.block.range;
  if (const auto* kind = std::get_if<Plan::VimoCodec>(&plan->kind); kind != nullptr && kind->view.block != nullptr) {
    const auto& document = kind->view.block->updates;
    // Negative times are raised to 0 before the conversion, as they would otherwise become huge
    // unsigned values.
    const auto start = static_cast<uint64_t>(std::max<int64_t>(pack_.range.start, 0));
    const auto stop = static_cast<uint64_t>(std::max<int64_t>(pack_.range.stop, 0));
    for (uint64_t i = 0; i < document.count; ++i)
      if (document.data[i].time >= start && document.data[i].time < stop)
        VIMO_RETURN_IF_ERROR(updates->append(document.data[i]));
  }
  const data::UpdateBlock& written = pack_.updates.block;
  for (uint64_t i = 1; i < written.size(); ++i) VIMO_RETURN_IF_ERROR(updates->append(written[i]));
  pending_updates_.push_back(std::move(updates));

  // The next block starts where this one stops: 0 to 1024 is followed by 1024 to 2048.
  const int64_t length = pack_.range.length();
  pack_.range = {pack_.range.stop, pack_.range.stop + length, pack_.range.sample_rate};
  pack_.floats[0].wanted = true;
  pack_.updates.wanted = true;
  // The swap above left the slot's former block in the pack, so the bed's streams have to be set
  // on it again before the next fill.
  return block.set_streams(streams_) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

// Starts at most one block per call. With a block in work or nothing queued it returns OK without
// doing anything, so it can be called repeatedly.
vimo_ReturnCode_t Wrapper::schedule(async::JobQueue& queue, uint64_t& /*progress*/) {
  if (busy_.load() || inputs_.in_use().empty() || pending_updates_.empty()) return VIMO_RC_OK;
  InputPool::Node& node = inputs_.front();
  // Range and samples are taken from the node before pop_front gives it up.
  const time::Range range = node.range;
  input_block_.swap(node.payload.samples);
  if (!inputs_.pop_front()) return VIMO_FAIL(VIMO_RC_ERROR, "no input block to take");
  // The record of the block before is spent by now and goes back for take_input to reuse.
  if (input_updates_) spare_updates_.push_back(std::move(input_updates_));
  input_updates_ = std::move(pending_updates_.front());
  pending_updates_.pop_front();
  const time::Range& updates = input_updates_->range;
  if (!(updates.start == range.start && updates.stop == range.stop && updates.sample_rate == range.sample_rate))
    return VIMO_FAIL(VIMO_RC_ERROR, "updates of another range than the block's");
  // Must be set before the job is queued: a job that finished first would clear the flag, and
  // setting it afterwards would block later calls for good.
  busy_.store(true);
  if (fast_mode == 0) {
    // The job carries a bare pointer to this object, which therefore has to outlive it.
    const async::Job job = async::make_job<Capture, &Wrapper::run_>("encode.VimoCodecWrapper", Capture{this});
    queue.append(range, &job, 1);
    return VIMO_RC_OK;
  }
  // Fast mode: silence in the carrier's shape, no encoding.
  if (!output_block_.set_range(range)) return VIMO_FAIL(VIMO_RC_ERROR, "the silent carrier block could not be shaped");
  output_block_.bit_depth = kCarrierBitDepth;
  output_block_.clear_samples();
  push_output_();
  return VIMO_RC_OK;
}

// Shared end of the encoding job and of fast mode. The finished block is exchanged with a pool
// slot under the lock.
void Wrapper::push_output_() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& slot = outputs_.acquire(static_cast<uint64_t>(output_block_.range.length()));
    slot.payload.swap(output_block_);
    // The exchanged block is the next one to fill: it keeps the carrier's
    // streams.
    (void)output_block_.set_streams(carrier_streams_);
  }
  output_ready_.notify_all();
  // Cleared last: from here on schedule may start the next block, which uses output_block_ again.
  busy_.store(false);
}

bool Wrapper::run_(const Capture& capture) { return capture.self->encode_block_(); }

// Encodes input_block_ with the updates in input_updates_. False means that the block has not been
// pushed to the output queue.
bool Wrapper::encode_block_() {
  if (config() == nullptr || !unit_encoder_.has_instance()) return false;
  const vimo_Frames_const_int32_t* pcm = audio::PcmFrames::prepare(input_block_);
  if (pcm == nullptr) return false;
  const vimo_vpm_v1_BedVariant_t* plain = variant();
  if (plain == nullptr) return false;
  vimo_Frames_const_int32_t input{};
  input.frame_size = static_cast<uint32_t>(input_block_.range.length());
  input.sample_rate = static_cast<uint32_t>(sample_rate_);
  input.bit_depth = static_cast<uint32_t>(input_block_.bit_depth);
  const auto& channels = plain->channels.plain.channels;
  if (channels.count != streams_.size()) return false;
  // Reorders from stream index to channel id by pointer, without moving samples. If the bed's
  // third channel has id 2 and reads stream 7, input.channels[2] points at the samples of stream
  // 7.
  for (uint64_t c = 0; c < channels.count; ++c) {
    const auto id = static_cast<uint32_t>(channels.data[c].id);
    if (id >= VIMO_CHANNEL_ID_COUNT || streams_[c] >= VIMO_CHANNEL_ID_COUNT || pcm->channels[streams_[c]] == nullptr)
      return false;
    input.channels[id] = pcm->channels[streams_[c]];
    ++input.channel_count;
  }
  // Works on a copy of the descriptor, so what the encoder changes in it does not reach the kept
  // one; the sample pointers still lead to the same buffers.
  vimo_Frames_void_t carrier = carrier_frames_.frames;
  if (carrier.frame_size != input.frame_size || carrier.bit_depth != input.bit_depth) return false;

  // The updates go in before the metadata is handed over and hold for the whole unit. When two of
  // them set the same gain within one block, the later one wins.
  for (uint64_t i = 0; i < input_updates_->size(); ++i)
    if (check_update_((*input_updates_)[i]) != VIMO_RC_OK) return false;

  const Table& table = *unit_encoder_.table();
  if (table.set_metadata == nullptr || table.encode == nullptr ||
      table.set_metadata(unit_encoder_.instance(), &unit_metadata_) != VIMO_RC_OK ||
      table.encode(unit_encoder_.instance(), &carrier, &input) != VIMO_RC_OK || carrier.bit_depth != 24)
    return false;

  if (!output_block_.set_range(input_block_.range)) return false;
  output_block_.bit_depth = kCarrierBitDepth;
  for (uint64_t id : carrier_streams_) {
    auto out = output_block_.samples_of(id);
    const int32_t* in = static_cast<const int32_t*>(carrier.channels[id]);
    if (in == nullptr || out.size() < block_size_) break;
    // Scales by 2 to the 23rd: 4194304 becomes 0.5 and -8388608 becomes -1.0. A float holds any
    // 24-bit integer scaled this way exactly, so the codec data in the low bits survives.
    for (uint64_t i = 0; i < block_size_; ++i) out.data()[i] = static_cast<float>(in[i] / 8388608.0);
  }
  push_output_();
  return true;
}

// Hands out the oldest finished block by exchanging it with the caller's. An empty queue gives no
// data, which is not a failure.
vimo_ReturnCode_t Wrapper::deliver_output(data::OutputPack& out) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (outputs_.in_use().empty()) return VIMO_RC_NO_DATA;
    time::Range range{};
    if (!outputs_.swap_front(range, out.audio)) return VIMO_FAIL(VIMO_RC_ERROR, "no encoded block to hand out");
    out.has_audio = true;
  }
  output_ready_.notify_all();
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::vc
