#pragma once
// Speaker layouts of the room-centric panner: a header and one record per
// speaker with its room-centric position (x -1 left to +1 right, y +1 front
// to -1 back, z 0 ear level, 1 height/top, -0.5 bottom), its zone groups and
// a weight. Built-in layouts come by name (shared by all threads) and by
// layout id (one record per thread).

#include <cstdint>

#include "comp/api/registry.h"

extern "C" {

typedef struct vimo_lyrpan_v1_Speaker_ {
  int32_t id;  // -1: none
  float x;
  float y;
  float z;
  uint32_t zone_mask;  // 16 zone groups, one bit each
  float gain;          // 0 for low-frequency speakers, which are never fed
} vimo_lyrpan_v1_Speaker_t;

typedef struct vimo_lyrpan_v1_SpeakerLayout_ {
  int32_t layout_id;  // 0 for named layouts and constructed ones
  uint32_t count;
  vimo_lyrpan_v1_Speaker_t* speakers;
} vimo_lyrpan_v1_SpeakerLayout_t;

typedef struct vimo_lyrpan_v1_SpeakerLayout_Parameters_ {
  uint32_t count;
} vimo_lyrpan_v1_SpeakerLayout_Parameters_t;

struct vimo_lyrpan_v1_api_SpeakerLayout_t {
  vimo_api_Descriptor_t header;
  const char* (*type_name)(int32_t index);
  const vimo_lyrpan_v1_SpeakerLayout_t* (*layout_by_name)(const char* name);
  // The calling thread's record: hand a copy, never the pointer, to another
  // thread.
  const vimo_lyrpan_v1_SpeakerLayout_t* (*layout_by_id)(uint32_t id);
};

vimo_lyrpan_v1_api_SpeakerLayout_t* vimo_lyrpan_v1_api_SpeakerLayout_get(void);

}  // extern "C"

static_assert(sizeof(vimo_lyrpan_v1_Speaker_t) == 24);
static_assert(sizeof(vimo_lyrpan_v1_SpeakerLayout_t) == 16);

namespace vimo::lyrpan {

// Zone groups: bits 0-6 ear layer (front left, front centre, front right,
// side left, side right, back left, back right), 7-13 height layer (front
// left, front centre, front right, side left, side right, back left, back
// right), 14-15 top layer (left, right).
// Column codes 0-4 (left to right), row codes 0 front, 1-2 side, 3 back,
// layer codes 2 ear, 3 height, 4 top (others: no zone).
uint32_t zone_mask(int column, int row, int layer) noexcept;
// Column x of the regular (-1, -0.5, 0, 0.5, 1) or wide (-1, -1, 0, 1, 1) set.
float column_x(int column, bool wide) noexcept;
// Row y of row set 0 (1, 0, -0.5, -1), 1 (1, 0, -1, -1) or 2 (1, 0, 0, -1).
float row_y(int row, int set) noexcept;
// Layer z: -0.5 bottom (1), 0 ear (2), 1 height (3) and top (4).
float layer_z(int layer) noexcept;

// A layout record with room for N speakers; the header's count and pointer
// follow the used count whenever the record is handed out.
template <uint32_t N>
struct FixedLayout {
  vimo_lyrpan_v1_SpeakerLayout_t header{};
  uint64_t used = 0;
  vimo_lyrpan_v1_Speaker_t speakers[N]{};

  [[nodiscard]] bool push_speaker(const vimo_lyrpan_v1_Speaker_t& s) noexcept {
    if (used >= N) return false;
    speakers[used++] = s;
    return true;
  }
  void swap(FixedLayout& other) noexcept {
    FixedLayout t = *this;
    *this = other;
    other = t;
  }
  void reset() noexcept {
    FixedLayout empty;
    swap(empty);
  }
  const vimo_lyrpan_v1_SpeakerLayout_t* refresh() noexcept {
    header.count = static_cast<uint32_t>(used);
    header.speakers = used == 0 ? nullptr : speakers;
    return &header;
  }
};

const char* type_name(int32_t index) noexcept;
const vimo_lyrpan_v1_SpeakerLayout_t* layout_by_name(const char* name) noexcept;
const vimo_lyrpan_v1_SpeakerLayout_t* layout_by_id(uint32_t id) noexcept;

// The layout ids that layout_by_id serves, ascending.
const uint32_t* layout_ids(uint32_t* count) noexcept;

// A layout together with its own copy of the speakers, for handing a
// per-thread layout to another thread.
struct OwnedLayout {
  vimo_lyrpan_v1_SpeakerLayout_t header{};
  vimo_lyrpan_v1_Speaker_t speakers[45]{};

  OwnedLayout() noexcept = default;
  OwnedLayout(const OwnedLayout& other) noexcept { *this = other; }
  OwnedLayout& operator=(const OwnedLayout& other) noexcept;
  // Copies up to 45 speakers of `layout`; false for null or a larger layout.
  [[nodiscard]] bool assign(const vimo_lyrpan_v1_SpeakerLayout_t* layout) noexcept;
  const vimo_lyrpan_v1_SpeakerLayout_t* get() const noexcept { return &header; }
};

}  // namespace vimo::lyrpan
