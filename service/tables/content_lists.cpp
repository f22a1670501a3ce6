#include "service/tables/content_lists.h"

namespace {

const IdTextMap& contentKindNamesInstance() {
  static const IdTextMap table{
      {0, "Not defined"},    {1, "Dialogue"},         {2, "Music"},
      {3, "Effect"},         {4, "Ambiance"},         {5, "Mixed"},
      {6, "Commentary"},     {7, "Hearing Impaired"}, {8, "Visually Impaired"},
      {9, "VoiceOver"},      {10, "Spoken Subtitle"}, {11, "Emergency"},
      {12, "Complete Main"},
  };
  return table;
}

// dialogueContentKind code -> content-kind id.
constexpr std::pair<int32_t, int32_t> kDialogueKinds[] = {{0, 0}, {1, 1}, {2, 9}, {3, 10}, {4, 8}, {5, 6}, {6, 11}};

const std::map<int32_t, int32_t>& dialogueKindToContentKindInstance() {
  static const std::map<int32_t, int32_t> table(std::begin(kDialogueKinds), std::end(kDialogueKinds));
  return table;
}

const std::map<int32_t, int32_t>& contentKindToDialogueKindInstance() {
  static const std::map<int32_t, int32_t> table = [] {
    std::map<int32_t, int32_t> inverse;
    for (auto [dialogueKind, contentKind] : kDialogueKinds) inverse.emplace(contentKind, dialogueKind);
    return inverse;
  }();
  return table;
}

const TextTextMap& languageNamesInstance() {
  static const TextTextMap table{
      {"deu", "German"}, {"dut", "Dutch"}, {"eng", "English"}, {"fre", "French"}, {"zho", "Chinese"},
  };
  return table;
}

const IdTextMap& channelOrderNamesInstance() {
  static const IdTextMap table{{0, "Unknown"}, {1, "ITU"}, {2, "SMPTE"}, {3, "Pro Tools"}, {4, "Custom"}};
  return table;
}

const TextIdMap& channelOrderIdsInstance() {
  static const TextIdMap table = inverseOf(channelOrderNamesInstance());
  return table;
}

const IdTextMap& objectKindNamesInstance() {
  static const IdTextMap table{{0, "bed"}, {1, "object"}, {2, "swgroup"}, {3, "group"}};
  return table;
}

const TextIdMap& objectKindIdsInstance() {
  static const TextIdMap table = inverseOf(objectKindNamesInstance());
  return table;
}

const IdTextMap& downmixGainsModeNamesInstance() {
  static const IdTextMap table{{0, "From Source"}, {1, "Custom"}};
  return table;
}

const IdTextMap& renderLayoutModeNamesInstance() {
  static const IdTextMap table{{0, "From Source"}, {1, "Custom"}};
  return table;
}

}  // namespace

constinit const StaticTable<IdTextMap> contentKindNames{&contentKindNamesInstance};
constinit const StaticTable<std::map<int32_t, int32_t>> dialogueKindToContentKind{&dialogueKindToContentKindInstance};
constinit const StaticTable<std::map<int32_t, int32_t>> contentKindToDialogueKind{&contentKindToDialogueKindInstance};
constinit const StaticTable<TextTextMap> languageNames{&languageNamesInstance};
constinit const StaticTable<IdTextMap> channelOrderNames{&channelOrderNamesInstance};
constinit const StaticTable<TextIdMap> channelOrderIds{&channelOrderIdsInstance};
constinit const StaticTable<IdTextMap> objectKindNames{&objectKindNamesInstance};
constinit const StaticTable<TextIdMap> objectKindIds{&objectKindIdsInstance};
constinit const StaticTable<IdTextMap> downmixGainsModeNames{&downmixGainsModeNamesInstance};
constinit const StaticTable<IdTextMap> renderLayoutModeNames{&renderLayoutModeNamesInstance};

namespace {
[[maybe_unused]] const bool contentListsBuiltAtStartUp =
    (contentKindNames.get(), dialogueKindToContentKind.get(), contentKindToDialogueKind.get(), languageNames.get(),
     channelOrderNames.get(), channelOrderIds.get(), objectKindNames.get(), objectKindIds.get(),
     downmixGainsModeNames.get(), renderLayoutModeNames.get(), true);
}  // namespace

channel_order channelOrderOf(const std::string& name) { return channel_order{idOf(channelOrderIds, name)}; }
