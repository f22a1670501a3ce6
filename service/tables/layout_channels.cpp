#include "service/tables/layout_channels.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "service/tables/speaker_layouts.h"

namespace {

struct LabelId {
  const char* label;
  int32_t channelId;
};

// Every label used in the tables, with the channel id it stands for.
constexpr LabelId kLabelIds[] = {
    {"L", 0},      {"M", 1},     {"C", 1},     {"R", 2},     {"Ls", 3},    {"Ls(s)", 3},  {"Rs", 4},     {"Rs(s)", 4},
    {"Lb", 5},     {"Lsr", 5},   {"Cs", 6},    {"S", 6},     {"Rb", 7},    {"Rsr", 7},    {"LFE", 8},    {"HL", 9},
    {"HC", 10},    {"HR", 11},   {"HLs", 12},  {"HRs", 13},  {"HLsr", 14}, {"HLb", 14},   {"HCs", 15},   {"HRsr", 16},
    {"HRb", 16},   {"T", 17},    {"BL", 18},   {"BC", 19},   {"BR", 20},   {"LC", 21},    {"RC", 22},    {"Lw", 23},
    {"Rw", 24},    {"HLw", 25},  {"HRw", 26},  {"TL", 27},   {"Lts", 27},  {"TR", 28},    {"Rts", 28},   {"LFE1", 31},
    {"LFE2", 32},  {"Lssf", 33}, {"Rssf", 34}, {"Lssb", 35}, {"Rssb", 36}, {"HLssf", 37}, {"HRssf", 38}, {"HLssb", 39},
    {"HRssb", 40}, {"TLf", 41},  {"TRf", 42},  {"TLb", 43},  {"TRb", 44},
};

struct RoomPosition {
  int32_t channelId;
  float x, y, z;
};

// The channel ids that have a room-centric position; all others have none.
constexpr RoomPosition kRoomPositions[] = {
    {0, -1, 1, 0},           {1, 0, 1, 0},   {2, 1, 1, 0},   {3, -1, 0, 0}, {4, 1, 0, 0},
    {5, -1, -1, 0},          {7, 1, -1, 0},  {9, -1, 1, 1},  {10, 0, 1, 1}, {11, 1, 1, 1},
    {12, -1, -1, 1},         {13, 1, -1, 1}, {15, 0, -1, 1}, {17, 0, 0, 1}, {23, -1, 2.0f / 3.0f, 0},
    {24, 1, 2.0f / 3.0f, 0},  // nearest float to two thirds
    {27, -1, 0, 1},          {28, 1, 0, 1},
};

constexpr bool sameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

constexpr int32_t channelIdOfLabel(const char* label) {
  for (const LabelId& entry : kLabelIds) {
    if (sameText(entry.label, label)) return entry.channelId;
  }
  throw "unknown channel label";  // stops compilation of a mistyped table
}

// Which rows of a table carry their room-centric position.
enum class Positions { kAll, kNone, kMarked };

struct Row {
  const char* label;
  int32_t index;
  float azimuth;
  float elevation;
  bool marked = false;  // with Positions::kMarked: this row carries its position
};
constexpr bool kPos = true;

template <std::size_t N>
constexpr std::array<ChannelInfo, N> rows(Positions positions, const Row (&list)[N]) {
  std::array<ChannelInfo, N> table{};
  for (std::size_t i = 0; i < N; ++i) {
    ChannelInfo& channel = table[i];
    channel.index = list[i].index;
    channel.channelId = channelIdOfLabel(list[i].label);
    channel.azimuth = list[i].azimuth;
    channel.elevation = list[i].elevation;
    bool positioned = positions == Positions::kAll || (positions == Positions::kMarked && list[i].marked);
    if (positioned) {
      for (const RoomPosition& p : kRoomPositions) {
        if (p.channelId == channel.channelId) {
          channel.x = p.x;
          channel.y = p.y;
          channel.z = p.z;
        }
      }
    }
    // At most 7 characters; the rest of the field stays zero.
    for (std::size_t c = 0; c < 7 && list[i].label[c] != '\0'; ++c) channel.label[c] = list[i].label[c];
  }
  return table;
}

using enum Positions;

constexpr auto kMono = rows(kNone, {{"M", 0, 0, 0}});
constexpr auto kStereo = rows(kNone, {{"L", 0, 30, 0}, {"R", 1, -30, 0}});
constexpr auto kLcr = rows(kNone, {{"L", 0, 30, 0}, {"C", 1, 0, 0}, {"R", 2, -30, 0}});
constexpr auto kLcrs = rows(kNone, {{"L", 1, 30, 0}, {"C", 2, 0, 0}, {"R", 3, -30, 0}, {"S", 0, 180, 0}});
constexpr auto kQuad = rows(kNone, {{"L", 2, 30, 0}, {"R", 3, -30, 0}, {"Ls", 0, 150, 0}, {"Rs", 1, -150, 0}});
constexpr auto kOnScreen = rows(kNone, {{"L", 0, 30, 0}, {"R", 1, -30, 0}, {"HL", 2, 30, 30}, {"HR", 3, -30, 30}});
constexpr auto kSurround50 =
    rows(kAll, {{"L", 2, 30, 0}, {"C", 3, 0, 0}, {"R", 4, -30, 0}, {"Ls", 0, 110, 0}, {"Rs", 1, -110, 0}});
constexpr auto kSurround51 = rows(
    kAll, {{"L", 2, 30, 0}, {"C", 3, 0, 0}, {"R", 4, -30, 0}, {"Ls", 0, 110, 0}, {"Rs", 1, -110, 0}, {"LFE", 5, 0, 0}});
constexpr auto kSurround60 =
    rows(kNone,
         {{"L", 3, 30, 0}, {"C", 4, 0, 0}, {"R", 5, -30, 0}, {"Ls", 0, 110, 0}, {"Cs", 1, 180, 0}, {"Rs", 2, -110, 0}});
constexpr auto kSurround61 = rows(kNone, {{"L", 3, 30, 0},
                                          {"C", 4, 0, 0},
                                          {"R", 5, -30, 0},
                                          {"Ls", 0, 110, 0},
                                          {"Cs", 1, 180, 0},
                                          {"Rs", 2, -110, 0},
                                          {"LFE", 6, 0, 0}});
constexpr auto kSurround70 = rows(kAll, {{"L", 4, 30, 0},
                                         {"C", 5, 0, 0},
                                         {"R", 6, -30, 0},
                                         {"Ls", 2, 110, 0},
                                         {"Rs", 3, -110, 0},
                                         {"Lb", 0, 150, 0},
                                         {"Rb", 1, -150, 0}});
constexpr auto kSurround71 = rows(kAll, {{"L", 4, 30, 0},
                                         {"C", 5, 0, 0},
                                         {"R", 6, -30, 0},
                                         {"Ls", 2, 110, 0},
                                         {"Rs", 3, -110, 0},
                                         {"Lb", 0, 150, 0},
                                         {"Rb", 1, -150, 0},
                                         {"LFE", 7, 0, 0}});
constexpr auto kVimo222 = rows(
    kNone,
    {{"L", 2, 30, 0}, {"R", 3, -30, 0}, {"Ls", 0, 110, 0}, {"Rs", 1, -110, 0}, {"HL", 4, 30, 30}, {"HR", 5, -30, 30}});
constexpr auto kVimo80 = rows(kAll, {{"L", 2, 30, 0},
                                     {"R", 3, -30, 0},
                                     {"Ls", 0, 110, 0},
                                     {"Rs", 1, -110, 0},
                                     {"HL", 6, 30, 30},
                                     {"HR", 7, -30, 30},
                                     {"HLs", 4, 110, 30},
                                     {"HRs", 5, -110, 30}});
constexpr auto kVimo90 = rows(kAll, {{"L", 2, 30, 0},
                                     {"C", 3, 0, 0},
                                     {"R", 4, -30, 0},
                                     {"Ls", 0, 110, 0},
                                     {"Rs", 1, -110, 0},
                                     {"HL", 7, 30, 30},
                                     {"HR", 8, -30, 30},
                                     {"HLs", 5, 110, 30},
                                     {"HRs", 6, -110, 30}});
constexpr auto kVimo91 = rows(kAll, {{"L", 2, 30, 0},
                                     {"C", 3, 0, 0},
                                     {"R", 4, -30, 0},
                                     {"Ls", 0, 110, 0},
                                     {"Rs", 1, -110, 0},
                                     {"LFE", 9, 0, 0},
                                     {"HL", 7, 30, 30},
                                     {"HR", 8, -30, 30},
                                     {"HLs", 5, 110, 30},
                                     {"HRs", 6, -110, 30}});
constexpr auto kVimo100 = rows(kAll, {{"L", 2, 30, 0},
                                      {"C", 3, 0, 0},
                                      {"R", 4, -30, 0},
                                      {"Ls", 0, 110, 0},
                                      {"Rs", 1, -110, 0},
                                      {"HL", 7, 30, 30},
                                      {"HR", 8, -30, 30},
                                      {"HLs", 5, 110, 30},
                                      {"HRs", 6, -110, 30},
                                      {"T", 9, 0, 90}});
constexpr auto kVimo101 = rows(kAll, {{"L", 2, 30, 0},
                                      {"C", 3, 0, 0},
                                      {"R", 4, -30, 0},
                                      {"Ls", 0, 110, 0},
                                      {"Rs", 1, -110, 0},
                                      {"LFE", 10, 0, 0},
                                      {"HL", 7, 30, 30},
                                      {"HR", 8, -30, 30},
                                      {"HLs", 5, 110, 30},
                                      {"HRs", 6, -110, 30},
                                      {"T", 9, 0, 90}});
constexpr auto kVimo110 = rows(kAll, {{"L", 2, 30, 0},
                                      {"C", 3, 0, 0},
                                      {"R", 4, -30, 0},
                                      {"Ls", 0, 110, 0},
                                      {"Rs", 1, -110, 0},
                                      {"HL", 7, 30, 30},
                                      {"HC", 8, 0, 30},
                                      {"HR", 9, -30, 30},
                                      {"HLs", 5, 110, 30},
                                      {"HRs", 6, -110, 30},
                                      {"T", 10, 0, 90}});
constexpr auto kVimo111 = rows(kAll, {{"L", 2, 30, 0},
                                      {"C", 3, 0, 0},
                                      {"R", 4, -30, 0},
                                      {"Ls", 0, 110, 0},
                                      {"Rs", 1, -110, 0},
                                      {"LFE", 11, 0, 0},
                                      {"HL", 7, 30, 30},
                                      {"HC", 8, 0, 30},
                                      {"HR", 9, -30, 30},
                                      {"HLs", 5, 110, 30},
                                      {"HRs", 6, -110, 30},
                                      {"T", 10, 0, 90}});
constexpr auto kVimo110Ext = rows(kAll, {{"L", 4, 30, 0},
                                         {"C", 5, 0, 0},
                                         {"R", 6, -30, 0},
                                         {"Ls(s)", 2, 90, 0},
                                         {"Rs(s)", 3, -90, 0},
                                         {"Lsr", 0, 150, 0},
                                         {"Rsr", 1, -150, 0},
                                         {"HL", 9, 30, 30},
                                         {"HR", 10, -30, 30},
                                         {"HLs", 7, 90, 30},
                                         {"HRs", 8, -90, 30}});
constexpr auto kVimo111Ext = rows(kAll, {{"L", 4, 30, 0},
                                         {"C", 5, 0, 0},
                                         {"R", 6, -30, 0},
                                         {"Ls", 2, 90, 0},
                                         {"Rs", 3, -90, 0},
                                         {"Lb", 0, 150, 0},
                                         {"Rb", 1, -150, 0},
                                         {"LFE", 11, 0, 0},
                                         {"HL", 9, 30, 30},
                                         {"HR", 10, -30, 30},
                                         {"HLs", 7, 90, 30},
                                         {"HRs", 8, -90, 30}});
constexpr auto kVimo131With661 = rows(kAll, {{"L", 3, 30, 0},
                                             {"C", 4, 0, 0},
                                             {"R", 5, -30, 0},
                                             {"Ls", 0, 110, 0},
                                             {"Cs", 1, 180, 0},
                                             {"Rs", 2, -110, 0},
                                             {"LFE", 13, 0, 0},
                                             {"HL", 9, 30, 30},
                                             {"HC", 10, 0, 30},
                                             {"HR", 11, -30, 30},
                                             {"HLs", 6, 110, 30},
                                             {"HCs", 7, 180, 30},
                                             {"HRs", 8, -110, 30},
                                             {"T", 12, 0, 90}});
constexpr auto kVimo130 = rows(kAll, {{"L", 4, 30, 0},
                                      {"C", 5, 0, 0},
                                      {"R", 6, -30, 0},
                                      {"Ls", 2, 90, 0},
                                      {"Rs", 3, -90, 0},
                                      {"Lb", 0, 150, 0},
                                      {"Rb", 1, -150, 0},
                                      {"HL", 9, 30, 30},
                                      {"HC", 10, 0, 30},
                                      {"HR", 11, -30, 30},
                                      {"HLs", 7, 90, 30},
                                      {"HRs", 8, -90, 30},
                                      {"T", 12, 0, 90}});
constexpr auto kVimo121 = rows(kAll, {{"L", 4, 30, 0},
                                      {"C", 5, 0, 0},
                                      {"R", 6, -30, 0},
                                      {"Ls", 2, 90, 0},
                                      {"Rs", 3, -90, 0},
                                      {"Lb", 0, 150, 0},
                                      {"Rb", 1, -150, 0},
                                      {"LFE", 12, 0, 0},
                                      {"HL", 9, 30, 30},
                                      {"HC", 10, 0, 30},
                                      {"HR", 11, -30, 30},
                                      {"HLs", 7, 150, 30},
                                      {"HRs", 8, -150, 30}});
constexpr auto kVimo131 = rows(kAll, {{"L", 4, 30, 0},
                                      {"C", 5, 0, 0},
                                      {"R", 6, -30, 0},
                                      {"Ls", 2, 90, 0},
                                      {"Rs", 3, -90, 0},
                                      {"Lb", 0, 150, 0},
                                      {"Rb", 1, -150, 0},
                                      {"LFE", 13, 0, 0},
                                      {"HL", 9, 30, 30},
                                      {"HC", 10, 0, 30},
                                      {"HR", 11, -30, 30},
                                      {"HLs", 7, 150, 30},
                                      {"HRs", 8, -150, 30},
                                      {"T", 12, 0, 90}});
constexpr auto k712 = rows(kAll, {{"L", 4, 30, 0},
                                  {"C", 5, 0, 0},
                                  {"R", 6, -30, 0},
                                  {"Ls", 2, 110, 0},
                                  {"Rs", 3, -110, 0},
                                  {"Lb", 0, 150, 0},
                                  {"Rb", 1, -150, 0},
                                  {"LFE", 9, 0, 0},
                                  {"Lts", 7, 90, 60},
                                  {"Rts", 8, -90, 60}});
constexpr auto k702 = rows(kAll, {{"L", 4, 30, 0},
                                  {"C", 5, 0, 0},
                                  {"R", 6, -30, 0},
                                  {"Ls", 2, 110, 0},
                                  {"Rs", 3, -110, 0},
                                  {"Lb", 0, 150, 0},
                                  {"Rb", 1, -150, 0},
                                  {"Lts", 7, 90, 60},
                                  {"Rts", 8, -90, 60}});
constexpr auto k512 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Ls", 4, 110, 0},
                                  {"Rs", 5, -110, 0},
                                  {"LFE", 3, 0, 0},
                                  {"Lts", 6, 90, 60},
                                  {"Rts", 7, -90, 60}});
