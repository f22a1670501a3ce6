#pragma once
// Block sizes and their ids. Three ids name a pair of sizes two samples apart
// that alternate in a fixed five-block pattern, so that a stream can follow a
// fractional average block length exactly; id 31 stands for any other size
// below 4096, carried explicitly in the header.

#include <cstdint>

#include "comp/base/zu/user_types.h"

namespace vimo::zu::schema {

// The answer of block_size_to_id for a size that has no id.
inline constexpr uint32_t kNoBlockSizeId = 32;

uint32_t block_size_to_id(uint32_t size, bool alternating);

// Writes the sizes of an id (smaller first for a pair). `count` is the
// capacity of `sizes` on entry (at least 2) and the number written on exit.
[[nodiscard]] bool block_size_pair(uint32_t* sizes, uint32_t& count, uint32_t id);

// Writes the five-block pattern of an alternating id or the single size of
// another id; `count` is the capacity on entry (at least 5).
[[nodiscard]] bool block_size_pattern(uint32_t* sizes, uint32_t& count, uint32_t id);

[[nodiscard]] bool is_alternating_block_size_id(uint32_t id);

// Whether a concrete block of `size` samples belongs to `id`.
[[nodiscard]] bool block_size_matches_id(uint32_t id, uint32_t size);

// The largest size of an id: the larger member of a pair, 4095 for Custom,
// 0 for ids without sizes.
uint32_t block_size_of_id(uint32_t id);

}  // namespace vimo::zu::schema
