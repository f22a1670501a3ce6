/*
 * Picks the next x to try from the points seen so far. next() stores the new point before it
 * chooses a step, so the newest error takes part in each choice. The points outlive the call, so a
 * search for another root needs reset() first.
 */
#include "comp/zu/encoder/agent/root_finder.h"

namespace vimo::zu::encoder::agent {

namespace {
constexpr uint32_t kPositive = 1;
constexpr uint32_t kNegative = 2;
}  // namespace

void RootFinder::reset() {
  has_last = false;
  last_slope_was_default = false;
  has_negative = false;
  has_positive = false;
  last_side = 0;
}

double RootFinder::next(double x, double error, double c) {
  const double f = error - c;
  if (f < 0.0) {
    negative_x = x;
    negative_f = f;
    has_negative = true;
    // A second negative point in a row means the positive end has stayed put. With (5, 0.5) and
    // (2, -0.1), halving 0.5 to 0.25 moves the next x from 2.5 to about 2.86, closer to that end.
    if (has_positive && last_side == kNegative) positive_f /= 2.0;
    last_side = kNegative;
  } else {  // f >= 0 or not a number
    positive_x = x;
    positive_f = f;
    has_positive = true;
    if (has_negative && last_side == kPositive) negative_f /= 2.0;
    last_side = kPositive;
  }
  if (has_negative && has_positive)
    return (negative_x * positive_f - negative_f * positive_x) / (positive_f - negative_f);
  if (has_last) {
    const double s = (f - last_f) / (x - last_x);
    if (!(s <= 0.0)) {  // a slope that is not a number counts as positive
      last_slope_was_default = false;
      last_x = x;
      last_f = f;
      has_last = true;
      return x - f / s;
    }
  }
  const double s = last_slope_was_default ? last_slope / 2.0 : default_slope;
  last_slope = s;
  last_slope_was_default = true;
  last_x = x;
  last_f = f;
  has_last = true;
  return x - f / s;
}

}  // namespace vimo::zu::encoder::agent
