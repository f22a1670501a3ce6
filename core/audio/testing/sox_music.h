#pragma once
// Test support: real music at any rate and word length, made at run time by
// sox from Debian's packaged game music (as core/audio/testing/real_music.h,
// but through the sox program, so that a test program needs no OGG decoder
// of its own). Each channel of an excerpt is a stem of its own, so that a
// channel the coder moves shows: the song's left, its guitar stem's right, a
// second song's left, the song's right, the guitar's left and the second
// song's right, in that order (and then again): any two channels of one
// excerpt, the first two included, come from different stems.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vimo::audio::testing::sox_music {

inline const char* const kSongs = "/usr/share/games/fretsonfire/data/songs/muldjord";

// Empty when sox and the packaged songs are at hand, else what is missing.
inline std::string missing() {
  if (!std::filesystem::exists(std::string(kSongs) + "/chaos_god/guitar.ogg") ||
      !std::filesystem::exists(std::string(kSongs) + "/armygeddon/song.ogg"))
    return "real music is not installed (scripts/setup-deps installs fretsonfire-songs-muldjord)";
  if (std::system("sox --version >/dev/null 2>&1") != 0) return "sox is not installed";
  return {};
}

// The sox command that writes `channels` channels of stems (see above),
// `seconds` long from `start` seconds into the songs, at `rate` Hz and
// `bit_depth` bits, 3 dB down so that the resampling does not clip, dithered
// repeatably; `output` is the output's format and name ("-t wav x.wav").
// With `frames`, the excerpt is cut to that many frames at `rate`.
inline std::string command(uint32_t channels, double start, double seconds, uint32_t rate, uint32_t bit_depth,
                           const std::string& output, uint64_t frames = 0) {
  const std::string songs(kSongs);
  // sox numbers the merged channels 1, 2 (song), 3, 4 (guitar), 5, 6.
  static const char* const kOrder[] = {"1", "4", "5", "2", "3", "6"};
  std::string remix;
  for (uint32_t c = 0; c < channels; ++c) remix += std::string(" ") + kOrder[c % 6];
  return "sox -R -M " + songs + "/chaos_god/song.ogg " + songs + "/chaos_god/guitar.ogg " + songs +
         "/armygeddon/song.ogg -e signed-integer -b " + std::to_string(bit_depth) + " " + output + " trim " +
         std::to_string(start) + " " + std::to_string(seconds) + " remix" + remix + " gain -3 rate -v " +
         std::to_string(rate) + (frames > 0 ? " trim 0 " + std::to_string(frames) + "s" : std::string()) +
         " 2>/dev/null";
}

// The excerpt's samples, channel by channel, as `bit_depth`-bit integers (16
// or 24); nothing when sox fails.
inline std::optional<std::vector<std::vector<int32_t>>> excerpt(uint32_t channels, double start, double seconds,
                                                                uint32_t rate, uint32_t bit_depth) {
  if (channels == 0 || (bit_depth != 16 && bit_depth != 24)) return std::nullopt;
  std::FILE* pipe = ::popen(command(channels, start, seconds, rate, bit_depth, "-L -t raw -").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  const size_t width = bit_depth / 8;
  std::vector<std::vector<int32_t>> out(channels);
  std::vector<unsigned char> frame(width * channels);
  while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
    for (uint32_t c = 0; c < channels; ++c) {
      const unsigned char* b = frame.data() + c * width;
      uint32_t word = 0;
      for (size_t k = 0; k < width; ++k) word |= uint32_t{b[k]} << (8 * (4 - width + k));
      out[c].push_back(static_cast<int32_t>(word) >> (32 - bit_depth));
    }
  }
  if (::pclose(pipe) != 0 || out[0].empty()) return std::nullopt;
  return out;
}

// Writes the excerpt as a WAV file (cut to `frames` when given); false
// when sox fails.
inline bool write_wav(const std::string& path, uint32_t channels, double start, double seconds, uint32_t rate,
                      uint32_t bit_depth, uint64_t frames = 0) {
  return std::system(command(channels, start, seconds, rate, bit_depth, "-t wav '" + path + "'", frames).c_str()) ==
             0 &&
         std::filesystem::exists(path);
}

}  // namespace vimo::audio::testing::sox_music
