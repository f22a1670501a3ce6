#pragma once
// Test support: the perceptual coder's tasks of chain_wiring.h, with every
// wiring step asserted, over one stretch of input audio and transient flags.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "v3denc/task/pwc/chain_wiring.h"

namespace vimo::v3denc::v1::task::zu::pwc::testing {

// The input: `streams` streams of `length` samples at `rate`, and a flag
// signal over the same stretch.
struct Input {
  v1::audio::BlockFloat audio;
  v1::transient::Decision flags;

  Input(uint64_t rate, int64_t length, uint64_t streams) {
    std::vector<uint64_t> list;
    for (uint64_t s = 0; s < streams; ++s) list.push_back(s);
    EXPECT_TRUE(audio.set_streams(list));
    EXPECT_TRUE(audio.set_range({0, length, rate}));
    audio.bit_depth = 24;
    flags.set_range({0, length, rate});
  }
  std::vector<float>& samples(uint64_t s) { return audio.table[s].samples; }
};

// A sine of `cycles` per 2048 samples and amplitude `a`.
inline void fill_tone(std::vector<float>& x, double cycles, float a) {
  for (uint64_t n = 0; n < x.size(); ++n)
    x[n] = a * static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles * static_cast<double>(n) / 2048.0));
}

// One stage's analysis tasks, wired under assertions.
struct AnalysisStage : AnalysisTasks {
  // Binds to the input and, when `before` is given, shares its states.
  void wire(Input& in, const Settings& s, const AnalysisStage* before) {
    ASSERT_TRUE(AnalysisTasks::wire(in.audio, in.flags, s, before));
  }
};

// One stage's coding tasks, wired under assertions.
struct CodingStage : CodingTasks {
  // With a configuration, the stage also writes the block's PDU.
  void wire(AnalysisStage& a, const Settings& s, const ::vimo::zu::schema::ManagedConfig* config = nullptr,
            bool extended = false) {
    ASSERT_TRUE(CodingTasks::wire(a, s, config, extended)) << "task " << failed_index;
  }
};

}  // namespace vimo::v3denc::v1::task::zu::pwc::testing
