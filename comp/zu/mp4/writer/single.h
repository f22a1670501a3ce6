#pragma once
// The single-file writers: one MP4 file with one Zu track. Default keeps the
// blocks in memory and writes the file at finalize ("ftyp", "moov",
// "mdat"); NoFastStart streams the blocks and appends the movie box ("ftyp",
// "skip", "mdat", "moov"); FastStart writes a movie box sized from an
// estimate first and rewrites it in place ("ftyp", "moov", "skip", "mdat").

#include <cstdint>
#include <string>
#include <vector>

#include "comp/zu/mp4/writer/binary.h"
#include "comp/zu/mp4/writer/interface.h"
#include "comp/zu/mp4/writer/output_file.h"
#include "comp/zu/mp4/writer/track_state.h"

namespace vimo::zu::mp4::writer {

// ceil(sample_rate / samples * bytes * 8) in double precision, saturated to
// 32 bits; 0 for a block without samples.
uint64_t bit_rate(uint64_t bytes, uint64_t samples, uint64_t sample_rate);

// The file path a single-file writer writes for a requested UTF-8 path
// ('/' separators): "output.mp4" in a directory, ".mp4" for a name without a
// real extension.
std::string normalize_single_path(const std::string& utf8);

inline constexpr uint64_t kDefaultMaxChunkSize = 256000000;

class Single : public Interface {
 public:
  ~Single() override = default;
  vimo_ReturnCode_t initialize(const Config& config) override;
  vimo_ReturnCode_t set_file_written_callback(void* user_data, FileWrittenFunction function) override;
  vimo_ReturnCode_t write(uint64_t sample_count, ConstByteSpan bytes) override;
  vimo_ReturnCode_t update_stream_info(const synchro::Metadata& metadata) override;
  vimo_ReturnCode_t finalize() override;

  const TrackState& track() const { return track_; }
  const std::string& output_path() const { return output_path_; }

 protected:
  virtual vimo_ReturnCode_t initialize_(const Config& config) = 0;
  virtual vimo_ReturnCode_t write_(ConstByteSpan bytes) = 0;
  virtual vimo_ReturnCode_t finalize_(TrackState& track) = 0;

  // Finalizes a writer destroyed while initialized; every subclass's
  // destructor calls it while the subclass still exists.
  void finalize_on_destruction();

  // Adds a block to the chunk list: it joins the last chunk while that stays
  // within max_chunk_size, else it starts a chunk of its own (also a block
  // larger than max_chunk_size, so every sample lies in a chunk).
  void add_to_chunk(uint64_t size, std::optional<uint64_t> offset);

  bool initialized_ = false;
  TrackState track_;
  uint64_t max_chunk_size_ = kDefaultMaxChunkSize;
  uint64_t bit_rate_sample_rate_ = 0;
  memory::Manager memory_ = memory::Manager::heap();
  synchro::Metadata synchro_{};
  std::string output_path_;
  std::filesystem::path path_;
  FileWrittenFunction function_ = nullptr;
  void* user_data_ = nullptr;
};

class Default final : public Single {
 public:
  ~Default() override { finalize_on_destruction(); }

 protected:
  vimo_ReturnCode_t initialize_(const Config& config) override;
  vimo_ReturnCode_t write_(ConstByteSpan bytes) override;
  vimo_ReturnCode_t finalize_(TrackState& track) override;

 private:
  std::vector<std::vector<uint8_t>> blocks_;
};

// The base of the two streaming writers: the open file, a reusable box
// buffer and the layout of the boxes written so far.
class Streaming : public Single {
 protected:
  // Serialises a laid-out tree (`write` fills the buffer) and writes it.
  template <typename Write>
  [[nodiscard]] bool put_boxes(uint64_t size, Write&& write);
  // Writes the movie box at `end` (the end of the media data) and closes.
  vimo_ReturnCode_t append_movie(const TrackState& track, uint64_t end);

  OutputFile file_;
  std::vector<uint8_t> buffer_;
  Layout layout_;
};

class NoFastStart final : public Streaming {
 public:
  ~NoFastStart() override { finalize_on_destruction(); }

 protected:
  vimo_ReturnCode_t initialize_(const Config& config) override;
  vimo_ReturnCode_t write_(ConstByteSpan bytes) override;
  vimo_ReturnCode_t finalize_(TrackState& track) override;
};

class FastStart final : public Streaming {
 public:
  ~FastStart() override { finalize_on_destruction(); }

  // The room reserved behind the provisional movie box.
  static constexpr uint64_t kReservedSkip = 256;

 protected:
  vimo_ReturnCode_t initialize_(const Config& config) override;
  vimo_ReturnCode_t write_(ConstByteSpan bytes) override;
  vimo_ReturnCode_t finalize_(TrackState& track) override;

 private:
  // The movie box did not fit its room: the room becomes a "free" box, the
  // "mdat" header moves just before the media and the movie box follows it.
  vimo_ReturnCode_t move_movie_to_end_(TrackState& track, uint64_t end);
  uint64_t media_start_ = 0;
};

}  // namespace vimo::zu::mp4::writer
