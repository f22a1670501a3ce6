#pragma once
// Per-sample filters of the version-1 engine: the frequency-warped IIR
// cascade for the component filters of warped banks, and the ring delay line
// whose delay can change between blocks.

#include <cstdint>
#include <vector>

#include "comp/headphones/bank.h"
#include "comp/headphones/dsp.h"

namespace vimo::headphones {

class WarpedIirCascade {
 public:
  // Packs the entry's triples into `scratch` (3 values for a first-order
  // section, then 5 per second-order section), prepares every section for
  // the entry's warping and clears all states.
  void build(const PCAFilter& entry, std::vector<float>& scratch);
  // Order 0 leaves the output untouched.
  void process(const float* in, float* out, uint32_t n);

  uint8_t order = 0;
  uint8_t section_count = 0;
  float warp = 0.0f;

 private:
  struct Section {
    float k[7];  // b0, b1, b2, g, h1, h2, h3
    float s[3];
  };
  struct First {
    float k[5];  // b0, b1, g, h1, h2
    float s[2];
  };
  std::vector<Section> sections_;
  First first_{};
};

// A cascade of second-order sections with an optional first-order section
// in front (order bit 0), in direct form I.
class SosFilter {
 public:
  // 3 values (b0, b1, a1) for a first-order section when the order is odd,
  // then 5 (b0, b1, b2, a1, a2) per second-order section; states cleared.
  void configure(uint8_t order, const float* coefficients);
  void configure_from_bank(const PCAFilter& entry, std::vector<float>& scratch);
  // `in` and `out` may be the same block.
  void process(const float* in, float* out, uint32_t n);
  // New second-order coefficients (5 per section); states kept.
  void set_coefficients(const float* coefficients);
  void release();

  uint8_t order = 0;
  uint8_t section_count = 0;

 private:
  struct Section {
    dsp::BiquadCoefficients c;
    float state[4];  // x[n-2], x[n-1], y[n-2], y[n-1]
  };
  std::vector<Section> sections_;
  float first_[3] = {0.0f, 0.0f, 0.0f};  // b0, b1, a1; -1 when absent
  float first_state_[2] = {0.0f, 0.0f};
};

class DelayLine {
 public:
  void set_length(uint32_t n);
  // The input delayed by exactly the length across calls; length 0 copies.
  void process(const float* in, float* out, uint32_t n);
  void read(float* out, uint32_t n);
  void write(const float* in, uint32_t n);
  // Pending samples come out first (those beyond the new length are
  // dropped), then zeros up to the new delay.
  void resize(uint32_t n);
  uint32_t length() const { return length_; }

 private:
  uint32_t length_ = 0;
  std::vector<float> storage_;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
};

}  // namespace vimo::headphones
