#pragma once
// What a decoded unit covers: its block-size id, block count, samples and
// sample rate, summed over the configurations of the unit, and the tests the
// stream parser makes with it: whether two units last equally long, and by how
// many steps of the stream-switch sequence one is offset from the other.

#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu {

// log2(a / b) when a and b differ only by a power of two (the same odd part),
// else nothing. Zero has no odd part.
std::optional<int32_t> rate_ratio_log2(uint64_t a, uint64_t b);

}  // namespace vimo::zu

namespace vimo::zu::decoder {

struct StreamInfo {
  static constexpr int32_t kCustomId = 31;
  static constexpr int32_t kEmptyId = 32;
  static constexpr int32_t kLargestSizedId = 22;

  int32_t block_size_id = kEmptyId;
  uint32_t block_size = 0;  // the custom size for id 31
  uint32_t block_count = 0;
  uint64_t total_samples = 0;
  uint32_t sample_rate = 0;
  uint32_t reserved = 0;

  // Samples over a number of pattern blocks: samples / pattern is the mean
  // block length.
  struct Duration {
    uint64_t samples = 0;
    uint32_t pattern = 1;
  };

  static StreamInfo from_config(const vimo_zu_schema_ConfigHeader_t& header);
  // Adds another unit's blocks; false (nothing changed) when the ids, rates
  // or custom sizes differ. An empty record takes the other as it is.
  [[nodiscard]] bool merge(const StreamInfo& other);
  // The block size of the id; none for the alternating ids and ids above 22.
  std::optional<uint32_t> id_block_size() const;
  // Samples of block_count blocks; none unless the id's pattern divides them.
  std::optional<uint64_t> block_samples() const;
  std::optional<Duration> duration() const;
  // Both units last equally long.
  bool compatible(const StreamInfo& other) const;
  std::optional<int32_t> offset(const StreamInfo& other) const;
};

}  // namespace vimo::zu::decoder
