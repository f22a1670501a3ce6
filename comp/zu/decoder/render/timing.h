#pragma once
// Stream timing records: where a stream's block lies on its own sample
// axis, as a whole part plus a fraction, with the stream's block length.
// Rate stages rescale them; the render operations fold the records of the
// streams that feed an output channel into the one that channel reports.

#include <cstdint>
#include <optional>
#include <vector>

namespace vimo::zu::sasc::sample_rate {

struct Ratio {
  uint32_t header = 0;
  int32_t one_based = 0;
  int32_t whole = 0;
  int32_t block_length = 0;
  uint32_t denominator = 1;
  uint32_t numerator = 0;
  int32_t tag = 0;
  uint8_t valid = 0;

  // The same position on an axis x times as fine (x > 0).
  void scale(uint32_t x);
  friend bool operator==(const Ratio&, const Ratio&) = default;
};

// The delay one resampling stage of a factor adds, in samples at the higher
// rate: 18 for 2, 40 for 4, 0 for any other factor.
uint64_t resampler_delay(uint64_t factor);

// A count c at rate a, taken to the rate b * d through the resampler that
// joins them (its delay included); none when the rates are not in a whole
// ratio.
std::optional<uint64_t> resample_ratio(uint32_t a, uint32_t b, uint64_t c, uint32_t d);

}  // namespace vimo::zu::sasc::sample_rate

namespace vimo::zu::decoder {

using sasc::sample_rate::Ratio;

// Timing records by stream index (or, for a bed, by channel id).
struct TimingTable {
  std::vector<Ratio> records;
  uint32_t stamp = 0;
};

// The record that wins between two valid ones: of one-based candidates the
// one whose block reaches further, of the others the one that starts lower;
// on a tie the current one stays. The result is valid.
Ratio merge(const Ratio& current, const Ratio& candidate);
// The records of the channels of a mask folded into one (ascending id);
// invalid when the mask names a channel beyond the table or without a record.
Ratio merge_mask(const TimingTable& table, uint32_t mask);
// Every valid record folded into one; invalid when there is none.
Ratio merge_all(const TimingTable& table);

}  // namespace vimo::zu::decoder
