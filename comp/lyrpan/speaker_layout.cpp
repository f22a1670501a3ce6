/*
 * Speaker positions come from two kinds of table: short unnumbered lists for the named layouts,
 * and lists of speaker ids that are looked up in a common speaker table. Both fill a FixedLayout
 * through push_speaker, and refresh then sets the header's count and pointer once the record is at
 * its final address. Named records are function statics, while records by id live in thread_local
 * storage and are built on demand. Small code-to-position and code-to-zone functions stand beside
 * them. The tail of the code wraps the lookups and an in-place constructor as plain functions and
 * hands them out in one static table.
 */
#include "comp/lyrpan/speaker_layout.h"

#include <cstring>
#include <limits>
#include <new>

namespace vimo::lyrpan {
namespace {

struct SpeakerDef {
  int32_t id;
  float x, y, z;
  // Zone bits as zone_mask numbers them. Speaker 10 at the back centre has 0x0060, which is back
  // left 0x0020 plus back right 0x0040. The bottom speakers 27 to 29 have mask 0 but gain 1, so a
  // zero mask does not imply a zero gain.
  uint32_t mask;
  float gain;
  // The position some layouts use instead (see LayoutDef::marked).
  float marked_x, marked_y;
};

// Every speaker id that the layouts by id use, with its usual position and
// the alternative position of the entries marked in the layout table.
constexpr SpeakerDef kSpeakers[] = {
    {0, -1, 1, 0, 0x0001, 1, -0.5F, 1}, {1, 1, 1, 0, 0x0004, 1, 0.5F, 1},   {2, 0, 1, 0, 0x0002, 1, 0, 1},
    {3, 0, 1, 0, 0, 0, 0, 1},           {4, -1, -1, 0, 0x0008, 1, -1, 0},   {5, 1, -1, 0, 0x0010, 1, 1, 0},
    {8, -1, -1, 0, 0x0020, 1, -1, -1},  {9, 1, -1, 0, 0x0040, 1, 1, -1},    {10, 0, -1, 0, 0x0060, 1, 0, -1},
    {13, -1, 0, 0, 0x0008, 1, -1, 0},   {14, 1, 0, 0, 0x0010, 1, 1, 0},     {15, -1, 1, 0, 0x0001, 1, -1, 1},
    {16, 1, 1, 0, 0x0004, 1, 1, 1},     {17, -1, 1, 1, 0x0080, 1, -1, 1},   {18, 1, 1, 1, 0x0200, 1, 1, 1},
    {19, 0, 1, 1, 0x0100, 1, 0, 1},     {20, -1, -1, 1, 0x1000, 1, -1, -1}, {21, 1, -1, 1, 0x2000, 1, 1, -1},
    {22, 0, -1, 1, 0x3000, 1, 0, -1},   {23, -1, 0, 1, 0x0400, 1, -1, 0},   {24, 1, 0, 1, 0x0800, 1, 1, 0},
    {25, 0, 0, 1, 0xC000, 1, 0, 0},     {26, -1, 1, 0, 0, 0, -1, 1},        {27, -1, 1, -0.5F, 0, 1, -1, 1},
    {28, 1, 1, -0.5F, 0, 1, 1, 1},      {29, 0, 1, -0.5F, 0, 1, 0, 1},      {30, -1, -1, 1, 0x0400, 1, -1, 0},
    {31, 1, -1, 1, 0x0800, 1, 1, 0},    {32, -1, 1, 1, 0x0080, 1, -1, 1},   {33, 1, 1, 1, 0x0200, 1, 1, 1},
    {36, 1, 1, 0, 0, 0, 1, 1},          {37, -1, 1, 0, 0x0001, 1, -1, 1},   {38, 1, 1, 0, 0x0004, 1, 1, 1},
    {41, -1, -1, 0, 0x0020, 1, -1, -1}, {42, 1, -1, 0, 0x0040, 1, 1, -1},
};

// A speaker id in a layout, with the mark that selects the alternative
// position.
struct Entry {
  int32_t id;
  // Selects marked_x and marked_y only; height, zone mask and gain stay those of the usual entry.
  // Speaker 4 marked moves from y -1 to y 0 and keeps mask 0x0008.
  bool marked;
};
constexpr Entry M(int32_t id) { return {id, true}; }
constexpr Entry P(int32_t id) { return {id, false}; }

// Set by the longest list, layout 13 with 24 speakers. It sizes both the table rows and the
// per-thread records, so a longer layout needs it raised.
constexpr uint32_t kMaxById = 24;

struct LayoutDef {
  uint32_t id;
  // Written by hand and must equal the number of entries listed. Entries left out are zero-filled,
  // which reads as speaker 0 unmarked, so a count that is too high would add extra front left
  // speakers without an error.
  uint32_t count;
  Entry speakers[kMaxById];
};

// clang-format off
constexpr LayoutDef kLayouts[] = {
    {1, 1, {P(2)}},
    {2, 2, {P(0), P(1)}},
    {3, 3, {P(0), P(1), P(2)}},
    {4, 4, {P(0), P(1), P(2), P(10)}},
    {5, 5, {P(0), P(1), P(2), P(4), P(5)}},
    {6, 6, {P(0), P(1), P(2), P(3), P(4), P(5)}},
    {7, 8, {M(0), M(1), P(2), P(3), P(4), P(5), P(15), P(16)}},
    {9, 3, {P(0), P(1), P(10)}},
    {10, 4, {P(0), P(1), P(4), P(5)}},
    {11, 7, {P(0), P(1), P(2), P(3), P(4), P(5), P(10)}},
    {12, 8, {P(0), P(1), P(2), P(3), M(4), M(5), P(8), P(9)}},
    {13, 24, {P(15), P(16), P(2), P(26), P(8), P(9), M(0), M(1), P(10), P(36), P(13), P(14), P(32), P(33), P(19),
              P(25), P(20), P(21), P(23), P(24), P(22), P(29), P(27), P(28)}},
    {14, 8, {P(0), P(1), P(2), P(3), P(4), P(5), P(17), P(18)}},
    {15, 12, {P(0), P(1), P(2), P(26), P(8), P(9), P(36), P(13), P(14), P(32), P(33), P(22)}},
    {16, 10, {P(0), P(1), P(2), P(3), P(4), P(5), P(17), P(18), P(30), P(31)}},
    {17, 12, {P(0), P(1), P(2), P(3), P(4), P(5), P(17), P(18), P(19), P(30), P(31), P(25)}},
    {18, 14, {P(0), P(1), P(2), P(3), M(4), M(5), P(41), P(42), P(17), P(18), P(19), M(30), M(31), P(25)}},
    {19, 12, {P(0), P(1), P(2), P(3), P(8), P(9), P(13), P(14), P(17), P(18), P(20), P(21)}},
    {20, 14, {M(0), M(1), P(2), P(3), P(8), P(9), P(13), P(14), P(32), P(33), P(20), P(21), P(37), P(38)}},
    {1038, 7, {P(0), P(1), P(2), P(3), M(4), M(5), P(10)}},
    {1039, 8, {P(0), P(1), P(2), P(3), M(4), M(5), P(41), P(42)}},
    {1040, 6, {P(0), P(1), P(4), P(5), P(17), P(18)}},
    {1041, 8, {P(0), P(1), P(4), P(5), P(17), P(18), P(30), P(31)}},
    {1042, 11, {P(0), P(1), P(2), P(3), P(4), P(5), P(17), P(18), P(30), P(31), P(25)}},
    {1043, 12, {P(0), P(1), P(2), P(3), P(13), P(14), P(41), P(42), P(17), P(18), P(23), P(24)}},
    {1044, 14, {P(0), P(1), P(2), P(3), P(13), P(14), P(41), P(42), P(17), P(18), P(19), P(30), P(31), P(25)}},
    {1045, 10, {P(0), P(1), P(2), P(3), P(13), P(14), P(41), P(42), P(23), P(24)}},
    {1046, 4, {P(0), P(1), P(17), P(18)}},
    {4096, 2, {P(0), P(1)}},
    {4097, 6, {P(0), P(1), P(2), P(3), P(4), P(5)}},
    {4098, 8, {P(0), P(1), P(2), P(3), P(4), P(5), P(17), P(18)}},
    {4099, 10, {P(0), P(1), P(2), P(3), P(4), P(5), P(17), P(18), P(30), P(31)}},
    {4100, 11, {P(0), P(1), P(2), P(3), P(4), P(5), P(17), P(18), P(30), P(31), P(29)}},
    {4101, 12, {P(0), P(1), P(2), P(13), P(14), P(8), P(9), P(17), P(18), P(22), P(26), P(36)}},
    {4104, 8, {P(0), P(1), P(2), P(3), P(13), P(14), P(8), P(9)}},
    {4105, 12, {P(0), P(1), P(2), P(3), P(13), P(14), P(8), P(9), P(32), P(33), P(20), P(21)}},
};
// clang-format on
constexpr uint32_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];
// A new layout changes this number and needs its id in kLayoutIds too. The compiler rejects too
// many ids there, but too few would leave zeros at the end of the list.
static_assert(kLayoutCount == 36);

// Kept in the same order as kLayouts. Lookups search kLayouts itself; this copy serves layout_ids.
constexpr uint32_t kLayoutIds[kLayoutCount] = {1,    2,    3,    4,    5,    6,    7,    9,    10,   11,   12,   13,
                                               14,   15,   16,   17,   18,   19,   20,   1038, 1039, 1040, 1041, 1042,
                                               1043, 1044, 1045, 1046, 4096, 4097, 4098, 4099, 4100, 4101, 4104, 4105};

// Linear search, since the ids have gaps (6, 7, 11 and 12, for example) and cannot index the table
// directly.
const SpeakerDef* speaker_def(int32_t id) noexcept {
  for (const SpeakerDef& s : kSpeakers) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Fills the record from the table row and leaves it empty on failure, so no partly built layout
// remains. It does not set the header's count or pointer; the caller must call refresh before
// handing the record out.
template <uint32_t N>
bool build_by_id(FixedLayout<N>& record, const LayoutDef& def) noexcept {
  record.reset();
  for (uint32_t i = 0; i < def.count; ++i) {
    const SpeakerDef* s = speaker_def(def.speakers[i].id);
    if (s == nullptr) {
      record.reset();
      return false;
    }
    const bool marked = def.speakers[i].marked;
    const vimo_lyrpan_v1_Speaker_t speaker{
        s->id, marked ? s->marked_x : s->x, marked ? s->marked_y : s->y, s->z, s->mask, s->gain};
    if (!record.push_speaker(speaker)) {
      record.reset();
      return false;
    }
  }
  record.header.layout_id = static_cast<int32_t>(def.id);
  return true;
}

struct NamedSpeaker {
  float x, y, z;
  uint32_t mask;
};

// N is deduced from the array, so the capacity always matches the list. The record is returned by
// value, so refresh must wait until it rests in its final place, or the header would point into a
// temporary. layout_id stays 0.
template <uint32_t N>
FixedLayout<N> build_named(const NamedSpeaker (&speakers)[N]) noexcept {
  FixedLayout<N> record;
  for (const NamedSpeaker& s : speakers) {
    if (!record.push_speaker({-1, s.x, s.y, s.z, s.mask, 1.0F})) {
      record.reset();
      break;
    }
  }
  return record;
}

constexpr NamedSpeaker kStereo[] = {{-1, 1, 0, 0x1}, {1, 1, 0, 0x4}};
constexpr NamedSpeaker kVimo440[] = {{-1, 1, 0, 0x1},  {1, 1, 0, 0x4},   {-1, -1, 0, 0x8},   {1, -1, 0, 0x10},
                                     {-1, 1, 1, 0x80}, {1, 1, 1, 0x200}, {-1, -1, 1, 0x400}, {1, -1, 1, 0x800}};
constexpr NamedSpeaker kVimo540[] = {{-1, 1, 0, 0x1},  {1, 1, 0, 0x4},     {0, 1, 0, 0x2},
                                     {-1, -1, 0, 0x8}, {1, -1, 0, 0x10},   {-1, 1, 1, 0x80},
                                     {1, 1, 1, 0x200}, {-1, -1, 1, 0x400}, {1, -1, 1, 0x800}};

// One record per layout id and thread, built on the thread's first request.
struct ThreadLayouts {
  FixedLayout<kMaxById> records[kLayoutCount];
  // Set only after a successful build, so a failed one is tried again at the next request.
  bool built[kLayoutCount] = {};
};

}  // namespace

// Each code selects a set of zone bits and the result is their intersection; an unknown code
// selects none and makes the result 0. Column 0 with row 1 gives 0x54A9 & 0xCC18 = 0x4408, from
// which layer 2 keeps 0x0008, layer 3 keeps 0x0400 and layer 4 keeps 0x4000. The centre column in
// a side row has bits in the top layer only, so column 2, row 1, layer 2 gives 0.
uint32_t zone_mask(int column, int row, int layer) noexcept {
  uint32_t by_column = 0;
  if (column == 0 || column == 1) by_column = 0x54A9;
  if (column == 2) by_column = 0xF162;
  if (column == 3 || column == 4) by_column = 0xAA54;
  uint32_t by_row = 0;
  if (row == 0) by_row = 0x0387;
  if (row == 1 || row == 2) by_row = 0xCC18;
  if (row == 3) by_row = 0x3060;
  uint32_t by_layer = 0;
  if (layer == 2) by_layer = 0x007F;
  if (layer == 3) by_layer = 0x3F80;
  if (layer == 4) by_layer = 0xC000;
  return by_column & by_row & by_layer;
}

float column_x(int column, bool wide) noexcept {
  static constexpr float kRegular[5] = {-1, -0.5F, 0, 0.5F, 1};
  static constexpr float kWide[5] = {-1, -1, 0, 1, 1};
  // Codes out of range give the centre, the same value as column 2, so a caller cannot tell them
  // apart by the result.
  if (column < 0 || column > 4) return 0;
  return wide ? kWide[column] : kRegular[column];
}

float row_y(int row, int set) noexcept {
  // The sets differ only in row 2: -0.5, -1 or 0.
  static constexpr float kSets[3][4] = {{1, 0, -0.5F, -1}, {1, 0, -1, -1}, {1, 0, 0, -1}};
  if (row < 0 || row > 3 || set < 0 || set > 2) return 0;
  return kSets[set][row];
}

float layer_z(int layer) noexcept {
  if (layer == 1) return -0.5F;
  if (layer == 3 || layer == 4) return 1;
  return 0;
}

// The names must stay the ones layout_by_name compares with, and the upper bound must follow the
// array's length. Null marks the end for a caller that counts up from 0.
const char* type_name(int32_t index) noexcept {
  static constexpr const char* kNames[] = {"stereo", "vimo-440", "vimo-540"};
  if (index < 0 || index > 2) return nullptr;
  return kNames[index];
}

// The match is exact and case-sensitive. Each record is built on the first request for its name,
// and the language makes that initialisation run once even when threads race.
const vimo_lyrpan_v1_SpeakerLayout_t* layout_by_name(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "stereo") == 0) {
    static FixedLayout<2> record = build_named(kStereo);
    // Refresh runs inside the initialiser of a second static, after the record's own. Later calls
    // therefore write nothing, which is what allows threads to share the record.
    static const vimo_lyrpan_v1_SpeakerLayout_t* header = record.refresh();
    return header;
  }
  if (std::strcmp(name, "vimo-440") == 0) {
    static FixedLayout<8> record = build_named(kVimo440);
    static const vimo_lyrpan_v1_SpeakerLayout_t* header = record.refresh();
    return header;
  }
  if (std::strcmp(name, "vimo-540") == 0) {
    static FixedLayout<9> record = build_named(kVimo540);
    static const vimo_lyrpan_v1_SpeakerLayout_t* header = record.refresh();
    return header;
  }
  return nullptr;
}

