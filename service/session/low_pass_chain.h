#pragma once

#include "service/sources/media/audio_filters.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One row of a fixed low-pass design: b0, b1, b2, a1, a2 and the gain g
// applied to the numerator (a0 = 1).
struct low_pass_table_row {
  double b0, b1, b2, a1, a2, g;
};
using low_pass_table = std::array<low_pass_table_row, 3>;

// Sixth-order elliptic low passes for 48,000 Hz (0.05 dB ripple, at least
// 60 dB stop band) with pass bands up to 18, 19 and 20 kHz.
extern const low_pass_table lowPassTable18k;
extern const low_pass_table lowPassTable19k;
extern const low_pass_table lowPassTable20k;

// The band limiter of one output channel: a few second-order stages run in
// place, either one of the fixed tables or identical Butterworth sections.
class LowPassChain {
 public:
  // The key is twice the cut-off up to 48,000 Hz and the cut-off itself
  // above; keys 36000, 38000 and 40000 load the 18, 19 and 20 kHz tables and
  // any other key designs four Butterworth sections at the key and the given
  // rate. Filter states survive.
  void setCutoff(std::int32_t cutoff, std::int32_t rate);
  // Three stages from the table; further filters stay but are not run.
  void loadTable(const low_pass_table& table);
  // Filters the samples in place; no allocation.
  void process(float* samples, std::int32_t count);

  std::int32_t stageCount() const { return stageCount_; }
  std::int32_t sampleRate() const { return sampleRate_; }
  const std::vector<filter_cascade>& filters() const { return filters_; }
  const std::vector<double>& gains() const { return gains_; }

 private:
  void design(float cutoff, float rate);

  std::vector<filter_cascade> filters_;
  std::vector<double> gains_;  // for information; not applied again
  std::int32_t stageCount_ = 4;
  std::int32_t sampleRate_ = 48000;
};

// A session's chains, one slot per output channel position; empty slots
// have no chain.
using low_pass_bank = std::array<std::unique_ptr<LowPassChain>, 31>;

// Translates a low-pass code for every chain of the bank: 18 or 36, 19 or
// 38, 20 or 40 stand for 18, 19 and 20 kHz; any other code is the cut-off
// in Hz. The three kilohertz codes go with 48,000 Hz, so they load their
// tables at every rate; any other code with the session's rate.
void setLowPassCutoff(low_pass_bank& bank, std::int32_t code, float sampleRate);
