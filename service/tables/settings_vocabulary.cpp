/*
 * Holds the words the service's settings use and the numbers they stand for. Where reading and
 * writing use the same words, the text-to-id map is derived from the id-to-text map, so the two
 * cannot drift apart; where more words are read than written, the maps are spelled out or
 * extended. The maps are function-local statics reached through constant-initialised table
 * objects. An initialiser at the end fetches them all at start-up.
 */
#include "service/tables/settings_vocabulary.h"

#include "service/tables/file_types.h"

namespace {

const IdTextMap& hpRoomPresetNamesInstance() {
  static const IdTextMap table{{hpRoomPresetNumber(hpRoomHomeCinema), "Home Cinema"},
                               {hpRoomPresetNumber(hpRoomMovieTheatre), "Movie Theatre"},
                               {hpRoomPresetNumber(hpRoomLounge), "Lounge"},
                               {hpRoomPresetNumber(hpRoomConcertHall), "Concert Hall"},
                               {hpRoomPresetNumber(hpRoomCustom), "Custom"}};
  return table;
}
// Calls the names function directly, which builds that map first if needed; the order in which the
// tables are fetched therefore does not matter. The other derived id maps work the same way.
const TextIdMap& hpRoomPresetIdsInstance() {
  static const TextIdMap table = inverseOf(hpRoomPresetNamesInstance());
  return table;
}

const TextIdMap& upmixPresetIdsInstance() {
  static const TextIdMap table{{"Small", 0}, {"Medium", 1}, {"Large", 2}, {"Movie", 3}, {"Speech", 4}};
  return table;
}

const IdTextMap& encQualityNamesInstance() {
  static const IdTextMap table{{encQualityNumber(encQualityLow), "Low"},
                               {encQualityNumber(encQualityMedium), "Medium"},
                               {encQualityNumber(encQualityHigh), "High"}};
  return table;
}
// The codes are a separate map with the same keys as the names. A quality added to one needs an
// entry in the other, and the Custom quality is left out of both.
const IdTextMap& encQualityCodesInstance() {
  static const IdTextMap table{{encQualityNumber(encQualityLow), "L"},
                               {encQualityNumber(encQualityMedium), "M"},
                               {encQualityNumber(encQualityHigh), "H"}};
  return table;
}
const TextIdMap& encQualityIdsInstance() {
  static const TextIdMap table = inverseOf(encQualityNamesInstance());
  return table;
}

const IdTextMap& zuModeNamesInstance() {
  static const IdTextMap table{{zuModeNumber(zuModeLossless), "Lossless"},
                               {zuModeNumber(zuModeTransparent), "Transparent"},
                               {zuModeNumber(zuModeLossy), "Lossy"},
                               {zuModeNumber(zuModeVcc), "VCC"}};
  return table;
}
// Must cover the same modes as zuModeNamesInstance; here only mode 3 has a code equal to its name.
const IdTextMap& zuModeCodesInstance() {
  static const IdTextMap table{{zuModeNumber(zuModeLossless), "LL"},
                               {zuModeNumber(zuModeTransparent), "TR"},
                               {zuModeNumber(zuModeLossy), "LS"},
                               {zuModeNumber(zuModeVcc), "VCC"}};
  return table;
}
const TextIdMap& zuModeIdsInstance() {
  // The lambda runs once and finishes the map before it becomes const. It adds "Perceptual" to the
  // four inverted names, giving five texts for four modes.
  static const TextIdMap table = [] {
    TextIdMap ids = inverseOf(zuModeNamesInstance());
    // The second name belongs here and not in the names map, which has one text per id: mode 2 is
    // read from either word but written as "Lossy".
    ids.emplace("Perceptual", zuModeNumber(zuModeLossy));
    return ids;
  }();
  return table;
}

// The texts are matched exactly as spelled, so "pauze" is a command and "pause" is not.
const TextIdMap& sessionCommandIdsInstance() {
  static const TextIdMap table{{"start", 1}, {"stop", 2}, {"pauze", 3}, {"check_outfiles", 4}};
  return table;
}

// This map and the next are filled from functions of file_types.h, so a file type is added there
// and not here.
const IdTextMap& fileTypeNamesInstance() {
  static const IdTextMap table = fileTypeShortNames();
  return table;
}

const IdTextMap& outFileTypeNamesInstance() {
  static const IdTextMap table = fileTypeOutputNames();
  return table;
}

// The spelling, with a small "downmix" among capitalised texts, is part of the vocabulary:
// "Downmix" finds nothing.
const IdTextMap& backsModeNamesInstance() {
  static const IdTextMap table{{0, "Keep All"}, {1, "Discard Backs"}, {2, "downmix"}, {3, "Discard Surrounds"}};
  return table;
}
const TextIdMap& backsModeIdsInstance() {
  static const TextIdMap table = inverseOf(backsModeNamesInstance());
  return table;
}

const TextIdMap& topMidDmixModeIdsInstance() {
  static const TextIdMap table{{"to Height Fronts and Backs", 0}, {"to Center Top", 1}};
  return table;
}

const TextIdMap& settingModeIdsInstance() {
  static const TextIdMap table{{"Default", 0}, {"Custom", 1}};
  return table;
}

// Several texts share an id, so this map cannot be the inverse of the names below. "Album (from
// TOC)" reads as 2 and is written back as "Album". Upper and lower case are listed one by one:
// "off" is known, "ON" is not.
const TextIdMap& maxILModeIdsInstance() {
  static const TextIdMap table{{"Off", 0}, {"off", 0}, {"Track", 1}, {"on", 1}, {"Album", 2}, {"Album (from TOC)", 2}};
  return table;
}
const IdTextMap& maxILModeNamesInstance() {
  static const IdTextMap table{{0, "Off"}, {1, "Track"}, {2, "Album"}};
  return table;
}

const TextIdMap& sizeModeIdsInstance() {
  static const TextIdMap table{{"Default", 0}, {"Small", 1}, {"Medium", 2}, {"Large", 3}};
  return table;
}

}  // namespace

