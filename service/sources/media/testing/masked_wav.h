#pragma once
// Small WAV files of the extensible format whose header names the speakers
// of a mask, as common tools write them, each channel a signal of its own.

#include <cstdint>
#include <fstream>
#include <string>

namespace media_testing {

// The sample of channel c at frame i: each channel a signal of its own.
inline std::int32_t distinctSample(int c, int i) { return (c + 1) * 4096 + (i % 97) * (c + 3); }

inline void putWord(std::string& bytes, std::uint32_t value, int size) {
  for (int b = 0; b < size; ++b) bytes.push_back(static_cast<char>(value >> (8 * b) & 0xFF));
}

// A 24-bit 48 kHz WAV file of the extensible format with this speaker mask.
inline void writeMaskedWav(const std::string& path, int channels, std::uint32_t mask, int frames = 64) {
  std::string format;
  putWord(format, 0xFFFE, 2);
  putWord(format, static_cast<std::uint32_t>(channels), 2);
  putWord(format, 48000, 4);
  putWord(format, 48000u * 3u * static_cast<std::uint32_t>(channels), 4);
  putWord(format, 3u * static_cast<std::uint32_t>(channels), 2);
  putWord(format, 24, 2);
  putWord(format, 22, 2);
  putWord(format, 24, 2);
  putWord(format, mask, 4);
  format += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
  std::string data;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) putWord(data, static_cast<std::uint32_t>(distinctSample(c, i)), 3);
  std::string body = "WAVEfmt ";
  putWord(body, static_cast<std::uint32_t>(format.size()), 4);
  body += format + "data";
  putWord(body, static_cast<std::uint32_t>(data.size()), 4);
  body += data;
  std::string file = "RIFF";
  putWord(file, static_cast<std::uint32_t>(body.size()), 4);
  std::ofstream(path, std::ios::binary) << file << body;
}

}  // namespace media_testing
