#pragma once
// Timing figures of the encoder: the real-time budget of a block, the
// latency the decoder needs for a block length, the LFE decimation factor
// and its filter delays, the transient detector's set-up and look-ahead,
// and the number of distinct sources of a configuration.

#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/transient/detector.h"

namespace vimo::zu {

// Decimation factor of the LFE channel at a rate (1 outside the table).
uint64_t lfe_decimation_factor(uint64_t sample_rate);

// Delays of the LFE decimator and interpolator for a factor; {0, 0} for a
// factor without filters.
struct LfeFilterDelays {
  uint64_t decimator = 0;
  uint64_t interpolator = 0;
};
LfeFilterDelays lfe_filter_delays(uint64_t factor);

// 1, 2 or 4 when the block length suits the scalable sample rates of the
// rate's family, else 0.
uint64_t scalable_sample_rate_factor(uint64_t block_size, uint64_t sample_rate);

}  // namespace vimo::zu

namespace vimo::zu::decoder {

struct Latency {
  uint64_t samples = 0;
  uint64_t blocks = 0;
  bool operator==(const Latency&) const = default;
};

// The blocks the decoder (and so the encoder) holds back for a block length;
// none when it is undefined (no block length, a block shorter than the
// scalable hop, a rate without transient look-ahead).
std::optional<Latency> latency_for(uint64_t block_size, uint64_t sample_rate,
                                   std::optional<uint64_t> lfe_factor = std::nullopt);

}  // namespace vimo::zu::decoder

namespace vimo::zu::encoder {

// A block's duration in whole milliseconds (0 without a sample rate).
int64_t block_duration_ms(uint64_t block_size, uint64_t sample_rate);

// Distinct stream indices of the beds' channels and the objects.
uint64_t count_sources(const vimo_zu_schema_Config_t& config);

}  // namespace vimo::zu::encoder