constinit const StaticTable<IdTextMap> hpRoomPresetNames{&hpRoomPresetNamesInstance};
constinit const StaticTable<TextIdMap> hpRoomPresetIds{&hpRoomPresetIdsInstance};
constinit const StaticTable<TextIdMap> upmixPresetIds{&upmixPresetIdsInstance};
constinit const StaticTable<IdTextMap> encQualityNames{&encQualityNamesInstance};
constinit const StaticTable<IdTextMap> encQualityCodes{&encQualityCodesInstance};
constinit const StaticTable<TextIdMap> encQualityIds{&encQualityIdsInstance};
constinit const StaticTable<IdTextMap> zuModeNames{&zuModeNamesInstance};
constinit const StaticTable<IdTextMap> zuModeCodes{&zuModeCodesInstance};
constinit const StaticTable<TextIdMap> zuModeIds{&zuModeIdsInstance};
constinit const StaticTable<TextIdMap> sessionCommandIds{&sessionCommandIdsInstance};
constinit const StaticTable<IdTextMap> fileTypeNames{&fileTypeNamesInstance};
constinit const StaticTable<IdTextMap> outFileTypeNames{&outFileTypeNamesInstance};
constinit const StaticTable<TextIdMap> backsModeIds{&backsModeIdsInstance};
constinit const StaticTable<IdTextMap> backsModeNames{&backsModeNamesInstance};
constinit const StaticTable<TextIdMap> topMidDmixModeIds{&topMidDmixModeIdsInstance};
constinit const StaticTable<TextIdMap> settingModeIds{&settingModeIdsInstance};
constinit const StaticTable<TextIdMap> maxILModeIds{&maxILModeIdsInstance};
constinit const StaticTable<IdTextMap> maxILModeNames{&maxILModeNamesInstance};
constinit const StaticTable<TextIdMap> sizeModeIds{&sizeModeIdsInstance};

// The null check separates a missing text from a found one: "High" gives 3 and encQualityHigh,
// "Best" gives encQualityCustom. The cast stays within the enum because the map's ids come from
// its own constants.
enc_quality encQualityOf(std::string_view text) {
  const int32_t* quality = findId(encQualityIds, text);
  if (quality == nullptr) return encQualityCustom;
  return static_cast<enc_quality>(*quality);
}

namespace {
// The comma expression fetches each table for its effect and yields true; nothing reads the flag,
// hence maybe_unused. A new table in this file needs its own get() here to be fetched at start-up
// too.
[[maybe_unused]] const bool settingsVocabularyBuiltAtStartUp =
    (hpRoomPresetNames.get(), hpRoomPresetIds.get(), upmixPresetIds.get(), encQualityNames.get(), encQualityCodes.get(),
     encQualityIds.get(), zuModeNames.get(), zuModeCodes.get(), zuModeIds.get(), sessionCommandIds.get(),
     fileTypeNames.get(), outFileTypeNames.get(), backsModeIds.get(), backsModeNames.get(), topMidDmixModeIds.get(),
     settingModeIds.get(), maxILModeIds.get(), maxILModeNames.get(), sizeModeIds.get(), true);
}  // namespace
