#pragma once
// Scale factors and quantisation of the perceptual waveform coder. A band's
// scale-factor index selects a uniform quantiser step from a 257-entry table:
// steps 0..255 are 2^(-20 + 6i/85) (one index is 6/85 of an octave), the
// same gains the decoder applies. Index 256 marks a band whose masking
// threshold lies above anything the stream can carry; such a band is coded
// as zeros, because the stream writes it as 255 and the decoder would scale
// any other value by 0.25 instead of 2.0.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/zu/pwc/band_tables.h"

namespace vimo::zu::pwc {

inline constexpr uint32_t kStepCount = 257;
inline constexpr int32_t kSilentBandIndex = 256;
// The largest index the stream carries.
inline constexpr int32_t kLargestCodedIndex = 255;

// A quantised spectral line: its index and the step that produced it.
struct QuantizedLine {
  int32_t value = 0;
  float step = 0.0F;
};

// s[i] = 2^(-20 + 6i/85) rounded to single precision for i = 0..255, and
// s[256] = 2.0.
const std::array<float, kStepCount>& quantizer_steps();

// The largest i with s[i] <= delta: 0 below s[0] (and for NaN), 256 from
// 2.0 up (also infinity).
int32_t step_index(float delta);

// The masking threshold moved by the search's quality q: for q < 0 it is
// raised by -q * centre / (rate / 2) dB, more towards high frequencies;
// otherwise lowered by q dB in every band.
float quality_threshold(float threshold, double quality, double centre_hz, double sample_rate);

// One window's scale-factor indices from its band thresholds and the band
// centres in Hz; false when the spans differ in size or the rate is 0.
[[nodiscard]] bool scale_factor_indices(std::span<const float> thresholds, std::span<const float> centres,
                                        double quality, double sample_rate, std::span<int32_t> indices);

// The scale factors of one frame of window type t (1 = eight short, with
// two window groups; else one long window): `thresholds` holds the group
// masking thresholds, `groups` rows of the layout's band count each (short
// bands for t = 1, else long), and `indices` receives as many values. False
// when the group count does not fit the window type, the layout has no bands
// or a size differs.
[[nodiscard]] bool frame_scale_factors(const BandLayout& layout, int32_t window_type, uint64_t groups,
                                       std::span<const float> thresholds, double quality, std::span<int32_t> indices);
// The same, each row's allowed noise (the thresholds moved by the quality)
// first laid out in `band_noise`, which keeps the last row's.
[[nodiscard]] bool frame_scale_factors(const BandLayout& layout, int32_t window_type, uint64_t groups,
                                       std::span<const float> thresholds, double quality,
                                       std::vector<float>& band_noise, std::span<int32_t> indices);

// Quantises one window: band b (lines edges[b] .. edges[b + 1] - 1) with
// step s[indices[b]], q = floor(x / step + 1/2); a band of index 256 becomes
// zeros. False for an index outside 0..256, edges that do not cover the
// window, or a value that is not finite or whose quotient does not fit in
// 32 bits (nothing is converted then; earlier lines stay written).
// With `clamp`, a quotient beyond the 32-bit range takes the nearest 32-bit
// value and a value that is not a number becomes 0 instead of failing.
[[nodiscard]] bool quantize_window(std::span<const float> lines, std::span<const uint64_t> edges,
                                   std::span<const int32_t> indices, std::span<int32_t> out, bool clamp = false);
// The same, each line with the step that produced it.
[[nodiscard]] bool quantize_window(std::span<const float> lines, std::span<const uint64_t> edges,
                                   std::span<const int32_t> indices, std::span<QuantizedLine> out, bool clamp = false);

// Quantises a frame of `windows` windows of `lines_per_window` lines each.
// An eight-short frame (short_frame) uses two scale-factor groups: windows
// 0-3 take the first row of `indices`, windows 4-7 the second; a long frame
// has one window and one row. `indices` holds the rows one after the other,
// edges.size() - 1 values each.
[[nodiscard]] bool quantize_frame(std::span<const float> spectrum, uint64_t windows, uint64_t lines_per_window,
                                  bool short_frame, std::span<const uint64_t> edges, std::span<const int32_t> indices,
                                  std::span<int32_t> out, bool clamp = false);
[[nodiscard]] bool quantize_frame(std::span<const float> spectrum, uint64_t windows, uint64_t lines_per_window,
                                  bool short_frame, std::span<const uint64_t> edges, std::span<const int32_t> indices,
                                  std::span<QuantizedLine> out, bool clamp = false);

// One past the last non-zero line of any window (lines_per_window values
// each); 1 when every line is zero, so a frame always carries one line.
uint64_t coded_lines(std::span<const int32_t> values, uint64_t lines_per_window);

// The index the stream carries for a band (256 is written as 255: its band
// holds only zeros, which every step decodes alike).
inline int32_t coded_index(int32_t index) { return index > kLargestCodedIndex ? kLargestCodedIndex : index; }

}  // namespace vimo::zu::pwc
