/*
 * Holds the fixed lists of names and codes for contents, languages, channel orders and modes. Each
 * list sits in a function as a local static, and a global handle with a pointer to that function
 * gives the other code access to it. Reverse lists are derived from the forward ones, so the two
 * directions cannot drift apart. The constant near the end touches each handle once while the
 * program starts.
 */
#include "service/tables/content_lists.h"

namespace {

// One row per content kind, in the order of the codes.
struct content_kind_row {
  content_kind_id kind;
  const char* name;
};
constexpr content_kind_row kContentKinds[] = {
    {contentKindNotDefined, "Not defined"},
    {contentKindDialogue, "Dialogue"},
    {contentKindMusic, "Music"},
    {contentKindEffect, "Effect"},
    {contentKindAmbiance, "Ambiance"},
    {contentKindMixed, "Mixed"},
    {contentKindCommentary, "Commentary"},
    {contentKindHearingImpaired, "Hearing Impaired"},
    {contentKindVisuallyImpaired, "Visually Impaired"},
    {contentKindVoiceOver, "VoiceOver"},
    {contentKindSpokenSubtitle, "Spoken Subtitle"},
    {contentKindEmergency, "Emergency"},
    {contentKindCompleteMain, "Complete Main"},
};
// Compares each row's code with a running count from 0, so the rows must be sorted and without
// gaps at the front or in the middle.
constexpr bool contentKindRowsFollowTheCodes() {
  int32_t expected = 0;
  for (const content_kind_row& row : kContentKinds)
    if (contentKindNumber(row.kind) != expected++) return false;
  return true;
}
// Stops the build when rows are out of step: with Music and Effect swapped, the third row would
// carry 3 where 2 is expected.
static_assert(contentKindRowsFollowTheCodes());

// The local static is built on the first call, once even if several threads arrive together, and
// the reference stays good until the program ends.
const IdTextMap& contentKindNamesInstance() {
  static const IdTextMap table = [] {
    IdTextMap names;
    for (const content_kind_row& row : kContentKinds) names.emplace(contentKindNumber(row.kind), row.name);
    return names;
  }();
  return table;
}

// dialogueContentKind code -> content kind.
constexpr std::pair<int32_t, content_kind_id> kDialogueKinds[] = {
    {0, contentKindNotDefined},     {1, contentKindDialogue},         {2, contentKindVoiceOver},
    {3, contentKindSpokenSubtitle}, {4, contentKindVisuallyImpaired}, {5, contentKindCommentary},
    {6, contentKindEmergency},
};

const std::map<int32_t, int32_t>& dialogueKindToContentKindInstance() {
  static const std::map<int32_t, int32_t> table = [] {
    std::map<int32_t, int32_t> kinds;
    // Code 2, for instance, is stored with 9, the number of VoiceOver.
    for (auto [dialogueKind, contentKind] : kDialogueKinds) kinds.emplace(dialogueKind, contentKindNumber(contentKind));
    return kinds;
  }();
  return table;
}

// Reads the same rows the other way round, so 9 leads back to 2. Kinds without a row, such as
// Music, are absent, so a caller has to handle a key that is not found. The content kinds in the
// rows must stay distinct, as emplace would keep only the first of two.
const std::map<int32_t, int32_t>& contentKindToDialogueKindInstance() {
  static const std::map<int32_t, int32_t> table = [] {
    std::map<int32_t, int32_t> inverse;
    for (auto [dialogueKind, contentKind] : kDialogueKinds)
      inverse.emplace(contentKindNumber(contentKind), dialogueKind);
    return inverse;
  }();
  return table;
}

// The keys mix the two ISO 639-2 variants: "deu" and "zho" are terminological codes, "dut" and
// "fre" bibliographic ones. The other variant, such as "nld" or "fra", has no entry.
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
  // Calls the function and not the global handle, so the names are certain to be built before they
  // are inverted. Names must be unique for the inverse to hold them all.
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

// constinit makes the compiler reject a handle that would need code to run at start-up. The
// handles are therefore ready before any dynamic initialiser in another source file uses them.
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

// The match is exact, so "Pro Tools" gives 3 while "ProTools" falls back to 0, which is
// channelOrderUnknown.
channel_order channelOrderOf(const std::string& name) { return channel_order{idOf(channelOrderIds, name)}; }
