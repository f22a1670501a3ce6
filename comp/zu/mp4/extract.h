#pragma once
// Reads an MP4 file carrying the Zu codec into a plain description: every
// codec track with its codec configuration and, for unfragmented files, the
// place, size and duration of every sample; the tool versions and the iTunes
// items. Every string and array lives in the result's memory manager.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "comp/zu/mp4/parser/box.h"
#include "comp/zu/mp4/parser/queries.h"
#include "comp/zu/synchro/vzud_box.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

extern "C" {

typedef struct vimo_zu_mp4_v1_serde_Sample_ {
  uint64_t offset;
  uint32_t size;
  uint32_t duration;
} vimo_zu_mp4_v1_serde_Sample_t;

typedef struct vimo_zu_mp4_v1_serde_Track_ {
  uint32_t track_id;
  uint64_t creation_time;
  const char* creation_time_text;
  uint32_t timescale;
  uint64_t duration;
  const char* duration_text;
  uint64_t sample_entry_offset;
  uint64_t sample_entry_size;
  vimo_zu_mp4_VzudBox_t vzud_box;
  uint64_t sample_count;
  vimo_zu_mp4_v1_serde_Sample_t* samples;
} vimo_zu_mp4_v1_serde_Track_t;

typedef struct vimo_zu_mp4_v1_serde_IlstItem_ {
  int32_t item;
  const char* text;
  int32_t value_type;
  const char* name;
  bool bool_value;
  uint8_t uint8_value;
  uint16_t uint16_value;
  uint32_t uint32_value;
  uint16_t track_number;
  uint16_t total_tracks;
  uint16_t disk_number;
  uint16_t total_disks;
  uint8_t image_format;
  uint64_t binary_size;
  const uint8_t* binary_data;
} vimo_zu_mp4_v1_serde_IlstItem_t;

typedef struct vimo_zu_mp4_v1_serde_Mp4Info_ {
  uint64_t tool_version_count;
  const char** tool_versions;
  uint64_t item_count;
  vimo_zu_mp4_v1_serde_IlstItem_t* items;
  uint64_t track_count;
  vimo_zu_mp4_v1_serde_Track_t* tracks;
} vimo_zu_mp4_v1_serde_Mp4Info_t;

}  // extern "C"

namespace vimo::zu::mp4::v1 {

struct ExtractedMp4 {
  bool fragmented = false;
  memory::Manager memory;
  vimo_zu_mp4_v1_serde_Mp4Info_t info{};
};

// Parses the whole stream and extracts its codec tracks.
vimo_ReturnCode_t read_mp4_info(std::istream& stream, ExtractedMp4& out);
vimo_ReturnCode_t extract_codec_tracks(const std::vector<parser::Box>& top_level, uint64_t file_size,
                                       ExtractedMp4& out);

// Opens the file at `path` and reads it; `out` is replaced only on success.
vimo_ReturnCode_t read_file(const char* path, ExtractedMp4& out);

// "h:mm:ss.mmm"; empty for a timescale of 0.
std::string format_duration(uint64_t duration, uint32_t timescale);
// "%Y-%m-%d %H:%M:%S" in UTC of seconds since 1904; empty before 1970.
std::string format_mp4_time(uint64_t seconds);
// The parts between ";" separators, empty parts dropped.
std::vector<std::string> split(const std::string& text);
// 1..67 for the registered item types, else 0.
int32_t ilst_item_kind(FourCC type);

// Deep-copies the codec configuration into `manager`.
[[nodiscard]] bool copy_vzud_box(const VzudBox& source, VzudBox& target, const memory::Manager& manager);

}  // namespace vimo::zu::mp4::v1
