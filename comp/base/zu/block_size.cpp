/*
 * Translates between block sizes and their ids with one table whose row position is the id, so
 * rows cannot be reordered without changing ids. Finding an id searches the rows, while the other
 * lookups index them after checking the id against the last row. Id 31 has no row and is handled
 * separately.
 */
#include "comp/base/zu/block_size.h"

#include <array>

namespace vimo::zu::schema {
namespace {

struct Row {
  uint32_t small;
  uint32_t large;  // equal to `small` for a single-size id
  // Left at zeros for a single-size id; block_size_pattern reads it for pairs only.
  std::array<uint32_t, 5> pattern;
};

constexpr uint32_t kCustomId = 31;
constexpr uint32_t kLastSizedId = 22;

// Ids 0 to 22; the pair order (smaller first) is written to the stream.
constexpr std::array<Row, kLastSizedId + 1> kRows{{
    {256, 256, {}},
    {400, 400, {}},
    {400, 402, {400, 400, 402, 400, 400}},
    {480, 480, {}},
    {500, 500, {}},
    {512, 512, {}},
    {768, 768, {}},
    {800, 800, {}},
    {800, 802, {800, 802, 800, 802, 800}},
    {960, 960, {}},
    {1000, 1000, {}},
    {1001, 1001, {}},
    {1024, 1024, {}},
    {1536, 1536, {}},
    {1600, 1600, {}},
    {1600, 1602, {1602, 1602, 1600, 1602, 1602}},
    {1920, 1920, {}},
    {2000, 2000, {}},
    {2002, 2002, {}},
    {2048, 2048, {}},
    {3072, 3072, {}},
    {3840, 3840, {}},
    {4096, 4096, {}},
}};

bool is_pair(const Row& row) { return row.small != row.large; }

}  // namespace

// The flag selects which rows may match: 400 gives id 2 when alternating and id 1 otherwise, while
// 402 is found only when alternating.
uint32_t block_size_to_id(uint32_t size, bool alternating) {
  for (uint32_t id = 0; id <= kLastSizedId; ++id) {
    const Row& row = kRows[id];
    if (alternating) {
      if (is_pair(row) && (size == row.small || size == row.large)) return id;
    } else if (!is_pair(row) && size == row.small) {
      return id;
    }
  }
  if (alternating) return kNoBlockSizeId;
  // 4096 has its own row and has already returned id 22, so the custom id is reached by sizes up
  // to 4095, including 0.
  return size <= 4096 ? kCustomId : kNoBlockSizeId;
}

// On refusal neither output is written. For a single-size id the second element stays as it was,
// so callers must go by count.
bool block_size_pair(uint32_t* sizes, uint32_t& count, uint32_t id) {
  if (sizes == nullptr || count < 2 || id > kLastSizedId) return false;
  const Row& row = kRows[id];
  sizes[0] = row.small;
  if (is_pair(row)) {
    sizes[1] = row.large;
    count = 2;
  } else {
    count = 1;
  }
  return true;
}

// The capacity must be 5 even for an id that yields one size; a returned count of 5 therefore
// identifies a pair.
bool block_size_pattern(uint32_t* sizes, uint32_t& count, uint32_t id) {
  if (sizes == nullptr || count < 5 || id > kLastSizedId) return false;
  const Row& row = kRows[id];
  if (is_pair(row)) {
    for (uint32_t i = 0; i < 5; ++i) sizes[i] = row.pattern[i];
    count = 5;
  } else {
    sizes[0] = row.small;
    count = 1;
  }
  return true;
}

// These ids repeat the positions of the two-size rows in kRows and must change together with them.
bool is_alternating_block_size_id(uint32_t id) { return id == 2 || id == 8 || id == 15; }

bool block_size_matches_id(uint32_t id, uint32_t size) {
  if (id <= kLastSizedId) return size == kRows[id].small || size == kRows[id].large;
  // Sizes that have their own id match here too: 1024 belongs to both id 12 and id 31.
  if (id == kCustomId) return size < 4096;
  return false;
}

uint32_t block_size_of_id(uint32_t id) {
  // Both fields are equal in a single-size row, so the larger one serves pairs and single sizes
  // alike.
  if (id <= kLastSizedId) return kRows[id].large;
  if (id == kCustomId) return 4095;
  return 0;
}

}  // namespace vimo::zu::schema
