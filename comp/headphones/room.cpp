/*
 * Turns six wall distances into a fixed-point centre and size, and designs the one band-pass
 * shared by wall reflections. The inside test and mirroring read only centre and size, so build
 * must run first. WallFilter points at the coefficients held here, so the box must outlive its
 * filters.
 */
#include "comp/headphones/room.h"

#include <cmath>
#include <numbers>

namespace vimo::headphones {

int design_wall_band_pass(RoomFilter& filter, float low, float high, uint32_t sample_rate) {
  filter.low = low;
  filter.high = high;
  // p is high / low again, so fc reduces to the geometric mean: 100 and 400 give n = 2, p = 4, fc
  // = 2 * 300 / 3 = 200. The edges must differ, or p - 1 is zero.
  const double n = std::log2(double(high) / double(low));
  const double p = std::pow(2.0, n);
  const double fc = std::sqrt(p) * (double(high) - double(low)) / (p - 1.0);
  const double w = 2.0 * std::numbers::pi * fc / double(sample_rate);
  const double q = 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * n * w / std::sin(w)));
  dsp::design_biquad({dsp::band_pass, float(fc), float(q), 0.0f}, sample_rate, filter.coefficients);
  return 1;
}

namespace v2 {

void RoomBox::build(const float* walls, uint32_t sample_rate, float high_pass, float low_pass) {
  int32_t w[6];
  for (int i = 0; i < 6; ++i) w[i] = fixed::from_float(walls[i]);
  centre = {(w[1] - w[0]) / 2, (w[4] - w[5]) / 2, (w[3] - w[2]) / 2};
  size = {w[0] + w[1], w[4] + w[5], w[2] + w[3]};
  design_wall_band_pass(filter, high_pass, low_pass, sample_rate);
}

bool RoomBox::contains(const fixed::Vector& p) const {
  // Doubling avoids halving an odd size, and 64 bits hold the doubled values. A point on a wall
  // counts as outside.
  const auto inside = [](int64_t c, int64_t s, int64_t v) { return 2 * c - s < 2 * v && 2 * v < 2 * c + s; };
  return inside(centre.x, size.x, p.x) && inside(centre.y, size.y, p.y) && inside(centre.z, size.z, p.z);
}

fixed::Vector RoomBox::mirror(const fixed::Vector& p, int wall) const {
  fixed::Vector q = p;
  // 2c + s or 2c - s is twice the wall coordinate: with walls 2 left and 3 right, c = 0.5 and s =
  // 5, so x = 1 mirrors to 5 or -5.
  const auto reflect = [](int32_t c, int32_t s, int32_t v, float sign) {
    return int32_t(2.0f * float(c) + sign * float(s) - float(v));
  };
  switch (wall) {
    case 0:
      q.x = reflect(centre.x, size.x, p.x, -1.0f);
      break;
    case 1:
      q.x = reflect(centre.x, size.x, p.x, 1.0f);
      break;
    case 2:
      q.y = reflect(centre.y, size.y, p.y, 1.0f);
      break;
    case 3:
      q.y = reflect(centre.y, size.y, p.y, -1.0f);
      break;
    case 4:
      q.z = reflect(centre.z, size.z, p.z, -1.0f);
      break;
    case 5:
      q.z = reflect(centre.z, size.z, p.z, 1.0f);
      break;
    default:
      break;
  }
  return q;
}

}  // namespace v2
}  // namespace vimo::headphones
