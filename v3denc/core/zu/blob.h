#pragma once
// The unit in which encoded Zu data leaves the encoder: an access unit being
// written (raw form) or one or more complete frames (framed form), with the
// sample range it encodes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/time/range.h"
#include "core/std/return_code.h"

namespace vimo::v3denc::v1::zu {

class Blob {
 public:
  enum Form : uint32_t { kRaw = 0, kFramed = 1 };

  // Frames the raw bytes as one access unit (packet type 1). 1 when the blob
  // is already framed; the sync-encoding code when no mask attempt kept the
  // sync word out of the frame. On failure the blob stays raw.
  vimo_ReturnCode_t frame();
  // The raw bytes already are complete frames: take them as the framed form
  // without copying. 1 when already framed.
  vimo_ReturnCode_t swap_forms();
  // Back to raw with room for n bits (existing bytes kept, new ones zero).
  void reset_bits(uint64_t n);
  // Back to raw for an access unit of n bits that its writer puts straight
  // where the framed form holds it, behind room for the frame header
  // (payload()); frame_in_place() then writes the header. The raw bytes
  // stay empty: the unit is copied once, not once more by frame().
  void reset_framed_bits(uint64_t n);
  std::span<uint8_t> payload();
  // As frame(), for a unit written into payload().
  vimo_ReturnCode_t frame_in_place();

  std::vector<uint8_t>* bytes();
  const std::vector<uint8_t>* bytes() const;

  // Sets the range reported to the caller instead of `range`.
  void set_range(const time::Range& range) { output_range = range; }
  // Joins a framed blob of the following range. 1 when refused.
  vimo_ReturnCode_t append(const Blob& other);
  void swap(Blob& other) noexcept;

  time::Range range{};
  std::optional<time::Range> output_range;
  Form form = kRaw;
  std::vector<uint8_t> raw_bytes;
  uint64_t raw_bits = 0;
  std::vector<uint8_t> framed_bytes;
};

}  // namespace vimo::v3denc::v1::zu
