#pragma once
// Per-sample filters of the version-1 engine: the frequency-warped IIR
// cascade for the component filters of warped banks, and the ring delay line
// whose delay can change between blocks.

#include <cstdint>
#include <vector>

#include "comp/headphones/bank.h"

namespace vimo::headphones {

class WarpedIirCascade {
 public:
  // Packs the entry's triples into `scratch` (3 values for a first-order
  // section, then 5 per second-order section), prepares every section for
  // the entry's warping and clears all states.
  void build(const FilterEntry& entry, std::vector<float>& scratch);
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
