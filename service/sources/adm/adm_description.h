#pragma once

// What the service knows of an ADM broadcast-wave file once its metadata has
// been walked: the programmes, the contents (and groups of complementary
// objects) and one record per block format. Positions are room-centric:
// x -100 (left) to 100 (right), y -100 (back) to 100 (front), z 0 (listener
// level) to 100 (top).

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "service/tables/content_lists.h"

// One audioProgramme.
struct obj_program_desc {
  static constexpr int kMaxLabels = 15;

  std::int32_t prog_nr = 0;  // last four id characters read as hexadecimal
  std::int32_t has_bed = 0;  // one of its contents is named exactly "Bed"
  std::uint8_t has_loudness = 0;
  std::vector<std::string> content_ids;          // in reference order
  std::vector<std::string> content_names;        // each name once, first-seen order
  std::vector<float> content_values;             // parallel to content_names: the selected alternative gain, 0 for none
  std::int32_t label_count = 0;                  // 0 to 15
  std::array<std::int32_t, 16> label_langs{};    // entry 0 unused; language code as a little-endian integer
  std::array<std::string, 16> names{"Default"};  // entry 0 the programme name, then the label texts
  float loudness = 0.0f;                         // integratedLoudness, LUFS

  bool operator==(const obj_program_desc&) const = default;
};

// One audioContent, or one group of complementary objects.
struct obj_audio_object_desc {
  std::int32_t content_nr = -1;  // last four id characters read as hexadecimal
  std::string content_id;
  // While the file is walked: the complementary group of the content's
  // object (0 none); in the finished list 0 for a content, 1 for a group.
  std::int32_t group = 0;
  std::string first_ref_id;  // first object the content's object references, when it has complementary objects
  std::string first_ref_name;
  std::map<std::uint32_t, std::string> ref_names;      // referenced-object number -> name
  std::map<std::uint32_t, std::int32_t> ref_langs;     // group records: member's first ref number -> language
  std::map<std::uint32_t, content_kind_id> ref_kinds;  // group records: member's first ref number -> content kind
  std::vector<std::string> ref_ids;
  content_kind_id content_kind = contentKindNotDefined;
  std::uint8_t from_adm = 0;
  std::string name;
  std::uint8_t has_language = 0;
  std::int32_t language = 0;  // packLanguageCode of the first three characters
  std::uint8_t gain_interact = 0;
  std::uint8_t on_off_interact = 0;
  float gain_min = 0.0f;
  float gain_max = 0.0f;
  std::int32_t pos_cartesian = 1;  // ranges are X, Y, Z; 0 when azimuth or elevation was given
  std::uint8_t pos_interact = 0;
  std::array<float, 6> pos_range{};  // min and max of the first, second and third coordinate
  std::vector<std::uint32_t> ref_numbers;
  std::vector<std::set<std::uint32_t>> ref_number_sets;

  bool operator==(const obj_audio_object_desc&) const = default;
};

// One audioBlockFormat.
struct obj_object_params {
  std::string object_id;
  std::string object_name;
  std::int32_t importance = 0;
  std::uint64_t start_sample = 0;
  float x = 0.0f;
  float y = 100.0f;
  float z = 0.0f;
  float width = 0.0f;
  float depth = 0.0f;
  float height = 0.0f;
  float gain = 1.0f;  // linear
  std::int32_t channel_lock = 0;
  std::int32_t has_zone_exclusion = 0;
  std::uint32_t zone_mask = 0xFFFF;  // bit n: zone n of the speaker-zone table may play
  std::int32_t is_lfe = 0;
  float lfe_gain = 0.0f;
  content_kind_id content_kind = contentKindNotDefined;

  bool operator==(const obj_object_params&) const = default;
};

// The ADM source description: the reader fills the programmes and contents.
struct obj_source_desc {
  std::vector<obj_program_desc> programs{obj_program_desc{}};
  std::vector<obj_audio_object_desc> contents;
  std::vector<obj_object_params> blocks;
  // Object id -> the programmes (by index) whose contents name it, directly
  // or through the objects they reference; objects no programme names are absent.
  std::map<std::string, std::set<std::size_t>> programmes_of_object;

  bool operator==(const obj_source_desc&) const = default;
};

// The number of an ADM id: its last four characters read as hexadecimal
// ("APR_1001" gives 4097). Characters that are no hexadecimal digit end the
// number early; an id shorter than four characters is read whole.
std::uint32_t admIdNumber(std::string_view id);

// The first three characters of a language code as c0 + c1 * 256 + c2 * 65536.
std::int32_t packLanguageCode(std::string_view language);

// The first four bytes of a language code as a little-endian integer, bytes
// after the code's end counting as 0.
std::int32_t languageInteger(std::string_view language);
