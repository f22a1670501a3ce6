/*
 * Turns filter descriptions into biquad coefficients, runs those biquads over sample blocks, and
 * provides elementwise float loops for mixing. The design functions do most of their arithmetic in
 * double and narrow to float at the end, after dividing by a0, so the five stored values imply a
 * leading 1 in the denominator. The processing functions keep history in a caller-owned state
 * array, which must be passed unchanged from one block to the next for the signal to continue
 * without a break.
 */
#include "comp/headphones/dsp.h"

#include <cmath>
#include <numbers>

namespace vimo::dsp {

int design_biquad(const BiquadSpec& spec, uint32_t sample_rate, BiquadCoefficients& out) {
  // The unsigned cast rejects negative types with the same test, as -1 becomes 4294967295. A
  // rejected call leaves out untouched.
  if (static_cast<uint32_t>(spec.type) > 16u) return 0;
  const double w0 = double(spec.frequency) * (std::numbers::pi * 2.0) / double(sample_rate);
  const double c = std::cos(w0);
  const double sn = std::sin(w0);
  const double q = spec.q;
  const double alpha = sn / (2.0 * q);
  // Gain types are prepared for 0 dB first; the gain only reaches the types
  // that read it.
  double a_gain = 1.0;
  switch (spec.type) {
    case peaking:
    case low_shelf:
    case high_shelf:
    case low_shelf_slope:
    case high_shelf_slope:
      // Dividing by 40 makes A the square root of the linear gain. At 6 dB A is about 1.413, and a
      // peaking filter reaches A * A, about 1.995, at its centre.
      a_gain = std::pow(10.0, double(spec.gain_db) / 40.0);
      break;
    default:
      break;
  }
  const double A = a_gain;
  // These defaults describe a filter that passes its input through. Bypass keeps them all, and the
  // shorter cases below set only what differs.
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  double beta = 0;
  if (spec.type == low_shelf || spec.type == high_shelf) beta = sn * std::sqrt(A) / q;
  if (spec.type == low_shelf_slope || spec.type == high_shelf_slope) {
    // A slope of 1 makes this term 0 and leaves beta = sn * sqrt(2A); a slope of 0.5 makes it 1.
    const float slope_term = 1.0f / spec.q - 1.0f;  // single precision, as tuned
    beta = sn * std::sqrt((A * A + 1.0) * double(slope_term) + 2.0 * A);
  }
  switch (spec.type) {
    case bypass:
      break;
    case low_pass:
      b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case high_pass:
      b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case band_pass:
      b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case notch:
      b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    case peaking:
      b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
      break;
    case low_shelf:
    case low_shelf_slope:
      b0 = A * ((A + 1) - (A - 1) * c + beta);
      b1 = 2 * A * ((A - 1) - (A + 1) * c);
      b2 = A * ((A + 1) - (A - 1) * c - beta);
      a0 = (A + 1) + (A - 1) * c + beta;
      a1 = -2 * ((A - 1) + (A + 1) * c);
      a2 = (A + 1) + (A - 1) * c - beta;
      break;
    case high_shelf:
    case high_shelf_slope:
      b0 = A * ((A + 1) + (A - 1) * c + beta);
      b1 = -2 * A * ((A - 1) + (A + 1) * c);
      b2 = A * ((A + 1) + (A - 1) * c - beta);
      a0 = (A + 1) - (A - 1) * c + beta;
      a1 = 2 * ((A - 1) - (A + 1) * c);
      a2 = (A + 1) - (A - 1) * c - beta;
      break;
    case all_pass_1: {
      const double k = std::tan(w0 / 2);
      // Numerator and denominator hold the same two values in reverse order, so only phase
      // changes. At a quarter of the sample rate k is 1, b0 and a1 are 0, and a one-sample delay
      // remains.
      b0 = (k - 1) / (k + 1), b1 = 1, a1 = (k - 1) / (k + 1);
      break;
    }
    case all_pass_2: {
      const double k = std::tan(w0 / 2);
      // Multiplying by n here already makes the leading denominator term 1, so a0 keeps its
      // default.
      const double n = 1.0 / (1.0 + k / q + k * k);
      b0 = (1 - k / q + k * k) * n, b1 = 2 * (k * k - 1) * n, b2 = 1;
      a1 = 2 * (k * k - 1) * n, a2 = (1 - k / q + k * k) * n;
      break;
    }
    case low_pass_1:
      // The angle w0 is used directly, without a tangent. At DC the gain is 2 * w0 / (2 * w0) = 1.
      b0 = w0, b1 = w0, a0 = w0 + 2, a1 = w0 - 2;
      break;
    case one_pole_low_pass:
      b0 = sn, a1 = sn - 1;
      break;
    case two_pole_low_pass:
      // This is the one-pole low-pass applied twice: the denominator is the square of 1 + (sn -
      // 1)z^-1, and the DC gain stays sn * sn / (sn * sn) = 1.
      b0 = sn * sn, a1 = 2 * (sn - 1), a2 = (sn - 1) * (sn - 1);
      break;
    case one_pole_high_pass:
      b0 = 1 - sn, b1 = sn - 1, a1 = sn - 1;
      break;
    case two_pole_high_pass:
      // The numerator is the denominator less sn * sn, which makes the output the input minus the
      // two-pole low-pass. The three terms sum to 0, so DC is blocked.
      b0 = 1 - sn * sn, b1 = 2 * (sn - 1), b2 = (sn - 1) * (sn - 1);
      a1 = 2 * (sn - 1), a2 = (sn - 1) * (sn - 1);
      break;
    default:
      break;
  }
  out.b0 = float(b0 / a0);
  out.b1 = float(b1 / a0);
  out.b2 = float(b2 / a0);
  out.a1 = float(a1 / a0);
  out.a2 = float(a2 / a0);
  return 1;
}

void biquad_tdf2_chunk(const float* in, float* out, float* state, const BiquadCoefficients& c) {
  float s1 = state[0], s2 = state[1];
  for (int i = 0; i < 32; ++i) {
    const float x = in[i];
    const float y = c.b0 * x + s1;
    // s1 takes the old s2, so it must be updated before s2 is overwritten.
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    out[i] = y;
  }
  state[0] = s1;
  state[1] = s2;
}

void biquad_df1_block(const float* in, float* out, uint32_t n, const BiquadCoefficients& c, float* state) {
  float x2 = state[0], x1 = state[1], y2 = state[2], y1 = state[3];
  for (uint32_t i = 0; i < n; ++i) {
    const float x = in[i];
    const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    // The older samples shift first; storing x or y earlier would lose the previous value.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    out[i] = y;
  }
  state[0] = x2, state[1] = x1, state[2] = y2, state[3] = y1;
}

BiquadCoefficients design_band_pass_edges(float low, float high, uint32_t sample_rate) {
  // n is the bandwidth in octaves, so p is again high / low and fc works out to the geometric
  // mean. Edges of 160 and 2000 Hz give p = 12.5 and fc near 565.7 Hz. The edges must be positive
  // and different, or p - 1 is 0.
  const double n = std::log2(double(high) / double(low));
  const double p = std::pow(2.0, n);
  const double fc = std::sqrt(p) * (double(high) - double(low)) / (p - 1.0);
  const double w = 2.0 * std::numbers::pi * fc / double(sample_rate);
  // The w / sin(w) factor widens the band to offset the frequency compression of the bilinear
  // transform near the top of the range.
  const double alpha = std::sin(w) * std::sinh(std::numbers::ln2 / 2.0 * n * w / std::sin(w));
  const double a0 = 1.0 + alpha;
  return {float(alpha / a0), 0.0f, float(-alpha / a0), float(-2.0 * std::cos(w) / a0), float((1.0 - alpha) / a0)};
}

BiquadCoefficients design_shelf(float frequency, float gain_db, float slope, uint32_t sample_rate) {
  const double A = std::pow(10.0, double(gain_db) / 40.0);
  const double w = 2.0 * std::numbers::pi * double(frequency) / double(sample_rate);
  const double c = std::cos(w);
  // This equals the beta of high_shelf_slope above, except that the slope term is worked out in
  // double, so the two designs may differ in the last bits.
  const double beta = 2.0 * std::sqrt(A) * (std::sin(w) / 2.0) * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
  const double a0 = (A + 1) - (A - 1) * c + beta;
  return {float(A * ((A + 1) + (A - 1) * c + beta) / a0), float(-2 * A * ((A - 1) + (A + 1) * c) / a0),
          float(A * ((A + 1) + (A - 1) * c - beta) / a0), float(2 * ((A - 1) - (A + 1) * c) / a0),
          float(((A + 1) - (A - 1) * c - beta) / a0)};
}

BiquadCoefficients design_butterworth_low_pass(float frequency, uint32_t sample_rate) {
  // The tangent below grows without bound towards half the sample rate, so the frequency stops 20
  // Hz short of it: at 44100 Hz the ceiling is 22030 Hz. The lower limit is applied second and
  // wins if the two ever cross.
  float f = std::fmin(frequency, float(sample_rate) / 2.0f - 20.0f);
  f = std::fmax(f, 20.0f);
  const double k = std::tan(std::numbers::pi * double(f) / double(sample_rate));
  const double n = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
  return {float(k * k * n), float(2 * k * k * n), float(k * k * n), float(2 * (k * k - 1) * n),
          float((1 - std::numbers::sqrt2 * k + k * k) * n)};
}

void add_to(const float* x, const float* y, float* z, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) z[i] = x[i] + y[i];
}
void multiply_add(const float* x, float g, float* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) y[i] += g * x[i];
}
void accumulate(const float* x, float* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) y[i] += x[i];
}
void sum_difference(float* x, float* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // Both inputs are read before either is written. Applying the function twice gives back each
    // signal doubled.
    const float a = x[i], b = y[i];
    x[i] = a + b;
    y[i] = a - b;
  }
}
void copy(const float* x, float* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) y[i] = x[i];
}
void scale_to(const float* x, float g, float* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) y[i] = g * x[i];
}
void scale(float* x, float g, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) x[i] *= g;
}
void clear(float* x, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) x[i] = 0.0f;
}

}  // namespace vimo::dsp
