#include "service/tables/speaker_layouts.h"

namespace {

const LayoutInfoMap& layoutInfoInstance() {
  static const LayoutInfoMap table{
      {0, {"Mono", 1, 0, 0, nullptr}},
      {1, {"Stereo", 2, 0, 0, nullptr}},
      {2, {"LCR", 3, 0, 1, nullptr}},
      {3, {"LCRS", 4, 0, 1, nullptr}},
      {4, {"Quad", 4, 0, 1, "Vimo_4_0_Quad"}},
      {5, {"OnScreen 2+2H", 4, 0, 0, nullptr}},
      {6, {"Surround 5.0", 5, 0, 1, "Vimo_5_0"}},
      {7, {"Surround 5.1", 5, 1, 1, "Vimo_5_1"}},
      {8, {"Surround 6.0", 6, 0, 1, "Vimo_6_0_Quad"}},
      {9, {"Surround 6.1", 6, 1, 1, nullptr}},
      {10, {"Surround 7.0", 7, 0, 1, nullptr}},
      {11, {"Surround 7.1", 7, 1, 1, nullptr}},
      {12, {"Vimo-222", 6, 0, 1, "Vimo_222_Stereo"}},
      {13, {"Vimo 8.0", 8, 0, 1, "Vimo_8_0_Quad"}},
      {14, {"Vimo 9.1", 9, 1, 1, "Vimo_9_1"}},
      {15, {"Vimo 10.1", 10, 1, 1, "Vimo_10_1"}},
      {16, {"Vimo 11.1", 11, 1, 1, "Vimo_11_1"}},
      {17, {"Vimo 11.1 (7.1+4H)", 11, 1, 1, "Vimo_11_1_Ext_B"}},
      {18, {"Vimo 13.1 (7.1+5H+T)", 13, 1, 1, "Vimo_13_1_Ext_B"}},
      {19, {"Atmos 7.1.2", 9, 1, 0, nullptr}},
      {20, {"Atmos 5.1.2", 7, 1, 0, nullptr}},
      {21, {"7.1.6 (7.1+6H)", 13, 1, 0, "7.1.6"}},
      {22, {"9.1.6 (9.1+6H)", 15, 1, 0, "9.1.6"}},
      {23, {"9.1.4 (9.1+4H)", 13, 1, 0, "9.1.4"}},
      {24, {"9.1.2 (9.1+2H)", 11, 1, 0, "9.1.2"}},
      // 27, 28 and 29 are second entries for 16, 26 and 18.
      {26, {"Vimo 12.1 (7.1+5H)", 12, 1, 0, "Vimo_12_1_Ext_B"}},
      {27, {"Vimo 11.1", 11, 1, 1, "Vimo_11_1"}},
      {28, {"Vimo 12.1 (7.1+5H)", 12, 1, 0, "Vimo_12_1_Ext_B"}},
      {29, {"Vimo 13.1 (7.1+5H+T)", 13, 1, 1, "Vimo_13_1_Ext_B"}},
      // The layouts without LFE carry the identifier of their LFE counterpart.
      {35, {"Vimo 9.0", 9, 0, 0, "Vimo_9_1"}},
      {36, {"Vimo 10.0", 10, 0, 0, "Vimo_10_1"}},
      {37, {"Vimo 11.0", 11, 0, 0, "Vimo_11_1"}},
      {38, {"Vimo 11.0 (7+4)", 11, 0, 0, "Vimo_11_1_Ext_B"}},
      {39, {"Vimo 13.0 (7+5+1)", 13, 0, 0, "Vimo_13_1_Ext_B"}},
      {40, {"Atmos 5.0.2", 7, 0, 0, nullptr}},
      {41, {"Atmos 7.0.2", 9, 0, 0, nullptr}},
      {42, {"13.0 + WX", 15, 0, 1, "13.0 + WX"}},
      {43, {"13.1 + WX", 15, 1, 1, "13.1 + WX"}},
      {44, {"7.0.6 (7.0+6H)", 13, 0, 0, "7.0.6"}},
      {45, {"9.0.6 (9.0+6H)", 15, 0, 0, "9.0.6"}},
      {46, {"9.0.4 (9.0+4H)", 13, 0, 0, "9.0.4"}},
  };
  return table;
}

const LayoutInfoMap& largeLayoutInfoInstance() {
  static const LayoutInfoMap table{
      {31, {"VimoMax 20.1", 20, 1, 0, nullptr}},
      {32, {"VimoMax 22.1", 22, 1, 0, nullptr}},
      {33, {"VimoMax 26.1", 26, 1, 0, nullptr}},
      {34, {"NHK 22.2", 22, 2, 0, nullptr}},
  };
  return table;
}

const LayoutInfo* findIn(const LayoutInfoMap& table, int32_t layoutId) {
  auto it = table.find(layoutId);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

constinit const StaticTable<LayoutInfoMap> layoutInfoTable{&layoutInfoInstance};
constinit const StaticTable<LayoutInfoMap> largeLayoutInfoTable{&largeLayoutInfoInstance};

const LayoutInfo* findLayoutInfo(int32_t layoutId) {
  if (const LayoutInfo* info = findIn(largeLayoutInfoTable, layoutId)) return info;
  return findIn(layoutInfoTable, layoutId);
}

int32_t getLayoutNrChannels(int32_t layoutId) {
  const LayoutInfo* info = findLayoutInfo(layoutId);
  return info ? info->mainChannels + info->lfeChannels : 0;
}

namespace {
// Build at start-up, before any service thread runs.
[[maybe_unused]] const bool speakerLayoutsBuiltAtStartUp = (layoutInfoTable.get(), largeLayoutInfoTable.get(), true);
}  // namespace
