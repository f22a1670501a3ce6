/*
 * Converts positions between polar form and the room cube and offers both directions through a
 * function table. The horizontal circle is cut into four sectors, each with a 2 x 2 matrix that
 * takes two cube corners to unit vectors at the sector's edges. prepare_transformation must fill
 * these matrices before a conversion; construction does so and records the outcome in prepared.
 * After that the conversions only read the instance.
 */
#include "comp/lyrpan/position_transformation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace vimo::lyrpan::v1 {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kDegree = 2.0F * std::numbers::pi_v<float> / 360.0F;

// The corners are cube points (x, y) and the directions are their polar counterparts, measured
// from the x axis, so a direction is 90 plus the azimuth. Azimuth grows to the left, where x is
// negative: corner (-1, 1) belongs to azimuth 30 and direction 120.
struct Sector {
  double centre;  // degrees
  double width;
  float corner1[2];
  float corner2[2];
  float direction1;  // reference angle from the first axis, degrees
  float direction2;
};

// Reference directions at 90 - a (right) and 90 + a (left), a = 30 front and
// 110 surround.
constexpr Sector kSectors[4] = {
    {0, 60, {1, 1}, {-1, 1}, 60, 120},
    {70, 80, {-1, 1}, {-1, -1}, 120, 200},
    {180, 140, {1, -1}, {-1, -1}, -20, 200},
    {-70, 80, {1, 1}, {1, -1}, 60, -20},
};

// On a zero determinant out is left untouched, so callers have to check the result.
bool invert(const float* m, float* out) noexcept {
  const float det = m[0] * m[3] - m[1] * m[2];
  if (det == 0) return false;
  out[0] = m[3] / det;
  out[1] = -m[1] / det;
  out[2] = -m[2] / det;
  out[3] = m[0] / det;
  return true;
}

void apply(const float* m, float a, float b, float* out) noexcept {
  out[0] = m[0] * a + m[1] * b;
  out[1] = m[2] * a + m[3] * b;
}

// Expects an azimuth within -180 to 180. The edges at 30 and 110 go to front and back, and the
// indices match the order of kSectors.
int sector_of_azimuth(double a) noexcept {
  const double abs_a = std::fabs(a);
  if (abs_a <= 30) return 0;
  if (abs_a >= 110) return 2;
  return a > 0 ? 1 : 3;
}

}  // namespace

bool prepare_transformation(PositionTransformation& t) noexcept {
  for (int s = 0; s < 4; ++s) {
    const Sector& sec = kSectors[s];
    const float d1[2] = {std::cos(sec.direction1 * kDegree), std::sin(sec.direction1 * kDegree)};
    const float d2[2] = {std::cos(sec.direction2 * kDegree), std::sin(sec.direction2 * kDegree)};
    // M [c1 c2] = [d1 d2], so M = [d1 d2] [c1 c2]^-1.
    const float corners[4] = {sec.corner1[0], sec.corner2[0], sec.corner1[1], sec.corner2[1]};
    float corners_inv[4];
    if (!invert(corners, corners_inv)) return false;
    // Row-major with d1 and d2 as columns, like corners. For the front sector the product takes
    // corner (1, 1) to (0.5, 0.866), the unit vector at 60 degrees.
    const float directions[4] = {d1[0], d2[0], d1[1], d2[1]};
    float* m = t.forward[s];
    m[0] = directions[0] * corners_inv[0] + directions[1] * corners_inv[2];
    m[1] = directions[0] * corners_inv[1] + directions[1] * corners_inv[3];
    m[2] = directions[2] * corners_inv[0] + directions[3] * corners_inv[2];
    m[3] = directions[2] * corners_inv[1] + directions[3] * corners_inv[3];
    if (!invert(m, t.inverse[s])) return false;
  }
  return true;
}