constexpr auto k502 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Ls", 3, 110, 0},
                                  {"Rs", 4, -110, 0},
                                  {"Lts", 5, 90, 60},
                                  {"Rts", 6, -90, 60}});
constexpr auto k706 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Ls", 3, 90, 0},
                                  {"Rs", 4, -90, 0},
                                  {"Lb", 5, 150, 0},
                                  {"Rb", 6, -150, 0},
                                  {"HL", 7, 30, 30},
                                  {"HR", 8, -30, 30},
                                  {"TL", 9, 90, 60},
                                  {"TR", 10, -90, 60},
                                  {"HLs", 11, 150, 30},
                                  {"HRs", 12, -150, 30}});
constexpr auto k716 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Ls", 4, 90, 0},
                                  {"Rs", 5, -90, 0},
                                  {"Lb", 6, 150, 0},
                                  {"Rb", 7, -150, 0},
                                  {"LFE", 3, 0, 0},
                                  {"HL", 8, 30, 30},
                                  {"HR", 9, -30, 30},
                                  {"TL", 10, 90, 60},
                                  {"TR", 11, -90, 60},
                                  {"HLs", 12, 150, 30},
                                  {"HRs", 13, -150, 30}});
constexpr auto k906 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Lw", 3, 40, 0},
                                  {"Rw", 4, -40, 0},
                                  {"Ls", 5, 90, 0},
                                  {"Rs", 6, -90, 0},
                                  {"Lb", 7, 150, 0},
                                  {"Rb", 8, -150, 0},
                                  {"HL", 9, 30, 30},
                                  {"HR", 10, -30, 30},
                                  {"TL", 11, 90, 60},
                                  {"TR", 12, -90, 60},
                                  {"HLs", 13, 150, 30},
                                  {"HRs", 14, -150, 30}});
