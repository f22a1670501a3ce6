#pragma once

#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

// Names of config settings the session set-ups and the session creation
// read, as numbers.

// Whether a Zu coding mode takes a source at `rate` Hz. The session asks
// the encoder for the source's rate, 48 kHz for lossy above 48 kHz. The
// encoder takes sources at 16, 24, 32, 44.1, 48, 88.2, 96, 176.4 and
// 192 kHz; it codes transparent streams at half a rate above 96 kHz and
// lossy ones at up to 48 kHz (in blocks it has only from 32 kHz on), and
// takes an asked rate only when it is the source's rate or a half or a
// quarter of it, so it refuses ("invalid sample rate") transparent above
// 96 kHz and lossy below 32 kHz and at 88.2 and 176.4 kHz. Lossless, and a
// config that names no mode, take every rate of the list.
inline bool zuModeTakesRate(std::optional<zu_mode> mode, float rate) {
  constexpr float kRates[] = {16000.0f, 24000.0f, 32000.0f,  44100.0f, 48000.0f,
                              88200.0f, 96000.0f, 176400.0f, 192000.0f};
  if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return false;
  if (mode == zuModeTransparent) return rate <= 96000.0f;
  if (mode == zuModeLossy) return (rate >= 32000.0f && rate <= 48000.0f) || rate == 96000.0f || rate == 192000.0f;
  return true;
}

// The source rates a Zu coding mode takes, for a refusal's reason.
inline std::string zuModeRatesText(std::optional<zu_mode> mode) {
  if (mode == zuModeTransparent) return "16000, 24000, 32000, 44100, 48000, 88200 and 96000 Hz";
  if (mode == zuModeLossy) return "32000, 44100, 48000, 96000 and 192000 Hz";
  return "16000, 24000, 32000, 44100, 48000, 88200, 96000, 176400 and 192000 Hz";
}

// Upmix preset of "VimomaticPreset" (upmixPresetIds): "Small" 0 .. "Speech" 4; -1 for any other text.
inline int upmixPresetIndex(const std::string& text) {
  const int32_t* preset = findId(upmixPresetIds, text);
  return preset == nullptr ? -1 : *preset;
}

// The file name without folder and extension.
inline std::string fileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }
