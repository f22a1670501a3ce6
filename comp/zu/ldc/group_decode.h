#pragma once
// Values of one LDC group: a dense group codes every value with one code; a
// sparse group codes zero runs and values apart, in one of two layouts. Each
// decoder writes into the caller's slice and reads through the caller's bit
// reader; it fails (false) as soon as a code needs more bits than are left,
// a value does not fit 32 bits, or a zero run passes the end of the group.
// The values decoded before a failure stay in the slice.

#include <cstdint>
#include <span>

#include "comp/zu/bitstream/reader.h"

namespace vimo::zu::ldc::decoder {

// One elementary code.
struct Code {
  static constexpr uint32_t kFixed = 0;  // `width` bits; width 0 codes nothing
  static constexpr uint32_t kTernary = 1;
  static constexpr uint32_t kRice = 2;
  static constexpr uint32_t kExpGolomb = 3;

  uint32_t width = 0;  // technique 0: 0, or 1..32
  uint32_t k = 0;      // techniques 2 and 3: 0..15
  uint32_t technique = kFixed;

  // One value; a "none" code gives 0 and reads nothing. Inline: the sparse
  // layouts read every run and value through it.
  [[nodiscard]] bool read_value(bitstream::Reader& reader, uint32_t& value) const {
    uint64_t wide = 0;
    switch (technique) {
      case kFixed:
        if (width == 0) {
          value = 0;
          return true;
        }
        return reader.read_guarded(width, value);
      case kTernary:
        return reader.read_ternary(value);
      case kRice:
        if (!reader.read_rice(k, wide)) return false;
        break;
      case kExpGolomb:
        if (!reader.read_exp_golomb(k, wide)) return false;
        break;
      default:
        return false;
    }
    if (wide > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(wide);
    return true;
  }
  // Every value of the slice with this code, in order.
  [[nodiscard]] bool decode_dense(bitstream::Reader& reader, std::span<uint32_t> slice) const;
  // The same, every value stored zigzag-decoded when `zigzag` is set.
  [[nodiscard]] bool decode_dense(bitstream::Reader& reader, std::span<uint32_t> slice, bool zigzag) const;

  friend bool operator==(const Code&, const Code&) = default;
};

// The record of one group (also the technique context of one segment).
struct Group {
  static constexpr uint32_t kZeroTails = 0;
  static constexpr uint32_t kRunsBeforeValues = 1;

  uint8_t sparse = 0;
  Code dense_code;               // sparse clear
  uint32_t layout = kZeroTails;  // sparse set
  Code value_code;
  Code run_code;

  friend bool operator==(const Group&, const Group&) = default;
};

// Zero runs before values; a coded value v is stored as v + 1.
[[nodiscard]] bool decode_runs_before_values(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group);
// Values as coded; every zero value but one in the last position is followed
// by a run of further zeros.
[[nodiscard]] bool decode_zero_tails(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group);
// Every value zigzag-decoded (0, 1, 2, 3 ... to 0, -1, 1, -2 ... in two's
// complement), in place.
void zigzag_decode(std::span<uint32_t> values);
// Selects the decoder of the group's record. A sparse layout other than the
// two known ones reads nothing and leaves zeros. With `zigzag` set, the
// values are stored zigzag-decoded, as a signed field wants them (the
// dense Rice values as they are read, without a pass of their own).
[[nodiscard]] bool decode_group(bitstream::Reader& reader, std::span<uint32_t> slice, const Group& group,
                                bool zigzag = false);

}  // namespace vimo::zu::ldc::decoder
