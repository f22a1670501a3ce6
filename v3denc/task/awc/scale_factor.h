#pragma once
// The records the waveform coder's tasks exchange about scale factors, and
// the outputs of the analysis tasks they read (the subblock RMS and the
// bit-rate search's quality). The analysis tasks themselves live elsewhere;
// these are only the shapes of their outputs.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/scale_factor_levels.h"

namespace vimo::v3denc::v1::task {

namespace audio {
// Per stream index and subblock, the RMS of the subblock and the same raised
// to a tenth of the subblock's peak; per subblock, the peak over the streams
// (its length is the block's subblock count).
struct RMS_MyOutput {
  std::vector<std::vector<float>> rms;
  std::vector<std::vector<float>> floored_rms;
  std::vector<float> subblock_max;
};
}  // namespace audio

namespace zu {

// The pass the bit-rate search proposes: its quality (dB), whether that
// differs from the previous pass's by less than the smallest step worth
// trying, and the bit size the coded block should not exceed (none: the
// search is unconstrained).
struct RootFinder_MyOutput {
  float quality = 0.0f;
  bool quality_step_too_low = false;
  std::optional<uint64_t> target_bit_size;
};

namespace awc {

// The scale factor of one stream and subblock. code indexes the step table;
// precision 1: the step is code's step in least significant bits of the
// stream; 0 (24-bit streams only): in least significant bits of a 16-bit
// sample.
struct ScaleFactor {
  uint32_t level_ix = 0;  // into levels16 or levels24 by bit depth
  uint32_t bit_depth = 0;
  uint32_t code = 0;
  uint32_t precision = 0;
  uint32_t code_bit_depth = 0;  // the bit depth the code was converted for

  // The top level: the stream is coded without residuals.
  [[nodiscard]] bool silent() const {
    return (bit_depth == 16 && level_ix == ::vimo::zu::awc::silent_level16) ||
           (bit_depth == 24 && level_ix == ::vimo::zu::awc::silent_level24);
  }
  friend bool operator==(const ScaleFactor&, const ScaleFactor&) = default;
};

// Per stream index, per subblock.
struct ScaleFactors_MyOutput {
  std::vector<std::vector<ScaleFactor>> streams;
};

// The precision a bit depth uses unless told otherwise: 1 for 16, 0 for 24,
// 2 (no valid precision) for any other depth.
constexpr uint32_t default_precision_code(uint32_t bit_depth) { return ::vimo::zu::awc::default_precision(bit_depth); }

}  // namespace awc
}  // namespace zu
}  // namespace vimo::v3denc::v1::task
