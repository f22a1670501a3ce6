/*
 * Gives, for a speaker layout, the list of its channels with id, label, angles, room coordinates
 * and index, and finds one channel in it by id or by index. The lists are built at compile time by
 * rows(), which turns short hand-written rows into ChannelInfo entries and looks up ids and
 * coordinates in two shared tables. Maps built once at run time tie layout ids to those lists. The
 * searches go through getLayoutChannelTable, which limits the rows to the channel count of the
 * catalogue, and they return pointers into constant storage that stay valid until the program
 * ends.
 */
#include "service/tables/layout_channels.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "service/tables/speaker_layouts.h"

namespace {

// Pairs one spelling of a label with a channel id. Several spellings may share an id: "Lb" and
// "Lsr" both give channelLb, so a search by id finds the channel whichever spelling a layout uses.
// A spelling must appear once only, because the first match wins.
struct LabelId {
  const char* label;
  channel_id channelId;
};

// Every label used in the tables, with the channel id it stands for.
constexpr LabelId kLabelIds[] = {
    {"L", channelL},         {"M", channelC},         {"C", channelC},         {"R", channelR},
    {"Ls", channelLs},       {"Ls(s)", channelLs},    {"Rs", channelRs},       {"Rs(s)", channelRs},
    {"Lb", channelLb},       {"Lsr", channelLb},      {"Cs", channelCs},       {"S", channelCs},
    {"Rb", channelRb},       {"Rsr", channelRb},      {"LFE", channelLfe},     {"HL", channelHL},
    {"HC", channelHC},       {"HR", channelHR},       {"HLs", channelHLs},     {"HRs", channelHRs},
    {"HLsr", channelHLb},    {"HLb", channelHLb},     {"HCs", channelHCs},     {"HRsr", channelHRb},
    {"HRb", channelHRb},     {"T", channelT},         {"BL", channelBL},       {"BC", channelBC},
    {"BR", channelBR},       {"LC", channelLC},       {"RC", channelRC},       {"Lw", channelLw},
    {"Rw", channelRw},       {"HLw", channelHLw},     {"HRw", channelHRw},     {"TL", channelTL},
    {"Lts", channelTL},      {"TR", channelTR},       {"Rts", channelTR},      {"LFE1", channelLfe1},
    {"LFE2", channelLfe2},   {"Lssf", channelLssf},   {"Rssf", channelRssf},   {"Lssb", channelLssb},
    {"Rssb", channelRssb},   {"HLssf", channelHLssf}, {"HRssf", channelHRssf}, {"HLssb", channelHLssb},
    {"HRssb", channelHRssb}, {"TLf", channelTLf},     {"TRf", channelTRf},     {"TLb", channelTLb},
    {"TRb", channelTRb},
};

// A point in the room for one channel id. As the entries show, x runs from -1 at the left to 1 at
// the right, y from 1 at the front to -1 at the back, and z from 0 for the floor speakers to 1 for
// the height ones.
struct RoomPosition {
  channel_id channelId;
  float x, y, z;
};

// The channel ids that have a room-centric position; all others have none.
constexpr RoomPosition kRoomPositions[] = {
    {channelL, -1, 1, 0},           {channelC, 0, 1, 0},     {channelR, 1, 1, 0},
    {channelLs, -1, 0, 0},          {channelRs, 1, 0, 0},    {channelLb, -1, -1, 0},
    {channelRb, 1, -1, 0},          {channelHL, -1, 1, 1},   {channelHC, 0, 1, 1},
    {channelHR, 1, 1, 1},           {channelHLs, -1, -1, 1}, {channelHRs, 1, -1, 1},
    {channelHCs, 0, -1, 1},         {channelT, 0, 0, 1},     {channelLw, -1, 2.0f / 3.0f, 0},
    {channelRw, 1, 2.0f / 3.0f, 0},  // nearest float to two thirds
    {channelTL, -1, 0, 1},          {channelTR, 1, 0, 1},
};

// Compares two zero-terminated texts during compilation, with case counting, so "LC" and "Lc"
// differ.
constexpr bool sameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // The loop stops at the first difference or at the end of a. Both characters are zero only if
  // the texts ended together: for "L" against "Ls" this compares zero with 's' and gives false.
  return *a == *b;
}

// Resolves a label to the number stored in ChannelInfo. A label that is new to the layouts below
// has to be added to kLabelIds first.
constexpr int32_t channelIdOfLabel(const char* label) {
  for (const LabelId& entry : kLabelIds) {
    if (sameText(entry.label, label)) return channelNumber(entry.channelId);
  }
  throw "unknown channel label";  // stops compilation of a mistyped table
}

// Which rows of a table carry their room-centric position.
enum class Positions { kAll, kNone, kMarked };

// One hand-written line of a layout, before the id and the room coordinates are filled in. The
// fields are given by position in the braces, so their order here must match the lists below.
struct Row {
  const char* label;
  // The number a search by position compares with. It is independent of where the row stands in
  // its list; in each list below the indexes run from 0 to the row count minus one, without a gap
  // or a repeat.
  int32_t index;
  // In degrees, 0 at the front and positive towards the left: L stands at 30, R at -30 and a rear
  // centre at 180.
  float azimuth;
  // In degrees above ear height: 30 for the upper ring, 90 for straight overhead, and -30 for the
  // bottom speakers of kNhk222.
  float elevation;
  bool marked = false;  // with Positions::kMarked: this row carries its position
};
// Lets a marked row end in a readable word instead of a bare true.
constexpr bool kPos = true;

