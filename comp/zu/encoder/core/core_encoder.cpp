/*
 * Drives a planner, a model and an agent through each block of one stream and writes the outcome
 * as an access unit. Construction builds them in order of dependence and leaves a status that
 * encode() and flush() check before anything else. Both then update the planner and run encode_(),
 * which deliver_() surrounds with the callbacks and serialize_() once the latency is covered. The
 * workspace carries the block between these stages, and the trace record opened by encode_() is
 * completed by serialize_().
 */
#include "comp/zu/encoder/core/core_encoder.h"

#include <cstdlib>

#include "comp/zu/encoder/access_unit.h"
#include "comp/zu/encoder/agent/accounting.h"
#include "core/std/debug_check.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::encoder {

namespace {

InputFormat format_of(const vimo_Frames_const_int32_t& input) {
  return {input.frame_size, input.channel_count, input.sample_rate, input.bit_depth};
}

bool has_streams(const vimo_Frames_const_int32_t& input) {
  // The count is checked against the channel limit before the loop uses it as an index.
  if (input.channel_count == 0 || input.channel_count > VIMO_CHANNEL_ID_COUNT) return false;
  for (uint32_t c = 0; c < input.channel_count; ++c)
    if (input.channels[c] == nullptr) return false;
  return true;
}

}  // namespace

CoreEncoder::CoreEncoder(const vimo_Frames_const_int32_t& input, const MetadataUnitBlock& block, uint32_t encode_id,
                         CoreParts parts)
    : context_(vpm::v1::Context::make_owned(memory::Manager::heap())), validator_(context_), parts_(std::move(parts)) {
  status_ = initialize_(input, block, encode_id);
}

CoreEncoder::~CoreEncoder() = default;

