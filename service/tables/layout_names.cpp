/*
 * Turns a layout id into the names and channel label lists of the layout answer, and into the name
 * component used for output files and folders. Three id-to-text maps supply the words, while the
 * channel tables decide which channels a layout has. fillLayoutModel passes one channel order
 * after another to layoutChannelLabels, which keeps the entries the layout has. The maps are built
 * once and only read afterwards.
 */
#include "service/tables/layout_names.h"

#include <algorithm>

#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

namespace {

// The function-local static is built on the first call and then shared. Layouts 31 to 34 are
// absent here because fillLayoutModel takes their names from largeLayoutInfoTable.
const IdTextMap& layoutDisplayNamesInstance() {
  static const IdTextMap table{
      {0, "Mono"},
      {1, "Stereo"},
      {2, "LCR"},
      {3, "LCRS"},
      {4, "Quad"},
      {5, "OnScreen 2+2H"},
      {6, "Surround 5.0"},
      {7, "Surround 5.1"},
      {8, "Surround 6.0"},
      {9, "Surround 6.1"},
      {10, "Surround 7.0"},
      {11, "Surround 7.1"},
      {12, "Vimo-222 (4.0+2H)"},
      {13, "Vimo 8.0 (4.0+4H)"},
      {14, "Vimo 9.1 (5.1+4H)"},
      {15, "Vimo 10.1 (5.1+4H+T)"},
      {16, "Vimo 11.1 (5.1+5H+T)"},
      {17, "Vimo 11.1 (7.1+4H)"},
      {18, "Vimo 13.1 (7.1+5H+T)"},
      {19, "7.1.2 (7.1+2H)"},
      {20, "5.1.2 (5.1+2H)"},
      {21, "7.1.6 (7.1+6H)"},
      {22, "9.1.6 (9.1+6H)"},
      {23, "9.1.4 (9.1+4H)"},
      {24, "9.1.2 (9.1+2H)"},
      {30, "Vimo 13.1 (6.1+6H+T)"},
      {35, "Vimo 9.0 (5.0+4H)"},
      {36, "Vimo 10.0 (5.0+4H+T)"},
      {37, "Vimo 11.0 (5.0+5H+T)"},
      {38, "Vimo 11.0 (7.0+4H)"},
      {39, "Vimo 13.0 (7.0+5H+T)"},
  };
  return table;
}

// The blank in the text of 38 matters: it is what separates "Vimo 11_0" from the "Vimo11_0" of 37,
// also after speakerConfigName has replaced it.
const IdTextMap& layoutShortNamesInstance() {
  static const IdTextMap table{
      {0, "1_0"},           {1, "2_0"},       {2, "LCR"},           {3, "LCRS"},      {4, "Quad"},
      {5, "2_2H"},          {6, "5_0"},       {7, "5_1"},           {8, "6_0"},       {9, "6_1"},
      {10, "7_0"},          {11, "7_1"},      {12, "Vimo222"},      {13, "Vimo8_0"},  {14, "Vimo9_1"},
      {15, "Vimo10_1"},     {16, "Vimo11_1"}, {17, "Vimo11_1_714"}, {18, "Vimo13_1"}, {19, "7_1_2"},
      {20, "5_1_2"},        {21, "7_1_6"},    {22, "9_1_6"},        {23, "9_1_4"},    {24, "9_1_2"},
      {30, "Vimo13_1_661"}, {34, "NHK_22_2"}, {35, "Vimo9_0"},      {36, "Vimo10_0"}, {37, "Vimo11_0"},
      {38, "Vimo 11_0"},    {39, "Vimo13_0"},
  };
  return table;
}

// Labels cannot be mapped back to ids, since 8 and 31 share "LFE".
const IdTextMap& channelIdLabelsInstance() {
  static const IdTextMap table{
      {0, "L"},    {1, "C"},   {2, "R"},   {3, "Ls"},   {4, "Rs"},    {5, "Lb"},   {6, "Cs"},   {7, "Rb"},
      {8, "LFE"},  {9, "HL"},  {10, "HC"}, {11, "HR"},  {12, "HLs"},  {13, "HRs"}, {14, "HLb"}, {15, "HCs"},
      {16, "HRb"}, {17, "T"},  {18, "BL"}, {19, "BC"},  {20, "BR"},   {21, "LC"},  {22, "RC"},  {23, "Lw"},
      {24, "Rw"},  {27, "TL"}, {28, "TR"}, {31, "LFE"}, {32, "LFE2"},
  };
  return table;
}

bool isLargeLayout(LayoutId layoutId) { return hasLayoutTrait(layoutId, layoutTraitLarge); }

}  // namespace

