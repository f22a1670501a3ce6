#pragma once
// Fragmented output: into one directory an initialisation segment
// ("<stem>_init.mp4"), media segments ("<stem>_000000000.m4s", ...) and an
// HLS media playlist ("<stem>.m3u8", version 7, VOD) that lists them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "comp/zu/mp4/writer/binary.h"
#include "comp/zu/mp4/writer/interface.h"
#include "comp/zu/mp4/writer/track_state.h"

namespace vimo::zu::mp4::writer {

// The "styp" payload (16 bytes).
[[nodiscard]] bool write_segment_type(ByteSpan& span);

// The boxes of one media segment after "styp": "sidx", "moof" {"mfhd",
// "traf" {"tfhd", "tfdt", "trun"}} and the "mdat" header.
struct FragmentBoxTree {
  BoxSlot sidx, moof, mfhd, traf, tfhd, tfdt, trun, mdat;

  // Lays out from the layout's cursor; returns the bytes up to the first
  // media byte. The boxes' versions and flags follow the track state.
  uint64_t layout(Layout& layout, const TrackState& track);
  [[nodiscard]] bool write(ByteSpan& span, const Layout& layout, const TrackState& track) const;
};

// "#EXTINF" text of a fragment duration in milliseconds: seconds in single
// precision with six decimals.
std::string playlist_duration(float milliseconds);

class Fragmented final : public Interface {
 public:
  Fragmented() = default;
  ~Fragmented() override;

  vimo_ReturnCode_t initialize(const Config& config) override;
  vimo_ReturnCode_t set_file_written_callback(void* user_data, FileWrittenFunction function) override;
  vimo_ReturnCode_t write(uint64_t sample_count, ConstByteSpan bytes) override;
  vimo_ReturnCode_t update_stream_info(const synchro::Metadata& metadata) override;
  vimo_ReturnCode_t finalize() override;

  const TrackState& track() const { return track_; }
  const std::filesystem::path& playlist_path() const { return playlist_path_; }

 private:
  vimo_ReturnCode_t write_playlist_header();
  vimo_ReturnCode_t write_init_segment();
  vimo_ReturnCode_t flush_fragment();
  [[nodiscard]] bool append_to_playlist(const std::string& text);
  std::filesystem::path file_path(const std::string& suffix) const;

  memory::Manager memory_ = memory::Manager::heap();
  synchro::Metadata synchro_{};
  std::vector<uint8_t> media_;
  TrackState track_;
  float fragment_ms_ = 0.0f;
  float max_fragment_ms_ = 0.0f;
  uint64_t sample_rate_ = 0;
  std::filesystem::path directory_;
  std::string stem_;
  std::vector<uint8_t> header_;
  bool initialized_ = false;
  bool finalized_ = false;
  FileWrittenFunction function_ = nullptr;
  void* user_data_ = nullptr;
  std::filesystem::path playlist_path_;
  std::filesystem::path init_segment_path_;
  std::filesystem::path last_media_segment_path_;
  bool no_playlist_ = false;
  bool rewrite_init_segment_ = false;
};

}  // namespace vimo::zu::mp4::writer
