/*
 * A speaker mask is turned into its display name by a binary search over a constant table sorted
 * by mask. Only an exact match counts: a mask that merely contains or resembles a known one gets
 * the caller's fallback. The names are string literals, so a returned table name stays valid for
 * the whole run.
 */
#include "comp/zu/mp4/speaker_layout_name.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace vimo {
namespace {

// One row of the table. A new row must go in at its sorted place and the array size must grow with
// it; a size larger than the number of rows would append zero masks at the end and break the order
// the search needs.
struct Entry {
  uint32_t mask;
  const char* name;
};

// Sorted by mask for the binary search below.
constexpr std::array<Entry, 75> kLayoutNames{{
    {3u, "2.0"},
    {4u, "1.0"},
    {7u, "3.0"},
    {8u, "0.1"},
    {11u, "2.1"},
    {12u, "1.1"},
    {15u, "3.1"},
    {51u, "4.0"},
    {55u, "5.0"},
    {59u, "4.1"},
    {63u, "5.1"},
    {71u, "LCRS"},
    {119u, "6.0"},
    {127u, "6.1"},
    {435u, "7.0_no_C"},
    {439u, "7.0"},
    {443u, "7.1_no_C"},
    {447u, "7.1"},
    {1539u, "2.0_2H"},
    {1543u, "3.0_2H"},
    {1547u, "2.1_2H"},
    {1551u, "3.1_2H"},
    {1587u, "4.0_2H"},
    {1591u, "5.0_2H"},
    {1595u, "4.1_2H"},
    {1599u, "5.1_2H"},
    {1971u, "7.0_2H_no_C"},
    {1975u, "7.0_2H"},
    {1979u, "7.1_2H_no_C"},
    {1983u, "7.1_2H"},
    {2052u, "TestMix2.0"},
    {3591u, "3.0_3H"},
    {3599u, "3.1_3H"},
    {6148u, "TestMix3.0"},
    {26163u, "4.0_4H"},
    {26167u, "5.0_4H"},
    {26171u, "4.1_4H"},
    {26175u, "5.1_4H"},
    {26547u, "7.0_4H_no_C"},
    {26551u, "7.0_4H"},
    {26555u, "7.1_4H_no_C"},
    {26559u, "7.1_4H"},
    {28211u, "4.0_5H"},
    {28215u, "5.0_5H"},
    {28219u, "4.1_5H"},
    {28223u, "5.1_5H"},
    {28595u, "7.0_5H_no_C"},
    {28599u, "7.0_5H"},
    {28603u, "7.1_5H_no_C"},
    {28607u, "7.1_5H"},
    {30259u, "4.0_4H_1T"},
    {30263u, "5.0_4H_1T"},
    {30267u, "4.1_4H_1T"},
    {30271u, "5.1_4H_1T"},
    {30643u, "7.0_4H_1T_no_C"},
    {30647u, "7.0_4H_1T"},
    {30651u, "7.1_4H_1T_no_C"},
    {30655u, "7.1_4H_1T"},
    {32307u, "4.0_5H_1T"},
    {32311u, "5.0_5H_1T"},
    {32315u, "4.1_5H_1T"},
    {32319u, "5.1_5H_1T"},
    {32691u, "7.0_5H_1T_no_C"},
    {32695u, "7.0_5H_1T"},
    {32699u, "7.1_5H_1T_no_C"},
    {32703u, "7.1_5H_1T"},
    {15728631u, "NHK_22.0"},
    {16777215u, "NHK_22.2"},
    {56649216u, "Cube"},
    {805332543u, "5.1_4H_2T"},
    {805332927u, "7.1_4H_2T"},
    {805334591u, "5.1_5H_2T"},
    {805334975u, "7.1_5H_2T"},
    {1006659519u, "9.1_4H_2T"},
    {1006661567u, "9.1_5H_2T"},
}};

}  // namespace

const char* speaker_layout_name(uint32_t mask, const char* fallback) {
  // Finds the first row whose mask is not below the wanted one. For 448 that is the row of 1539.
  const auto it = std::lower_bound(kLayoutNames.begin(), kLayoutNames.end(), mask,
                                   [](const Entry& e, uint32_t m) { return e.mask < m; });
  // The end test comes first because a mask above the last row, such as 0xFFFFFFFF, leaves no row
  // to look at.
  if (it == kLayoutNames.end() || it->mask != mask) return fallback;
  return it->name;
}

}  // namespace vimo
