/*
 * Builds the speaker and zone lookup tables out of two constant arrays and one list of labels.
 * Each builder fills a function-local static on its first call and returns that same map from then
 * on. The public tables at the end hold only pointers to the builders, so they are ready before
 * any start-up code runs, and a last constant then builds most of the maps during start-up.
 */
#include "service/tables/adm_speaker_names.h"

namespace {

// The number is the key that links the tables. The ordinal is a separate numbering that can't be
// worked out from it: BackLeftMid is number 7 but ordinal 28.
struct Speaker {
  int32_t number;
  const char* admName;
  const char* roomCentricName;  // null when the speaker has none
  int32_t ordinal;
};

// Numbers and names must stay unique, because emplace silently keeps the first of two equal keys.
// Numbers 16, 17 and 20 to 24 are unused.
constexpr Speaker kSpeakers[] = {
    {0, "FrontLeft", "RoomCentricLeft", 1},
    {1, "FrontRight", "RoomCentricRight", 2},
    {2, "FrontCentre", "RoomCentricCenter", 3},
    {3, "LowFrequencyEffects", "RoomCentricLFE", 4},
    {4, "SurroundLeft", "RoomCentricLeftSideSurround", 5},
    {5, "SurroundRight", "RoomCentricRightSideSurround", 6},
    {6, "BackCentre", nullptr, 9},
    {7, "BackLeftMid", "RoomCentricLeftRearSurround", 28},
    {8, "BackRightMid", "RoomCentricRightRearSurround", 29},
    {9, "TopFrontLeft", "RoomCentricLeftTopSurround", 13},
    {10, "TopFrontRight", "RoomCentricRightTopSurround", 15},
    {11, "TopFrontCentre", nullptr, 14},
    {12, "TopCentre", nullptr, 12},
    {13, "TopSurroundLeft", nullptr, 16},
    {14, "TopSurroundRight", nullptr, 18},
    {15, "TopBackCentre", nullptr, 17},
    {18, "FrontLeftWide", nullptr, 24},
    {19, "FrontRightWide", nullptr, 25},
    {25, "TopSideLeft", nullptr, 19},
    {26, "TopSideRight", nullptr, 20},
};

const IdTextMap& admSpeakerNamesInstance() {
  // The language makes this initialisation thread-safe, and the returned reference stays valid
  // until the program's static objects are destroyed.
  static const IdTextMap table = [] {
    IdTextMap names;
    for (const Speaker& s : kSpeakers) names.emplace(s.number, s.admName);
    return names;
  }();
  return table;
}

const IdTextMap& roomCentricSpeakerNamesInstance() {
  static const IdTextMap table = [] {
    IdTextMap names;
    for (const Speaker& s : kSpeakers) {
      // Speakers without such a name get no entry, so looking up 6 (BackCentre) finds nothing.
      if (s.roomCentricName) names.emplace(s.number, s.roomCentricName);
    }
    return names;
  }();
  return table;
}

const std::map<int32_t, int32_t>& speakerBitMasksInstance() {
  static const std::map<int32_t, int32_t> table = [] {
    std::map<int32_t, int32_t> masks;
    // Number 26 gives 0x4000000. A number above 30 would no longer give a positive int32_t.
    for (const Speaker& s : kSpeakers) masks.emplace(s.number, int32_t{1} << s.number);
    return masks;
  }();
  return table;
}

// Not a strict inverse of the names: BackLeft gives 7, but 7 leads back to BackLeftMid.
const TextIdMap& admSpeakerNumbersInstance() {
  static const TextIdMap table = [] {
    TextIdMap numbers;
    for (const Speaker& s : kSpeakers) numbers.emplace(s.admName, s.number);
    // Short names some files use for the back pair.
    numbers.emplace("BackLeft", 7);
    numbers.emplace("BackRight", 8);
    return numbers;
  }();
  return table;
}

// Holds full names only. A short one has to go through its number first: BackLeft, 7, BackLeftMid,
// ordinal 28.
const TextIdMap& admSpeakerOrdinalsInstance() {
  static const TextIdMap table = [] {
    TextIdMap ordinals;
    for (const Speaker& s : kSpeakers) ordinals.emplace(s.admName, s.ordinal);
    return ordinals;
  }();
  return table;
}

// Several labels share a speaker, as M+110 and M+090 both give 4, so a number doesn't lead back to
// one label. Positive angles are on the left.
const TextIdMap& admSpeakerLabelNumbersInstance() {
  static const TextIdMap table{
      {"M+030", 0},  {"M-030", 1},  {"M+000", 2},  {"LFE", 3},    {"LFE1", 3},   {"M+110", 4},  {"M+090", 4},
      {"M-110", 5},  {"M-090", 5},  {"M+180", 6},  {"M+135", 7},  {"M-135", 8},  {"U+030", 9},  {"U+045", 9},
      {"U-030", 10}, {"U-045", 10}, {"U+000", 11}, {"T+000", 12}, {"U+110", 13}, {"U+135", 13}, {"U-110", 14},
      {"U-135", 14}, {"U+180", 15}, {"M+060", 18}, {"M-060", 19}, {"U+090", 25}, {"U-090", 26},
  };
  return table;
}

constexpr float kScreenEdge = 0.1f;  // the screen-centre zone spans x in [-0.1, 0.1]

// In the box, x runs from -1 at the left to 1 at the right, y from -1 at the rear to 1 at the
// screen, and z from 0 up to 1 overhead.
struct Zone {
  int32_t number;
  const char* name;
  ZoneBox box;
};

// Wall, screen and overhead zones are flat, with equal minimum and maximum on one axis. Neighbours
// share their edges: x = 0.1 ends zone 1 and starts zone 2, and z = 0.5 belongs to both the lower
// and the height zones. Code that seeks the zone of a point has to decide who gets an edge.
constexpr Zone kZones[] = {
    {0, "lowerScreenSpeakersLeftOfCenter", {-1, -kScreenEdge, 1, 1, 0, 0.5f}},
    {1, "lowerScreenCenterSpeaker", {-kScreenEdge, kScreenEdge, 1, 1, 0, 0.5f}},
    {2, "lowerScreenSpeakersRightOfCenter", {kScreenEdge, 1, 1, 1, 0, 0.5f}},
    {3, "lowerSpeakersOnLeftWall", {-1, -1, -1, 1, 0, 0.5f}},
    {4, "lowerSpeakersOnRightWall", {1, 1, -1, 1, 0, 0.5f}},
    {5, "lowerSpeakersOnRightHalfOfRearWall", {0, 1, -1, -1, 0, 0.5f}},
    {6, "lowerSpeakersOnLeftHalfOfRearWall", {-1, 0, -1, -1, 0, 0.5f}},
    {7, "heightScreenSpeakersLeftOfCenter", {-1, -kScreenEdge, 1, 1, 0.5f, 1}},
    {8, "heightScreenCenterSpeaker", {-kScreenEdge, kScreenEdge, 1, 1, 0.5f, 1}},
    {9, "heightScreenSpeakersRightOfCenter", {kScreenEdge, 1, 1, 1, 0.5f, 1}},
    {10, "heightSpeakersOnLeftWall", {-1, -1, -1, 1, 0.5f, 1}},
    {11, "heightSpeakersOnRightWall", {1, 1, -1, 1, 0.5f, 1}},
    {12, "heightSpeakersOnRightHalfOfRearWall", {0, 1, -1, -1, 0.5f, 1}},
    {13, "heightSpeakersOnLeftHalfOfRearWall", {-1, 0, -1, -1, 0.5f, 1}},
    {14, "overheadSpeakersLeftOfCenter", {-1, 0, -1, 1, 1, 1}},
    {15, "overheadSpeakersRightOfCenter", {0, 1, -1, 1, 1, 1}},
};

const IdTextMap& speakerZoneNamesInstance() {
  static const IdTextMap table = [] {
    IdTextMap names;
    for (const Zone& z : kZones) names.emplace(z.number, z.name);
    return names;
  }();
  return table;
}

const std::map<int32_t, ZoneBox>& speakerZoneBoxesInstance() {
  static const std::map<int32_t, ZoneBox> table = [] {
    std::map<int32_t, ZoneBox> boxes;
    for (const Zone& z : kZones) boxes.emplace(z.number, z.box);
    return boxes;
  }();
  return table;
}

}  // namespace

