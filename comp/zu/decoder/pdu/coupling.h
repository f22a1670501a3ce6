#pragma once
// Undoing the inter-channel coupling of waveform-coded streams, and the small
// field readers and value conversions the waveform and configuration readers
// share. Lossless pairs were decorrelated by integer lifting with gains
// tan(k pi / 64) in Q23; transparent pairs by plane rotations of k pi / 64.

#include <array>
#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/bitstream/reader.h"
#include "comp/zu/decoder/stream_pool.h"

namespace vimo::zu::decoder::pdu {

// round(tan((i - 31) pi / 64) * 2^23), i = 0..62: entry 31 is 0, 47 is 1.0.
const std::array<int64_t, 63>& lift_gains();
// (cos, sin) of k pi / 64, k = 0..31.
const std::array<std::array<float, 2>, 32>& rotations();

inline constexpr uint32_t kLiftIndexBits = 6;
inline constexpr uint32_t kRotationIndexBits = 4;
inline constexpr uint32_t kByteFieldBits = 8;

// One pair of a subblock's coupling list: stream positions and the table index.
struct CouplingEntry {
  uint64_t source = 0;
  uint64_t target = 0;
  uint32_t parameter = 0;
};

struct BitDepthSelector {
  uint32_t mode = 0;  // 0 configuration depth, 1 one depth for all, 2 one per stream
  uint32_t value = 0;
};

// The lift gain of `index` carried from a source of depth s to a target of
// depth t: divided toward zero when s is deeper, multiplied when t is.
[[nodiscard]] bool aligned_lift_gain(uint32_t index, int32_t s, int32_t t, int64_t& gain);

// target[n] += trunc(source[n] * gain / 2^23) over [first, first + count),
// the gain aligned to the two bit depths; the sum wraps in 32 bits. False for
// an index above 62 (nothing changes).
[[nodiscard]] bool lift(uint32_t index, const AudioStream& source, AudioStream& target, uint64_t first, uint64_t count);
// The same on raw sample arrays with an already aligned gain.
void lift_samples(int64_t gain, const int32_t* source, int32_t* target, uint64_t count);

// x' = x c - y s, y' = y c + x s in single precision, truncated toward zero
// (saturating at the 32-bit limits). False for an index above 31.
[[nodiscard]] bool rotate_pair(uint32_t index, AudioStream& a, AudioStream& b, uint64_t first, uint64_t count);
[[nodiscard]] bool rotate_samples(uint32_t index, int32_t* a, int32_t* b, uint64_t count);

// Field readers: false when the bits run out, nothing further consumed.
[[nodiscard]] bool read_lift_index(bitstream::Reader& r, CouplingEntry& entry);
[[nodiscard]] bool read_rotation_index(bitstream::Reader& r, CouplingEntry& entry);
[[nodiscard]] bool read_byte_field(bitstream::Reader& r, uint32_t& out);
// 0: mode 0; 11: mode 2; 10 then `width` bits v: mode 1 with value v + 1.
[[nodiscard]] bool read_bit_depth_selector(bitstream::Reader& r, uint32_t width, BitDepthSelector& out);
inline bool no_bit_depth_selector(BitDepthSelector& out) {
  out = {};
  return true;
}
// 4 bits plus 1; clears `escaped`.
[[nodiscard]] bool read_nibble_plus_one(bitstream::Reader& r, uint32_t& out, bool& escaped);
// 4 bits v: v + 1 for v > 0; 0 escapes to 4 more bits w, giving w + 1.
[[nodiscard]] bool read_nibble_escaped(bitstream::Reader& r, uint32_t& out, bool& escaped);

struct DbGain {
  uint32_t is_mute = 0;
  float value_in_db = 0.0f;
};
DbGain integral_gain_to_db(const vimo_IntegralGain_t& gain);
// Signed 8-bit position codes to coordinates: the inverse of the writer's
// quantiser (code / 127), so a position written reads back.
vimo_zu_schema_Position_t position_from_codes(int32_t x, int32_t y, int32_t z);

}  // namespace vimo::zu::decoder::pdu
