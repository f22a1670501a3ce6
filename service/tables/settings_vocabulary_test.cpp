/*
 * Pins the setting words, their ids and the conversions between them. Lookups are checked in both
 * directions, with misspelt or unlisted keys next to valid ones. Further tests read a text and
 * write it back, and compare the derived maps with those they come from. Texts that look like
 * typing errors are expected as they stand, because they are the accepted spellings.
 */
#include "service/tables/settings_vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SettingsVocabulary, TextToId) {
  struct Case {
    // Takes the map itself; the table objects in the cases convert to it.
    const TextIdMap& table;
    const char* text;
    int32_t id;
    // Needed because idOf gives 0 for a missing text, which is also a valid id: "off" is 0 and
    // found, "ON" is 0 and not found.
    bool found;
  };
  const Case cases[] = {
      {hpRoomPresetIds, "Home Cinema", 0, true},
      {hpRoomPresetIds, "Custom", 4, true},
      {hpRoomPresetIds, "custom", 0, false},
      {upmixPresetIds, "Medium", 1, true},
      {upmixPresetIds, "Speech", 4, true},
      {upmixPresetIds, "medium", 0, false},
      {encQualityIds, "High", 3, true},
      {encQualityIds, "Low", 1, true},
      {encQualityIds, "Best", 0, false},
      {zuModeIds, "Lossy", 2, true},
      {zuModeIds, "Perceptual", 2, true},
      {zuModeIds, "VCC", 3, true},
      {zuModeIds, "lossless", 0, false},
      {sessionCommandIds, "pauze", 3, true},
      {sessionCommandIds, "pause", 0, false},
      {sessionCommandIds, "check_outfiles", 4, true},
      {backsModeIds, "downmix", 2, true},
      {backsModeIds, "Downmix", 0, false},
      {backsModeIds, "Discard Surrounds", 3, true},
      {topMidDmixModeIds, "to Center Top", 1, true},
      {settingModeIds, "Custom", 1, true},
      {settingModeIds, "custom", 0, false},
      {maxILModeIds, "on", 1, true},
      {maxILModeIds, "off", 0, true},
      {maxILModeIds, "Album (from TOC)", 2, true},
      {maxILModeIds, "ON", 0, false},
      {sizeModeIds, "Large", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(idOf(c.table, c.text), c.id);
    EXPECT_EQ(findId(c.table, c.text) != nullptr, c.found);
  }
}

// An empty text stands for an id without an entry, such as file type 10 or quality 0.
TEST(SettingsVocabulary, IdToText) {
  struct Case {
    const IdTextMap& table;
    int32_t id;
    const char* text;
  };
  const Case cases[] = {
      {hpRoomPresetNames, 0, "Home Cinema"},
      {hpRoomPresetNames, 4, "Custom"},
      {hpRoomPresetNames, 5, ""},
      {encQualityNames, 3, "High"},
      {encQualityNames, 0, ""},
      {encQualityCodes, 2, "M"},
      {encQualityCodes, 0, ""},
      {zuModeNames, 0, "Lossless"},
      {zuModeCodes, 2, "LS"},
      {zuModeCodes, 3, "VCC"},
      {fileTypeNames, 12, "mp4a"},
      {fileTypeNames, 13, "Master TOC"},
      {fileTypeNames, 10, ""},
      {fileTypeNames, 18, "unknown"},
      {outFileTypeNames, 1, "multi channel WAV"},
      {outFileTypeNames, 9, "WAV+FLAC"},
      {outFileTypeNames, 2, ""},
      {maxILModeNames, 1, "Track"},
      {maxILModeNames, 3, ""},
      {backsModeNames, 2, "downmix"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.table, c.id), c.text) << c.id;
}

TEST(SettingsVocabulary, ReadTextsWriteBackAsTheirNames) {
  // "ON" is unknown, so idOf falls back to 0 and the written text is "Off"; the other three are
  // listed texts.
  const std::pair<const char*, const char*> cases[] = {
      {"on", "Track"}, {"off", "Off"}, {"Album (from TOC)", "Album"}, {"ON", "Off"}};
  for (auto [read, written] : cases) EXPECT_EQ(textOf(maxILModeNames, idOf(maxILModeIds, read)), written) << read;
  // Both names of the lossy mode give the same output-name code.
  EXPECT_EQ(textOf(zuModeCodes, idOf(zuModeIds, "Perceptual")), "LS");
  EXPECT_EQ(textOf(zuModeCodes, idOf(zuModeIds, "Lossy")), "LS");
}

TEST(SettingsVocabulary, SizesAndInverses) {
  // The counts catch entries added or lost without a matching change here: zuModeIds has four
  // names and one second name, maxILModeIds two texts for each of three modes.
  EXPECT_EQ(fileTypeNames.size(), 15u);
  EXPECT_EQ(outFileTypeNames.size(), 6u);
  EXPECT_EQ(zuModeIds.size(), 5u);
  EXPECT_EQ(maxILModeIds.size(), 6u);
  EXPECT_EQ(sessionCommandIds.size(), 4u);
  // Each name must lead back to its own id, which would fail if two ids shared a name.
  for (const auto& [id, name] : hpRoomPresetNames) EXPECT_EQ(idOf(hpRoomPresetIds, name), id);
  for (const auto& [id, name] : encQualityNames) EXPECT_EQ(idOf(encQualityIds, name), id);
  for (const auto& [id, name] : backsModeNames) EXPECT_EQ(idOf(backsModeIds, name), id);
  std::vector<int32_t> ids;
  for (const auto& [id, name] : fileTypeNames) ids.push_back(id);
  // Compares the whole sequence, so the gaps at 5, 9, 10 and 17 and the ascending order of
  // iteration are both fixed.
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7, 8, 11, 12, 13, 14, 15, 16, 18}));
  // Lookups of absent keys add nothing.
  EXPECT_EQ(sessionCommandIds.size(), 4u);
  EXPECT_EQ(encQualityNames.size(), 3u);
}
