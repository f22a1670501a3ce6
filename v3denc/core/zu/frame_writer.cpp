#include "v3denc/core/zu/frame_writer.h"

#include <cstring>

#include "comp/zu/bitstream/frame_sync.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::zu {

using namespace ::vimo::zu::frame;

std::size_t frame_header_size(uint32_t packet_type, uint32_t payload_size) {
  return kFrameFixedBytes + var_length_size(packet_type) + var_length_size(payload_size);
}

MaskResult mask_payload(std::span<uint8_t> frame, uint8_t key[4], uint32_t checksum) {
  if (frame.size() < kFrameFixedBytes) return MaskResult::kTooShort;
  uint8_t* masked_begin = frame.data() + kFrameFixedBytes;
  uint8_t* end = frame.data() + frame.size();
  // The search starts at the mask word and sees the key that will be stored
  // there, so a sync word formed by the mask word and the first masked bytes
  // is caught too.
  const uint8_t* search_begin = frame.data() + 4;
  for (std::size_t attempt = 0; attempt < kMaskAttempts; ++attempt) {
    const auto k = mask_key(checksum ^ kMaskPatterns[attempt]);
    std::memcpy(key, k.data(), 4);
    std::memcpy(frame.data() + 4, k.data(), 4);
    xor_with_word(key, masked_begin, end, 0);
    if (find_sync(search_begin, end) == end) return MaskResult::kDone;
    if (attempt + 1 == kMaskAttempts) return MaskResult::kSyncRemains;
    xor_with_word(key, masked_begin, end, 0);
  }
  return MaskResult::kSyncRemains;
}

vimo_ReturnCode_t write_frame_header(std::span<uint8_t> frame, uint32_t packet_type, uint32_t payload_size,
                                     uint32_t* checksum) {
  const std::size_t header = frame_header_size(packet_type, payload_size);
  if (frame.size() < header || frame.size() - header != payload_size) return VIMO_FAIL(VIMO_RC_INVALID_ARGUMENT);
  uint8_t* p = frame.data();
  std::memcpy(p, kSyncBytes.data(), 4);
  std::memset(p + 4, 0, 4);
  std::size_t at = kFrameFixedBytes;
  at += write_var_length(p + at, packet_type);
  write_var_length(p + at, payload_size);

  const auto state = vimo::zu::Fletcher32::update(vimo::zu::Fletcher32{}, p + kFrameFixedBytes, p + frame.size());
  const uint32_t c = state.finish();
  if (checksum != nullptr) *checksum = c;

  uint8_t key[4];
  const MaskResult masked = mask_payload(frame, key, c);
  std::memcpy(p + 4, key, 4);
  if (masked != MaskResult::kDone) return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::zu
