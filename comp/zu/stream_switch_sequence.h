#pragma once
// The block numbering shared by streams a player may switch between: an
// affine congruential sequence x -> (a x + b) mod 65521 of 16-bit values.
// Encoder and decoder must compute identical values, so all arithmetic is
// exact unsigned 32-bit with a reduction after every multiplication.

#include <cstdint>

namespace vimo::zu {

struct StreamSwitchSequence {
  static constexpr uint32_t kModulus = 65521;

  uint16_t a = 0;  // multiplier
  uint16_t b = 0;  // increment
  uint16_t x = 0;  // the value of the block at hand

  // False without change when a or b is 0; otherwise stores all three
  // reduced modulo 65521 and answers is_valid() (so 65521 stores 0 and fails).
  bool init(uint16_t a_in, uint16_t b_in, uint16_t x_in);
  bool is_valid() const { return a != 0 && b != 0; }
  // One step; false when not valid.
  bool next();
  bool next_value(uint16_t& out);
  // The sequence that makes two steps of this one per step. Unforced, a of
  // 32760 or more is refused.
  bool squared(bool force);
  // The sequence of which two steps make one of this one, from the smaller
  // square root of a; false without change when a has none or r + 1 has no
  // inverse.
  bool square_root();
  void reset() { a = b = x = 0; }
};

}  // namespace vimo::zu
