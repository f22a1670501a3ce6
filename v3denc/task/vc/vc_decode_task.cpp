/*
 * Restores original channels from carrier channels with a stream decoder, one block per job, and
 * turns the gains it reports into a bed update. Configuring comes first: it creates or reuses the
 * decoder in the shared state, reads its latency and lays out one gain record per restored
 * channel. Appending jobs then checks the block and places the output range, and the queued job
 * wires the sample pointers, decodes, checks the reported layout and applies the last unit's
 * gains. A second task copies the decoded block into a block of its own, so its job has to run
 * after the decode job.
 */
#include "v3denc/task/vc/vc_decode_task.h"

#include <cmath>
#include <string>

#include "core/audio/channel_names.h"
#include "core/io/naft/text.h"
#include "core/io/naft/writer.h"
#include "core/std/debug_check.h"
#include "v3denc/layout/describe.h"
#include "v3denc/task/plan_description.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::vc {

namespace {

using Table = Decode::Table;
using Config = Decode::Config;

constexpr uint32_t kTop = VIMO_CHANNEL_ID_TOP;
// Secondary downmix gains exist for the channels a carrier can hold (ids 0 to 8).
constexpr uint32_t kCarrierChannelSlots = 9;

// The bound is tested before the shift, so an id at or past the count is never shifted by. Mask 11
// with id 2 gives 11 >> 2 = 2, whose low bit is 0, so false; id 3 gives 1, so true.
constexpr bool has_channel(uint32_t mask, uint32_t id) { return id < VIMO_CHANNEL_ID_COUNT && (mask >> id & 1u) != 0; }

// Filled by position: the carrier layout becomes the largest input layout and the original layout
// the largest output layout.
vimo_codec_decoder_v3_stream_decoder_Parameters_t parameters_of(const Config& c) {
  return {c.sample_rate, c.block_size, c.carrier_layout, c.original_layout, c.decode_backs ? 1u : 0u};
}

// Creates the decoder in `holder` unless it already holds one.
vimo_ReturnCode_t create_decoder(vimo::api::Instance<Table>& holder, const Config& config) {
  // An instance already in the holder wins and the given configuration is not looked at, which is
  // how copies with the same state end up with one decoder.
  if (holder.has_instance()) return VIMO_RC_OK;
  const Table* table = codec::v3::find_stream_decoder();
  if (table == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no VimoCodec stream decoder in this build");
  const auto parameters = parameters_of(config);
  // The parameters are validated through the table first; a refusal's code comes back to the
  // caller, and a table without a validate entry counts as an error.
  return holder.create(table, &parameters,
                       [&](const Table& t) { return t.validate != nullptr ? t.validate(&parameters) : VIMO_RC_ERROR; });
}

vimo_ReturnCode_t read_latency(const vimo::api::Instance<Table>& holder, uint32_t& out) {
  // The instance is tested first, because the table is read through the same holder.
  if (!holder.has_instance() || holder.table()->latency == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no decoder instance, or its table has no latency");
  return holder.table()->latency(holder.instance(), &out);
}

// A layout without a name of its own is spelled as channel labels joined by a blank: 63 gives
// "5.1", 23 gives "L R C Ls".
std::string layout_text(uint32_t mask) { return zu::layout::describe(mask, " "); }

// Only minus infinity sets the mute flag, and the dB value is kept either way: -3 gives {0, -3},
// minus infinity gives {1, -inf}.
vimo_Gain_t gain_of(float dB) { return {std::isinf(dB) && dB < 0 ? 1 : 0, dB}; }

// The record of one restored channel before any unit has set its gains.
vimo_vpm_v1_ChannelUpdate_t initial_channel_update(uint32_t id) {
  // Everything starts out absent, so the secondary gain stays without a value until a unit brings
  // one.
  vimo_vpm_v1_ChannelUpdate_t u{};
  u.id = static_cast<vimo_channel_Id_t>(id);
  u.downmix.valid = 1;
  // The top channel is described by four gains towards the lower channels instead of one primary
  // gain; apply_unit_ makes the same distinction by id.
  if (id == kTop) {
    auto& top = u.downmix.value.top_to_lower;
    top.valid = 1;
    top.value.is_default = 1;
    top.value.gains.count = 4;
  } else {
    u.downmix.value.primary_gain.valid = 1;
    u.downmix.value.primary_gain.value.is_default = 1;
  }
  return u;
}

void leaf(naft::Scope& s, std::string_view key, const std::string& value) {
  s.write_key_value(key, value, false, nullptr);
}

void describe_channels(naft::Scope& parent, std::string_view name, const std::vector<spec::vc::StreamChannel>& list) {
  naft::Scope s = parent.open_member(name, true);
  leaf(s, "size", naft::to_text_u64(list.size()));
  for (const auto& e : list) {
    naft::Scope ch = s.open_member("ch", true);
    leaf(ch, "stream_ix", naft::to_text_u64(e.stream_ix));
    // An id without a short name is written as its number, so the entry still shows up in the
    // description.
    const char* label = channel::short_name(e.channel_id, nullptr);
    leaf(ch, "channel_id", label != nullptr ? std::string(label) : std::to_string(static_cast<int32_t>(e.channel_id)));
  }
}

}  // namespace

vimo_ReturnCode_t Decode::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  // Connected before the checks below, so that the message about equal layouts has a receiver.
  sender_.connect(config_.receiver);
  value_.bed_update = nullptr;

  // This only proves that an input is bound; append_jobs fetches the pointer again for its block.
  input_ = ports.bound<v1::audio::BlockInt>(DataType::AudioBlockInt32);
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
  if (!value_.block.set_streams(config_.output_stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "output stream list refused");

  // Content that restores to its own carrier carries nothing to decode; such
  // a configuration would fail every block, so it is refused here once.
  if (config_.original_layout == config_.carrier_layout) {
    const std::string layout = layout_text(config_.original_layout);
    sender_.send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_ERROR,
                 "Specified VimoCodec original_layout '", layout, "' equals carrier_layout '", layout,
                 "', there is nothing to decode");
    return VIMO_FAIL(VIMO_RC_ERROR, "original layout equals the carrier layout");
  }

  // The owner has to set the state before configuring, since the decoder lives there and not in
  // the task.
  if (!state) return VIMO_FAIL(VIMO_RC_ERROR, "no state");
  VIMO_RETURN_IF_ERROR(create_decoder(state->decoder, config_));
  uint32_t latency = 0;
  // Cleared before the query, so a decoder that cannot tell its latency leaves none behind and
  // append_jobs refuses to run.
  latency_.reset();
  VIMO_RETURN_IF_ERROR(read_latency(state->decoder, latency));
  latency_ = latency;

  // Ids are visited in ascending order, which fixes the order of the records in the bed update.
  value_.channels.clear();
  for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) {
    if (has_channel(config_.original_layout, id)) value_.channels.push_back(initial_channel_update(id));
  }
  value_.bed = {};
  value_.bed.reference = config_.reference;
  value_.bed.variant_id = config_.variant_id;
  value_.bed.channels.count = value_.channels.size();
  // Taken after the last push_back, since growing the vector could move the records. Later units
  // edit them in place, so the pointer stays good until the next configure.
  value_.bed.channels.data = value_.channels.data();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Decode::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  input_ = ports.bound<v1::audio::BlockInt>(DataType::AudioBlockInt32);
  if (input_ == nullptr || !latency_) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound, or latency unknown");
  // Checked before the output is resized, so an absurd block costs nothing.
  if (input_->range.length() != static_cast<int64_t>(config_.block_size))
    return VIMO_FAIL(VIMO_RC_ERROR, "input length differs from the block size");
  // The decoder's output lags its input, so the range moves back by the latency: input 1024 to
  // 1280 with latency 512 gives 512 to 768.
  if (!value_.block.set_range(input_->range.shifted_back(*latency_)))
    return VIMO_FAIL(VIMO_RC_ERROR, "latency-shifted range refused by the output");
  value_.block.bit_depth = input_->bit_depth;
  // Dropped before the job runs, so a block that fails or brings no unit does not show the
  // previous block's update.
  value_.bed_update = nullptr;
  // The job holds a bare pointer to this task, which therefore has to stay in place until the job
  // has run.
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Decode::run_(const Capture& c) { return c.task->decode_block_(); }

// Called by the decoder from inside decode; `user` is the task that decode_block_ registered just
// before.
void Decode::on_unit_(void* user, const UnitInfo* unit) {
  auto* task = static_cast<Decode*>(user);
  if (task == nullptr || unit == nullptr) return;
  task->last_unit_ = *unit;
  ++task->unit_count_;
}

bool Decode::decode_block_() {
  const v1::audio::BlockInt* in = input_;
  if (in == nullptr || !state || !state->decoder.has_instance()) return false;
  const Table& table = *state->decoder.table();
  if (table.set_unit_callback == nullptr || table.decode == nullptr) return false;

  vimo_Frames_const_int32_t input{};
  input.frame_size = config_.block_size;
  input.sample_rate = config_.sample_rate;
  input.bit_depth = static_cast<uint32_t>(in->bit_depth);
  for (const auto& ch : config_.carrier_channels) {
    const auto span = in->samples_of(ch.stream_ix);
    const auto id = static_cast<uint32_t>(ch.channel_id);
    // The id indexes the channel array and the decoder reads a full block from the pointer, so a
    // bad id or a short or empty stream ends the job before decoding.
    if (id >= VIMO_CHANNEL_ID_COUNT || span.size() < config_.block_size) return false;
    // Counts distinct ids: a second stream for the same id replaces the pointer without being
    // counted again.
    if (input.channels[id] == nullptr) ++input.channel_count;
    input.channels[id] = span.data();
  }

  vimo_Frames_void_t output{};
  output.frame_size = config_.block_size;
  output.sample_rate = config_.sample_rate;
  output.bit_depth = static_cast<uint32_t>(in->bit_depth);
  output.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  for (const auto& ch : config_.original_channels) {
    const auto span = value_.block.samples_of(ch.stream_ix);
    const auto id = static_cast<uint32_t>(ch.channel_id);
    // The decoder writes a full block through this pointer, so a stream that the output block does
    // not hold must stop the job here.
    if (id >= VIMO_CHANNEL_ID_COUNT || span.size() < config_.block_size) return false;
    output.channels[id] = span.data();
  }

  void* instance = state->decoder.instance();
  // Reset before decoding, because the callback counts up during the decode call.
  unit_count_ = 0;
  // Registered anew for each block: the decoder is shared between copies of the task, and its
  // units must reach the copy that is decoding now.
  if (table.set_unit_callback(instance, &on_unit_, this) != VIMO_RC_OK) return false;
  uint32_t reported = 0;
  if (table.decode(instance, &input, config_.carrier_layout, &output, &reported) != VIMO_RC_OK) return false;

  if (config_.original_layout == config_.carrier_layout) return false;
  // Before sample 0 the output is the decoder's start-up delay, not content.
  if (value_.block.range.start >= 0 && reported != config_.original_layout) {
    // Getting the carrier layout back means nothing was restored, so the message questions the
    // content itself. Another layout means the configuration names the wrong original, so that
    // message shows both.
    if (reported == config_.carrier_layout) {
      sender_.send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_ERROR,
                   "Input VimoCodec content is not valid, use the VimoCodec Format Detector to check the content "
                   "and channel role assignment");
    } else {
      sender_.send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_ERROR,
                   "Specified VimoCodec input content original_layout '", layout_text(config_.original_layout),
                   "' doesn't correspond to what actual VimoCodec original_layout (", layout_text(reported), ")");
    }
    return false;
  }

  // A block without units is still a success; its bed update stays null, as append_jobs left it.
  if (unit_count_ == 0) return true;
  if (!apply_unit_(last_unit_)) return false;
  // Published only once the whole unit has been applied, so a unit refused halfway is not passed
  // on.
  value_.bed_update = &value_.bed;
  return true;
}

