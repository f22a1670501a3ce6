/*
 * Moves a sample position between rates by one whole-number factor, multiplying with an overflow
 * check or dividing.
 */
#include "v3denc/runner/position.h"

namespace vimo::v3denc::v1::time {

std::variant<Position, vimo_ReturnCode_t> Position::rescale(uint64_t rate) const {
  if (sample_rate == 0 || rate == 0) return VIMO_RC_ERROR;
  if (rate > sample_rate) {
    if (rate % sample_rate != 0) return VIMO_RC_ERROR;
    int64_t p = 0;
    const uint64_t f = rate / sample_rate;
    if (f > INT64_MAX || __builtin_mul_overflow(position, static_cast<int64_t>(f), &p)) return VIMO_RC_ERROR;
    return Position{p, rate};
  }
  if (sample_rate % rate != 0) return VIMO_RC_ERROR;
  const uint64_t f = sample_rate / rate;
  // No int64_t magnitude exceeds f here, so the floored quotient is 0 or -1.
  if (f > INT64_MAX) return Position{position < 0 ? -1 : 0, rate};
  const auto fi = static_cast<int64_t>(f);
  int64_t q = position / fi;
  // Division truncates toward zero: -5 by 2 gives -2, lowered here to -3.
  if (position % fi != 0 && position < 0) --q;  // floor
  return Position{q, rate};
}

}  // namespace vimo::v3denc::v1::time