constexpr auto k916 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Lw", 4, 40, 0},
                                  {"Rw", 5, -40, 0},
                                  {"Ls", 6, 90, 0},
                                  {"Rs", 7, -90, 0},
                                  {"Lb", 8, 150, 0},
                                  {"Rb", 9, -150, 0},
                                  {"LFE", 3, 0, 0},
                                  {"HL", 10, 30, 30},
                                  {"HR", 11, -30, 30},
                                  {"TL", 12, 90, 60},
                                  {"TR", 13, -90, 60},
                                  {"HLs", 14, 150, 30},
                                  {"HRs", 15, -150, 30}});
constexpr auto k904 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Lw", 3, 40, 0},
                                  {"Rw", 4, -40, 0},
                                  {"Ls", 5, 90, 0},
                                  {"Rs", 6, -90, 0},
                                  {"Lb", 7, 150, 0},
                                  {"Rb", 8, -150, 0},
                                  {"HL", 9, 30, 30},
                                  {"HR", 10, -30, 30},
                                  {"HLs", 11, 150, 30},
                                  {"HRs", 12, -150, 30}});
constexpr auto k914 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Lw", 4, 40, 0},
                                  {"Rw", 5, -40, 0},
                                  {"Ls", 6, 90, 0},
                                  {"Rs", 7, -90, 0},
                                  {"Lb", 8, 150, 0},
                                  {"Rb", 9, -150, 0},
                                  {"LFE", 3, 0, 0},
                                  {"HL", 10, 30, 30},
                                  {"HR", 11, -30, 30},
                                  {"HLs", 12, 150, 30},
                                  {"HRs", 13, -150, 30}});