// constinit makes the compiler reject any initialiser that would have to run at start-up, so code
// in other files may use these tables during its own initialisation.
constinit const StaticTable<IdTextMap> admSpeakerNames{&admSpeakerNamesInstance};
constinit const StaticTable<IdTextMap> roomCentricSpeakerNames{&roomCentricSpeakerNamesInstance};
constinit const StaticTable<std::map<int32_t, int32_t>> speakerBitMasks{&speakerBitMasksInstance};
constinit const StaticTable<TextIdMap> admSpeakerNumbers{&admSpeakerNumbersInstance};
constinit const StaticTable<TextIdMap> admSpeakerOrdinals{&admSpeakerOrdinalsInstance};
constinit const StaticTable<TextIdMap> admSpeakerLabelNumbers{&admSpeakerLabelNumbersInstance};
constinit const StaticTable<IdTextMap> speakerZoneNames{&speakerZoneNamesInstance};
constinit const StaticTable<std::map<int32_t, ZoneBox>> speakerZoneBoxes{&speakerZoneBoxesInstance};

namespace {
// The comma operator drops each result and leaves true. The label table isn't listed here, so it
// is built on first use.
[[maybe_unused]] const bool admSpeakerNamesBuiltAtStartUp =
    (admSpeakerNames.get(), roomCentricSpeakerNames.get(), speakerBitMasks.get(), admSpeakerNumbers.get(),
     admSpeakerOrdinals.get(), speakerZoneNames.get(), speakerZoneBoxes.get(), true);
}  // namespace
