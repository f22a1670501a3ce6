/*
 * Counts the leading ambisonic order masks that a channel mask holds whole, and walks a table of
 * keyed entries run by run, looking for an idle run.
 */
#include "comp/zu/mix/order_masks.h"

namespace vimo::zu {

std::span<const uint32_t> contained_order_masks(uint32_t mask) {
  size_t n = 0;
  for (uint32_t e : kAmbisonicOrderMasks) {
    if ((mask & e) != e) break;
    ++n;
  }
  return std::span<const uint32_t>(kAmbisonicOrderMasks, n);
}

bool EntryTable::every_run_active() const {
  uint64_t i = 0;
  while (i < count) {
    const uint64_t key = data[i].words[0];
    bool active = false;
    // Consumes the whole run even after an active entry turns up, so i lands on the next key.
    for (; i < count && data[i].words[0] == key; ++i) active = active || data[i].words[5] != 0;
    if (!active) return false;
  }
  return true;
}

}  // namespace vimo::zu