constexpr auto k912 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Lw", 4, 40, 0},
                                  {"Rw", 5, -40, 0},
                                  {"Ls", 6, 90, 0},
                                  {"Rs", 7, -90, 0},
                                  {"Lb", 8, 150, 0},
                                  {"Rb", 9, -150, 0},
                                  {"LFE", 3, 0, 0},
                                  {"TL", 10, 90, 60},
                                  {"TR", 11, -90, 60}});
constexpr auto k130Wx = rows(kAll, {{"L", 4, 30, 0},
                                    {"C", 5, 0, 0},
                                    {"R", 6, -30, 0},
                                    {"Lw", 7, 40, 0},
                                    {"Rw", 8, -40, 0},
                                    {"Ls", 2, 90, 0},
                                    {"Rs", 3, -90, 0},
                                    {"Lb", 0, 150, 0},
                                    {"Rb", 1, -150, 0},
                                    {"HL", 11, 30, 30},
                                    {"HC", 12, 0, 30},
                                    {"HR", 13, -30, 30},
                                    {"HLs", 9, 150, 30},
                                    {"HRs", 10, -150, 30},
                                    {"T", 14, 0, 90}});
constexpr auto k131Wx = rows(kAll, {{"L", 4, 30, 0},
                                    {"C", 5, 0, 0},
                                    {"R", 6, -30, 0},
                                    {"Lw", 7, 40, 0},
                                    {"Rw", 8, -40, 0},
                                    {"Ls", 2, 90, 0},
                                    {"Rs", 3, -90, 0},
                                    {"Lb", 0, 150, 0},
                                    {"Rb", 1, -150, 0},
                                    {"LFE", 15, 0, 0},
                                    {"HL", 11, 30, 30},
                                    {"HC", 12, 0, 30},
                                    {"HR", 13, -30, 30},
                                    {"HLs", 9, 150, 30},
                                    {"HRs", 10, -150, 30},
                                    {"T", 14, 0, 90}});

