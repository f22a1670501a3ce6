#pragma once
// For each walked carrier layout of the VimoCodec, the original layouts that
// the codec hides inside it, in the order the carrier searches offer them
// (rising channel count; the order among equal counts is part of the data,
// since the best-pair search keeps the earlier of two equal pairs). Each
// entry records whether the codec carries that original only when the
// carrier has room for it. Constant data, readable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "comp/codec/layouts.h"

namespace vimo::codec::v3 {

struct CarriedOriginal {
  std::optional<uint32_t> original_layout;  // a reader skips an entry without one
  bool capacity_limited = false;
};

namespace detail {

constexpr CarriedOriginal carried(uint32_t original) {
  return {original, is_capacity_limited_original_layout(original)};
}

inline constexpr CarriedOriginal kOriginalsOf3[] = {carried(7), carried(71), carried(51), carried(55), carried(1587)};
inline constexpr CarriedOriginal kOriginalsOf11[] = {carried(63)};
inline constexpr CarriedOriginal kOriginalsOf51[] = {carried(26163)};
inline constexpr CarriedOriginal kOriginalsOf55[] = {carried(119), carried(439), carried(26167), carried(30263),
                                                     carried(32311)};
inline constexpr CarriedOriginal kOriginalsOf63[] = {carried(127),   carried(447),   carried(1599),
                                                     carried(26175), carried(30271), carried(32319)};
inline constexpr CarriedOriginal kOriginalsOf439[] = {carried(26551), carried(30647), carried(32695)};
inline constexpr CarriedOriginal kOriginalsOf447[] = {carried(1983), carried(26559), carried(30655), carried(32703)};

}  // namespace detail

inline constexpr std::span<const CarriedOriginal> originals_of_carrier_3{detail::kOriginalsOf3};
inline constexpr std::span<const CarriedOriginal> originals_of_carrier_11{detail::kOriginalsOf11};
inline constexpr std::span<const CarriedOriginal> originals_of_carrier_51{detail::kOriginalsOf51};
inline constexpr std::span<const CarriedOriginal> originals_of_carrier_55{detail::kOriginalsOf55};
inline constexpr std::span<const CarriedOriginal> originals_of_carrier_63{detail::kOriginalsOf63};
inline constexpr std::span<const CarriedOriginal> originals_of_carrier_439{detail::kOriginalsOf439};
inline constexpr std::span<const CarriedOriginal> originals_of_carrier_447{detail::kOriginalsOf447};

struct CarrierOriginals {
  uint32_t carrier;
  std::span<const CarriedOriginal> originals;
};

// The walked carriers in walk order: stereo, 2.1, quad, 5.0, 5.1, 7.0, 7.1.
// The C-only carrier (4) has no list and is never walked.
inline constexpr std::array<CarrierOriginals, 7> kCarrierWalk = {{{3, originals_of_carrier_3},
                                                                  {11, originals_of_carrier_11},
                                                                  {51, originals_of_carrier_51},
                                                                  {55, originals_of_carrier_55},
                                                                  {63, originals_of_carrier_63},
                                                                  {439, originals_of_carrier_439},
                                                                  {447, originals_of_carrier_447}}};

// The list of a walked carrier; empty for any other mask.
constexpr std::span<const CarriedOriginal> originals_of_carrier(uint32_t carrier) {
  for (const auto& c : kCarrierWalk) {
    if (c.carrier == carrier) return c.originals;
  }
  return {};
}

}  // namespace vimo::codec::v3
