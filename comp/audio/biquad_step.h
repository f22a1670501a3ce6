#pragma once
// The per-sample biquad step that the headphone engines, the decoder's LFE
// mix and the loudness calculator share.

namespace vimo::dsp {

// b0, b1, b2, a1, a2 (divided by a0).
struct BiquadCoefficients {
  float b0, b1, b2, a1, a2;
};

// One transposed-direct-form-II step; `state` holds s1, s2.
inline void biquad_df2t_process(float& sample, float* state, const BiquadCoefficients& c) {
  const float x = sample;
  const float y = c.b0 * x + state[0];
  sample = y;
  state[0] = c.b1 * x + state[1] - c.a1 * y;
  state[1] = c.b2 * x - c.a2 * y;
}

}  // namespace vimo::dsp