// The large layouts.
constexpr auto kVimoMax201 = rows(
    kMarked, {{"L", 0, 30, 0, kPos},     {"C", 1, 0, 0, kPos},    {"R", 2, -30, 0, kPos},  {"Lssf", 3, 60, 0},
              {"Rssf", 4, -60, 0},       {"Lssb", 5, 110, 0},     {"Rssb", 6, -110, 0},    {"Lsr", 7, 150, 0, kPos},
              {"Rsr", 8, -150, 0, kPos}, {"HL", 9, 30, 30, kPos}, {"HC", 10, 0, 30, kPos}, {"HR", 11, -30, 30, kPos},
              {"HLssf", 12, 60, 30},     {"HRssf", 13, -60, 30},  {"HLssb", 14, 110, 30},  {"HRssb", 15, -110, 30},
              {"HLsr", 16, 150, 30},     {"HRsr", 17, -150, 30},  {"TL", 18, 90, 60},      {"TR", 19, -90, 60},
              {"LFE", 20, 0, 0}});
constexpr auto kVimoMax221 =
    rows(kAll, {{"L", 0, 30, 0},       {"C", 1, 0, 0},         {"R", 2, -30, 0},       {"Lssf", 3, 60, 0},
                {"Rssf", 4, -60, 0},   {"Lssb", 5, 110, 0},    {"Rssb", 6, -110, 0},   {"Lsr", 7, 150, 0},
                {"Rsr", 8, -150, 0},   {"HL", 9, 30, 30},      {"HC", 10, 0, 30},      {"HR", 11, -30, 30},
                {"HLssf", 12, 60, 30}, {"HRssf", 13, -60, 30}, {"HLssb", 14, 110, 30}, {"HRssb", 15, -110, 30},
                {"HLsr", 16, 150, 30}, {"HRsr", 17, -150, 30}, {"TLf", 18, 60, 60},    {"TRf", 19, -60, 60},
                {"TLb", 21, 110, 60},  {"TRb", 22, -110, 60},  {"LFE", 20, 0, 0}});
