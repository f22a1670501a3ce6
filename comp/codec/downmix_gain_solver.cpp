/*
 * Works out, block by block, how far a group's downmix gains must drop to hold the mix at the
 * threshold. solve2 and solve3 walk the block, collect in a[] the smallest gain a sample asks for
 * and pass it to smooth, which carries gains_ over to the next block and multiplies the caller's
 * gains by it. peaks_ and overlap_ also outlive the block and steer how the cut is shared, so one
 * object serves one group, with its blocks in order. init comes first and resets the settings, so
 * the setters belong after it.
 */
#include "comp/codec/downmix_gain_solver.h"

#include <algorithm>
#include <cmath>

#include "comp/codec/near_unity_gain.h"

namespace vimo::codec::v3 {

// Spreads 3 dB of recovery over x seconds, but at most 0.1 dB a block. At 48000 Hz with blocks of
// 480, 1 s is 100 blocks of 0.03 dB; 0.1 s is 10 blocks, where 0.3 dB is cut to 0.1.
void DownmixGainSolver::release_step(float x) {
  uint32_t n = static_cast<uint32_t>(static_cast<float>(sample_rate_) * x);
  n = block_size_ == 0 ? 0 : n / block_size_;
  if (n == 0) n = 1;
  const float s = std::min(3.0f / static_cast<float>(n), 0.1f);
  release_factor_ = std::pow(10.0f, s / 20.0f);
  release_factor_inverse_ = 1.0f / release_factor_;
}

void DownmixGainSolver::init(uint32_t block_size, uint32_t sample_rate) {
  block_size_ = block_size;
  sample_rate_ = sample_rate;
  release_step(1.0f);
  threshold_ = std::pow(10.0f, -0.1f / 20.0f);
  balance_ = 0.5f;
  for (int k = 0; k < 3; ++k) {
    gains_[k] = 1.0f;
    peaks_[k] = 0.0f;
  }
  overlap_ = 0.0f;
}

bool DownmixGainSolver::set_release_time(float x) {
  // Written as a negation so that NaN is refused too.
  if (!(x >= 0.0f)) return false;
  release_step(x);
  return true;
}

bool DownmixGainSolver::set_threshold_db(float x) {
  if (std::isnan(x) || x > 0.0f) return false;
  threshold_ = x > -144.0f ? std::pow(10.0f, x / 20.0f) : 0.0f;
  return true;
}

bool DownmixGainSolver::set_balance(float x) {
  if (!(x > 0.0f && x < 1.0f)) return false;
  balance_ = x;
  return true;
}

void DownmixGainSolver::distribute3(float e1, float e2, float e3, float* o1, float* o2, float* o3) {
  const float T = threshold_;
  const float e[3] = {e1, e2, e3};
  float c[3];
  for (int k = 0; k < 3; ++k) c[k] = e[k] > T ? T / e[k] : 1.0f;
  // Pulls the weights toward equal shares as the peaks add up past 1: peaks of 0.6, 0.3 and 0.3
  // give 0.1. It does not fall here; solve3 lets it decay.
  overlap_ = std::max(overlap_, (peaks_[0] + peaks_[1] + peaks_[2] - 1.0f) / 2.0f);
  const float top = std::max({peaks_[0], peaks_[1], peaks_[2]});
  int loudest = 0;
  while (loudest < 2 && peaks_[loudest] != top) ++loudest;
  float A[3];
  for (int k = 0; k < 3; ++k) {
    const float w = k == loudest ? (1.0f - overlap_) * balance_ : (1.0f - overlap_) * (1.0f - balance_);
    A[k] = w + overlap_;
  }
  float rest = 0.0f, part = 0.0f;
  for (int k = 0; k < 3; ++k) {
    rest += (1.0f - A[k]) * e[k];
    part += A[k] * e[k];
  }
  // The factor at which the weighted inputs add up to T, leaving c aside. With T = 1, inputs 0.6,
  // 0.3, 0.3, overlap 0.1 and balance 0.8, the weights are 0.82, 0.28, 0.28, lambda is 0.46 / 0.66
  // = 0.697, and gains of 0.752, 0.915, 0.915 bring the sum to 1.
  const float lambda = (T - rest) / part;
  float o[3];
  for (int k = 0; k < 3; ++k) o[k] = c[k] * (lambda * A[k] + 1.0f - A[k]);
  const float S = e[0] * o[0] + e[1] * o[1] + e[2] * o[2];
  if (S > T) {
    for (float& v : o) v *= T / S;
  }
  *o1 = o[0];
  *o2 = o[1];
  *o3 = o[2];
}

void DownmixGainSolver::smooth(const float* a, float* g[], int count) {
  const float F = release_factor_;
  for (int k = 0; k < count; ++k) {
    float& G = gains_[k];
    if (a[k] < G) {
      G = a[k];
    } else if (a[k] > G * F) {
      G = G * F;
    } else if (G >= release_factor_inverse_) {
      // Reached for a request of 1 once G is within one release step of it: G * F would then meet
      // or pass 1, so the branch above no longer applies.
      G = 1.0f;
    }
    *g[k] *= G;
  }
}

int DownmixGainSolver::solve3(float* g1, float* g2, float* g3, const float* s1, const float* s2, const float* s3) {
  float* g[3] = {g1, g2, g3};
  // Tested before anything is touched, so a refused call leaves the solver's state alone as well.
  for (float* v : g) {
    if (std::isnan(*v) || *v > 1.0f) return 1;
  }
  const float* s[3] = {s1, s2, s3};
  float a[3] = {1.0f, 1.0f, 1.0f};
  const float L = near_unity_gain;
  for (uint32_t i = 0; i < block_size_; ++i) {
    float y[3], e[3];
    for (int k = 0; k < 3; ++k) {
      y[k] = *g[k] * s[k][i];
      e[k] = std::fabs(y[k]);
      peaks_[k] = std::max(peaks_[k], e[k]);
    }
    // The signed sum counts, so inputs that cancel each other ask for no cut.
    const float S = std::fabs(y[0] + y[1] + y[2]);
    if (S > threshold_) {
      for (int k = 0; k < 3; ++k) {
        if (e[k] < peaks_[k]) peaks_[k] = std::max(peaks_[k], std::fabs(s[k][i]));
      }
      float o[3];
      distribute3(e[0], e[1], e[2], &o[0], &o[1], &o[2]);
      for (int k = 0; k < 3; ++k) a[k] = std::min(a[k], o[k]);
    }
    // a[] can only fall within a block, so after the first real cut the peaks stop fading until
    // the next block.
    if (a[0] > L && a[1] > L && a[2] > L) {
      for (float& p : peaks_) p *= 0.999f;
      overlap_ *= 0.999f;
    }
  }
  smooth(a, g, 3);
  return 0;
}

int DownmixGainSolver::solve2(float* g1, float* g2, const float* s1, const float* s2) {
  if (*g1 > 1.0f || *g2 > 1.0f) return 1;
  const float T = threshold_;
  const float m = balance_;
  float a[2] = {1.0f, 1.0f};
  // At an even balance both gains first get one common cut, taken at the loudest sample of the
  // mix: values of 0.8 and 0.45 with T = 1 give 1 / 1.25 = 0.8.
  if (std::fabs(m - 0.5f) < 0.001f) {
    float best = -1.0f;
    uint32_t j = 0;
    for (uint32_t i = 0; i < block_size_; ++i) {
      const float v = std::fabs(*g1 * s1[i] + *g2 * s2[i]);
      if (v > best) {
        best = v;
        j = i;
      }
    }
    if (block_size_ > 0 && best > T) {
      a[0] = a[1] = T / (std::fabs(*g1 * s1[j]) + std::fabs(*g2 * s2[j]));
    }
  }
  const float L = near_unity_gain;
  for (uint32_t i = 0; i < block_size_; ++i) {
    const float y1 = *g1 * s1[i], y2 = *g2 * s2[i];
    if (std::fabs(y1 + y2) > T) {
      peaks_[0] = std::max(peaks_[0], std::fabs(s1[i]));
      peaks_[1] = std::max(peaks_[1], std::fabs(s2[i]));
      const float w = peaks_[1] >= peaks_[0] ? m : 1.0f - m;
      const float u = 1.0f - w;
      const float e1 = std::fabs(y1), e2 = std::fabs(y2);
      const float c1 = e1 > T ? T / e1 : 1.0f;
      const float c2 = e2 > T ? T / e2 : 1.0f;
      // Chosen so that both results add up to T. With m = 0.8, the second peak larger, T = 1, e1 =
      // 0.5 and e2 = 0.8, lambda is 0.44 / 0.74 = 0.595 and the gains are 0.919 and 0.676: the
      // louder input gives way more.
      const float lambda = (T - c1 * e1 * w - c2 * e2 * u) / (c1 * e1 * u + c2 * e2 * w);
      float o1 = c1 * (lambda * u + w);
      float o2 = c2 * (lambda * w + u);
      const float S = e1 * o1 + e2 * o2;
      if (S > T) {
        o1 *= T / S;
        o2 *= T / S;
      }
      a[0] = std::min(a[0], o1);
      a[1] = std::min(a[1], o2);
    }
    if (a[0] > L && a[1] > L) {
      peaks_[0] *= 0.999f;
      peaks_[1] *= 0.999f;
    }
  }
  float* g[2] = {g1, g2};
  smooth(a, g, 2);
  return 0;
}

}  // namespace vimo::codec::v3
