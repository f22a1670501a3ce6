#pragma once

// Broadcast-wave files with ADM chunks: RIFF, RF64 and BW64 containers, their
// "ds64" size table, the "fmt " description, the "chna" track table and the
// "axml" text; reading of float samples of a range of channels with seeking,
// and writing of such a file with its chunks finalised on close.
//
// Every size in a file is checked against the file's own size before it is
// used, so a hostile file is refused instead of read past its end.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace adm {

// One entry of the "chna" chunk: the file track (1-based) that carries an audioTrackUID.
struct chna_entry {
  std::uint16_t trackIndex = 0;
  std::string uid;             // ATU_xxxxxxxx
  std::string trackFormatRef;  // AT_xxxxxxxx_xx
  std::string packFormatRef;   // AP_xxxxxxxx
};

enum class bw64_result {
  ok,
  not_opened,      // the file cannot be opened or read
  not_riff,        // no RIFF/RF64/BW64 WAVE header
  bad_chunk,       // a chunk or ds64 size runs past the end of the file
  bad_format,      // no usable "fmt " chunk (PCM 16/24/32 or float 32)
  no_data,         // no "data" chunk
  bad_chna,        // "chna" malformed or naming a track the file lacks
  axml_too_large,  // above kMaxAxmlBytes
};

const char* bw64ResultText(bw64_result result);

class bw64_reader {
 public:
  bw64_reader() = default;
  ~bw64_reader();
  bw64_reader(const bw64_reader&) = delete;
  bw64_reader& operator=(const bw64_reader&) = delete;

  // Opens the file and walks its chunks. With `readAdm` the "chna" and "axml"
  // chunks are read too (and checked); without, only their presence is noted.
  bw64_result open(const std::string& path, bool readAdm = true);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // What was wrong with the chna chunk when the last open refused it; empty otherwise.
  const std::string& problem() const { return problem_; }

  std::uint32_t channels() const { return channels_; }
  std::uint32_t sampleRate() const { return sampleRate_; }
  std::uint32_t bitsPerSample() const { return bitsPerSample_; }
  bool isFloat() const { return float_; }
  std::uint64_t lengthInFrames() const { return frames_; }
  bool hasChna() const { return hasChna_; }
  bool hasAxml() const { return hasAxml_; }
  const std::vector<chna_entry>& chna() const { return chna_; }
  const std::string& axml() const { return axml_; }

  std::uint64_t position() const { return position_; }
  // Clamps to the length.
  void seek(std::uint64_t frame);
  // Reads up to `frames` frames of `count` channels from `firstChannel` on,
  // interleaved, into `out` (frames * count floats) and advances. Channels
  // beyond the file's read as 0. Returns the frames read.
  std::uint64_t read(float* out, std::uint64_t frames, std::uint32_t firstChannel, std::uint32_t count);

  // Whether the file holds both a "chna" and an "axml" chunk; nothing else is read.
  static bool hasAdmChunks(const std::string& path);

 private:
  bw64_result walk(bool readAdm);
  bool readAt(std::uint64_t offset, void* target, std::size_t bytes) const;

  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::uint32_t channels_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::uint32_t bitsPerSample_ = 0;
  std::uint32_t blockAlign_ = 0;
  bool float_ = false;
  std::uint64_t dataOffset_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t position_ = 0;
  bool hasChna_ = false;
  bool hasAxml_ = false;
  std::vector<chna_entry> chna_;
  std::string axml_;
  std::string problem_;
  std::vector<unsigned char> raw_;  // reused between reads: no allocation per frame
};

// Writes a BW64 file: a RIFF file that turns into BW64 with a "ds64" chunk
// when it outgrows 4 GiB. Samples are written as they come; "chna" and
// "axml" follow the data when the file is finished.
class bw64_writer {
 public:
  bw64_writer() = default;
  ~bw64_writer();
  bw64_writer(const bw64_writer&) = delete;
  bw64_writer& operator=(const bw64_writer&) = delete;

  // bitsPerSample 16, 24 or 32 (PCM) or 32 with isFloat.
  bool open(const std::string& path, std::uint32_t channels, std::uint32_t sampleRate, std::uint32_t bitsPerSample,
            bool isFloat);
  bool isOpen() const { return file_ != nullptr; }
  // Interleaved samples of every channel; PCM is clipped to its range.
  bool write(const float* interleaved, std::uint64_t frames);
  std::uint32_t sampleRate() const { return sampleRate_; }
  std::uint32_t channels() const { return channels_; }
  // Appends the chunks and fixes every size; false when writing failed.
  bool finish(const std::vector<chna_entry>& chna, const std::string& axml);

 private:
  std::FILE* file_ = nullptr;
  std::uint32_t channels_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::uint32_t bitsPerSample_ = 0;
  bool float_ = false;
  std::uint64_t frames_ = 0;
  bool failed_ = false;
  std::vector<unsigned char> raw_;
};

}  // namespace adm
