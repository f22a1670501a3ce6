#pragma once

#include <filesystem>
#include <string>

// Names of config settings the session set-ups and the session creation
// read, as numbers.

// Waveform coding kind of a Zu "EncType": "Lossless" 0, "Transparent" 1,
// "Lossy"/"Perceptual" 2, "VCC" 3; -1 for any other text.
inline int zuCodingKind(const std::string& text) {
  if (text == "Lossless") return 0;
  if (text == "Transparent") return 1;
  if (text == "Lossy" || text == "Perceptual") return 2;
  if (text == "VCC") return 3;
  return -1;
}

// Whether a Zu coding kind (zuCodingKind) takes a source at `rate` Hz. The
// session asks the encoder for the source's rate, 48 kHz for lossy above
// 48 kHz; the encoder codes transparent streams at half a rate above 96 kHz
// and lossy ones at up to 48 kHz, and takes an asked rate only when it is
// the source's rate or a half or a quarter of it, so it refuses ("invalid
// sample rate") transparent above 96 kHz and lossy at 88.2 and 176.4 kHz.
// Lossless takes every rate.
inline bool zuKindTakesRate(int kind, float rate) {
  if (kind == 1) return rate <= 96000.0f;
  if (kind == 2) return rate <= 48000.0f || rate == 96000.0f || rate == 192000.0f;
  return true;
}

// Upmix preset of "VimomaticPreset": "Small" 0 .. "Speech" 4; -1 for any other text.
inline int upmixPresetIndex(const std::string& text) {
  static const char* const names[] = {"Small", "Medium", "Large", "Movie", "Speech"};
  for (int i = 0; i < 5; ++i)
    if (text == names[i]) return i;
  return -1;
}

// The file name without folder and extension.
inline std::string fileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }
