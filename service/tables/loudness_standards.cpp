#include "service/tables/loudness_standards.h"

namespace {

using LoudnessStandardMap = std::map<int32_t, LoudnessStandardDef>;

const LoudnessStandardMap& loudnessStandardsInstance() {
  static const LoudnessStandardMap table{
      {0, {"EBU R128", -23, -144, 0, 0, -1, 0}},
      {1, {"EBU R128 S1", -23, -144, 0, -18, -1, 0}},
      {2, {"ATSC A/85", -24, -144, 0, 0, -2, 0}},
      {3, {"OP 59", -24, -144, 0, 0, -2, 0}},
      {4, {"ARIB TR-B32", -24, -144, 0, 0, -1, 0}},
      {5, {"AGCOM 219/09/CSP", -24, -144, 0, 0, -2, 0}},
      {6, {"ASWG-R001 Home", -24, -144, 0, 0, -1, 0}},
      {7, {"VES Streaming", -16, -20, 0, 0, -1, 0}},
      {8, {"Spotify", -14, -144, 0, 0, -1, 0}},
      {9, {"Youtube", -14, -144, 0, 0, -1, 0}},
      {10, {"Apple Music Stereo", -16, -144, 0, 0, -1, 0}},
      {11, {"Tidal", -14, -144, 0, 0, -1, 0}},
      {12, {"Amazon Music", -14, -144, 0, 0, -2, 0}},
      {13, {"Deezer", -15, -144, 0, 0, -1, 0}},
      {14, {"Netflix", -27, -144, -27, 0, -2, 0}},
      {15, {"Apple Music Spatial", -18, -144, 0, 0, -1, 0}},
  };
  return table;
}

}  // namespace

constinit const StaticTable<LoudnessStandardMap> loudnessStandards{&loudnessStandardsInstance};

int32_t loudnessStandardIdFromName(std::string_view name) {
  for (const auto& [id, standard] : loudnessStandards) {
    if (standard.Name == name) return id;
  }
  return static_cast<int32_t>(loudnessStandards.size());
}

const char* loudnessMethodOfStandard(int32_t standardId) {
  switch (standardId) {
    case 0:
      return "R128";
    case 2:
      return "A85";
    case 3:
      return "OP59";
    case 4:
      return "TRB32";
    default:
      return "Manual";
  }
}

namespace {
[[maybe_unused]] const bool loudnessStandardsBuiltAtStartUp = (loudnessStandards.get(), true);
}  // namespace
