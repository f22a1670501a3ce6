/*
 * Guards the decoding core with a small call-flow state and keeps one access unit pending between
 * setting the buffer and decoding it. A unit is parsed into a pending slot, moved into the core by
 * decode, and its frames are then rendered; a flush is accepted after a decode. The core has a
 * state of its own, and some calls check both. Beside the pending unit, the layer builds the
 * stream's user block from the unit's configurations and holds a selection given ahead of a unit.
 */
#include "comp/zu/decoder/api/decoder.h"

#include "comp/base/zu/block_size.h"
#include "comp/zu/decoder/planner/planner.h"
#include "comp/zu/decoder/settings.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

vimo_ReturnCode_t Decoder::get_supported_profile(uint32_t out[2]) {
  const std::optional<uint32_t> profile = supported_profile();
  if (!profile) return VIMO_FAIL(VIMO_RC_ERROR, "no profile is supported by this build");
  out[0] = 1;
  out[1] = *profile;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Decoder::validate_static_parameters(const StaticParameters& parameters) {
  return v1::validate_static_parameters(parameters);
}

// The core is configured before the block builder is reset because the builder takes its memory
// manager from the core. The call flow returns to kCreated only once every step has succeeded.
vimo_ReturnCode_t Decoder::initialize(const StaticParameters& parameters) {
  VIMO_RETURN_IF_ERROR(validate_static_parameters(parameters));
  VIMO_RETURN_IF_ERROR(core_.configure(parameters));
  VIMO_RETURN_IF_ERROR(block_.reset(core_.memory_manager()));
  call_flow_ = kCreated;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Decoder::set_binaural(const BinauralSetting& setting) { return core_.set_binaural(setting); }

vimo_ReturnCode_t Decoder::set_buffer(const uint8_t* data, uint64_t size, uint32_t* word, user::Block* out) {
  if (core_.state() == DecodingCore::kNotConfigured) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  if (data == nullptr || size == 0) return VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID;
  std::optional<DecodedUnit> unit;
  VIMO_RETURN_IF_ERROR(core_.parse(data, size, unit));
  if (!unit.has_value()) return VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED;
  if (word != nullptr) *word = unit->continuity_status;
  // Read before unit_ready runs, so it tells whether the core was flushed when this unit arrived.
  const bool flushed = core_.flushed();
  bool restarted = false;
  VIMO_RETURN_IF_ERROR(core_.unit_ready(*unit, restarted));
  // Accept: the unit is dropped when refused.
  if (call_flow_ == kBufferSet || pending_.has_value()) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  // After a flush or restart the configurations gathered so far belong to the earlier stream and
  // are cleared before the new ones are built.
  if (flushed || restarted) VIMO_RETURN_IF_ERROR(block_.clear());
  uint64_t effective = 0;
  uint64_t nominal = 0;
  uint64_t count = 0;
  std::optional<uint32_t> id;
  for (const UnitConfig& c : unit->configs) {
    const auto& h = c.entry.config.header;
    // A failed build leaves no unit pending, so the next unit is accepted.
    VIMO_RETURN_IF_ERROR(block_.build(c.entry.config, c.entry.config_id));
    // Two sums are kept. For two configurations of 1024, one truncated to 512, effective is 1536
    // and nominal 2048: the first becomes the block size, the second selects the size id.
    effective += h.truncated_block_size.has_value() ? h.truncated_block_size.value : h.block_size;
    nominal += h.block_size;
    if (id.has_value() && *id != static_cast<uint32_t>(h.block_size_id))
      return VIMO_FAIL(VIMO_RC_ERROR, "block size id differs between the unit's configurations");
    id = static_cast<uint32_t>(h.block_size_id);
    ++count;
  }
  // The dereference of `id` below relies on at least one configuration having been seen.
  if (count == 0) return VIMO_FAIL(VIMO_RC_ERROR, "unit without any configuration");
  user::Block block = block_.block();
  // Summing in 64 bits and clamping gives UINT32_MAX for an oversized total where a 32-bit sum
  // would wrap to a small number.
  block.block_size = static_cast<uint32_t>(std::min<uint64_t>(effective, UINT32_MAX));
  if (count == 1) {
    block.block_size_id = static_cast<user::BlockSizeId>(*id);
  } else {
    uint32_t summed = schema::block_size_to_id(static_cast<uint32_t>(std::min<uint64_t>(nominal, UINT32_MAX)), false);
    if (summed == 32) summed = 31;
    block.block_size_id = static_cast<user::BlockSizeId>(summed);
  }
  if (out != nullptr) *out = block;
  // The state changes come last, so an error return above leaves the pending slot and the call
  // flow as they were. The old call flow must be saved before it is overwritten, because decode
  // falls back on it after a failure.
  pending_ = std::move(unit);
  before_pending_ = call_flow_;
  call_flow_ = kBufferSet;
  return VIMO_RC_OK;
}

// Both layers must agree. Once the next buffer is set the call flow is kBufferSet, and the
// headroom cannot be read again until that unit is decoded.
vimo_ReturnCode_t Decoder::get_channel_headroom(int32_t channel, v1::ChannelHeadroom& out) const {
  const uint32_t s = core_.state();
  if ((call_flow_ != kDecoded && call_flow_ != kFlushed) ||
      (s != DecodingCore::kUnitReady && s != DecodingCore::kFlushed))
    return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  return core_.renderer().channel_headroom(channel, out);
}

vimo_ReturnCode_t Decoder::set_channel_headroom(int32_t channel, float db) {
  return core_.renderer().set_channel_headroom(channel, db);
}

// With a unit pending, the selection is attached to that unit. Otherwise it is stored, and decode
// copies it onto each unit that follows, since it is not cleared after use.
vimo_ReturnCode_t Decoder::set_user_selection(const UserSelection& selection) {
  if (call_flow_ > kFlushed) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  if (pending_.has_value()) {
    pending_->selection = selection;
    pending_->has_selection = true;
  } else {
    stored_selection_ = selection;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Decoder::decode(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks) {
  if (call_flow_ != kBufferSet || !pending_.has_value()) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  if (stored_selection_.has_value()) {
    pending_->selection = *stored_selection_;
    pending_->has_selection = true;
  }
  // The unit moves once, into the core, which consumes it on every path.
  const vimo_ReturnCode_t rc = core_.decode_unit(std::move(*pending_), tracks);
  // Moving the unit out leaves the optional engaged. Without the reset, the next set_buffer would
  // still see a pending unit and refuse.
  pending_.reset();
  // A failed unit is gone; the instance waits for the next one, and what
  // the units before it decoded can still be flushed. After a flush the
  // unit has restarted the stream: nothing is left to flush.
  if (rc == VIMO_RC_OK)
    call_flow_ = kDecoded;
  else
    call_flow_ = before_pending_ == kDecoded ? kDecoded : kCreated;
  return rc;
}

vimo_ReturnCode_t Decoder::flush(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks) {
  if (call_flow_ != kDecoded) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  // Set before the core runs, so a second flush is refused even if this one fails, while render
  // stays allowed.
  call_flow_ = kFlushed;
  return core_.flush(tracks);
}

vimo_ReturnCode_t Decoder::render(vimo_Frames_void_t& frames) {
  // Frames cannot be fetched while a unit waits for decoding, so a caller renders before setting
  // the next buffer or after decoding it.
  if (call_flow_ != kDecoded && call_flow_ != kFlushed) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW;
  return core_.render(frames);
}

}  // namespace vimo::zu::decoder
