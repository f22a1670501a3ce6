#pragma once
// Lowers the primary downmix gains of a carrier group of two or three
// channels block by block so that the group's mix stays below a threshold:
// per sample the reduction is shared among the inputs by a balance rule, the
// smallest gain of the block is kept, and between blocks the gains recover
// by a release factor while falling at once when needed.

#include <cstdint>

namespace vimo::codec::v3 {

class DownmixGainSolver {
 public:
  void init(uint32_t block_size, uint32_t sample_rate);
  bool set_release_time(float seconds);
  bool set_threshold_db(float db);
  bool set_balance(float balance);
  // Gains in/out (linear, at most 1); `block_size` samples per input. 0, or
  // 1 (nothing changed) for a gain above 1.
  int solve2(float* g1, float* g2, const float* s1, const float* s2);
  int solve3(float* g1, float* g2, float* g3, const float* s1, const float* s2, const float* s3);
  void distribute3(float e1, float e2, float e3, float* o1, float* o2, float* o3);

  float release_factor() const { return release_factor_; }
  float threshold() const { return threshold_; }
  float gain(int k) const { return gains_[k]; }
  void set_gain(int k, float g) { gains_[k] = g; }

 private:
  void release_step(float seconds);
  void smooth(const float* a, float* g[], int count);

  float release_factor_ = 1.0f;
  float release_factor_inverse_ = 1.0f;
  float balance_ = 0.5f;
  float threshold_ = 1.0f;
  uint32_t sample_rate_ = 0;
  uint32_t block_size_ = 0;
  float gains_[3] = {1.0f, 1.0f, 1.0f};
  float peaks_[3] = {};
  float overlap_ = 0.0f;
};

}  // namespace vimo::codec::v3