constexpr auto kVimoMax261 =
    rows(kAll, {{"L", 0, 30, 0},       {"C", 1, 0, 0},         {"R", 2, -30, 0},       {"Lw", 23, 40, 0},
                {"Rw", 24, -40, 0},    {"Lssf", 3, 60, 0},     {"Rssf", 4, -60, 0},    {"Lssb", 5, 110, 0},
                {"Rssb", 6, -110, 0},  {"Lsr", 7, 150, 0},     {"Rsr", 8, -150, 0},    {"HL", 9, 30, 30},
                {"HC", 10, 0, 30},     {"HR", 11, -30, 30},    {"HLw", 25, 40, 30},    {"HRw", 26, -40, 30},
                {"HLssf", 12, 60, 30}, {"HRssf", 13, -60, 30}, {"HLssb", 14, 110, 30}, {"HRssb", 15, -110, 30},
                {"HLsr", 16, 150, 30}, {"HRsr", 17, -150, 30}, {"TLf", 18, 60, 60},    {"TRf", 19, -60, 60},
                {"TLb", 21, 110, 60},  {"TRb", 22, -110, 60},  {"LFE", 20, 0, 0}});
constexpr auto kNhk222 =
    rows(kMarked, {{"L", 0, 30, 0, kPos},     {"C", 1, 0, 0, kPos},   {"R", 2, -30, 0, kPos},   {"LC", 3, 40, 0},
                   {"RC", 4, -40, 0},         {"Ls", 5, 110, 0},      {"Rs", 6, -110, 0},       {"Lb", 7, 150, 0},
                   {"Rb", 8, -150, 0},        {"Cs", 9, 180, 0},      {"HL", 10, 30, 30, kPos}, {"HC", 11, 0, 30, kPos},
                   {"HR", 12, -30, 30, kPos}, {"T", 13, 0, 90, kPos}, {"HLs", 14, 110, 30},     {"HRs", 15, -110, 30},
                   {"HLb", 16, 150, 30},      {"HRb", 17, -150, 30},  {"HCs", 18, 180, 30},     {"BL", 19, 30, -30},
                   {"BR", 20, -30, -30},      {"BC", 21, 0, -30},     {"LFE1", 22, 0, 0},       {"LFE2", 23, 0, 0}});

