#pragma once
// The MP4 writer of encoded Zu streams: its options, the records it
// exchanges with its caller and the interface every output mode implements.
//
// Output modes: 0 keeps every block in memory and writes the file at
// finalize; 1 streams the media data and appends the movie box; 2 writes a
// pre-sized movie box first (fast start); 3 writes an initialisation
// segment, media segments and an HLS playlist.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comp/zu/mp4/writer/binary.h"
#include "comp/zu/synchro/metadata.h"
#include "core/std/memory_handle.h"
#include "core/std/records.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

typedef struct vimo_zu_mp4_v1_writer_parameter_FileWrittenInfo_ {
  int32_t kind;      // 0 playlist header, 1 playlist complete, 2 init segment, 3 media segment, 4 single file
  const char* path;  // UTF-8, valid only during the call
  float duration_s;
  uint64_t sequence;
} vimo_zu_mp4_v1_writer_parameter_FileWrittenInfo_t;

typedef void (*vimo_zu_mp4_v1_writer_FileWrittenFunction_t)(void* user_data,
                                                            vimo_zu_mp4_v1_writer_parameter_FileWrittenInfo_t info);

typedef struct vimo_zu_mp4_v1_writer_parameter_Static_ {
  int32_t output_mode;
  const char* output_path;  // UTF-8; the stem of the files in mode 3
  vimo_zu_synchro_Metadata_t synchro;
  vimo::Optional<uint32_t> max_fragment_duration;  // milliseconds, mode 3
  vimo::Optional<uint32_t> content_length;         // samples, mode 2
  vimo::Optional<uint32_t> expected_payload_size;  // megabytes, mode 2
  vimo::Vector<const char*> custom_versions;
  vimo::Optional<uint32_t> max_chunk_size;  // megabytes
  vimo_bool_t no_playlist;
  vimo_bool_t no_rate_scaling;
} vimo_zu_mp4_v1_writer_parameter_Static_t;

}  // extern "C"

namespace vimo::zu::mp4::writer {

using FileWrittenInfo = vimo_zu_mp4_v1_writer_parameter_FileWrittenInfo_t;
using FileWrittenFunction = vimo_zu_mp4_v1_writer_FileWrittenFunction_t;

enum OutputMode : int32_t {
  kDefault = 0,
  kNoFastStart = 1,
  kFastStart = 2,
  kFragmented = 3,
};

enum FileKind : int32_t {
  kPlaylistHeader = 0,
  kPlaylistComplete = 1,
  kInitSegment = 2,
  kMediaSegment = 3,
  kSingleFile = 4,
};

// The options of one writer. The synchro metadata and the encoder version
// are deep copies in memory of the record's own manager.
class Config {
 public:
  Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  std::filesystem::path output_path;
  std::string output_path_utf8;
  std::optional<synchro::Metadata> synchro;
  std::optional<synchro::EncoderVersion> encoder_version;
  memory::Manager manager;
  std::optional<uint64_t> content_length;
  std::optional<uint64_t> max_fragment_duration;
  std::vector<std::string> custom_versions;
  std::optional<int64_t> creation_time;  // 100-nanosecond ticks since 1970
  std::optional<uint64_t> max_chunk_size;
  std::optional<uint64_t> expected_payload_size;
  uint32_t rate_ratio = 1;
  bool no_rate_scaling = false;
  bool no_playlist = false;
  uint32_t output_mode = 0;

  Config& set_mode(uint32_t mode);
  // A UTF-8 path; '\' counts as a separator like '/'.
  Config& set_file_name(const std::string& utf8);
  // Deep copy of the metadata; when the maximum and current sample rates
  // differ, rate_ratio becomes their integer quotient. A failed copy leaves
  // no synchro.
  Config& set_stream_info(const synchro::Metadata& metadata);
  Config& set_flag_b(bool no_playlist_);
  Config& set_value(std::optional<uint64_t> max_fragment_duration_ms);
  Config& set_optional_pair(std::optional<uint64_t> content_length_samples);
  Config& set_encoder_version(const synchro::EncoderVersion& version);
  Config& set_flag_a(bool no_rate_scaling_);
  Config& set_max_chunk_size(std::optional<uint64_t> bytes);
  Config& set_expected_payload_size(std::optional<uint64_t> bytes);
  Config& set_creation_time(int64_t ticks_since_1970);
  Config& set_string_list(std::vector<std::string> versions);

  // 133 when durations would be scaled by a ratio that is not exact: the
  // maximum rate differs from the current one and is not a positive whole
  // multiple of it. 136 without synchro metadata.
  vimo_ReturnCode_t check_rates() const;
  // The multiplier of sample durations: 1 without scaling, else rate_ratio.
  uint32_t rate_multiplier() const { return no_rate_scaling ? 1 : rate_ratio; }

 private:
  // Storage of the encoder-version texts of the second copy.
  std::string version_texts_[3];
};

// Converts the static parameters into `config` (setters in their order);
// `now_ticks` becomes the creation time. 131 for a mode outside 0..3, 127 for
// a null output path, 1 when the metadata cannot be copied.
vimo_ReturnCode_t config_from_static(const vimo_zu_mp4_v1_writer_parameter_Static_t& parameters, int64_t now_ticks,
                                     Config& config);

// The interface of every output mode. One caller drives one writer from one
// thread. A writer destroyed while initialized and not finalized finalizes
// first and ignores the result.
class Interface {
 public:
  virtual ~Interface() = default;
  virtual vimo_ReturnCode_t initialize(const Config& config) = 0;
  virtual vimo_ReturnCode_t set_file_written_callback(void* user_data, FileWrittenFunction function) = 0;
  virtual vimo_ReturnCode_t write(uint64_t sample_count, ConstByteSpan bytes) = 0;
  virtual vimo_ReturnCode_t update_stream_info(const synchro::Metadata& metadata) = 0;
  virtual vimo_ReturnCode_t finalize() = 0;
};

// The tool text of the configuration's encoder version, or empty.
std::string config_tool_text(const Config& config);

}  // namespace vimo::zu::mp4::writer
