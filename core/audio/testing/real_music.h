#pragma once
// Test and benchmark support: real music, built at run time from Debian's
// packaged game music (scripts/setup-deps installs it; no audio is kept in
// the tree). Songs are decoded from OGG through libvorbisfile, excerpts cut,
// resampled to 48 kHz when asked and quantised to integers, and the stems of
// one song are mixed into 5.1 and 7.1.4 beds:
//   L/R      the song stem,
//   C        its mid, LFE its mid low-passed,
//   Ls/Rs    the guitar stem, delayed and low-passed,
//   Lb/Rb    the guitar stem, delayed further and high-passed,
//   heights  the guitar's mid, delayed and filtered differently per corner.
// The channels carry the engine's channel ids (0 L, 1 R, 2 C, 3 LFE, 4 Ls,
// 5 Rs, 7 Lb, 8 Rb, 9/10 front and 13/14 back upper corners).
//
// Programs that include this link libvorbisfile (pkg-config vorbisfile).
// `missing()` says which package is absent; a test then skips with it.

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vimo::audio::testing::real_music {

inline const char* const kSongs = "/usr/share/games/fretsonfire/data/songs/muldjord";
inline const char* const kWesnoth = "/usr/share/games/wesnoth/1.16/data/core/music";

// Float channels at a rate.
struct Pcm {
  uint32_t rate = 0;
  std::vector<std::vector<float>> channels;
  size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// One material: integer channels of `bit_depth` bits with their channel ids.
struct Material {
  std::string name;
  uint32_t rate = 0;
  uint32_t bit_depth = 0;
  std::vector<int32_t> ids;
  uint32_t mask = 0;  // the channel mask of `ids`
  std::vector<std::vector<int32_t>> channels;
  size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Empty when the packaged music is installed, else what to install.
inline std::string missing() {
  std::string out;
  if (!std::filesystem::exists(std::string(kSongs) + "/chaos_god/guitar.ogg")) out += " fretsonfire-songs-muldjord";
  if (!std::filesystem::exists(std::string(kWesnoth) + "/knolls.ogg")) out += " wesnoth-1.16-music";
  return out.empty() ? out : "real music is not installed (scripts/setup-deps installs" + out + ")";
}

// Decodes `seconds` of the OGG file from `start` seconds (every frame to the
// end for a negative length); nothing when the file does not open or holds
// no samples there.
inline std::optional<Pcm> decode_ogg(const std::string& path, double start, double seconds) {
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return std::nullopt;
  Pcm out;
  const vorbis_info* info = ov_info(&file, -1);
  bool ok = info != nullptr && info->channels > 0;
  if (ok) {
    out.rate = static_cast<uint32_t>(info->rate);
    out.channels.resize(static_cast<size_t>(info->channels));
    ok = start <= 0.0 || ov_pcm_seek(&file, static_cast<ogg_int64_t>(start * info->rate)) == 0;
  }
  const size_t wanted =
      seconds < 0 ? SIZE_MAX : static_cast<size_t>(std::llround(seconds * static_cast<double>(out.rate)));
  while (ok && out.frames() < wanted) {
    float** pcm = nullptr;
    int section = 0;
    const long n = ov_read_float(&file, &pcm, 4096, &section);
    if (n <= 0) break;
    const size_t take = std::min(static_cast<size_t>(n), wanted - out.frames());
    for (size_t c = 0; c < out.channels.size(); ++c)
      out.channels[c].insert(out.channels[c].end(), pcm[c], pcm[c] + take);
  }
  ov_clear(&file);
  if (!ok || out.frames() == 0) return std::nullopt;
  // Mono files play on both sides.
  if (out.channels.size() == 1) out.channels.push_back(out.channels[0]);
  out.channels.resize(2);
  return out;
}

// 44.1 kHz to 48 kHz (160/147) through a Kaiser-windowed sinc of 64 taps,
// cut off at 20 kHz: some 100 dB of stop band, enough for test material.
inline std::vector<float> resample_to_48k(const std::vector<float>& x) {
  constexpr int kUp = 160, kDown = 147, kHalf = 32;
  constexpr double kCutoff = 20000.0 / 44100.0;  // of the input rate
  constexpr double kBeta = 10.0;
  const auto bessel0 = [](double v) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
      term *= (v / (2.0 * k)) * (v / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  std::vector<std::array<float, 2 * kHalf>> taps(kUp);
  for (int p = 0; p < kUp; ++p) {
    const double frac = static_cast<double>(p) / kUp;
    for (int k = 0; k < 2 * kHalf; ++k) {
      const double t = static_cast<double>(k - kHalf + 1) - frac;  // input offset
      const double arg = M_PI * kCutoff * t;
      const double sinc = t == 0.0 ? kCutoff : std::sin(arg) / (M_PI * t);
      const double r = t / kHalf;
      const double window = std::abs(r) >= 1.0 ? 0.0 : bessel0(kBeta * std::sqrt(1.0 - r * r)) / bessel0(kBeta);
      taps[static_cast<size_t>(p)][static_cast<size_t>(k)] = static_cast<float>(sinc * window);
    }
  }
  const size_t n = x.size() * kUp / kDown;
  std::vector<float> y(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t position = static_cast<uint64_t>(i) * kDown;
    const auto base = static_cast<int64_t>(position / kUp);
    const auto& h = taps[position % kUp];
    double acc = 0.0;
    for (int k = 0; k < 2 * kHalf; ++k) {
      const int64_t j = base + k - kHalf + 1;
      if (j >= 0 && j < static_cast<int64_t>(x.size())) acc += h[static_cast<size_t>(k)] * x[static_cast<size_t>(j)];
    }
    y[i] = static_cast<float>(acc);
  }
  return y;
}

// A second-order section (RBJ low or high pass, Q 0.707) run over the signal.
inline std::vector<float> biquad(const std::vector<float>& x, double rate, double hz, bool high) {
  const double w = 2.0 * M_PI * hz / rate;
  const double alpha = std::sin(w) / (2.0 * 0.7071);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  const double b0 = (high ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
  const double b1 = (high ? -(1.0 + c) : (1.0 - c)) / a0;
  const double b2 = b0;
  const double a1 = -2.0 * c / a0;
  const double a2 = (1.0 - alpha) / a0;
  std::vector<float> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x[i];
    y2 = y1;
    y1 = v;
    y[i] = static_cast<float>(v);
  }
  return y;
}

// The signal `ms` milliseconds late, as long as before.
inline std::vector<float> delayed(const std::vector<float>& x, double rate, double ms) {
  const auto d = std::min(x.size(), static_cast<size_t>(std::lround(ms * rate / 1000.0)));
  std::vector<float> y(x.size(), 0.0F);
  std::copy(x.begin(), x.end() - static_cast<std::ptrdiff_t>(d), y.begin() + static_cast<std::ptrdiff_t>(d));
  return y;
}

// Full scale to `bit_depth`-bit integers, rounded and clipped.
inline std::vector<int32_t> quantised(const std::vector<float>& x, uint32_t bit_depth, double gain = 1.0) {
  const double full = std::ldexp(1.0, static_cast<int>(bit_depth) - 1);
  std::vector<int32_t> y(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    y[i] = static_cast<int32_t>(std::clamp(std::nearbyint(gain * x[i] * full), -full, full - 1.0));
  return y;
}

inline uint32_t mask_of(const std::vector<int32_t>& ids) {
  uint32_t mask = 0;
  for (int32_t id : ids) mask |= 1U << id;
  return mask;
}

// A stereo 16-bit excerpt of an OGG file at its own rate, or resampled to
// 48 kHz; nothing when the file is missing.
inline std::optional<Material> stereo(const std::string& name, const std::string& path, double start, double seconds,
                                      bool to_48k) {
  auto pcm = decode_ogg(path, start, seconds);
  if (!pcm) return std::nullopt;
  Material m;
  m.name = name;
  m.rate = pcm->rate;
  m.bit_depth = 16;
  m.ids = {0, 1};
  m.mask = mask_of(m.ids);
  for (auto& channel : pcm->channels) {
    if (to_48k && pcm->rate == 44100) channel = resample_to_48k(channel);
    m.channels.push_back(quantised(channel, 16));
  }
  if (to_48k) m.rate = 48000;
  return m;
}

// The 5.1 (`heights` false) or 7.1.4 mix of a fretsonfire song's stems at
// 48 kHz, 24 bits; nothing when a stem is missing.
inline std::optional<Material> bed_mix(const std::string& song, double start, double seconds, bool heights) {
  const std::string folder = std::string(kSongs) + "/" + song;
  auto music = decode_ogg(folder + "/song.ogg", start, seconds);
  auto guitar = decode_ogg(folder + "/guitar.ogg", start, seconds);
  if (!music || !guitar) return std::nullopt;
  const size_t n = std::min(music->frames(), guitar->frames());
  for (auto* pcm : {&*music, &*guitar})
    for (auto& channel : pcm->channels) {
      channel.resize(n);
      if (pcm->rate == 44100) channel = resample_to_48k(channel);
    }
  const double rate = 48000.0;
  const auto mid = [](const Pcm& p) {
    std::vector<float> m(p.frames());
    for (size_t i = 0; i < m.size(); ++i) m[i] = 0.5F * (p.channels[0][i] + p.channels[1][i]);
    return m;
  };
  const std::vector<float> song_mid = mid(*music);
  const std::vector<float> guitar_mid = mid(*guitar);
  Material m;
  m.name = song + (heights ? " 7.1.4" : " 5.1");
  m.rate = 48000;
  m.bit_depth = 24;
  const auto add = [&](int32_t id, const std::vector<float>& x, double gain) {
    m.ids.push_back(id);
    m.channels.push_back(quantised(x, 24, gain));
  };
  add(0, music->channels[0], 0.7);
  add(1, music->channels[1], 0.7);
  add(2, song_mid, 0.5);
  add(3, biquad(biquad(song_mid, rate, 120.0, false), rate, 120.0, false), 0.7);
  add(4, biquad(delayed(guitar->channels[0], rate, 12.0), rate, 7000.0, false), 0.6);
  add(5, biquad(delayed(guitar->channels[1], rate, 17.0), rate, 7000.0, false), 0.6);
  if (heights) {
    add(7, biquad(delayed(guitar->channels[0], rate, 23.0), rate, 200.0, true), 0.5);
    add(8, biquad(delayed(guitar->channels[1], rate, 29.0), rate, 200.0, true), 0.5);
    add(9, biquad(delayed(guitar_mid, rate, 8.0), rate, 5000.0, false), 0.4);
    add(10, biquad(delayed(guitar_mid, rate, 11.0), rate, 4000.0, false), 0.4);
    add(13, biquad(delayed(guitar_mid, rate, 31.0), rate, 1500.0, true), 0.4);
    add(14, biquad(delayed(guitar_mid, rate, 37.0), rate, 1000.0, true), 0.4);
  }
  m.mask = mask_of(m.ids);
  return m;
}

// The test set: two stereo 44.1 kHz tracks, one stereo 48 kHz (resampled),
// and the 5.1 and 7.1.4 mixes of one song, `seconds` long from `start`
// (whole tracks for a negative length). Empty when the music is missing.
inline std::vector<Material> materials(double start, double seconds) {
  std::vector<Material> out;
  if (!missing().empty()) return out;
  const auto keep = [&](std::optional<Material> m) {
    if (m) out.push_back(std::move(*m));
  };
  keep(stereo("knolls 44.1 kHz", std::string(kWesnoth) + "/knolls.ogg", start, seconds, false));
  keep(stereo("armygeddon 44.1 kHz", std::string(kSongs) + "/armygeddon/song.ogg", start, seconds, false));
  keep(stereo("suspense 48 kHz", std::string(kWesnoth) + "/suspense.ogg", start, seconds, true));
  keep(bed_mix("chaos_god", start, seconds, false));
  keep(bed_mix("chaos_god", start, seconds, true));
  return out;
}

}  // namespace vimo::audio::testing::real_music
