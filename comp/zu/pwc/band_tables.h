#pragma once
// Band divisions of the perceptual waveform coder: scale-factor bands of a
// long (1024-line) and a short (128-line) transform per sample rate (32000,
// 44100, 48000 Hz) and band resolution (0, 1, 2), and the five
// bandwidth-extension bands. Encoder and decoder read the same tables.

#include <cstdint>
#include <span>

namespace vimo::zu::pwc {

inline constexpr uint64_t kLongLines = 1024;
inline constexpr uint64_t kShortLines = 128;

// Edges of the scale-factor bands: band b covers lines edge[b] to
// edge[b + 1] - 1; empty for an unsupported rate or resolution.
std::span<const uint64_t> long_band_edges(uint64_t sample_rate, int32_t resolution);
std::span<const uint64_t> short_band_edges(uint64_t sample_rate, int32_t resolution);

// Bands of a short window (window mode 1) or of a long one (any other
// mode); 0 for an unsupported rate or resolution.
uint32_t band_count(uint64_t sample_rate, int32_t resolution, int32_t window_mode);

// Scale-factor bands whose first line lies below line n, that is the
// bands needed to cover lines 0..n-1 of a short or long window: the
// smallest i with edge[i] >= n, at most the band count; 0 for an
// unsupported rate or resolution.
uint64_t band_of_line(uint64_t n, uint64_t sample_rate, int32_t resolution, bool short_windows);

// The part of a frame's scale-factor matrix that is coded: from row 0 one
// row (two window groups for an eight-short frame), from column 0 the bands
// that cover `lines` coded lines (band_of_line; none for a rate or
// resolution without a layout).
struct ScaleFactorView {
  uint64_t first_row = 0;
  uint64_t rows = 0;
  uint64_t first_column = 0;
  uint64_t columns = 0;
};
ScaleFactorView scale_factor_view(uint64_t lines, uint64_t sample_rate, int32_t resolution, bool short_frame);

// 2^(s/32): the gain of a scale-factor step, 1 for s = 0.
float scale_factor_gain(int32_t s);

// The band layout of one rate and resolution, with band centres in Hz.
struct BandLayout {
  uint64_t sample_rate = 0;
  uint64_t long_length = 0;
  uint64_t short_length = 0;
  std::span<const uint64_t> long_edges;
  std::span<const uint64_t> short_edges;
  std::span<const uint64_t> short_edges_x8;  // the short edges on the 1024-line grid
  std::span<const float> long_centres;
  std::span<const float> short_centres;
  uint64_t long_bands = 0;
  uint64_t short_bands = 0;

  BandLayout() = default;
  BandLayout(uint64_t rate, uint64_t long_length, uint64_t short_length, int32_t resolution);
};

namespace bwe {

// The six edges of the five bandwidth-extension (and pair-rotation) bands;
// variant 0 for long, 1 for short windows. Null for another rate or variant.
const uint64_t* band_table(int32_t sample_rate, int32_t variant);

}  // namespace bwe

}  // namespace vimo::zu::pwc
