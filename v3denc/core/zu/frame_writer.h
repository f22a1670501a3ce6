#pragma once
// Writing framed blobs: the header (sync, mask word, packet type, payload
// size) in front of a payload that already stands in place, the Fletcher-32
// checksum and the masking that keeps the sync word out of the frame.

#include <cstdint>
#include <span>

#include "core/std/return_code.h"

namespace vimo::v3denc::v1::zu {

enum class MaskResult : int {
  kDone = 0,
  kTooShort = 1,     // fewer than 8 bytes
  kSyncRemains = 2,  // every attempt left a sync word inside the frame
};

// Bytes of the header for a packet type and payload size.
[[nodiscard]] std::size_t frame_header_size(uint32_t packet_type, uint32_t payload_size);

// Stores `key` as the mask word (bytes 4..7), masks bytes 8.. of `frame` with
// it and tells whether a sync word starts anywhere from byte 4 on (the search
// sees the mask word, so a sync formed by it and the first masked bytes
// counts). `frame` is at least 8 bytes. The plain form masks, then searches;
// the other walks the frame once where the processor allows, with the same
// bytes and answer.
[[nodiscard]] bool mask_and_find_sync(std::span<uint8_t> frame, const uint8_t key[4]);
[[nodiscard]] bool mask_and_find_sync_plain(std::span<uint8_t> frame, const uint8_t key[4]);

// Masks bytes 8.. of `frame` with the first attempt pattern that leaves no
// sync word from offset 4 on, writing the key bytes to `key`. On kSyncRemains
// the frame stays masked with the last attempt.
[[nodiscard]] MaskResult mask_payload(std::span<uint8_t> frame, uint8_t key[4], uint32_t checksum);

// `frame` holds exactly one frame whose payload of `payload_size` bytes
// already stands after the header; the header bytes are overwritten and the
// frame is masked. Fails with VIMO_RC_INVALID_ARGUMENT when the span is not
// exactly header plus payload long, and with
// VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED when no attempt pattern keeps
// the sync word out of the frame (a frame with a false sync inside would
// make a resynchronising reader lose it).
vimo_ReturnCode_t write_frame_header(std::span<uint8_t> frame, uint32_t packet_type, uint32_t payload_size,
                                     uint32_t* checksum = nullptr);

}  // namespace vimo::v3denc::v1::zu