// Every table with its length, so that no search can run past the rows it has.
const LargeLayoutChannelMap& layoutChannelSpans() {
  static const LargeLayoutChannelMap table{
      {0, kMono},
      {1, kStereo},
      {2, kLcr},
      {3, kLcrs},
      {4, kQuad},
      {5, kOnScreen},
      {6, kSurround50},
      {7, kSurround51},
      {8, kSurround60},
      {9, kSurround61},
      {10, kSurround70},
      {11, kSurround71},
      {12, kVimo222},
      {13, kVimo80},
      {14, kVimo91},
      {15, kVimo101},
      {16, kVimo111},
      {17, kVimo111Ext},
      {18, kVimo131},
      {19, k712},
      {20, k512},
      {21, k716},
      {22, k916},
      {23, k914},
      {24, k912},
      {26, kVimo121},
      {27, kVimo111},
      {29, kVimo131},
      {30, kVimo131With661},
      {31, kVimoMax201},
      {32, kVimoMax221},
      {33, kVimoMax261},
      {34, kNhk222},
      {35, kVimo90},
      {36, kVimo100},
      {37, kVimo110},
      {38, kVimo110Ext},
      {39, kVimo130},
      {40, k502},
      {41, k702},
      {42, k130Wx},
      {43, k131Wx},
      {44, k706},
      {45, k906},
      {46, k904},
  };
  return table;
}

const LayoutChannelMap& layoutChannelInstance() {
  static const LayoutChannelMap table = [] {
    LayoutChannelMap pointers;
    for (const auto& [layoutId, channels] : layoutChannelSpans()) pointers.emplace(layoutId, channels.data());
    return pointers;
  }();
  return table;
}

const LargeLayoutChannelMap& largeLayoutChannelInstance() {
  static const LargeLayoutChannelMap table{
      {31, kVimoMax201},
      {32, kVimoMax221},
      {33, kVimoMax261},
      {34, kNhk222},
  };
  return table;
}

}  // namespace

constinit const StaticTable<LayoutChannelMap> layoutChannelTable{&layoutChannelInstance};
constinit const StaticTable<LargeLayoutChannelMap> largeLayoutChannelTable{&largeLayoutChannelInstance};

std::span<const ChannelInfo> getLayoutChannelTable(int32_t layoutId) {
  // The catalogue gives the length; a layout without a catalogue entry (30) or
  // without a table (28) has no rows to search.
  int32_t count = getLayoutNrChannels(layoutId);
  if (count <= 0) return {};
  const LargeLayoutChannelMap& spans = layoutChannelSpans();
  auto it = spans.find(layoutId);
  if (it == spans.end()) return {};
  return it->second.first(std::min(static_cast<std::size_t>(count), it->second.size()));
}

const ChannelInfo* getLayoutChannel(int32_t layoutId, int32_t channelId) {
  for (const ChannelInfo& channel : getLayoutChannelTable(layoutId)) {
    if (channel.channelId == channelId) return &channel;
  }
  return nullptr;
}

const ChannelInfo* findLayoutChannel(int32_t layoutId, int32_t channelId) {
  return getLayoutChannel(layoutId, channelId);
}

const ChannelInfo* getLayoutChannelByPosition(int32_t layoutId, int32_t position) {
  for (const ChannelInfo& channel : getLayoutChannelTable(layoutId)) {
    if (channel.index == position) return &channel;
  }
  return nullptr;
}

const ChannelInfo* findLayoutChannelAt(int32_t layoutId, int32_t position) {
  return getLayoutChannelByPosition(layoutId, position);
}

bool isLfeChannelId(int32_t channelId) { return channelId == 8 || channelId == 31 || channelId == 32; }

namespace {
[[maybe_unused]] const bool layoutChannelsBuiltAtStartUp =
    (layoutChannelTable.get(), largeLayoutChannelTable.get(), true);
}  // namespace