bool Decode::apply_unit_(const UnitInfo& unit) {
  for (auto& u : value_.channels) {
    const auto id = static_cast<uint32_t>(u.id);
    auto& downmix = u.downmix.value;
    const auto& primary = unit.primary_downmix_gains[id];
    if (id == kTop) {
      auto& top = downmix.top_to_lower.value;
      // Without an entry the gain goes back to default. The old dB value stays in the record, so
      // readers must look at is_default first.
      top.is_default = primary.present == 0 ? 1 : 0;
      if (primary.present != 0) {
        // The unit has one value for the top channel, and all the gains towards the lower channels
        // receive it.
        for (auto& g : top.gains.data) g = gain_of(primary.gain_in_dB);
      }
    } else {
      auto& gain = downmix.primary_gain.value;
      gain.is_default = primary.present == 0 ? 1 : 0;
      if (primary.present != 0) gain.value = gain_of(primary.gain_in_dB);
    }
    // Secondary gains are taken for carrier channels alone; restoring 5.1 from 2.1, an entry for
    // Ls is ignored.
    if (has_channel(config_.carrier_layout, id)) {
      // Keeps the index below within the gain slots; a carrier channel beyond them fails the
      // block.
      if (id >= kCarrierChannelSlots) return false;
      const auto& secondary = unit.secondary_downmix_gains[id];
      // An absent entry keeps what the previous unit set.
      if (secondary.present != 0) {
        downmix.secondary_gain.valid = 1;
        downmix.secondary_gain.value.is_default = 0;
        downmix.secondary_gain.value.value = gain_of(secondary.gain_in_dB);
      }
    }
  }
  return true;
}

