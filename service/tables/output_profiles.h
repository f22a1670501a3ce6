#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "service/tables/static_table.h"

// The output-profile families with their quality levels and frame rates. Stored for
// completeness; no operation of the service reads them.
struct OutputProfileFamily {
  std::map<int32_t, const char*> profileNames;     // profile id -> display name
  std::map<int32_t, const char*> qualityNames;     // quality id (local to the family) -> name
  std::map<int32_t, std::string> frameRateLabels;  // whole part of the rate -> label (23 = 23.976)
  int32_t defaultFrameRate = 24;
  std::vector<int32_t> extraValues{-1};
};

extern const StaticTable<OutputProfileFamily> digitalCinemaFamily;
extern const StaticTable<OutputProfileFamily> bdFamily;
extern const StaticTable<OutputProfileFamily> movieMusicAmbisonicsFamily;
extern const StaticTable<OutputProfileFamily> movieMusicFamily;

struct ProfileVariantRow {
  int32_t familyId;
  int32_t profileId;
  int32_t qualityId;
  int32_t option1;
  int32_t option2;
  int32_t option3;
};

inline constexpr std::array<ProfileVariantRow, 7> profileVariantsA{{
    {1, 0, 0, 2, 2, 2},
    {0, 3, 0, 1, 0, 2},
    {0, 3, 0, 3, 1, 2},
    {0, 3, 0, 3, 3, 2},
    {0, 4, 0, 1, 0, 2},
    {0, 4, 0, 3, 1, 2},
    {0, 4, 0, 3, 3, 2},
}};

inline constexpr std::array<ProfileVariantRow, 11> profileVariantsB{{
    {0, 3, 0, 1, 0, 0},
    {0, 3, 0, 3, 1, 0},
    {0, 3, 0, 3, 3, 0},
    {0, 4, 0, 1, 0, 0},
    {0, 4, 0, 3, 1, 0},
    {0, 4, 0, 3, 3, 0},
    {0, 6, 0, 1, 1, 0},
    {0, 7, 0, 1, 1, 0},
    {2, 1, 0, 0, 0, 0},
    {2, 2, 0, 0, 0, 0},
    {2, 8, 0, 0, 0, 0},
}};

struct StrengthLevel {
  const char* caption;
  int32_t strength;  // on the 0..15 scale of the automatic-upmix strength
};

extern const StaticTable<std::map<int32_t, StrengthLevel>> strengthLevels;
extern const StaticTable<std::map<int32_t, const char*>> sizePresetNames;
extern const StaticTable<std::map<int32_t, const char*>> contentPresetNames;