const vimo_lyrpan_v1_SpeakerLayout_t* layout_by_id(uint32_t id) noexcept {
  // kLayoutCount serves as the "not found" value, as it is one past the last index.
  uint32_t index = kLayoutCount;
  for (uint32_t i = 0; i < kLayoutCount; ++i) {
    if (kLayouts[i].id == id) index = i;
  }
  if (index == kLayoutCount) return nullptr;
  // The returned pointer leads into this storage, so it ends with the calling thread. No lock is
  // needed because no other thread builds or refreshes these records.
  thread_local ThreadLayouts layouts;
  FixedLayout<kMaxById>& record = layouts.records[index];
  if (!layouts.built[index]) {
    if (!build_by_id(record, kLayouts[index])) return nullptr;
    layouts.built[index] = true;
  }
  return record.refresh();
}

// The array is static and is not to be freed; count may be null when only the pointer is wanted.
const uint32_t* layout_ids(uint32_t* count) noexcept {
  if (count != nullptr) *count = kLayoutCount;
  return kLayoutIds;
}

OwnedLayout& OwnedLayout::operator=(const OwnedLayout& other) noexcept {
  if (this != &other) {
    header = other.header;
    std::memcpy(speakers, other.speakers, sizeof speakers);
    // The copied header still points at the other object's speakers, so the pointer is set again
    // to this object's own array. Otherwise it would dangle once the other object is gone.
    header.speakers = header.count == 0 ? nullptr : speakers;
  }
  return *this;
}

