#pragma once
// The bit-rate agent's search for the quality at which a block codes to its
// target size: a false-position root finder over (quality, error) points.
// Until it holds a point on each side of the root it steps along the slope of
// the last two points, or along a default slope halved at every further
// default step; with a point on each side it interpolates between them,
// halving the error of the side that stayed put (the Illinois rule) so that
// the bracket shrinks from both ends.

#include <cstdint>

namespace vimo::zu::encoder::agent {

class RootFinder {
 public:
  static constexpr double kDefaultSlope = 0.2;

  // The next x to try after (x, error); c is subtracted from the error.
  double next(double x, double error, double c = 0.0);
  // Forgets every point and the last side; the default slope stays.
  void reset();

  double default_slope = kDefaultSlope;
  double last_x = 0.0;
  double last_f = 0.0;
  bool has_last = false;
  double last_slope = 0.0;
  bool last_slope_was_default = false;
  double negative_x = 0.0;
  double negative_f = 0.0;
  bool has_negative = false;
  double positive_x = 0.0;
  double positive_f = 0.0;
  bool has_positive = false;
  uint32_t last_side = 0;  // 1 positive, 2 negative, 0 none yet
};

}  // namespace vimo::zu::encoder::agent
