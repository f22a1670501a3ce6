#pragma once
// The Zu decoder instance as its C interface publishes it: a decoding core
// and an API layer that holds the pending unit, the stream's user block, the
// stored user selection and the call-flow state. Per access unit: set
// buffer, optionally a user selection, decode, then renders; at the end of
// the stream a flush and the renders of the remaining frames.

#include <cstdint>
#include <optional>

#include "comp/zu/decoder/core/decoding_core.h"
#include "comp/zu/decoder/static_parameters.h"
#include "comp/zu/user/block_builder.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

class Decoder {
 public:
  enum CallFlow : uint32_t { kCreated = 0, kBufferSet = 1, kDecoded = 2, kFlushed = 3 };

  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The static check, then the core and the API user block; 0 or a code.
  vimo_ReturnCode_t initialize(const StaticParameters& parameters);

  // {1, profile}; 1 when profile handling is disabled.
  static vimo_ReturnCode_t get_supported_profile(uint32_t out[2]);
  static vimo_ReturnCode_t validate_static_parameters(const StaticParameters& parameters);

  vimo_ReturnCode_t set_binaural(const BinauralSetting& setting);
  BinauralSetting get_binaural() const { return core_.binaural(); }
  // Parses one access unit and makes it the pending unit; the stream's user
  // block is copied out when asked for (its lists stay valid until the next
  // set_buffer).
  vimo_ReturnCode_t set_buffer(const uint8_t* data, uint64_t size, uint32_t* word, user::Block* block);
  uint32_t latency() const { return core_.latency(); }
  vimo_ReturnCode_t get_channel_headroom(int32_t channel, v1::ChannelHeadroom& out) const;
  vimo_ReturnCode_t set_channel_headroom(int32_t channel, float db);
  vimo_ReturnCode_t set_user_selection(const UserSelection& selection);
  // The external tracks (null: none) feed the unit's external-track
  // elements, and those of the closing step at a flush.
  vimo_ReturnCode_t decode(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks = nullptr);
  vimo_ReturnCode_t flush(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks = nullptr);
  vimo_ReturnCode_t render(vimo_Frames_void_t& frames);
  uint64_t frames_available() const { return core_.frames_available(); }

  uint32_t call_flow() const { return call_flow_; }
  const DecodingCore& core() const { return core_; }

 private:
  DecodingCore core_;
  std::optional<DecodedUnit> pending_;
  user::BlockBuilder block_;
  std::optional<UserSelection> stored_selection_;
  uint32_t call_flow_ = kCreated;
  // The call flow before the pending unit was set: a refused unit goes back
  // to it, so that the units decoded before it can still be flushed.
  uint32_t before_pending_ = kCreated;
};

}  // namespace vimo::zu::decoder
