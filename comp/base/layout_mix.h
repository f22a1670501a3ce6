#pragma once
// A planned downmix as a list of gains: for every source channel the
// channels of the result it reaches and with which gain.

#include <array>
#include <cstdint>

#include "comp/base/downmix_plan.h"

namespace vimo::layout {

inline constexpr uint32_t kMixTableSize = 111;
using MixTable = std::array<float, kMixTableSize>;

// The default gains of the fold steps, indexed by a step's slot; built once
// on first use by default_mix_table_init, which fills a table of the caller's
// (one to adjust) with the same gains.
const MixTable& default_mix_table();
void default_mix_table_init(MixTable& table);

struct MixEntry {
  int32_t source;
  int32_t target;
  float gain;
};

// One buffer per channel id (null where a channel has none), all holding
// sample_count samples.
template <typename T>
struct MixBuffers {
  uint32_t sample_count = 0;
  T* channels[31] = {};
};

struct Mix {
  static constexpr uint64_t kCapacity = 52;

  uint64_t count = 0;
  std::array<MixEntry, kCapacity> entries{};
  uint32_t source_mask = 0;
  uint32_t target_mask = 0;  // what the source becomes (the planned target)

  // The rows of the plan's source channels: kept channels named by steps (in
  // step order), the other kept channels (by id), then the folded channels
  // (in step order). False when a 53rd entry would be needed, or for a step
  // naming a channel id outside 0..30 or a slot outside the table.
  static bool from_plan(Mix& mix, const DownmixPlan& plan, const MixTable& gains);

  // The number of distinct output signals: output channels fed by exactly
  // the same source channels count once, unfed ones not at all.
  static uint32_t distinct_feed_count(const Mix& mix);

  // Applies the entries in order (a row scaling its own channel, the others
  // adding into their target), then silences the source channels that are
  // not in the result. False at the first channel without a buffer (the
  // entries before it stay applied).
  [[nodiscard]] static bool apply_float(const Mix& mix, const MixBuffers<float>& buffers);
  // The same on 32-bit samples, each entry formed in float and truncated
  // toward zero; results beyond the 32-bit range saturate.
  [[nodiscard]] static bool apply_int32(const Mix& mix, const MixBuffers<int32_t>& buffers);
};

// The symmetric 26-tap low-pass FIR of the carrier transcoders that halve
// and double the sample rate.
struct FilterTable {
  uint64_t count;
  const float* taps;
};
FilterTable transcoder_filter();

}  // namespace vimo::layout
