#pragma once
// Band edges of the parametric channel coder: bin indices into the 513 bins
// of a 1024-point spectrum, a fine and a coarse table per base rate. Band k
// covers bins [edge k, edge k+1); the bins below the first edge belong to no
// band.

#include <cstdint>
#include <optional>

namespace vimo::zu::pcc {

struct BandTable {
  const uint64_t* edges = nullptr;
  uint64_t edge_count = 0;
  uint64_t band_count() const { return edge_count - 1; }
};

// Empty for a rate other than 32000, 44100 and 48000 Hz.
[[nodiscard]] std::optional<BandTable> band_table(uint64_t sample_rate, bool fine);
// Number of bands of that table; 0 for other rates.
uint32_t band_count(uint64_t sample_rate, bool fine);

}  // namespace vimo::zu::pcc
