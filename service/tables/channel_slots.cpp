/*
 * Writes the id-to-slot pairs by hand and derives the opposite map from them, so a pair is edited
 * in one place only.
 */
#include "service/tables/channel_slots.h"

namespace {

const std::map<int32_t, int32_t>& slotOfIdInstance() {
  static const std::map<int32_t, int32_t> table{{0, 0}, {1, 1}, {6, 5}, {8, 4}, {9, 2}, {10, 3}, {11, 6}};
  return table;
}

const std::map<int32_t, int32_t>& idOfSlotInstance() {
  static const std::map<int32_t, int32_t> table = [] {
    std::map<int32_t, int32_t> inverse;
    // Id 6 with slot 5 becomes slot 5 with id 6. emplace would drop a second id for a slot, so the
    // slots must differ.
    for (auto [id, slot] : slotOfIdInstance()) inverse.emplace(slot, id);
    return inverse;
  }();
  return table;
}

}  // namespace

constinit const StaticTable<std::map<int32_t, int32_t>> slotOfId{&slotOfIdInstance};
constinit const StaticTable<std::map<int32_t, int32_t>> idOfSlot{&idOfSlotInstance};

namespace {
[[maybe_unused]] const bool channelSlotsBuiltAtStartUp = (slotOfId.get(), idOfSlot.get(), true);
}  // namespace