std::optional<uint32_t> Decode::query_latency(const Config& config) {
  // A local holder keeps this query apart from the decoder that the tasks share.
  vimo::api::Instance<Table> decoder;
  uint32_t latency = 0;
  if (create_decoder(decoder, config) != VIMO_RC_OK || read_latency(decoder, latency) != VIMO_RC_OK) {
    return std::nullopt;
  }
  return latency;
}

void Decode::describe_config(const Config& config, naft::Scope& scope) {
  naft::Scope s = scope.open_member("vc.Decode.Config", true);
  leaf(s, "sample_rate", naft::to_text_u32(config.sample_rate));
  leaf(s, "block_size", naft::to_text_u32(config.block_size));
  leaf(s, "carrier_layout", layout_text(config.carrier_layout));
  leaf(s, "original_layout", layout_text(config.original_layout));
  const bool decode_backs = config.decode_backs;
  leaf(s, "decode_backs", naft::to_text_bool(&decode_backs));
  // Both lists are written under the same node name, so their order, input before output, is what
  // tells them apart.
  describe_stream_ixs(config.input_stream_ixs, s);
  describe_stream_ixs(config.output_stream_ixs, s);
  describe_channels(s, "carrier_channels", config.carrier_channels);
  describe_channels(s, "original_channels", config.original_channels);
}

vimo_ReturnCode_t DecodeAudioBlockOutput::configure(const Config&, const PortSet& ports) {
  Decode::MyOutput* decoded = nullptr;
  // The member is set only when exactly one decode output is found, and it points into the decode
  // task, which has to outlive this one.
  if (pick_any(ports, decoded) != Pick::Found) return VIMO_FAIL(VIMO_RC_ERROR, "decoded output not bound once");
  decoded_ = decoded;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t DecodeAudioBlockOutput::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (decoded_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no decoded output");
  // Nothing is copied yet, as the decode job of this block may not have run; the copy happens
  // inside the job.
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool DecodeAudioBlockOutput::run_(const Capture& c) {
  // No null check is needed here, because append_jobs queues no job without a decoded output.
  const v1::audio::BlockInt& from = c.task->decoded_->block;
  v1::audio::BlockInt& to = c.task->block_;
  to.sender = from.sender;
  to.range = from.range;
  to.streams = from.streams;
  to.bit_depth = from.bit_depth;
  to.content_end = from.content_end;
  to.table = from.table;
  return true;
}

}  // namespace vimo::v3denc::v1::task::vc
