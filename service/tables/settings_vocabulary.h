#pragma once

#include "service/tables/static_table.h"
#include "service/tables/table_lookup.h"

#include <optional>
#include <string_view>

// Option texts of the service's settings and their ids. Each reader supplies its own
// fallback for a missing key (textOf / idOf give "" and 0).

// Headphone room presets: 0 "Home Cinema" .. 3 "Concert Hall", 4 "Custom".
// The four rooms stand for room values of their own; Custom keeps the values
// it is given.
enum class hp_room_preset : int32_t {
  hpRoomHomeCinema = 0,
  hpRoomMovieTheatre = 1,
  hpRoomLounge = 2,
  hpRoomConcertHall = 3,
  hpRoomCustom = 4,
};
using enum hp_room_preset;
// The id of a preset, as the tables of names key it and the settings store it.
constexpr int32_t hpRoomPresetNumber(hp_room_preset preset) { return static_cast<int32_t>(preset); }
static_assert(hpRoomPresetNumber(hpRoomHomeCinema) == 0 && hpRoomPresetNumber(hpRoomMovieTheatre) == 1 &&
              hpRoomPresetNumber(hpRoomLounge) == 2 && hpRoomPresetNumber(hpRoomConcertHall) == 3 &&
              hpRoomPresetNumber(hpRoomCustom) == 4);
extern const StaticTable<IdTextMap> hpRoomPresetNames;
extern const StaticTable<TextIdMap> hpRoomPresetIds;

// Automatic-upmix presets: "Small" 0 .. "Speech" 4.
extern const StaticTable<TextIdMap> upmixPresetIds;

// Quality of a lossy or transparent encode, ids 1 "Low" .. 3 "High", with the
// one-letter codes of output names. Custom, the quality of an "EncQuality" text
// that names none, has neither name nor code: such an output codes at its
// target bit rate.
enum class enc_quality : int32_t {
  encQualityCustom = 0,
  encQualityLow = 1,
  encQualityMedium = 2,
  encQualityHigh = 3,
};
using enum enc_quality;
// The id of a quality, as the tables of names and codes key it.
constexpr int32_t encQualityNumber(enc_quality quality) { return static_cast<int32_t>(quality); }
extern const StaticTable<IdTextMap> encQualityNames;
extern const StaticTable<IdTextMap> encQualityCodes;
extern const StaticTable<TextIdMap> encQualityIds;
// The quality an "EncQuality" text names; Custom for any other text.
enc_quality encQualityOf(std::string_view text);

// Coding modes: 0 "Lossless", 1 "Transparent", 2 "Lossy", 3 "VCC"; "Perceptual" is a
// second name of mode 2 in zuModeIds. Mode 3 carries a layer the earlier codec reads.
enum class zu_mode : int32_t {
  zuModeLossless = 0,
  zuModeTransparent = 1,
  zuModeLossy = 2,
  zuModeVcc = 3,
};
using enum zu_mode;
// The id of a coding mode, as the tables of names and codes key it.
constexpr int32_t zuModeNumber(zu_mode mode) { return static_cast<int32_t>(mode); }
extern const StaticTable<IdTextMap> zuModeNames;
extern const StaticTable<IdTextMap> zuModeCodes;
extern const StaticTable<TextIdMap> zuModeIds;

// Commands for all sessions: "start" 1, "stop" 2, "pauze" 3, "check_outfiles" 4.
extern const StaticTable<TextIdMap> sessionCommandIds;

// Short names of the file-type ids, 0 "WAV" .. 18 "unknown" (5, 9, 10, 17 have none);
// both file-type tables are columns of the one table of file_types.cpp.
extern const StaticTable<IdTextMap> fileTypeNames;

// Display names of output file types of the earlier codec and the input conversion.
extern const StaticTable<IdTextMap> outFileTypeNames;

// Values of the bed render settings Backs_Mode and TopMidDmixMode.
enum class backs_mode : int32_t {
  backsModeKeepAll = 0,           // "Keep All"
  backsModeDiscardBacks = 1,      // "Discard Backs"
  backsModeDownmix = 2,           // "downmix"
  backsModeDiscardSurrounds = 3,  // "Discard Surrounds"
};
using enum backs_mode;
extern const StaticTable<TextIdMap> backsModeIds;
extern const StaticTable<IdTextMap> backsModeNames;
enum class top_mid_dmix_mode : int32_t {
  topMidDmixToHeights = 0,    // "to Height Fronts and Backs"
  topMidDmixToCenterTop = 1,  // "to Center Top"
};
using enum top_mid_dmix_mode;
extern const StaticTable<TextIdMap> topMidDmixModeIds;

// "Default" 0, "Custom" 1.
extern const StaticTable<TextIdMap> settingModeIds;

// Loudness-normalisation mode LdsMaxILmode: two texts per mode are read, one written.
enum class max_il_mode : int32_t {
  maxILModeOff = 0,    // "Off"
  maxILModeTrack = 1,  // "Track"
  maxILModeAlbum = 2,  // "Album"
};
using enum max_il_mode;
// The id of a mode, as the tables of texts key it.
constexpr int32_t maxILModeNumber(max_il_mode mode) { return static_cast<int32_t>(mode); }
extern const StaticTable<TextIdMap> maxILModeIds;
extern const StaticTable<IdTextMap> maxILModeNames;

// "Default" 0, "Small" 1, "Medium" 2, "Large" 3; read by nothing.
extern const StaticTable<TextIdMap> sizeModeIds;
