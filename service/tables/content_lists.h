#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "service/tables/static_table.h"
#include "service/tables/table_lookup.h"

// Content kinds of an audio content or object, 0 "Not defined" .. 12 "Complete Main",
// in the numbers of contentKindNames.
enum class content_kind_id : int32_t {
  contentKindNotDefined = 0,
  contentKindDialogue = 1,
  contentKindMusic = 2,
  contentKindEffect = 3,
  contentKindAmbiance = 4,
  contentKindMixed = 5,
  contentKindCommentary = 6,
  contentKindHearingImpaired = 7,
  contentKindVisuallyImpaired = 8,
  contentKindVoiceOver = 9,
  contentKindSpokenSubtitle = 10,
  contentKindEmergency = 11,
  contentKindCompleteMain = 12,
};
using enum content_kind_id;
// The number of a content kind, as the tables of names key it.
constexpr int32_t contentKindNumber(content_kind_id kind) { return static_cast<int32_t>(kind); }
extern const StaticTable<IdTextMap> contentKindNames;

// ADM dialogueContentKind code (0..6) <-> content-kind id, exact inverses of each other.
extern const StaticTable<std::map<int32_t, int32_t>> dialogueKindToContentKind;
extern const StaticTable<std::map<int32_t, int32_t>> contentKindToDialogueKind;

// Three-letter language code -> English name.
extern const StaticTable<TextTextMap> languageNames;

// Channel-order standards: 0 "Unknown", 1 "ITU", 2 "SMPTE", 3 "Pro Tools", 4 "Custom".
// The numbers are the REST bodies' and the state file's; one read from the
// state file is kept as it came (channel_order{n}).
enum class channel_order : int32_t {
  channelOrderUnknown = 0,
  channelOrderItu = 1,
  channelOrderSmpte = 2,
  channelOrderProTools = 3,
  channelOrderCustom = 4,
};
using enum channel_order;
// The number of a channel order, as the tables of names key it.
constexpr int32_t channelOrderNumber(channel_order order) { return static_cast<int32_t>(order); }
// The order a channel-order name gives; Unknown for a name of none.
channel_order channelOrderOf(const std::string& name);
extern const StaticTable<IdTextMap> channelOrderNames;
extern const StaticTable<TextIdMap> channelOrderIds;

// Kinds of a source's metadata items: 0 "bed", 1 "object", 2 "swgroup", 3 "group".
extern const StaticTable<IdTextMap> objectKindNames;
extern const StaticTable<TextIdMap> objectKindIds;

// The two mode lists of a config group ("DownmixGains" and "RenderLayoutMode"): two
// separate tables, each 0 "From Source", 1 "Custom".
extern const StaticTable<IdTextMap> downmixGainsModeNames;
extern const StaticTable<IdTextMap> renderLayoutModeNames;
