/*
 * Turns a point in the room into speaker gains by panning along z, y and x separately and
 * multiplying the results. normalised_gains picks the source point, chooses the weights, then
 * calls pan_axis_set over the whole table for z, over each run of equal z for y and over each run
 * of equal y within it for x. pan_axis_set works on angles and ends by scaling its gains to unit
 * power, so no axis outweighs another. Nothing is kept between calls: callers own the buffers, and
 * the stack arrays limit a pass to kMaxAxisSpeakers speakers.
 */
#include "comp/lyrpan/pan_axis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vimo::lyrpan {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Brings an angle into one positive turn. fmod keeps the sign of its argument, so -0.25 pi stays
// negative at first and then becomes 1.75 pi.
double wrap(double a) noexcept {
  double r = std::fmod(a, kTwoPi);
  if (r < 0) r += kTwoPi;
  return r;
}

double lobe_exponent(float f) noexcept {
  if (f < 0) return 0;
  if (f >= 1) return 10000;
  return static_cast<double>(f) / (1.0 - f);
}

}  // namespace

// The sine and cosine products add up to cos(a - b), so the base is 1 on the point and 0.5 a
// quarter turn away. With c = 10000 a speaker one degree off still gets about 0.47, while one at a
// quarter turn gets 0.
float lobe_gain(float a, float b, float c) noexcept {
  if (c == 0) return 1.0F;
  const float base = (std::sin(a) * std::sin(b) + std::cos(a) * std::cos(b) + 1.0F) / 2.0F;
  return std::pow(base, c);
}

