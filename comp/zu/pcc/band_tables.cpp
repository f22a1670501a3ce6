/*
 * Holds fixed band edges for three sample rates in two resolutions and hands out a view of the one
 * matching a rate and a resolution flag.
 */
#include "comp/zu/pcc/band_tables.h"

#include <array>

namespace vimo::zu::pcc {

namespace {
// Edges ascend in each table and end at 513, one past the last bin, so the last band includes bin
// 512. The 21 edges here make 20 bands.
constexpr std::array<uint64_t, 21> kFine32 = {6,  13,  19,  26,  32,  38,  45,  52,  60,  71, 83,
                                              98, 117, 139, 165, 196, 233, 279, 343, 450, 513};
constexpr std::array<uint64_t, 13> kCoarse32 = {6, 13, 21, 29, 40, 54, 73, 102, 145, 204, 291, 487, 513};
constexpr std::array<uint64_t, 22> kFine44 = {5,  9,  14,  19,  23,  28,  33,  38,  44,  51,  60,
                                              71, 85, 101, 120, 142, 169, 202, 249, 326, 510, 513};
constexpr std::array<uint64_t, 13> kCoarse44 = {5, 10, 15, 21, 29, 39, 53, 74, 105, 148, 211, 353, 513};
constexpr std::array<uint64_t, 22> kFine48 = {4,  9,  13, 17,  21,  26,  30,  35,  40,  47,  55,
                                              65, 78, 93, 110, 131, 155, 186, 229, 300, 469, 513};
constexpr std::array<uint64_t, 13> kCoarse48 = {4, 9, 14, 20, 27, 36, 49, 68, 97, 136, 194, 325, 513};

template <size_t N>
constexpr BandTable of(const std::array<uint64_t, N>& a) {
  // Only a pointer is kept, so the array must outlive the view; the tables above have static
  // storage.
  return {a.data(), N};
}
}  // namespace

std::optional<BandTable> band_table(uint64_t sample_rate, bool fine) {
  switch (sample_rate) {
    case 32000:
      return fine ? of(kFine32) : of(kCoarse32);
    case 44100:
      return fine ? of(kFine44) : of(kCoarse44);
    case 48000:
      return fine ? of(kFine48) : of(kCoarse48);
    default:
      return std::nullopt;
  }
}

uint32_t band_count(uint64_t sample_rate, bool fine) {
  const auto t = band_table(sample_rate, fine);
  // The missing table is caught here because edge_count - 1 of a default BandTable would wrap
  // around.
  return t ? static_cast<uint32_t>(t->band_count()) : 0;
}

}  // namespace vimo::zu::pcc