void PositionTransformation::to_room_centric(float* out, const float* in) const noexcept {
  const double big_d = distance_scale;
  // Must lie strictly between 0 and 90, because both it and 90 minus it are divisors below.
  const double big_e = elevation_reference;
  // Azimuths are taken modulo a turn; elevations below -90 as -90; a
  // distance of 0 or less (or NaN) as the far opposite side.
  double a = std::remainder(static_cast<double>(in[0]), 360.0);
  if (a == -180) a = 180;
  const double e = std::max(static_cast<double>(in[1]), -90.0);
  const double d = in[2];
  // With a scale of 8, distance 1 gives 3 * 1 / 8 = 0.375, and 3.1748 gives 1. Distances under 0.5
  // come out negative, which puts the point on the opposite side of the centre.
  double r = d > 0 ? 3.0 * std::log2(2.0 * d) / big_d : -1.0;
  r = std::clamp(r, -1.0, 1.0);
  // Written as a negation so that a NaN elevation also ends here, on the vertical axis.
  if (!(e < 90)) {
    out[0] = 0;
    out[1] = 0;
    out[2] = static_cast<float>(r);
    return;
  }
  // Stretches the elevation in three straight pieces that meet at 45 degrees either way. With a
  // reference of 30, 60 becomes 45 * 30 / 60 + 45 = 67.5.
  double ew = 0;
  if (e < -big_e) {
    ew = 45 * (e + big_e) / (90 - big_e) - 45;
  } else if (e <= big_e) {
    ew = 45 * e / big_e;
  } else {
    ew = 45 * (e - big_e) / (90 - big_e) + 45;
  }
  const double ewr = ew * kDegree;
  // Makes the larger of horizontal reach and height equal r in size, which turns a sphere into the
  // surface of a cube. Beyond 45 degrees the height is the larger one.
  double rho = 0;
  if (ew <= -45) {
    rho = r / -std::sin(ewr);
  } else if (ew <= 45) {
    rho = r / std::cos(ewr);
  } else {
    rho = r / std::sin(ewr);
  }
  const double z = rho * std::sin(ewr);
  const double h = rho * std::cos(ewr);
  const int s = sector_of_azimuth(a);
  const Sector& sec = kSectors[s];
  // A cube side becomes the straight chord between two unit vectors. The factor is the length to
  // that chord: 1 at the sector's edges and cos 30 = 0.866 in the middle of the front.
  const double g = h * std::cos(sec.width / 2 * kDegree) / std::cos((a - sec.centre) * kDegree);
  const float v0 = static_cast<float>(-g * std::sin(a * kDegree));
  const float v1 = static_cast<float>(g * std::cos(a * kDegree));
  apply(inverse[s], v0, v1, out);
  out[2] = static_cast<float>(z);
}

void PositionTransformation::to_polar(float* out, const float* in) const noexcept {
  const float x = in[0];
  const float y = in[1];
  const double z = in[2];
  // The diagonals of the cube separate the sectors. The centre falls to the front, so x = y = 0
  // has a defined sector.
  int s = 3;
  if (y >= std::fabs(x)) {
    s = 0;
  } else if (y <= -std::fabs(x)) {
    s = 2;
  } else if (x < 0) {
    s = 1;
  }
  const Sector& sec = kSectors[s];
  float v[2];
  apply(forward[s], x, y, v);
  const float m = std::hypot(v[0], v[1]);
  const double u = std::atan2(-static_cast<double>(v[0]), static_cast<double>(v[1]));
  // Undoes the chord factor of to_room_centric, giving the horizontal reach h again.
  const double h = m * std::cos(sec.centre * kDegree - u) / std::cos(sec.width / 2 * kDegree);
  double el = std::atan2(z, h);
  double c = std::sqrt(z * z + h * h);
  const double big_e = elevation_reference;
  const double e_rad = big_e * kDegree;
  // Reverses the cube mapping and the elevation pieces, here in radians. The factor on c brings
  // back the size of r, so (1, 0, 1) has elevation 30 and c = 1. Straight up matches no branch and
  // needs no change.
  if (el >= -kPi / 2 && el < -kPi / 4) {
    c *= -std::sin(el);
    el = (el + kPi / 4) * (90 - big_e) / 45 - e_rad;
  } else if (el <= kPi / 4) {
    c *= std::cos(el);
    el = el * big_e / 45;
  } else if (el < kPi / 2) {
    c *= std::sin(el);
    el = (el - kPi / 4) * (90 - big_e) / 45 + e_rad;
  }
  out[0] = static_cast<float>(u / kDegree);
  out[1] = static_cast<float>(el / kDegree);
  // c is never negative, so the result is at least 0.5. A point made from distance 0.3 therefore
  // comes back as 0.8333 in the opposite direction.
  out[2] = static_cast<float>(std::exp2(distance_scale * c / 3) / 2);
}

}  // namespace vimo::lyrpan::v1

namespace {

using vimo::lyrpan::v1::PositionTransformation;

uint32_t transformation_size(const void*) { return sizeof(PositionTransformation); }

// Builds the instance in the caller's memory, which needs at least transformation_size bytes.
// Singular matrices do not make it fail; they leave prepared at 0.
void* transformation_construct(void* memory, const void*) {
  if (memory == nullptr) return nullptr;
  auto* t = new (memory) PositionTransformation();
  t->prepared = vimo::lyrpan::v1::prepare_transformation(*t) ? 1 : 0;
  return t;
}

// Nothing to release: the instance holds only plain numbers and its memory belongs to the caller.
void transformation_destruct(void*) {}

void api_to_polar(void* instance, float* out, const float* in) {
  static_cast<PositionTransformation*>(instance)->to_polar(out, in);
}

void api_to_room_centric(void* instance, float* out, const float* in) {
  static_cast<PositionTransformation*>(instance)->to_room_centric(out, in);
}

}  // namespace

// The table is built on the first call and lives as long as the program, so callers get the same
// pointer each time.
vimo_lyrpan_v1_api_PositionTransformation_t* vimo_lyrpan_v1_api_PositionTransformation_get(void) {
  static vimo_lyrpan_v1_api_PositionTransformation_t table = [] {
    vimo_lyrpan_v1_api_PositionTransformation_t t{};
    t.header = vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_lyrpan", "PositionTransformation",
                                      &transformation_size, &transformation_construct, &transformation_destruct);
    t.to_polar = &api_to_polar;
    t.to_room_centric = &api_to_room_centric;
    return t;
  }();
  return &table;
}