vimo_ReturnCode_t CoreEncoder::initialize_(const vimo_Frames_const_int32_t& input, const MetadataUnitBlock& block,
                                           uint32_t encode_id) {
  // The order matters: the configuration is validated before the encode is looked up in it, the
  // planner supplies the workspace's configuration, the workspace supplies the model's view, and
  // the agent needs both model and view.
  if (validator_.validate_config(block.config) != VIMO_RC_OK)
    return VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_INVALID;
  const vimo_vpm_v1_ZuV1Encode_t* encode = find_zu_encode(block.config, encode_id);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Zu encode of the encode id");
  planner_ = parts_.make_planner ? parts_.make_planner() : nullptr;
  if (planner_ == nullptr || planner_->initialize(block, input, encode_id) != VIMO_RC_OK)
    return VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED;
  update_value_ = planner_->update_value;

  const vimo_vpm_v1_ZuV1InternalParameters_t* internal =
      encode->internal_parameters.has_value() ? &encode->internal_parameters.value : nullptr;
  const bool tracing = internal != nullptr && internal->profile != 0;
  // The workspace receives a pointer to the planner's configuration, not a copy of its own, and
  // encode_() sets it again for each block.
  workspace_ = std::make_unique<Workspace>(&planner_->config(), planner_->workspace_value, tracing);
  if (internal != nullptr && internal->profile_dir != nullptr && internal->profile_dir[0] != '\0')
    workspace_->set_output_directory(internal->profile_dir);

  vimo_ReturnCode_t model_status = VIMO_RC_OK;
  if (parts_.make_model) model_ = parts_.make_model(workspace_->view, *planner_, model_status);
  if (model_ == nullptr || model_status != VIMO_RC_OK) {
    // A maker may return a model together with an error status, so the model is dropped here
    // rather than kept half built.
    model_.reset();
    return VIMO_ZU_V1_ENCODER_RC_MODEL_INVALID;
  }
  agent_ = std::make_unique<agent::Agent>(*model_, workspace_->view, 0.2);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CoreEncoder::deliver_(const Callback& on_prepare, const Callback& on_ready, void* user_data) {
  // The size must be known before on_prepare, which supplies the memory that serialize_() fills.
  // If encoding fails, neither callback runs; if writing fails, on_prepare has run but on_ready
  // does not.
  vimo_binary_Buffer_t buffer{0, nullptr};
  VIMO_RETURN_IF_ERROR(encode_(buffer));
  if (on_prepare) on_prepare(buffer, user_data);
  VIMO_RETURN_IF_ERROR(serialize_(buffer));
  if (on_ready) on_ready(buffer, user_data);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CoreEncoder::encode(const vimo_Frames_const_int32_t* input, const MetadataUnitBlock& block,
                                      const Callback& on_prepare, const Callback& on_ready, void* user_data) {
  if (status_ != VIMO_RC_OK) return status_;
  if (input == nullptr || !has_streams(*input)) return VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_NOT_SET;
  const auto& header = planner_->config().header;
  if (input->sample_rate != header.sample_rate) return VIMO_ZU_V1_ENCODER_RC_INVALID_SAMPLE_RATE;
  if (input->frame_size != header.block_size) return VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE;
  if (input->bit_depth != header.bit_depth) return VIMO_ZU_V1_ENCODER_RC_INVALID_BIT_DEPTH;
  workspace_->set_input(input);
  // The first block fixes the format for the rest of the stream. This adds the channel count to
  // the checks, which the header comparisons above leave out.
  if (!workspace_->first_format.has_value())
    workspace_->first_format = format_of(*input);
  else if (!(*workspace_->first_format == format_of(*input)))
    return VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_INVALID;
  // The updates are checked before the planner applies them, so a rejected block leaves the
  // planner's configuration as it was.
  const auto updates = updates_of(block);
  if (validator_.check_updates_(updates.data(), updates.size()) != VIMO_RC_OK)
    return VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_INVALID;
  VIMO_RETURN_IF_ERROR(planner_->update(updates, update_value_));
  // With a latency of 2 blocks, the first two calls encode without delivering and the third is the
  // first to reach the callbacks.
  if (block_count_ >= planner_->latency_blocks) {
    VIMO_RETURN_IF_ERROR(deliver_(on_prepare, on_ready, user_data));
  } else {
    vimo_binary_Buffer_t buffer{0, nullptr};
    VIMO_RETURN_IF_ERROR(encode_(buffer));
  }
  // Reached only on success, so a failed call does not count towards the latency.
  ++block_count_;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CoreEncoder::flush(const Callback& on_prepare, const Callback& on_ready, void* user_data) {
  if (status_ != VIMO_RC_OK) return status_;
  const uint64_t block_size = planner_->config().header.block_size;
  // Rounded up to whole blocks: 1500 samples of latency at a block size of 1024 give (1500 + 1023)
  // / 1024 = 2 blocks.
  const uint64_t n = block_size == 0 ? 0 : (planner_->latency_samples + block_size - 1) / block_size;
  // If fewer blocks came in than the latency holds back, the shortfall is encoded here without
  // delivery: a latency of 2 after one block gives s = 1, so only the blocks from i = 1 on are
  // delivered.
  const uint64_t s = planner_->latency_blocks > block_count_ ? planner_->latency_blocks - block_count_ : 0;
  for (uint64_t i = 0; i < n; ++i) {
    // Without an earlier encode() there is no format for the empty blocks, so flush fails if it
    // has any to push out.
    if (!workspace_->first_format.has_value())
      return VIMO_FAIL(VIMO_RC_ERROR, "no first format before the leading blocks");
    workspace_->set_input(nullptr);
    VIMO_RETURN_IF_ERROR(planner_->update({}, update_value_));
    if (i >= s) {
      VIMO_RETURN_IF_ERROR(deliver_(on_prepare, on_ready, user_data));
    } else {
      vimo_binary_Buffer_t buffer{0, nullptr};
      VIMO_RETURN_IF_ERROR(encode_(buffer));
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CoreEncoder::encode_(vimo_binary_Buffer_t& buffer) {
  Workspace& ws = *workspace_;
  // The planner may have changed the header for this block.
  ws.set_config(&planner_->config());
  view::TraceRecord* record = trace::new_record(ws.view, "encoder");
  profile::instrument::Timer timer(ws.tracing_switch(), ws.clock);
  timer.start();
  // The work sits in a lambda called at once, so that its early returns still pass through the
  // trace code below.
  auto result = [&]() -> vimo_ReturnCode_t {
    // Every unit is planned before the block begins, since planning can edit the configuration and
    // hand out streams. The search below therefore starts only when the configuration covers all
    // units.
    for (const planner::UnitPlan& unit : planner_->units())
      VIMO_RETURN_IF_ERROR(model_->plan_unit(ws, *planner_, unit));
    if (!agent::begin_block(*model_, ws)) return VIMO_FAIL(VIMO_RC_ERROR, "the block could not begin");
    buffer.size = 0;
    for (const planner::UnitPlan& unit : planner_->units()) VIMO_RETURN_IF_ERROR(agent_->run(ws, unit));
    if (!agent::end_block(*model_, ws)) return VIMO_FAIL(VIMO_RC_ERROR, "the block could not end");
    // Despite its name, bit_size() is used as a count of bytes: it sizes the caller's buffer and
    // is traced as byte_size.
    buffer.size = ws.bit_size();
    return VIMO_RC_OK;
  }();
  if (record != nullptr) {
    const auto& header = planner_->config().header;
    trace::put_signed(record, "duration_encode", timer.stop());
    trace::put_unsigned(record, "block_size", header.block_size);
    trace::put_unsigned(record, "bit_depth", header.bit_depth);
    trace::put_unsigned(record, "sample_rate", header.sample_rate);
    // These keys are filled in by serialize_(); a block that is encoded but not delivered keeps
    // them empty.
    for (const char* key : {"duration_serialize", "byte_size", "audio_bit_size", "audio_units_payload_bit_size"})
      trace::put_text(record, key, "");
    trace::put_unsigned(record, "nr_sources", header.nr_beds);
  }
  return result;
}

vimo_ReturnCode_t CoreEncoder::serialize_(vimo_binary_Buffer_t& buffer) {
  Workspace& ws = *workspace_;
  // Picks up the record that encode_() added for this same block, so no other encoder record may
  // be added between the two calls.
  view::TraceRecord* record = trace::last_record(ws.view, "encoder");
  profile::instrument::Timer timer(ws.tracing_switch(), ws.clock);
  timer.start();
  const vimo_ReturnCode_t result = serialize_access_unit(ws.bit_account, buffer);
  if (record != nullptr) {
    // These sizes feed only the trace, so the return codes are ignored and cannot change the
    // result of the write.
    uint64_t audio = 0;
    uint64_t payload = 0;
    (void)ws.bit_account.audio_bit_size(audio);
    (void)ws.bit_account.audio_payload_bit_size(payload);
    trace::put_signed(record, "duration_serialize", timer.stop());
    trace::put_unsigned(record, "buffer_size", buffer.size);
    trace::put_unsigned(record, "byte_size", ws.bit_size());
    trace::put_unsigned(record, "metadata_bit_size", ws.metadata_bits);
    trace::put_unsigned(record, "audio_bit_size", audio);
    trace::put_unsigned(record, "audio_units_payload_bit_size", payload);
  }
  return result;
}

}  // namespace vimo::zu::encoder
