#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Packs planar float blocks (full scale +-1.0) into interleaved 24-bit
// little-endian frames: x * 2^23, rounded, limited to the 24-bit range (so
// samples the session made from 24-bit integers come back exactly). `out`
// holds count * channels * 3 bytes. `scratch` holds count * channels
// words of 32 bits; `channels` pointers may be null (silence).
void packInterleaved24(const float* const* channels, int channelCount, int count, std::uint8_t* out,
                       std::int32_t* scratch);

// A 24-bit PCM WAV file (WAVE_FORMAT_EXTENSIBLE with a speaker mask) written
// block by block through a buffer. The header is completed on close; a file
// that grows beyond what RIFF sizes hold becomes RF64 (its "JUNK" chunk
// turns into "ds64").
class wav_file_writer {
 public:
  wav_file_writer() = default;
  ~wav_file_writer() { close(); }
  wav_file_writer(const wav_file_writer&) = delete;
  wav_file_writer& operator=(const wav_file_writer&) = delete;

  // Creates (replacing) the file and writes a provisional header. False
  // when the file cannot be created.
  bool open(const std::string& path, int sampleRate, int channelCount, std::uint32_t channelMask);
  // Appends one block; false when the file cannot take it.
  bool write(const float* const* channels, int count);
  // Writes the final header and closes; false when that fails.
  bool close();

  const std::string& path() const { return path_; }
  int channelCount() const { return channels_; }
  bool isOpen() const { return file_ != nullptr; }

 private:
  bool writeHeader(bool final);

  std::FILE* file_ = nullptr;
  std::string path_;
  int sampleRate_ = 48000;
  int channels_ = 0;
  std::uint32_t mask_ = 0;
  std::uint64_t dataBytes_ = 0;
  bool failed_ = false;
  std::vector<std::uint8_t> packed_;
  std::vector<std::int32_t> scratch_;
};