// constinit guarantees that these holders are initialized statically, so start-up code in another
// source file can already use them.
constinit const StaticTable<IdTextMap> layoutDisplayNames{&layoutDisplayNamesInstance};
constinit const StaticTable<IdTextMap> layoutShortNames{&layoutShortNamesInstance};
constinit const StaticTable<IdTextMap> channelIdLabels{&channelIdLabelsInstance};

// The order sets the sequence and the layout's table does the filtering. For Surround 5.1,
// proToolsChanOrder loses 23, 24, 5, 7 and everything after 8, which leaves L C R Ls Rs LFE.
std::vector<std::string> layoutChannelLabels(LayoutId layoutId, std::span<const int32_t> order) {
  std::vector<std::string> labels;
  // The position counts skipped entries too, so a "Ch_" number is the place in the order, not in
  // the result.
  for (std::size_t position = 0; position < order.size(); ++position) {
    if (findLayoutChannel(layoutId, order[position]) == nullptr) continue;
    const std::string& label = textOf(channelIdLabels, order[position]);
    labels.push_back(label.empty() ? "Ch_" + std::to_string(position) : label);
  }
  return labels;
}

io::swagger::server::model::Layout fillLayoutModel(LayoutId layoutId) {
  io::swagger::server::model::Layout answer;
  answer.setId(layoutId);
  answer.setNrChan(getLayoutNrChannels(layoutId));
  std::string name;
  if (isLargeLayout(layoutId)) {
    auto large = largeLayoutInfoTable.find(layoutId);
    if (large != largeLayoutInfoTable.end()) name = large->second.name;
  } else {
    name = textOf(layoutDisplayNames, layoutNumber(layoutId));
  }
  const std::string* shortName = findText(layoutShortNames, layoutNumber(layoutId));
  // Must come before setName, which moves the name away.
  answer.setShortName(shortName ? *shortName : name);
  answer.setName(std::move(name));

  // The 18-entry orders lack ids such as 18 to 22, 31 and 32, so this layout needs its own order.
  // The early return leaves the four Pro Tools and dual-WAV lists unset.
  if (layoutId == layout22_2) {
    std::vector<std::string> labels = layoutChannelLabels(layoutId, nhk222ChanOrder);
    answer.setITU_Order(labels);
    answer.setSMPTE_Order(labels);
    answer.setChanNames(std::move(labels));
    return answer;
  }
  std::vector<std::string> proTools = layoutChannelLabels(layoutId, proToolsChanOrder);
  std::vector<std::string> dualWavItu = layoutChannelLabels(layoutId, dualWavItuChanOrder);
  // For these layouts the SMPTE list is the Pro Tools one, with LFE after the surrounds instead of
  // in fourth place.
  const bool smpteIsProTools = isLayout7_1_6To9_1_2(layoutId);
  answer.setChanNames(layoutChannelLabels(layoutId, chanNamesOrder));
  answer.setITU_Order(layoutChannelLabels(layoutId, ituChanOrder));
  answer.setSMPTE_Order(smpteIsProTools ? proTools : layoutChannelLabels(layoutId, smpteChanOrder));
  // Moved only now because the SMPTE list above may still have needed it.
  answer.setProToolsChanOrder(std::move(proTools));
  // Two fields carry this same sequence: the first gets it as an lvalue, the second takes it by
  // move.
  answer.setDualWav_ITU_Order(dualWavItu);
  answer.setDualWav_ProToolsChanOrder(std::move(dualWavItu));
  answer.setDualWav_SMPTE_Order(layoutChannelLabels(layoutId, dualWavSmpteChanOrder));
  return answer;
}

// The span views a constant array of static storage duration, so callers may keep it.
std::span<const int32_t> sessionChannelOrder(int32_t outputChannels) {
  if (outputChannels == 24) return nhk222ChanOrder;
  return chanNamesOrder;
}

// Works on a copy, so the shared table keeps its blanks.
std::string speakerConfigName(LayoutId layoutId) {
  std::string name = textOf(layoutShortNames, layoutNumber(layoutId));
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string speakerConfigFolderName(LayoutId layoutId) {
  // Keeps folder names from being empty: layout 26 gives "layout_26".
  if (!layoutShortNames.contains(layoutNumber(layoutId))) return "layout_" + std::to_string(layoutNumber(layoutId));
  return speakerConfigName(layoutId);
}

namespace {
// The comma expression calls each get for its effect, so the maps are built during start-up
// instead of on a first request; the value itself is never read.
[[maybe_unused]] const bool layoutNamesBuiltAtStartUp =
    (layoutDisplayNames.get(), layoutShortNames.get(), channelIdLabels.get(), true);
}  // namespace
