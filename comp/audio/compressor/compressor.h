#pragma once
// A feed-forward downward compressor on 32-bit float samples: an attack /
// release envelope follower, a hard-knee power-law gain computer and a fixed
// make-up gain, run in sub-blocks of 32 frames. The instance lives entirely
// in storage the caller provides.

#include <cmath>
#include <cstdint>

#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

typedef struct vimo_compressor_v1_parameter_Static_ {
  uint32_t sample_rate;
  uint32_t channel_count;
  uint32_t block_size;  // must be 32
  uint32_t mode;        // 0 per-sample gain, 1 block ramp
  uint32_t linked;      // non-zero: one detector and one gain curve for every channel
} vimo_compressor_v1_parameter_Static_t;

typedef struct vimo_compressor_v1_Parameters_ {
  float attack;           // s, >= 0
  float release;          // s, >= 0
  float ratio;            // >= 1; 64.5 or more is infinite (limiting)
  float make_up_gain_dB;  // >= 0
  float threshold_dB;     // -144 or less: a linear threshold of 0
} vimo_compressor_v1_Parameters_t;

}  // extern "C"

namespace vimo::compressor {

inline constexpr uint32_t kGranule = 32;
inline constexpr float kInfiniteRatio = 64.5F;

class Detector {
 public:
  static constexpr float kLevel = 0.368F;

  void initialize(uint32_t slot_count, uint32_t sample_rate, float* envelopes);
  // New times; the envelopes keep their values.
  void set_times(float attack, float release);
  // exp(ln(level) / (rate x t)), 0 for t = 0.
  float coefficient(float t) const;
  // The envelope of `slot` over 32 values of x, written to `out`.
  void process(uint32_t slot, const float* x, float* out);
  // Two slots in one pass: their recurrences are independent and overlap.
  void process_pair(uint32_t slot, const float* x0, const float* x1, float* out0, float* out1);
  // One step of the recurrence from `envelope` on the input value x.
  float step(float envelope, float x) const {
    const float a = std::fabs(x);
    return a > envelope ? a * one_minus_attack_ + envelope * alpha_attack_
                        : a * one_minus_release_ + envelope * alpha_release_;
  }
  float envelope(uint32_t slot) const { return envelopes_[slot]; }
  void set_envelope(uint32_t slot, float value) { envelopes_[slot] = value; }
  void reset();

  float release_coefficient() const { return alpha_release_; }

 private:
  float attack_ = 0;
  float release_ = 0;
  float level_ = kLevel;
  uint32_t sample_rate_ = 0;
  uint32_t slot_count_ = 0;
  float alpha_attack_ = 0;
  float alpha_release_ = 0;
  float one_minus_attack_ = 1;
  float one_minus_release_ = 1;
  float* envelopes_ = nullptr;
};

class Processor {
 public:
  // Bytes for the static parameters (0 for null); not validated here.
  static uint32_t size(const vimo_compressor_v1_parameter_Static_t* statics);
  // Null for null arguments, a granule other than 32, a mode of 2 or more,
  // or an unlinked layout without channels.
  static Processor* construct(void* storage, const vimo_compressor_v1_parameter_Static_t* statics);

  static void default_parameters(vimo_compressor_v1_Parameters_t& out);

  // VIMO_RC_ERROR, and no change, for a NaN in any field, ratio < 1, a
  // negative time or make-up gain.
  vimo_ReturnCode_t set_parameters(const vimo_compressor_v1_Parameters_t& parameters);
  void reset();
  // frames must be a multiple of 32; VIMO_RC_ERROR and nothing processed
  // otherwise.
  vimo_ReturnCode_t process(float* const* output, const float* const* input, uint32_t frames);
  vimo_ReturnCode_t process_in_place(float* const* channels, uint32_t frames);

  // The gains of one slot from the 32 envelope values in its work buffer,
  // written over them.
  void compute_gains(uint32_t slot);

  const vimo_compressor_v1_Parameters_t& parameters() const { return parameters_; }
  float threshold() const { return threshold_; }
  float exponent() const { return exponent_; }
  float make_up_gain() const { return make_up_; }
  const Detector& detector() const { return detector_; }

 private:
  Processor() = default;
  float curve_gain(float envelope) const;
  float sample_gain(float envelope) const { return envelope <= threshold_ ? 1.0F : curve_gain(envelope); }
  // Per-sample mode: each envelope step is followed at once by its gain, so
  // the serial envelope recurrence runs while the previous gain's power is
  // still being computed.
  void envelope_and_gains(uint32_t slot, const float* x, float* gains);
  void process_block(float* const* output, const float* const* input, uint32_t offset);

  vimo_compressor_v1_Parameters_t parameters_{};
  uint32_t channel_count_ = 0;
  uint32_t mode_ = 0;
  bool linked_ = false;
  uint32_t slot_count_ = 0;
  float make_up_ = 1;
  float threshold_ = 0;
  float inverse_threshold_ = 0;
  float exponent_ = 0;
  float* last_gains_ = nullptr;
  float* work_ = nullptr;  // slot_count_ x 32
  Detector detector_;
};

}  // namespace vimo::compressor