// With k = 0 no weight is found and the function returns before c[0] is read. Gains are built in
// raw and reach out only after the final scaling.
void pan_axis_set(uint32_t k, const float* c, const float* w, const float* flat, float p, const AxisOptions& o,
                  float* out) noexcept {
  float raw[kMaxAxisSpeakers];
  bool any_weight = false;
  for (uint32_t i = 0; i < k; ++i) any_weight = any_weight || w[i] != 0;
  if (!any_weight) {
    for (uint32_t i = 0; i < k; ++i) out[i] = 0;
    return;
  }
  float lo = c[0];
  float hi = c[0];
  for (uint32_t i = 1; i < k; ++i) {
    lo = std::min(lo, c[i]);
    hi = std::max(hi, c[i]);
  }
  const float f = o.focus;
  // With one speaker, or all at one coordinate, there is no span to divide by. A lone speaker with
  // flat value 0.5 ends as 0.5 / 0.5 = 1, so the axis leaves it unchanged in the product.
  if (hi - lo == 0) {
    for (uint32_t i = 0; i < k; ++i) raw[i] = flat[i];
  } else {
    // The span from lo to hi becomes a quarter turn, and the point is clamped into it. For
    // speakers at -1 and 1 a point at 0.5 sits at 3/8 pi, between 0 and pi/2. Speakers with weight
    // 0 still count towards the span.
    const double scale = kPi / (2.0 * (static_cast<double>(hi) - lo));
    double theta[kMaxAxisSpeakers];
    for (uint32_t i = 0; i < k; ++i) theta[i] = (static_cast<double>(c[i]) - lo) * scale;
    const double thetap = (static_cast<double>(std::clamp(p, lo, hi)) - lo) * scale;
    const double exponent = lobe_exponent(f);

    // Partial speakers (2.0.0 row passes with the option on, three or more
    // speakers): weights strictly between 0 and 1, never bracket neighbours.
    const bool option = o.v2 && o.partial;
    const bool partial_mode = option && k >= 3;
    int s_index = -1;
    double du = -1;
    double dd = -1;
    int set_count = 0;
    auto is_partial = [&](uint32_t i) { return partial_mode && w[i] > 0 && w[i] < 1; };
    // du and dd hold the distance from the point to a partial speaker above or below, in eighths
    // of a turn; -1 means none on that side. A partial speaker exactly at the point sets both and
    // counts twice, which makes v_half 1.
    if (partial_mode) {
      for (uint32_t i = 0; i < k; ++i) {
        if (!is_partial(i)) continue;
        s_index = static_cast<int>(i);
        if (theta[i] >= thetap) {
          du = (theta[i] - thetap) / (kPi / 4);
          ++set_count;
        }
        if (theta[i] <= thetap) {
          dd = (thetap - theta[i]) / (kPi / 4);
          ++set_count;
        }
      }
    }
    const int v_half = set_count / 2;

    // Two turns exceed whatever wrap returns, so if there is no full speaker these values match
    // nobody below and the pair law is skipped.
    double best_u = kTwoPi * 2;
    double best_v = kTwoPi * 2;
    double u[kMaxAxisSpeakers];
    double v[kMaxAxisSpeakers];
    for (uint32_t i = 0; i < k; ++i) {
      if (w[i] == 0) {
        raw[i] = 0;
        continue;
      }
      // u is the way up to the speaker and v the way down. A speaker on the wrong side wraps to at
      // least 1.5 pi, so it cannot win while one on the right side exists.
      u[i] = wrap(theta[i] - thetap);
      v[i] = wrap(thetap - theta[i]);
      if (!is_partial(i)) {
        best_u = std::min(best_u, u[i]);
        best_v = std::min(best_v, v[i]);
      }
      const float lobe = exponent == 0 ? 1.0F
                                       : lobe_gain(static_cast<float>(theta[i]), static_cast<float>(thetap),
                                                   static_cast<float>(exponent));
      raw[i] = option ? (1.0F - f) * lobe : lobe;
    }
    if (!option) {
      for (uint32_t i = 0; i < k; ++i) {
        if (w[i] == 0) continue;
        if (!o.neighbour_normalisation) {
          raw[i] *= w[i];
          continue;
        }
        double sum = 0;
        // Speakers in a crowd share their gain: each is divided by the summed closeness of the
        // weighted speakers, itself included, so the sum is at least 1. Two at one spot give 2;
        // two a quarter turn apart give 1.5.
        for (uint32_t j = 0; j < k; ++j) {
          if (w[j] != 0) sum += (1.0 + std::cos(theta[i] - theta[j])) / 2.0;
        }
        raw[i] = static_cast<float>(raw[i] * w[i] / sum);
      }
    }

    // Bracket neighbours: every candidate at the smallest distance.
    uint32_t up[kMaxAxisSpeakers];
    uint32_t down[kMaxAxisSpeakers];
    uint32_t n_up = 0;
    uint32_t n_down = 0;
    for (uint32_t i = 0; i < k; ++i) {
      if (w[i] == 0 || is_partial(i)) continue;
      // Exact comparison works because best_u and best_v are copies of values in u and v. A
      // speaker exactly at the point enters both lists.
      if (u[i] == best_u) up[n_up++] = i;
      if (v[i] == best_v) down[n_down++] = i;
    }
    if (n_up > 0 && n_down > 0) {
      const double d_raw = std::fabs(theta[up[0]] - theta[down[0]]);
      double share_up = 0;
      double share_down = 0;
      bool ignore_s = false;
      // Constant-power pair law. Halfway between two speakers a quarter turn apart, best_u is pi/4
      // and both shares are cos(pi/4) = 0.707. When one speaker is both neighbours, d becomes 1
      // and the shares are 1 and 0; several at the same distance split the power by the root of
      // their number.
      if (!o.v2) {
        const double d = d_raw == 0 ? 1.0 : d_raw;
        share_up = std::cos(best_u * kPi / (2 * d)) / std::sqrt(static_cast<double>(n_up));
        share_down = std::sin(best_u * kPi / (2 * d)) / std::sqrt(static_cast<double>(n_down));
      } else if (d_raw == 0) {
        if (option) {
          share_up = share_down = 1;
          ignore_s = true;
        } else {
          share_up = std::cos(best_u * kPi / 2);
          share_down = std::sin(best_u * kPi / 2);
        }
      } else {
        share_up = std::cos(best_u * kPi / (2 * d_raw));
        share_down = std::sin(best_u * kPi / (2 * d_raw));
      }
      const double kf = option ? f : std::sqrt(std::max(f, 0.0F));
      // Moves part of a neighbour's share m to the partial speaker and returns what the neighbour
      // keeps. The weight sets an angle, so at 0.5 both sides get 0.707 of the moved amount. It
      // writes to raw[s_index], which is never in up or down, because partial speakers are kept
      // out of both lists.
      auto transfer = [&](double m, double mine, double other) {
        if (!o.v2 || s_index < 0 || ignore_s) return m;
        const double ws = w[s_index] * kPi / 2;
        if (v_half > 0 || mine >= 0) {
          raw[s_index] = static_cast<float>(raw[s_index] + std::sin(ws) * m * f);
          return std::cos(ws) * m * f;
        }
        // The partial speaker lies only on the other side. Its influence fades linearly with
        // distance: with f = 1, a distance of 0.1 moves 0.75 of m, and 0.4 or more moves nothing.
        if (other < 0.4) {
          const double part = (0.4 - other) * f / 0.4 * m;
          raw[s_index] = static_cast<float>(raw[s_index] + std::sin(ws) * part);
          return m - part + std::cos(ws) * part;
        }
        return m;
      };
      for (uint32_t n = 0; n < n_up; ++n) {
        const double m = transfer(share_up, du, dd);
        const uint32_t i = up[n];
        // Lobe and pair share are added as powers, so the lobe value already in raw survives. A
        // speaker in both lists is updated twice.
        raw[i] = static_cast<float>(
            std::sqrt(kf * static_cast<float>(m) * static_cast<float>(m) + static_cast<double>(raw[i]) * raw[i]));
      }
      for (uint32_t n = 0; n < n_down; ++n) {
        const double m = transfer(share_down, dd, du);
        const uint32_t i = down[n];
        raw[i] = static_cast<float>(
            std::sqrt(kf * static_cast<float>(m) * static_cast<float>(m) + static_cast<double>(raw[i]) * raw[i]));
      }
    }
  }
  double sum = 0;
  for (uint32_t i = 0; i < k; ++i) sum += static_cast<double>(raw[i]) * raw[i];
  const double m = std::sqrt(sum);
  for (uint32_t i = 0; i < k; ++i) {
    // Scales the squares to a sum of 1, with m == 0 giving silence instead of a division by zero.
    // Gains below the floor are then cut to exactly 0 without scaling again.
    const float g = m == 0 ? 0.0F : static_cast<float>(raw[i] / m);
    out[i] = std::fabs(g) < kAxisFloor ? 0.0F : g;
  }
}

namespace v1 {

void pan_axis(uint32_t k, const float* c, const float* w, float p, float focus, bool neighbour_normalisation,
              float* out) noexcept {
  AxisOptions o;
  o.focus = focus;
  o.neighbour_normalisation = neighbour_normalisation;
  pan_axis_set(k, c, w, w, p, o, out);
}

}  // namespace v1

// With gain 1 and zone bits 0 and 2 set the result is trims[0] * trims[2]. Mask bits from 16 up
// have no effect.
float trimmed_weight(const vimo_lyrpan_v1_Speaker_t& s, const float* trims) noexcept {
  float b = s.gain;
  for (uint32_t j = 0; j < 16; ++j) {
    if ((s.zone_mask >> j) & 1U) b *= trims[j];
  }
  return b;
}

void source_point(const GainInputs& in, float* px, float* py, float* pz) noexcept {
  *px = in.x;
  *py = in.y;
  *pz = in.z;
  if (!in.snap || in.count == 0) return;
  double best = 0;
  uint32_t best_i = 0;
  for (uint32_t i = 0; i < in.count; ++i) {
    const vimo_lyrpan_v1_Speaker_t& s = in.speakers[i];
    // Height errors count four times and depth errors twice, so a speaker 1 away sideways
    // (distance 1) beats one 0.3 away in height (distance 1.2).
    const double dx = static_cast<double>(in.x) - s.x;
    const double dy = 2.0 * (static_cast<double>(in.y) - s.y);
    const double dz = 4.0 * (static_cast<double>(in.z) - s.z);
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (i == 0 || d < best) {
      best = d;
      best_i = i;
    }
  }
  *px = in.speakers[best_i].x;
  *py = in.speakers[best_i].y;
  *pz = in.speakers[best_i].z;
}

void normalised_gains(const GainInputs& in, float* out) noexcept {
  const uint32_t n = std::min(in.count, kMaxAxisSpeakers);
  float px = 0;
  float py = 0;
  float pz = 0;
  source_point(in, &px, &py, &pz);

  // In 1.0.1 the passes weigh by the plain gain and the product carries the
  // trims; 2.0.0 weighs by the trimmed gain and multiplies the plain gain.
  float plain[kMaxAxisSpeakers];
  float trimmed[kMaxAxisSpeakers];
  for (uint32_t i = 0; i < n; ++i) {
    plain[i] = in.speakers[i].gain;
    trimmed[i] = trimmed_weight(in.speakers[i], in.trims);
  }
  const float* axis_w = in.v2 ? trimmed : plain;
  const float* product_w = in.v2 ? plain : trimmed;

  float coord[kMaxAxisSpeakers];
  float w[kMaxAxisSpeakers];
  float flat[kMaxAxisSpeakers];
  float g[kMaxAxisSpeakers];
  AxisOptions options;
  options.neighbour_normalisation = in.neighbour_normalisation;
  options.v2 = in.v2;

  float gz[kMaxAxisSpeakers];
  for (uint32_t i = 0; i < n; ++i) coord[i] = in.speakers[i].z;
  options.focus = in.focus_z;
  pan_axis_set(n, coord, axis_w, plain, pz, options, gz);

  // Order by z, then y: layers are runs of equal z, rows runs of equal y.
  uint32_t order[kMaxAxisSpeakers];
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  // Sorting indices makes each layer and each row one contiguous range while the table keeps its
  // order. Membership is by exact equality, so coordinates that differ by rounding form separate
  // rows.
  std::stable_sort(order, order + n, [&](uint32_t a, uint32_t b) {
    const vimo_lyrpan_v1_Speaker_t& sa = in.speakers[a];
    const vimo_lyrpan_v1_Speaker_t& sb = in.speakers[b];
    if (sa.z != sb.z) return sa.z < sb.z;
    return sa.y < sb.y;
  });
  // Gathers one run into the scratch arrays, pans it and scatters the gains back to table
  // positions through order. It reads options by reference, so focus and partial must be set
  // before each call.
  auto run_pass = [&](uint32_t begin, uint32_t end, int axis, float point, float* result) {
    const uint32_t k = end - begin;
    for (uint32_t j = 0; j < k; ++j) {
      const vimo_lyrpan_v1_Speaker_t& s = in.speakers[order[begin + j]];
      coord[j] = axis == 0 ? s.x : s.y;
      w[j] = axis_w[order[begin + j]];
      flat[j] = plain[order[begin + j]];
    }
    pan_axis_set(k, coord, w, flat, point, options, g);
    for (uint32_t j = 0; j < k; ++j) result[order[begin + j]] = g[j];
  };
  float gy[kMaxAxisSpeakers];
  float gx[kMaxAxisSpeakers];
  uint32_t layer_begin = 0;
  while (layer_begin < n) {
    uint32_t layer_end = layer_begin + 1;
    while (layer_end < n && in.speakers[order[layer_end]].z == in.speakers[order[layer_begin]].z) ++layer_end;
    options.focus = in.focus_y;
    options.partial = false;
    run_pass(layer_begin, layer_end, 1, py, gy);
    uint32_t row_begin = layer_begin;
    while (row_begin < layer_end) {
      uint32_t row_end = row_begin + 1;
      while (row_end < layer_end && in.speakers[order[row_end]].y == in.speakers[order[row_begin]].y) ++row_end;
      options.focus = in.focus_x;
      options.partial = in.partial;
      run_pass(row_begin, row_end, 0, px, gx);
      row_begin = row_end;
    }
    layer_begin = layer_end;
  }

  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Each speaker belongs to one layer and one row, so gy and gx are filled for all n speakers by
    // now. A zero on one axis silences the speaker.
    out[i] = product_w[i] * gz[i] * gy[i] * gx[i];
    sum += static_cast<double>(out[i]) * out[i];
  }
  const double norm = std::sqrt(sum);
  if (norm != 0) {
    const double inv = 1.0 / norm;
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(out[i] * inv);
  }
}

namespace v1 {

// The master gain comes after the normalisation, so the squares of out add up to its square.
// in.count must not exceed kMaxAxisSpeakers, the most that normalised_gains fills.
void compute_gains(const GainInputs& in, float master_gain, float* out) noexcept {
  normalised_gains(in, out);
  for (uint32_t i = 0; i < in.count; ++i) out[i] *= master_gain;
}

}  // namespace v1
}  // namespace vimo::lyrpan