// Builds the finished table for one layout. N is deduced from the braced list, so the length of
// the array always follows the number of rows written. Row order is kept; nothing is sorted by
// index.
template <std::size_t N>
constexpr std::array<ChannelInfo, N> rows(Positions positions, const Row (&list)[N]) {
  // The braces matter: the label copy at the end of the loop writes no terminator of its own and
  // relies on bytes that are already zero. They also give the coordinates a defined value in rows
  // that receive none.
  std::array<ChannelInfo, N> table{};
  for (std::size_t i = 0; i < N; ++i) {
    ChannelInfo& channel = table[i];
    channel.index = list[i].index;
    channel.channelId = channelIdOfLabel(list[i].label);
    channel.azimuth = list[i].azimuth;
    channel.elevation = list[i].elevation;
    // The mark on a row counts only with kMarked. With kAll it is not needed, and with kNone it
    // would be ignored.
    bool positioned = positions == Positions::kAll || (positions == Positions::kMarked && list[i].marked);
    if (positioned) {
      // The coordinates depend on the channel id alone, not on the angles. Ls gets (-1, 0, 0) in
      // kSurround51, where it stands at 110 degrees, and in kVimo111Ext, where it stands at 90. An
      // id that is not listed, such as that of LFE or Cs, leaves x, y and z untouched even with
      // kAll.
      for (const RoomPosition& p : kRoomPositions) {
        if (p.channelId == channelAt(channel.channelId)) {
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

// "M" resolves to channelC, so a search for the centre channel finds the single mono channel,
// while the label still reads "M".
constexpr auto kMono = rows(kNone, {{"M", 0, 0, 0}});
constexpr auto kStereo = rows(kNone, {{"L", 0, 30, 0}, {"R", 1, -30, 0}});
constexpr auto kLcr = rows(kNone, {{"L", 0, 30, 0}, {"C", 1, 0, 0}, {"R", 2, -30, 0}});
// "S" is another spelling for channelCs. It is the last row but has index 0, so position 0 of this
// layout is the surround and L follows at 1.
constexpr auto kLcrs = rows(kNone, {{"L", 1, 30, 0}, {"C", 2, 0, 0}, {"R", 3, -30, 0}, {"S", 0, 180, 0}});
// The surrounds stand further back here, at 150 degrees, than the 110 used in the five-channel
// tables. The ids are the same, so code that needs the angle must read it from the row of the
// layout in question.
constexpr auto kQuad = rows(kNone, {{"L", 2, 30, 0}, {"R", 3, -30, 0}, {"Ls", 0, 150, 0}, {"Rs", 1, -150, 0}});
constexpr auto kOnScreen = rows(kNone, {{"L", 0, 30, 0}, {"R", 1, -30, 0}, {"HL", 2, 30, 30}, {"HR", 3, -30, 30}});
// The surrounds take indexes 0 and 1 and the front follows: position 0 is Ls, the fourth row, and
// position 2 is L, the first.
constexpr auto kSurround50 =
    rows(kAll, {{"L", 2, 30, 0}, {"C", 3, 0, 0}, {"R", 4, -30, 0}, {"Ls", 0, 110, 0}, {"Rs", 1, -110, 0}});
// LFE is added behind the five others, so their indexes equal those of kSurround50. Its angles are
// 0 and 0 like those of C, which means that only the id or the label tells the two apart.
constexpr auto kSurround51 = rows(
    kAll, {{"L", 2, 30, 0}, {"C", 3, 0, 0}, {"R", 4, -30, 0}, {"Ls", 0, 110, 0}, {"Rs", 1, -110, 0}, {"LFE", 5, 0, 0}});
// Cs sits between Ls and Rs. This moves Rs from index 1 to 2 and the three front channels up by
// one compared with kSurround50.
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
// The back pair comes first with indexes 0 and 1, then the side pair with 2 and 3, then the front
// from 4 on.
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
// There is no centre and no LFE in this table: six rows, with the two front heights behind the
// floor speakers at 4 and 5.
constexpr auto kVimo222 = rows(
    kNone,
    {{"L", 2, 30, 0}, {"R", 3, -30, 0}, {"Ls", 0, 110, 0}, {"Rs", 1, -110, 0}, {"HL", 4, 30, 30}, {"HR", 5, -30, 30}});
// The height ring repeats the order of the floor ring, rear before front: HLs and HRs take 4 and
// 5, HL and HR take 6 and 7.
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
// LFE is the sixth row but has the highest index, 9. The other nine rows therefore keep the
// indexes they have in kVimo90, and the same holds between kVimo100 and kVimo101, where LFE has
// 10.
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
// HC enters the front height row at 8, which pushes HR to 9 and T to 10; in kVimo100 these were 8
// and 9.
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
// Two layout ids share this table, layoutVimo11_1 and layoutVimo11_1Alt, so an edit here changes
// both.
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
// "Ls(s)", "Rs(s)", "Lsr" and "Rsr" resolve to the same ids as "Ls", "Rs", "Lb" and "Rb" in
// kVimo111Ext. A search by id therefore works alike in both tables; only the label text that comes
// back differs.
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
// This has fourteen rows like kVimo131 but a different set of speakers: a rear centre on both
// levels instead of a back pair on the floor. The rear centres stand between left and right in the
// index order too, Cs at 1 and HCs at 7. HCs receives room coordinates, Cs has none to receive.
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
// Without an overhead channel, LFE directly follows the heights at 12. In kVimo131 that index
// belongs to T and LFE moves to 13, so an index must never be carried from one layout to the
// other.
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
// Shared by layoutVimo13_1Ext and layoutVimo13_1ExtAlt.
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
// "Lts" and "Rts" resolve to channelTL and channelTR and so get the room points (-1, 0, 1) and (1,
// 0, 1), directly above the side speakers. The floor channels keep the indexes of kSurround71, but
// LFE moves from 7 to 9 to make room for the top pair.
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
// Here the front comes first, in the index order L, R, C, LFE, and the surrounds follow from 4. C
// is the second row but has index 2, because R takes 1.
constexpr auto k512 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Ls", 4, 110, 0},
                                  {"Rs", 5, -110, 0},
                                  {"LFE", 3, 0, 0},
                                  {"Lts", 6, 90, 60},
                                  {"Rts", 7, -90, 60}});
// LFE stood in the middle of the index order, so leaving it out moves every later channel down by
// one: Ls goes from 4 in k512 to 3 and Rts from 7 to 6.
constexpr auto k502 = rows(kAll, {{"L", 0, 30, 0},
                                  {"C", 2, 0, 0},
                                  {"R", 1, -30, 0},
                                  {"Ls", 3, 110, 0},
                                  {"Rs", 4, -110, 0},
                                  {"Lts", 5, 90, 60},
                                  {"Rts", 6, -90, 60}});
// Six heights in the index order front, top, rear: HL and HR at 7 and 8, TL and TR at 9 and 10,
// HLs and HRs at 11 and 12.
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
// LFE takes index 3 directly after L, R and C, so the remaining channels stand one higher than in
// k706.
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
// The wide pair Lw and Rw comes before the sides in the index order. Its room point has y at two
// thirds, between the front speakers at 1 and the side speakers at 0.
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
// Equal to k906 without the top pair. HLs and HRs close the gap and move from 13 and 14 to 11 and
// 12.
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
// The only heights are TL and TR, at 10 and 11, the indexes that HL and HR have in k914 and k916.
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
// This table goes back to the order with the back pair first. The wide pair follows the front at 7
// and 8, which moves the heights up by two compared with kVimo130: HLs from 7 to 9 and T from 12
// to 14.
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
// The first twenty-one indexes stay as in kVimoMax201, with TLf and TRf in the places of TL and TR
// and LFE still at 20. The added rear top pair therefore gets 21 and 22, behind LFE. With kAll,
// the ids missing from kRoomPositions, such as those of Lssf and TLf, stay without coordinates.
constexpr auto kVimoMax221 =
    rows(kAll, {{"L", 0, 30, 0},       {"C", 1, 0, 0},         {"R", 2, -30, 0},       {"Lssf", 3, 60, 0},
                {"Rssf", 4, -60, 0},   {"Lssb", 5, 110, 0},    {"Rssb", 6, -110, 0},   {"Lsr", 7, 150, 0},
                {"Rsr", 8, -150, 0},   {"HL", 9, 30, 30},      {"HC", 10, 0, 30},      {"HR", 11, -30, 30},
                {"HLssf", 12, 60, 30}, {"HRssf", 13, -60, 30}, {"HLssb", 14, 110, 30}, {"HRssb", 15, -110, 30},
                {"HLsr", 16, 150, 30}, {"HRsr", 17, -150, 30}, {"TLf", 18, 60, 60},    {"TRf", 19, -60, 60},
                {"TLb", 21, 110, 60},  {"TRb", 22, -110, 60},  {"LFE", 20, 0, 0}});
// The added wide speakers get 23 to 26, although they are written beside their neighbours in the
// list. The indexes up to 22 equal those of kVimoMax221.
constexpr auto kVimoMax261 =
    rows(kAll, {{"L", 0, 30, 0},       {"C", 1, 0, 0},         {"R", 2, -30, 0},       {"Lw", 23, 40, 0},
                {"Rw", 24, -40, 0},    {"Lssf", 3, 60, 0},     {"Rssf", 4, -60, 0},    {"Lssb", 5, 110, 0},
                {"Rssb", 6, -110, 0},  {"Lsr", 7, 150, 0},     {"Rsr", 8, -150, 0},    {"HL", 9, 30, 30},
                {"HC", 10, 0, 30},     {"HR", 11, -30, 30},    {"HLw", 25, 40, 30},    {"HRw", 26, -40, 30},
                {"HLssf", 12, 60, 30}, {"HRssf", 13, -60, 30}, {"HLssb", 14, 110, 30}, {"HRssb", 15, -110, 30},
                {"HLsr", 16, 150, 30}, {"HRsr", 17, -150, 30}, {"TLf", 18, 60, 60},    {"TRf", 19, -60, 60},
                {"TLb", 21, 110, 60},  {"TRb", 22, -110, 60},  {"LFE", 20, 0, 0}});
// Only the marked rows get coordinates. Ls, Lb, HLs and HCs have an entry in kRoomPositions as
// well but are left without one here. Instead of a plain LFE there are two low-frequency channels
// with ids of their own, at 22 and 23.
constexpr auto kNhk222 =
    rows(kMarked, {{"L", 0, 30, 0, kPos},     {"C", 1, 0, 0, kPos},   {"R", 2, -30, 0, kPos},   {"LC", 3, 40, 0},
                   {"RC", 4, -40, 0},         {"Ls", 5, 110, 0},      {"Rs", 6, -110, 0},       {"Lb", 7, 150, 0},
                   {"Rb", 8, -150, 0},        {"Cs", 9, 180, 0},      {"HL", 10, 30, 30, kPos}, {"HC", 11, 0, 30, kPos},
                   {"HR", 12, -30, 30, kPos}, {"T", 13, 0, 90, kPos}, {"HLs", 14, 110, 30},     {"HRs", 15, -110, 30},
                   {"HLb", 16, 150, 30},      {"HRb", 17, -150, 30},  {"HCs", 18, 180, 30},     {"BL", 19, 30, -30},
                   {"BR", 20, -30, -30},      {"BC", 21, 0, -30},     {"LFE1", 22, 0, 0},       {"LFE2", 23, 0, 0}});

// Every table with its length, so that no search can run past the rows it has.
const LargeLayoutChannelMap& layoutChannelSpans() {
  // Built on the first call and kept for the whole run; the language makes that first call safe
  // from several threads. The spans refer to the constant arrays above and own nothing. A new
  // layout has to be entered here, or the searches report no channels for it.
  static const LargeLayoutChannelMap table{
      {layoutMono, kMono},
      {layoutStereo, kStereo},
      {layoutLcr, kLcr},
      {layoutLcrs, kLcrs},
      {layoutQuad, kQuad},
      {layoutOnScreen2_2H, kOnScreen},
      {layoutSurround5_0, kSurround50},
      {layoutSurround5_1, kSurround51},
      {layoutSurround6_0, kSurround60},
      {layoutSurround6_1, kSurround61},
      {layoutSurround7_0, kSurround70},
      {layoutSurround7_1, kSurround71},
      {layoutVimo222, kVimo222},
      {layoutVimo8_0, kVimo80},
      {layoutVimo9_1, kVimo91},
      {layoutVimo10_1, kVimo101},
      {layoutVimo11_1, kVimo111},
      {layoutVimo11_1Ext, kVimo111Ext},
      {layoutVimo13_1Ext, kVimo131},
      {layout7_1_2, k712},
      {layout5_1_2, k512},
      {layout7_1_6, k716},
      {layout9_1_6, k916},
      {layout9_1_4, k914},
      {layout9_1_2, k912},
      {layoutVimo12_1Ext, kVimo121},
      {layoutVimo11_1Alt, kVimo111},
      {layoutVimo13_1ExtAlt, kVimo131},
      {layoutVimo13_1With661, kVimo131With661},
      {layoutVimoMax20_1, kVimoMax201},
      {layoutVimoMax22_1, kVimoMax221},
      {layoutVimoMax26_1, kVimoMax261},
      {layout22_2, kNhk222},
      {layoutVimo9_0, kVimo90},
      {layoutVimo10_0, kVimo100},
      {layoutVimo11_0, kVimo110},
      {layoutVimo11_0Ext, kVimo110Ext},
      {layoutVimo13_0Ext, kVimo130},
      {layout5_0_2, k502},
      {layout7_0_2, k702},
      {layout13_0Wx, k130Wx},
      {layout13_1Wx, k131Wx},
      {layout7_0_6, k706},
      {layout9_0_6, k906},
      {layout9_0_4, k904},
  };
  return table;
}

// The same tables as bare pointers to their first row. The length is lost on the way, so a reader
// of this map must get the row count elsewhere. It is derived from the spans, so a layout entered
// there appears here as well.
const LayoutChannelMap& layoutChannelInstance() {
  static const LayoutChannelMap table = [] {
    LayoutChannelMap pointers;
    for (const auto& [layoutId, channels] : layoutChannelSpans()) pointers.emplace(layoutId, channels.data());
    return pointers;
  }();
  return table;
}

// The four tables with more than sixteen rows: 21, 23, 27 and 24 in the order given. They are
// listed here a second time by hand, so a change to one of these entries has to be made in both
// maps.
const LargeLayoutChannelMap& largeLayoutChannelInstance() {
  static const LargeLayoutChannelMap table{
      {layoutVimoMax20_1, kVimoMax201},
      {layoutVimoMax22_1, kVimoMax221},
      {layoutVimoMax26_1, kVimoMax261},
      {layout22_2, kNhk222},
  };
  return table;
}

}  // namespace

// constinit guarantees that both objects are ready before any start-up code runs, since all they
// are given is the address of a function. They can therefore be named from the initialisers of
// other source files.
constinit const StaticTable<LayoutChannelMap> layoutChannelTable{&layoutChannelInstance};
constinit const StaticTable<LargeLayoutChannelMap> largeLayoutChannelTable{&largeLayoutChannelInstance};

std::span<const ChannelInfo> getLayoutChannelTable(LayoutId layoutId) {
  // The catalogue gives the length; a layout without a catalogue entry (30) or
  // without a table (28) has no rows to search.
  int32_t count = getLayoutNrChannels(layoutId);
  // This must come before the cast below: a negative count would turn into a huge unsigned number.
  if (count <= 0) return {};
  const LargeLayoutChannelMap& spans = layoutChannelSpans();
  auto it = spans.find(layoutId);
  if (it == spans.end()) return {};
  // Asking a span for more rows than it has is undefined, hence the smaller of the two numbers: a
  // count of 8 on a table of six rows gives six. A smaller count drops rows from the end of the
  // list, not the highest indexes: 8 on the ten rows of kVimo91 would lose HLs and HRs, indexes 5
  // and 6, and keep LFE with 9.
  return it->second.first(std::min(static_cast<std::size_t>(count), it->second.size()));
}

// Returns the row with this channel id, or null if the layout has no rows or none of them matches.
// No table repeats an id, so the first match is the only one.
const ChannelInfo* getLayoutChannel(LayoutId layoutId, int32_t channelId) {
  for (const ChannelInfo& channel : getLayoutChannelTable(layoutId)) {
    if (channel.channelId == channelId) return &channel;
  }
  return nullptr;
}

const ChannelInfo* findLayoutChannel(LayoutId layoutId, int32_t channelId) {
  return getLayoutChannel(layoutId, channelId);
}

// Searches by the index field, not by row number. For kSurround51, position 0 gives Ls although L
// is the first row. A negative or too large position matches nothing and gives null.
const ChannelInfo* getLayoutChannelByPosition(LayoutId layoutId, int32_t position) {
  for (const ChannelInfo& channel : getLayoutChannelTable(layoutId)) {
    if (channel.index == position) return &channel;
  }
  return nullptr;
}

const ChannelInfo* findLayoutChannelAt(LayoutId layoutId, int32_t position) {
  return getLayoutChannelByPosition(layoutId, position);
}

// True only if the catalogue gives a positive count and a table is present; either one alone is
// not enough.
bool layoutHasChannels(LayoutId layoutId) { return !getLayoutChannelTable(layoutId).empty(); }

// LFE1 and LFE2 occur only in kNhk222, the other tables use the plain LFE id. All three must be
// tested, or a low-frequency channel of that layout would count as a normal one.
bool isLfeChannelId(int32_t channelId) {
  const channel_id c = channelAt(channelId);
  return c == channelLfe || c == channelLfe1 || c == channelLfe2;
}

namespace {
// The variable exists for the side effect of its initialiser: the comma expression calls get() on
// both tables during start-up, then discards the results and yields true. The attribute prevents a
// warning, as nothing reads the value.
[[maybe_unused]] const bool layoutChannelsBuiltAtStartUp =
    (layoutChannelTable.get(), largeLayoutChannelTable.get(), true);
}  // namespace
