#pragma once
// Removing the redundancy of a correlated stream pair before linear
// prediction. Lossless: inter-channel prediction replaces the second stream
// by its difference from a scaled copy of the first (a Q23 factor from a
// 63-entry table). Transparent: the pair is rotated by one of 32 angles so
// the first output carries the principal component. The angle choice works
// on the pair's principal axis (pca::angle_of_pair); the tables and roundings
// are part of the format.

#include <array>
#include <cstdint>
#include <optional>

#include "comp/zu/pwc/rotation.h"

namespace vimo::zu::icp {

// round(-cot((w + 1) pi / 64) * 2^23) for w = 0..62.
inline constexpr std::array<int64_t, 63> factor_q23 = {
    -170754039, -85170966, -56551402, -42172380, -33489200, -27653535, -23444589, -20251891, -17736221,
    -15693982,  -13995547, -12554439, -11310729, -10221548, -9255403,  -8388608,  -7602991,  -6884353,
    -6221416,   -5605089,  -5027938,  -4483804,  -3967516,  -3474675,  -3001492,  -2544656,  -2101237,
    -1668598,   -1244332,  -826206,   -412106,   0,         412106,    826206,    1244332,   1668598,
    2101237,    2544656,   3001492,   3474675,   3967516,   4483804,   5027938,   5605089,   6221416,
    6884353,    7602991,   8388608,   9255403,   10221548,  11310729,  12554439,  13995547,  15693982,
    17736221,   20251891,  23444589,  27653535,  33489200,  42172380,  56551402,  85170966,  170754039,
};

// The 63 angle levels (k - 32) pi / 64 for k = 1..63, rounded to 8 decimals,
// and the 62 midpoints between them.
struct AngleLevels {
  double levels[63];
  double midpoints[62];
  AngleLevels();
};
const AngleLevels& angle_levels();

// A rotation as coded: `swap` when the second stream of the configured pair
// is the reference (or receives the principal component).
struct PairChoice {
  bool swap = false;
  uint32_t angle = 0;
};

// The prediction of a pair with principal angle theta and correlation rho;
// empty when the pair is not worth predicting (|rho| < 0.4 or the axis is
// nearer +-pi/2 than the outermost level), which ends the subblock's pairs.
std::optional<PairChoice> choose(double theta, double rho);

// F[w] aligned to the bit depths of the reference (g) and the predicted
// stream (h); false for w above 62.
[[nodiscard]] bool aligned_factor(uint32_t w, uint32_t g, uint32_t h, int64_t& m);
// out[k] = second[k] - trunc(first[k] * m / 2^23), wrapping in 32 bits.
void predict(const int32_t* first, const int32_t* second, int32_t* out, uint64_t n, int64_t m);
// The inverse a decoder runs.
void restore(const int32_t* first, const int32_t* residual, int32_t* out, uint64_t n, int64_t m);

}  // namespace vimo::zu::icp

namespace vimo::zu::pca {

// (cos, sin) of i pi / 64, each rounded to 8 decimals, for i = 0..31.
inline constexpr std::array<std::array<float, 2>, 32> rotation_table = {{
    {1.0f, 0.0f},
    {0.99879546f, 0.04906767f},
    {0.99518473f, 0.09801714f},
    {0.98917651f, 0.14673047f},
    {0.98078528f, 0.19509032f},
    {0.97003125f, 0.24298018f},
    {0.95694034f, 0.29028468f},
    {0.94154407f, 0.33688985f},
    {0.92387953f, 0.38268343f},
    {0.90398929f, 0.42755509f},
    {0.88192126f, 0.47139674f},
    {0.85772861f, 0.51410274f},
    {0.83146961f, 0.55557023f},
    {0.80320753f, 0.5956993f},
    {0.77301045f, 0.63439328f},
    {0.74095113f, 0.67155895f},
    {0.70710678f, 0.70710678f},
    {0.67155895f, 0.74095113f},
    {0.63439328f, 0.77301045f},
    {0.5956993f, 0.80320753f},
    {0.55557023f, 0.83146961f},
    {0.51410274f, 0.85772861f},
    {0.47139674f, 0.88192126f},
    {0.42755509f, 0.90398929f},
    {0.38268343f, 0.92387953f},
    {0.33688985f, 0.94154407f},
    {0.29028468f, 0.95694034f},
    {0.24298018f, 0.97003125f},
    {0.19509032f, 0.98078528f},
    {0.14673047f, 0.98917651f},
    {0.09801714f, 0.99518473f},
    {0.04906767f, 0.99879546f},
}};

// The coded rotation of a pair with principal angle theta and correlation
// rho (angle 1..16); empty when |rho| < 0.4 or the angle quantises to 0.
std::optional<icp::PairChoice> choose(const AngleTable& table, double theta, double rho);
// out_a = c a + s b, out_b = c b - s a for the index's (c, s); false for 32 or more.
[[nodiscard]] bool rotate(uint32_t index, const float* a, const float* b, float* out_a, float* out_b, uint64_t n);

}  // namespace vimo::zu::pca
