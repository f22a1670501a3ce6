#pragma once
// The bandwidth-extension record of one stream in one frame and its deep
// copies.

#include <cstdint>
#include <optional>
#include <span>

#include "comp/zu/pwc/buffers.h"

struct vimo_zu_bwe_Data_t {
  int32_t resolution = 0;
  vimo::zu::Buffer2d<int32_t> gains;  // one row per window, one column per band from first_band
  int32_t gain_step = 0;
  uint64_t first_band = 0;
  uint64_t source_begin = 0;
  uint64_t source_end = 0;
  vimo::zu::Buffer2d<int32_t> powers;
  int32_t power_step = 0;
};

namespace vimo::zu::pwc {

// dest := a copy of the table source: its extents, then its elements, into
// dest's own storage when that already holds them, else into new storage
// from the manager. False (extents copied, no elements) when the manager
// gives nothing for a non-empty source.
[[nodiscard]] bool make_pair_table(Buffer2d<int32_t>& dest, const Buffer2d<int32_t>& source,
                                   const memory::Manager& manager);

// d := b - a element by element, and whether the difference carries less
// energy (sum of squares, in double) than b itself. False, d untouched,
// when a has no rows or columns or the three shapes differ. d may be b.
[[nodiscard]] bool difference_energy_test(Buffer2d<int32_t>& d, const Buffer2d<int32_t>& b, const Buffer2d<int32_t>& a);

namespace bwe {

// dest := a deep copy of source, its arrays in dest's storage where that
// holds them, else from the manager; false at the first array that cannot
// be copied (the fields before it copied).
[[nodiscard]] bool copy_data(vimo_zu_bwe_Data_t& dest, const vimo_zu_bwe_Data_t& source,
                             const memory::Manager& manager);

// The second record of a channel pair coded against the first: d := a deep
// copy of b whose gains and whose powers become b - a wherever a's array is
// not empty and has b's shape, so the decoder rebuilds b by adding a to both
// arrays. `paired` says whether the gains' or the powers' differences carry
// less energy (sum of squares) than b's own codes; only then is the pair
// worth coding so. False when the copy cannot be allocated.
[[nodiscard]] bool differential_data(vimo_zu_bwe_Data_t& d, const vimo_zu_bwe_Data_t& a, const vimo_zu_bwe_Data_t& b,
                                     const memory::Manager& manager, bool& paired);

}  // namespace bwe

// Copies the optional pair list into the counted array dest (grown through
// the manager); an absent list empties it. False, dest unchanged, when
// storage cannot be had.
template <typename Array, typename T>
[[nodiscard]] bool copy_bwe_pairs(Array& dest, std::optional<std::span<const T>> source,
                                  const memory::Manager& manager) {
  static_assert(sizeof(T) == sizeof(*dest.items));
  const uint64_t n = source ? source->size() : 0;
  if (!schema::resize_elements(dest, n, manager)) return false;
  for (uint64_t i = 0; i < n; ++i) dest.items[i] = (*source)[i];
  return true;
}

}  // namespace vimo::zu::pwc