// All checks come before the first write, so a refused layout leaves the earlier contents as they
// were. An empty layout is accepted even with a null speaker pointer. The limit of 45 is the
// length of the speakers array and must change with it.
bool OwnedLayout::assign(const vimo_lyrpan_v1_SpeakerLayout_t* layout) noexcept {
  if (layout == nullptr || layout->count > 45 || (layout->count > 0 && layout->speakers == nullptr)) return false;
  header.layout_id = layout->layout_id;
  header.count = layout->count;
  for (uint32_t i = 0; i < layout->count; ++i) speakers[i] = layout->speakers[i];
  header.speakers = layout->count == 0 ? nullptr : speakers;
  return true;
}

}  // namespace vimo::lyrpan

namespace {

// 16 + 24 x count must fit the 32-bit size; larger counts are refused by
// size and construct alike.
constexpr uint32_t kMaxConstructedCount = (std::numeric_limits<uint32_t>::max() - 16) / 24;

// Returns the bytes layout_construct needs for a header followed directly by its speakers: a count
// of 3 gives 16 + 72 = 88. Since even an empty layout takes 16 bytes, 0 can only mean refusal.
uint32_t layout_size(const void* parameters) {
  if (parameters == nullptr) return 0;
  const uint32_t count = static_cast<const vimo_lyrpan_v1_SpeakerLayout_Parameters_t*>(parameters)->count;
  // Must come before the multiplication, which would wrap to a small size. The limit is 178956969;
  // one more speaker would make the sum exactly 2^32.
  if (count > kMaxConstructedCount) return 0;
  return 16 + 24 * count;
}

// Builds in the caller's block, which must hold layout_size bytes and be aligned for the header's
// pointer. Nothing is allocated here. The header points into the same block, so copying the bytes
// elsewhere leaves the copy pointing at the old place.
void* layout_construct(void* memory, const void* parameters) {
  if (memory == nullptr || parameters == nullptr) return nullptr;
  const uint32_t count = static_cast<const vimo_lyrpan_v1_SpeakerLayout_Parameters_t*>(parameters)->count;
  if (count > kMaxConstructedCount) return nullptr;
  auto* header = new (memory) vimo_lyrpan_v1_SpeakerLayout_t{};
  // 16 is the size of the header. Unlike refresh, this leaves a non-null speaker pointer for a
  // count of 0, so readers must go by the count.
  auto* speakers = reinterpret_cast<vimo_lyrpan_v1_Speaker_t*>(static_cast<unsigned char*>(memory) + 16);
  for (uint32_t i = 0; i < count; ++i) new (speakers + i) vimo_lyrpan_v1_Speaker_t{-1, 0, 0, 0, 0, 0};
  header->layout_id = 0;
  header->count = count;
  header->speakers = speakers;
  return memory;
}

// Nothing to release: header and speakers are plain data and the block belongs to the caller.
void layout_destruct(void*) {}

const char* api_type_name(int32_t index) { return vimo::lyrpan::type_name(index); }
const vimo_lyrpan_v1_SpeakerLayout_t* api_layout_by_name(const char* name) {
  return vimo::lyrpan::layout_by_name(name);
}
const vimo_lyrpan_v1_SpeakerLayout_t* api_layout_by_id(uint32_t id) { return vimo::lyrpan::layout_by_id(id); }

}  // namespace

vimo_lyrpan_v1_api_SpeakerLayout_t* vimo_lyrpan_v1_api_SpeakerLayout_get(void) {
  // Filled once on the first call, so later calls return the same address.
  static vimo_lyrpan_v1_api_SpeakerLayout_t table = [] {
    vimo_lyrpan_v1_api_SpeakerLayout_t t{};
    t.header = vimo::api::make_header(1, 0, 1, VIMO_API_BETA_RELEASE, "vimo_lyrpan", "SpeakerLayout", &layout_size,
                                      &layout_construct, &layout_destruct);
    t.type_name = &api_type_name;
    t.layout_by_name = &api_layout_by_name;
    t.layout_by_id = &api_layout_by_id;
    return t;
  }();
  return &table;
}
