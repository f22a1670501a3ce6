#pragma once
// The state of the one track of an MP4 file the writers build: its codec
// configuration, its samples and chunks, and the texts and times its movie
// box carries.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comp/zu/mp4/writer/interface.h"
#include "comp/zu/synchro/vzud_box.h"

namespace vimo::zu::mp4::writer {

struct Sample {
  uint64_t duration;  // timescale units
  uint64_t size;      // bytes
};

struct Chunk {
  uint64_t sample_count;
  uint64_t byte_size;
  std::optional<uint64_t> offset;
};

struct TrackState {
  VzudBox vzud_box{};
  std::vector<Sample> samples;
  uint32_t rate_multiplier = 1;
  uint64_t duration = 0;     // sum of the sample durations
  uint64_t total_bytes = 0;  // sum of the sample sizes
  std::string tool_text;
  int32_t output_mode = kDefault;
  std::optional<uint64_t> estimated_nr_chunks;
  std::vector<Chunk> chunks;
  std::optional<uint64_t> creation_time;  // MP4 time
  std::string custom_versions;            // joined by ";"

  // The current fragment of a fragmented file.
  uint64_t fragment_duration = 0;
  uint64_t fragment_bytes = 0;
  uint64_t fragment_decode_time = 0;
  uint64_t fragment_counter = 0;

  // The current sample rate times the rate multiplier (32-bit product).
  uint32_t timescale() const { return vzud_box.current_stream_info.sample_rate * rate_multiplier; }

  // Creation time as 100-nanosecond ticks since 1970.
  void set_creation_time(int64_t ticks);

  // Joins the strings with ";" between neighbours; false (with the error line
  // on standard error) when one of them contains ";".
  [[nodiscard]] bool set_custom_versions(const std::vector<std::string>& versions);

  // 8, or 16 when the media bytes and an 8-byte header reach 2^32.
  uint64_t mdat_header_size() const { return media_header_size(total_bytes); }
  static uint64_t media_header_size(uint64_t bytes) { return bytes + 8 > 0xFFFFFFFFull ? 16 : 8; }

  // Whether the movie, track, edit and media headers need 64-bit times: a
  // duration or a creation time beyond 32 bits.
  bool wide_times() const;
};

// The tool text of an encoder version: library, interface and
// "major.minor.patch" joined by "-", "beta<n>" for a beta, "-<build>".
std::string tool_text(const char* library, const char* interface, uint32_t major, uint32_t minor, uint32_t patch,
                      uint32_t beta, const char* build_hash);

}  // namespace vimo::zu::mp4::writer
