#pragma once
// What the composite model is built from: the performance kind, the
// bit-rate settings, the waveform coding of every encode group (in practice
// of every planned unit) and the constant-quality request.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/encoder/planner/plan.h"

namespace vimo::zu::encoder::model {

struct BitRateConfig {
  // 0 cbr, 1 cvbr without look-ahead, 2 uvbr.
  int32_t kind = 0;
  // kbit/s, the sum of the encode groups' rates.
  std::optional<uint64_t> bit_rate;
  // Bytes; cvbr only.
  uint64_t buffer_size = 6400;
};

struct LossyConfig {
  uint64_t sample_rate = 0;
  int32_t band_resolution = 0;
};

struct WaveformCodingConfig {
  // 0 lossless, 1 transparent, 2 lossy.
  int32_t kind = 0;
  // Present for lossy groups.
  std::optional<LossyConfig> lossy;
};

struct EncodeGroupConfig {
  WaveformCodingConfig waveform_coding;
};

struct Config {
  // 0 just in time, 1 maximum efficiency, 2 maximum speed, 3 once.
  int32_t performance = 0;
  BitRateConfig bit_rate;
  std::vector<EncodeGroupConfig> encode_groups;
  // The coding runs at one fixed signal: the search has no room to move.
  bool use_constant_quality = false;
  // That signal; empty means the waveform coder's default.
  std::optional<float> constant_quality;
};

// The configuration of an encode plan: one encode group per planned unit
// (a lossy unit's selection counts only when marked valid).
Config config_from(const planner::EncodePlan& plan);

}  // namespace vimo::zu::encoder::model
