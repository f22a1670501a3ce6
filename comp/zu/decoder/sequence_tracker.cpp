/*
 * Solves the recurrence x' = a * x + b modulo p from three consecutive values, then checks each
 * further value against its prediction. observe() fills the window until count is 3 and the
 * sequence is set up; a match keeps it there, a mismatch falls back to learning. regrid() converts
 * the learned sequence in place.
 */
#include "comp/zu/decoder/sequence_tracker.h"

namespace vimo::zu::decoder {

namespace {

constexpr int64_t kP = StreamSwitchSequence::kModulus;

uint32_t mod_p(int64_t v) {
  const int64_t r = v % kP;
  return static_cast<uint32_t>(r < 0 ? r + kP : r);
}

// The inverse of d modulo p by the extended Euclidean algorithm; 0 when none.
uint32_t inverse_mod_p(uint32_t d) {
  // Throughout, t0 * d equals r0 and t1 * d equals r1 modulo p, so t0 is the inverse once r0 ends
  // at 1.
  int64_t r0 = kP, r1 = d, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    const int64_t r2 = r0 - q * r1;
    const int64_t t2 = t0 - q * t1;
    r0 = r1, r1 = r2, t0 = t1, t1 = t2;
  }
  return r0 == 1 ? mod_p(t0) : 0;
}

}  // namespace

uint32_t SequenceTracker::observe(uint16_t value) {
  if (count < 3) {
    values[count++] = value;
    if (count == 2 && mod_p(values[0]) == mod_p(values[1])) count = 0;
    if (count < 3) return kLearning;
    // For 5, 13, 29: d = 8, a = 16 / 8 = 2 and b = 29 - 2 * 13 = 3.
    const uint32_t d = mod_p(int64_t{values[1]} - values[0]);
    const uint32_t inverse = inverse_mod_p(d);
    if (inverse != 0) {
      const uint32_t a = static_cast<uint32_t>(uint64_t{mod_p(int64_t{values[2]} - values[1])} * inverse % kP);
      const uint32_t b = mod_p(int64_t{values[2]} - static_cast<int64_t>(uint64_t{a} * values[1] % kP));
      if (a != 0 && b != 0 &&
          sequence.init(static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(values[2]))) {
        return kLearning;
      }
    }
    // A triple without a solution slides on by one value, so learning continues from the last two.
    values[0] = values[1];
    values[1] = value;
    count = 2;
    sequence.reset();
    return kLearning;
  }
  values[0] = values[1];
  values[1] = values[2];
  values[2] = value;
  uint16_t predicted = 0;
  if (sequence.next_value(predicted) && mod_p(predicted) == mod_p(value)) {
    locked = 1;
    return kContinuous;
  }
  values[0] = value;
  count = 1;
  sequence.reset();
  locked = 0;
  return kJumped;
}

bool SequenceTracker::regrid(int32_t k) {
  for (int32_t i = 0; i < k; ++i) {
    if (!sequence.square_root()) return false;
  }
  for (int32_t i = 0; i > k; --i) {
    if (!sequence.squared(true)) return false;
  }
  return true;
}

}  // namespace vimo::zu::decoder
