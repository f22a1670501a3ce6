/*
 * Describes the known speaker layouts and answers questions about them by layout id. The
 * descriptions sit in two constant maps, one for ordinary and one for large layouts, and an array
 * of pointers into both makes the common lookup a single index. The trait and channel-count
 * queries go through that lookup, so they agree on which entry an id means. Maps and array are
 * built during start-up and then only read.
 */
#include "service/tables/speaker_layouts.h"

#include <array>
#include <ostream>

namespace {

// Main and LFE channels are counted apart: "Vimo 13.1 (7.1+5H+T)" has 13 and 1. The last value is
// a set of trait bits joined with |, 0 meaning none. A null identifier marks a layout that has
// none, so code that uses the identifier must test it.
const LayoutInfoMap& layoutInfoInstance() {
  static const LayoutInfoMap table{
      {layoutMono, {"Mono", 1, 0, 0, nullptr, 0}},
      {layoutStereo, {"Stereo", 2, 0, 0, nullptr, 0}},
      {layoutLcr, {"LCR", 3, 0, 1, nullptr, 0}},
      {layoutLcrs, {"LCRS", 4, 0, 1, nullptr, 0}},
      {layoutQuad, {"Quad", 4, 0, 1, "Vimo_4_0_Quad", 0}},
      {layoutOnScreen2_2H, {"OnScreen 2+2H", 4, 0, 0, nullptr, 0}},
      {layoutSurround5_0, {"Surround 5.0", 5, 0, 1, "Vimo_5_0", 0}},
      {layoutSurround5_1, {"Surround 5.1", 5, 1, 1, "Vimo_5_1", 0}},
      {layoutSurround6_0, {"Surround 6.0", 6, 0, 1, "Vimo_6_0_Quad", 0}},
      {layoutSurround6_1, {"Surround 6.1", 6, 1, 1, nullptr, 0}},
      {layoutSurround7_0, {"Surround 7.0", 7, 0, 1, nullptr, 0}},
      {layoutSurround7_1, {"Surround 7.1", 7, 1, 1, nullptr, 0}},
      {layoutVimo222, {"Vimo-222", 6, 0, 1, "Vimo_222_Stereo", 0}},
      {layoutVimo8_0, {"Vimo 8.0", 8, 0, 1, "Vimo_8_0_Quad", 0}},
      {layoutVimo9_1, {"Vimo 9.1", 9, 1, 1, "Vimo_9_1", layoutTraitVimoHeights | layoutTraitFourHeights}},
      {layoutVimo10_1, {"Vimo 10.1", 10, 1, 1, "Vimo_10_1", layoutTraitVimoHeights | layoutTraitFiveOneWithTop}},
      {layoutVimo11_1, {"Vimo 11.1", 11, 1, 1, "Vimo_11_1", layoutTraitVimoHeights | layoutTraitFiveOneWithTop}},
      {layoutVimo11_1Ext,
       {"Vimo 11.1 (7.1+4H)", 11, 1, 1, "Vimo_11_1_Ext_B", layoutTraitVimoHeights | layoutTraitFourHeights}},
      {layoutVimo13_1Ext, {"Vimo 13.1 (7.1+5H+T)", 13, 1, 1, "Vimo_13_1_Ext_B", layoutTraitVimoHeights}},
      {layout7_1_2, {"Atmos 7.1.2", 9, 1, 0, nullptr, 0}},
      {layout5_1_2, {"Atmos 5.1.2", 7, 1, 0, nullptr, 0}},
      {layout7_1_6, {"7.1.6 (7.1+6H)", 13, 1, 0, "7.1.6", layoutTraitProToolsOrder}},
      {layout9_1_6, {"9.1.6 (9.1+6H)", 15, 1, 0, "9.1.6", layoutTraitProToolsOrder}},
      {layout9_1_4, {"9.1.4 (9.1+4H)", 13, 1, 0, "9.1.4", layoutTraitProToolsOrder}},
      {layout9_1_2, {"9.1.2 (9.1+2H)", 11, 1, 0, "9.1.2", layoutTraitProToolsOrder}},
      // 27, 28 and 29 are second entries for 16, 26 and 18.
      {layoutVimo12_1Ext, {"Vimo 12.1 (7.1+5H)", 12, 1, 0, "Vimo_12_1_Ext_B", 0}},
      {layoutVimo11_1Alt, {"Vimo 11.1", 11, 1, 1, "Vimo_11_1", 0}},
      {layoutVimo12_1ExtAlt, {"Vimo 12.1 (7.1+5H)", 12, 1, 0, "Vimo_12_1_Ext_B", 0}},
      {layoutVimo13_1ExtAlt, {"Vimo 13.1 (7.1+5H+T)", 13, 1, 1, "Vimo_13_1_Ext_B", 0}},
      // The layouts without LFE carry the identifier of their LFE counterpart.
      {layoutVimo9_0, {"Vimo 9.0", 9, 0, 0, "Vimo_9_1", layoutTraitVimoHeights | layoutTraitFourHeights}},
      {layoutVimo10_0, {"Vimo 10.0", 10, 0, 0, "Vimo_10_1", layoutTraitVimoHeights}},
      {layoutVimo11_0, {"Vimo 11.0", 11, 0, 0, "Vimo_11_1", layoutTraitVimoHeights}},
      {layoutVimo11_0Ext,
       {"Vimo 11.0 (7+4)", 11, 0, 0, "Vimo_11_1_Ext_B", layoutTraitVimoHeights | layoutTraitFourHeights}},
      {layoutVimo13_0Ext, {"Vimo 13.0 (7+5+1)", 13, 0, 0, "Vimo_13_1_Ext_B", layoutTraitVimoHeights}},
      {layout5_0_2, {"Atmos 5.0.2", 7, 0, 0, nullptr, 0}},
      {layout7_0_2, {"Atmos 7.0.2", 9, 0, 0, nullptr, 0}},
      {layout13_0Wx, {"13.0 + WX", 15, 0, 1, "13.0 + WX", 0}},
      {layout13_1Wx, {"13.1 + WX", 15, 1, 1, "13.1 + WX", 0}},
      {layout7_0_6, {"7.0.6 (7.0+6H)", 13, 0, 0, "7.0.6", 0}},
      {layout9_0_6, {"9.0.6 (9.0+6H)", 15, 0, 0, "9.0.6", 0}},
      {layout9_0_4, {"9.0.4 (9.0+4H)", 13, 0, 0, "9.0.4", 0}},
  };
  return table;
}

// Each entry here carries layoutTraitLarge, which lets hasLayoutTrait tell these layouts from the
// others without knowing the map. A new entry needs the bit as well.
const LayoutInfoMap& largeLayoutInfoInstance() {
  static const LayoutInfoMap table{
      {layoutVimoMax20_1, {"VimoMax 20.1", 20, 1, 0, nullptr, layoutTraitLarge | layoutTraitVimoMax}},
      {layoutVimoMax22_1, {"VimoMax 22.1", 22, 1, 0, nullptr, layoutTraitLarge | layoutTraitVimoMax}},
      {layoutVimoMax26_1, {"VimoMax 26.1", 26, 1, 0, nullptr, layoutTraitLarge | layoutTraitVimoMax}},
      {layout22_2, {"NHK 22.2", 22, 2, 0, nullptr, layoutTraitLarge}},
  };
  return table;
}

// The pointer leads into the map and stays valid because the map is a constant static; an id
// without an entry gives null.
const LayoutInfo* findIn(const LayoutInfoMap& table, LayoutId layoutId) {
  auto it = table.find(layoutId);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

constinit const StaticTable<LayoutInfoMap> layoutInfoTable{&layoutInfoInstance};
constinit const StaticTable<LayoutInfoMap> largeLayoutInfoTable{&largeLayoutInfoInstance};

namespace {

// Every layout number a catalogue holds is below this: the lookup that a
// session's frames make several times each is an index, not two map walks.
constexpr int32_t kIndexedLayouts = 64;

using LayoutIndex = std::array<const LayoutInfo*, kIndexedLayouts>;

const LayoutIndex& layoutIndex() {
  static const LayoutIndex index = [] {
    // The braces set each slot to null, and a slot left null later means an unknown layout. The
    // loop fills only empty slots, so the first map to claim a number keeps it. Ids outside 0 to
    // 63 are passed over here and left to the map search in findLayoutInfo.
    LayoutIndex built{};
    // The large catalogue first: its entry is the one a number finds.
    for (const LayoutInfoMap* table : {&largeLayoutInfoTable.get(), &layoutInfoTable.get()})
      for (const auto& [id, info] : *table)
        if (const int32_t k = layoutNumber(id);
            k >= 0 && k < kIndexedLayouts && built[static_cast<std::size_t>(k)] == nullptr)
          built[static_cast<std::size_t>(k)] = &info;
    return built;
  }();
  return index;
}

}  // namespace

// Null means that neither map knows the id, and callers must check for it. The result is owned by
// the tables and must not be deleted.
const LayoutInfo* findLayoutInfo(LayoutId layoutId) {
  // The range test comes before the cast, since a negative number would turn into a huge index.
  // Inside the range the array's answer is final, even when it is null.
  if (const int32_t k = layoutNumber(layoutId); k >= 0 && k < kIndexedLayouts)
    return layoutIndex()[static_cast<std::size_t>(k)];
  // Ids outside the array are searched in the maps, large one first, the same precedence the array
  // was built with.
  if (const LayoutInfo* info = findIn(largeLayoutInfoTable, layoutId)) return info;
  return findIn(layoutInfoTable, layoutId);
}

// Keeps order and duplicates; an empty list gives an empty list.
std::vector<int32_t> layoutNumbers(const std::vector<LayoutId>& layouts) {
  std::vector<int32_t> numbers;
  numbers.reserve(layouts.size());
  for (const LayoutId layout : layouts) numbers.push_back(layoutNumber(layout));
  return numbers;
}

// Writes a layout as its number, not its name.
std::ostream& operator<<(std::ostream& out, LayoutId layout) { return out << layoutNumber(layout); }

// An unknown layout has no traits and gives false. The test is for a shared bit, so further traits
// on the layout do not matter: a Vimo 9.1 entry answers true for the Vimo heights and for the four
// heights.
bool hasLayoutTrait(LayoutId layoutId, layout_trait trait) {
  const LayoutInfo* info = findLayoutInfo(layoutId);
  return info != nullptr && (info->traits & trait) != 0;
}

// Adds main and LFE channels: 5 + 1 = 6 for Surround 5.1, 22 + 2 = 24 for NHK 22.2. The result 0
// stands for an unknown layout, so check it before dividing by it or sizing a buffer.
int32_t getLayoutNrChannels(LayoutId layoutId) {
  const LayoutInfo* info = findLayoutInfo(layoutId);
  return info ? info->mainChannels + info->lfeChannels : 0;
}

namespace {
// Build at start-up, before any service thread runs.
[[maybe_unused]] const bool speakerLayoutsBuiltAtStartUp =
    (layoutInfoTable.get(), largeLayoutInfoTable.get(), layoutIndex(), true);
}  // namespace
