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

// Upmix preset of "VimomaticPreset": "Small" 0 .. "Speech" 4; -1 for any other text.
inline int upmixPresetIndex(const std::string& text) {
  static const char* const names[] = {"Small", "Medium", "Large", "Movie", "Speech"};
  for (int i = 0; i < 5; ++i)
    if (text == names[i]) return i;
  return -1;
}

// The file name without folder and extension.
inline std::string fileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }
