#include "comp/zu/transform/real_dft.h"

#include <cmath>
#include <utility>

namespace vimo::oourafft {

namespace {

// Twiddle table: nw = N/4 floats holding cos(2 pi k / (N/2)) for k = 0 .. N/8
// (the quarter wave of the half-length complex transform). Cosine table:
// nc = N/4 floats holding cos(2 pi k / N) for k = 0 .. N/4 - 1 (the quarter
// wave of the real post-processing; cos(pi/2) = 0 is implied). N is the
// largest length built so far; smaller lengths read them with a stride.
void make_twiddles(int32_t nw, float* w) {
  const int32_t big_n = 4 * nw;
  const int32_t m = big_n / 2;
  const double delta = 8.0 * std::atan(1.0) / m;
  for (int32_t k = 0; k <= m / 4 && k < nw; ++k) w[k] = static_cast<float>(std::cos(delta * k));
}

void make_cosines(int32_t nc, float* c) {
  const int32_t big_n = 4 * nc;
  const double delta = 8.0 * std::atan(1.0) / big_n;
  for (int32_t k = 0; k < nc; ++k) c[k] = static_cast<float>(std::cos(delta * k));
}

// cos and sin of 2 pi k / len for 0 <= k <= len/2, from a quarter-wave table
// q of cos(2 pi i / (len * stride)); entries at or beyond `limit` are the
// implied zero of cos(pi/2).
struct QuarterWave {
  const float* q;
  int32_t stride;
  int32_t quarter;  // len / 4
  int32_t limit;
  float at(int32_t i) const {
    const int32_t ix = i * stride;
    return ix < limit ? q[ix] : 0.0F;
  }
  void cos_sin(int32_t k, float& c, float& s) const {
    if (k == 0) {
      c = 1.0F;
      s = 0.0F;
    } else if (k <= quarter) {
      c = at(k);
      s = at(quarter - k);
    } else {
      const int32_t r = k - quarter;
      c = -at(quarter - r);
      s = at(r);
    }
  }
};

// In-place complex FFT of m points (m a power of two, interleaved re/im) with
// kernel exp(sign * 2 pi i j k / m), unnormalised.
void complex_fft(float* a, int32_t m, int32_t sign, const QuarterWave& tw) {
  // Bit reversal.
  for (int32_t i = 1, j = 0; i < m; ++i) {
    int32_t bit = m >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
  }
  // Butterflies; the twiddle of a stage is looked up once per k and applied to
  // every group, so the inner loop is branch-free.
  for (int32_t len = 2; len <= m; len <<= 1) {
    const int32_t half = len / 2;
    const int32_t step = m / len;  // twiddle index stride at this stage
    for (int32_t k = 0; k < half; ++k) {
      float c = 1.0F;
      float s = 0.0F;
      tw.cos_sin(k * step, c, s);
      const float wr = c;
      const float wi = sign < 0 ? -s : s;
      for (int32_t g = k; g < m; g += len) {
        float* x = a + 2 * g;
        float* y = a + 2 * (g + half);
        const float tr = y[0] * wr - y[1] * wi;
        const float ti = y[0] * wi + y[1] * wr;
        y[0] = x[0] - tr;
        y[1] = x[1] - ti;
        x[0] += tr;
        x[1] += ti;
      }
    }
  }
}

}  // namespace

void rdft(int32_t n, int32_t isgn, float* a, int32_t* ip, float* w) {
  if (n < 4 || (n & (n - 1)) != 0 || a == nullptr || ip == nullptr || w == nullptr) return;
  if (n > 4 * ip[0]) {
    ip[0] = n >> 2;
    make_twiddles(ip[0], w);
  }
  const int32_t nw = ip[0];
  if (n > 4 * ip[1]) {
    ip[1] = n >> 2;
    make_cosines(ip[1], w + nw);
  }
  const int32_t nc = ip[1];
  const int32_t m = n / 2;

  // Half-length complex transform: angles 2 pi k / m, table built for 4 nw / 2.
  const QuarterWave tw{w, (2 * nw) / m, m / 4, nw};
  // Post-processing: angles 2 pi k / n, table built for 4 nc.
  const QuarterWave cw{w + nw, (4 * nc) / n, n / 4, nc};

  if (isgn >= 0) {
    complex_fft(a, m, -1, tw);
    // X[k] = E[k] + W^k O[k], W = exp(-2 pi i / n), with E and O recovered
    // from Z[k] and conj(Z[m - k]); output sine sums are -Im X[k].
    const float z0r = a[0];
    const float z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
    for (int32_t k = 1; k <= m / 2; ++k) {
      const int32_t j = m - k;
      const float zkr = a[2 * k], zki = a[2 * k + 1];
      const float zjr = a[2 * j], zji = a[2 * j + 1];
      // E[k] = (Z[k] + conj Z[j]) / 2, O[k] = (Z[k] - conj Z[j]) / (2i).
      const float er = 0.5F * (zkr + zjr), ei = 0.5F * (zki - zji);
      const float or_ = 0.5F * (zki + zji), oi = -0.5F * (zkr - zjr);
      float c = 1.0F, s = 0.0F;
      cw.cos_sin(k, c, s);  // W^k = c - i s
      const float tr = or_ * c + oi * s;
      const float ti = oi * c - or_ * s;
      const float xkr = er + tr, xki = ei + ti;
      // X[m - k] = conj(X[m + k]) and X[m + k] = E[k] - W^k O[k].
      const float xjr = er - tr, xji = -(ei - ti);
      a[2 * k] = xkr;
      a[2 * k + 1] = -xki;
      a[2 * j] = xjr;
      a[2 * j + 1] = -xji;
    }
  } else {
    // Rebuild Z[k] = E[k] + i O[k] from X, then an unnormalised inverse
    // complex transform gives m (x[2j] + i x[2j+1]) = (n/2) x.
    const float x0 = a[0];
    const float xm = a[1];
    a[0] = 0.5F * (x0 + xm);  // E[0]
    a[1] = 0.5F * (x0 - xm);  // O[0]
    for (int32_t k = 1; k <= m / 2; ++k) {
      const int32_t j = m - k;
      const float xkr = a[2 * k], xki = -a[2 * k + 1];
      const float xjr = a[2 * j], xji = -a[2 * j + 1];
      // E[k] = (X[k] + conj X[j]) / 2; W^k O[k] = (X[k] - conj X[j]) / 2.
      const float er = 0.5F * (xkr + xjr), ei = 0.5F * (xki - xji);
      const float dr = 0.5F * (xkr - xjr), di = 0.5F * (xki + xji);
      float c = 1.0F, s = 0.0F;
      cw.cos_sin(k, c, s);  // W^-k = c + i s
      const float or_ = dr * c - di * s;
      const float oi = dr * s + di * c;
      // Z[k] = E + i O; Z[j] = conj(E[k]) + i conj(O[k]) (E, O of a real signal are Hermitian).
      a[2 * k] = er - oi;
      a[2 * k + 1] = ei + or_;
      a[2 * j] = er + oi;
      a[2 * j + 1] = -ei + or_;
    }
    complex_fft(a, m, 1, tw);
  }
}

}  // namespace vimo::oourafft
