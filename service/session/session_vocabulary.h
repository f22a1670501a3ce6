#pragma once

#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <filesystem>
#include <optional>
#include <string>

// Names of config settings the session set-ups and the session creation
// read, as numbers.

// Whether a Zu coding mode takes a source at `rate` Hz. The
// session asks the encoder for the source's rate, 48 kHz for lossy above
// 48 kHz; the encoder codes transparent streams at half a rate above 96 kHz
// and lossy ones at up to 48 kHz, and takes an asked rate only when it is
// the source's rate or a half or a quarter of it, so it refuses ("invalid
// sample rate") transparent above 96 kHz and lossy at 88.2 and 176.4 kHz.
// Lossless takes every rate, and so does a config that names no mode.
inline bool zuModeTakesRate(std::optional<zu_mode> mode, float rate) {
  if (mode == zuModeTransparent) return rate <= 96000.0f;
  if (mode == zuModeLossy) return rate <= 48000.0f || rate == 96000.0f || rate == 192000.0f;
  return true;
}

// Upmix preset of "VimomaticPreset" (upmixPresetIds): "Small" 0 .. "Speech" 4; -1 for any other text.
inline int upmixPresetIndex(const std::string& text) {
  const int32_t* preset = findId(upmixPresetIds, text);
  return preset == nullptr ? -1 : *preset;
}

// The file name without folder and extension.
inline std::string fileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }
