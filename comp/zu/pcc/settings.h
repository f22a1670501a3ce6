#pragma once
// What the parametric channel coder is built from (Settings, given to
// initialize) and configured with (Parameters, given to configure; the same
// values travel in the stream with its parameters).

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "core/std/records.h"

namespace vimo::zu::pcc {

struct Settings {
  uint64_t block_length = 0;  // samples per block
  uint64_t sample_rate = 0;   // 32000, 44100 or 48000
  const vimo_zu_schema_Bed_t* bed = nullptr;
  int32_t original_variant_ix = 0;  // the variant that is mixed down
  int32_t carrier_variant_ix = 0;   // the variant whose mask is the carrier layout
  uint32_t extra = 0;               // kept for the caller; the encoder does not read it
};

struct Parameters {
  uint32_t is_frequency_resolution_high = 0;  // fine band table
  uint32_t is_time_resolution_high = 0;       // frame length 512 instead of 1024
  uint32_t quantizer_step_ix = 0;             // 0 to 3
  // For the decoding side only: setting_1 is the optional upmix weighting,
  // setting_2 non-zero selects the smoothed decorrelation phase table.
  vimo::Optional<uint32_t> setting_1{};
  uint32_t setting_2 = 0;
  bool coherence_analysis = false;
};

}  // namespace vimo::zu::pcc
