#include "service/tables/output_profiles.h"

namespace {

std::map<int32_t, std::string> videoFrameRates() {
  return {{23, "23.976 FPS"}, {24, "24 FPS"}, {25, "25 FPS"}, {29, "29.97 FPS"}, {30, "30 FPS"}};
}

const OutputProfileFamily& digitalCinemaFamilyInstance() {
  static const OutputProfileFamily family{
      {{0, "Digital Cinema - Master Quality"}},
      {{0, "Master Quality"}},
      {{24, "24 FPS"}, {48, "48 FPS"}, {60, "60 FPS"}, {72, "72 FPS"}, {120, "120 FPS"}},
  };
  return family;
}

const OutputProfileFamily& bdFamilyInstance() {
  static const OutputProfileFamily family{
      {{3, "BD Movie - Master Quality"}, {4, "BD Music - Master Quality"}},
      {{0, "Master Quality"}},
      videoFrameRates(),
  };
  return family;
}

const OutputProfileFamily& movieMusicAmbisonicsFamilyInstance() {
  static const OutputProfileFamily family{
      {{1, "Movie - Master Quality"}, {2, "Music - Master Quality"}, {8, "Ambisonics"}},
      {{0, "High"}, {1, "Medium"}, {2, "Low"}},
      videoFrameRates(),
  };
  return family;
}

const OutputProfileFamily& movieMusicFamilyInstance() {
  static const OutputProfileFamily family{
      {{1, "Movie - Master Quality"}, {2, "Music - Master Quality"}},
      {{0, "High"}, {1, "Medium"}, {2, "Low"}},
      videoFrameRates(),
  };
  return family;
}

const std::map<int32_t, StrengthLevel>& strengthLevelsInstance() {
  static const std::map<int32_t, StrengthLevel> table{
      {0, {"Low", 3}}, {1, {"Medium (default)", 7}}, {2, {"High", 11}}, {3, {"Extreme", 15}}};
  return table;
}

const std::map<int32_t, const char*>& sizePresetNamesInstance() {
  static const std::map<int32_t, const char*> table{{0, "Small"}, {1, "Medium"}, {2, "Large"}, {3, "Speech"}};
  return table;
}

const std::map<int32_t, const char*>& contentPresetNamesInstance() {
  static const std::map<int32_t, const char*> table{
      {0, "default"},    {1, "Drama"},          {2, "Action (default)"}, {3, "Music Classic"},
      {4, "Music Jazz"}, {5, "Music Pop/Rock"}, {6, "Music Rock"},       {7, "News"},
  };
  return table;
}

}  // namespace

constinit const StaticTable<OutputProfileFamily> digitalCinemaFamily{&digitalCinemaFamilyInstance};
constinit const StaticTable<OutputProfileFamily> bdFamily{&bdFamilyInstance};
constinit const StaticTable<OutputProfileFamily> movieMusicAmbisonicsFamily{&movieMusicAmbisonicsFamilyInstance};
constinit const StaticTable<OutputProfileFamily> movieMusicFamily{&movieMusicFamilyInstance};
constinit const StaticTable<std::map<int32_t, StrengthLevel>> strengthLevels{&strengthLevelsInstance};
constinit const StaticTable<std::map<int32_t, const char*>> sizePresetNames{&sizePresetNamesInstance};
constinit const StaticTable<std::map<int32_t, const char*>> contentPresetNames{&contentPresetNamesInstance};

namespace {
[[maybe_unused]] const bool outputProfilesBuiltAtStartUp =
    (digitalCinemaFamily.get(), bdFamily.get(), movieMusicAmbisonicsFamily.get(), movieMusicFamily.get(),
     strengthLevels.get(), sizePresetNames.get(), contentPresetNames.get(), true);
}  // namespace
