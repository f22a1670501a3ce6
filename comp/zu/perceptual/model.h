#pragma once
// The perceptual model of the lossy coder: for one power spectrum, how much
// quantisation noise each part of the spectrum hides. Partitions one Bark
// wide slide over the spectrum in steps of one scale-factor band and are
// interleaved in M + 1 phases; tonal maskers (spectral peaks) and noise
// maskers (each partition's power) spread through level-dependent slopes
// into the partitions of their phase. The result is normalised and its fall
// from one analysis to the next is limited. All buffers are sized at
// construction and reused.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace vimo::zu::perceptual {

// 10^v from the float bit pattern of v log2(10) 2^23 + 1064960000, with v
// clamped to [-37.9, 38] so that the result stays a finite normal float.
inline float fast_pow10(float v) {
  v = std::min(std::max(v, -37.9F), 38.0F);
  const auto bits = static_cast<int32_t>(v * 3.321928F * 8388608.0F) + 1064960000;
  return std::bit_cast<float>(bits);
}

// max(10 log10(p) + 99, -200).
float level_of(float power);

class Model {
 public:
  // A peak whose tonality is above this is a tonal component.
  static constexpr float kTonal = 0.02F;

  struct LineRange {
    uint64_t first = 0;
    uint64_t last = 0;
  };
  struct Weights {
    float first = 1.0F;
    float last = 1.0F;
  };
  struct Component {
    uint64_t line = 0;
    float level = 0.0F;  // power
  };

  // Rate 32000, 44100 or 48000, N lines (1024), band resolution 0 to 2;
  // another rate or resolution gives an empty model (no partitions).
  Model(uint64_t sample_rate, uint64_t length, int32_t resolution);

  // Finds the peaks of power[0..N) and moves the tonality of each peak by
  // `step` (up to 0.064 for a sharp or prominent peak, down to 0 otherwise),
  // then selects the tonal components. `ratio` M is 2N over the analysed
  // window's length; the peak tests look round(M) and round(2M) lines away.
  void update_tonality(const float* power_values, float step, double ratio);
  // The same step under the name the encoder model's perceptual passes use.
  void track_tonality(const float* power_values, float step, double ratio) {
    update_tonality(power_values, step, ratio);
  }
  // Gives each tonal component the power of the lines it spans (round(M)
  // lines each side, one more beside a neighbour within 3 dB, stopping at a
  // valley) and keeps the rest of the spectrum in `power`.
  void extract_tonal_components(const float* power_values, double ratio);
  // The masking threshold per line, out[0..N): the partition thresholds
  // spread evenly over their lines, weighted by coverage, raised to the
  // absolute threshold; lines below the first partition are fully masked.
  void line_thresholds(float* out) const;
  // The value line_thresholds() gives line l (l < N), computed for that
  // line alone.
  float line_threshold(uint64_t line) const;
  void select_tonal_components();
  void spread_tonal_maxima(uint64_t width);
  void masking_threshold();
  void normalise_threshold();
  void temporal_decay();

  uint64_t length() const { return length_; }
  uint64_t phases() const { return phases_; }
  uint64_t partition_count() const { return partitions_; }
  const std::vector<uint64_t>& phase_sizes() const { return phase_sizes_; }

  std::vector<float> centre_frequency;
  std::vector<float> centre_bark;
  std::vector<LineRange> power_lines;
  std::vector<Weights> power_weights;
  std::vector<LineRange> window_lines;  // {first, end}
  std::vector<float> line_frequency;
  std::vector<float> line_bark;
  std::vector<float> quiet_threshold;
  std::vector<float> inverse_width;
  std::vector<float> inverse_coverage;
  std::vector<uint64_t> peak_lines;
  std::vector<float> tonality;
  std::vector<float> tonality_spread;
  std::vector<float> power;
  std::vector<Component> components;
  std::vector<float> threshold;
  std::vector<float> spread_threshold;
  std::vector<float> normalised_threshold;
  std::vector<float> previous_threshold;

 private:
  // The spreading of each phase runs over whole vectors of its partitions:
  // each phase's centres lie contiguous from phase_start_[g], padded to a
  // multiple of kLanes (the padding's results are never read).
  static constexpr uint64_t kLanes = 8;
  template <class V>
  void masking_threshold_lanes_();
  template <class V, uint64_t B>
  void masking_phase_(uint64_t g, const float* z, float* sum, uint64_t first);
  template <class V>
  void normalise_threshold_lanes_();
  void masking_threshold_avx2_();
  void normalise_threshold_avx2_();
  // How many peaks, and how many tonal ones, have been found.
  struct Found {
    uint64_t peaks = 0;
    uint64_t tonal = 0;
  };
  // The peaks and tonality of lines [from, to), the peaks and tonal peaks
  // appended to their scratch lists. Lines one at a time (any line) or in
  // whole vectors (lines whose compared lines all lie inside the spectrum).
  void tonality_lines_(const float* p, int64_t from, int64_t to, int64_t d1, int64_t d2, float step, Found& found);
  void tonality_vectors_baseline_(const float* p, int64_t from, int64_t to, int64_t d1, int64_t d2, float step,
                                  Found& found);
  void tonality_vectors_avx2_(const float* p, int64_t from, int64_t to, int64_t d1, int64_t d2, float step,
                              Found& found);

  uint64_t length_ = 0;
  uint64_t phases_ = 1;
  uint64_t partitions_ = 0;
  std::vector<uint64_t> phase_sizes_;
  // What one line's threshold reads, side by side (a long frame asks for
  // one line a band, each in a cache line of its own): the partitions
  // whose window lines cover it, [begin, end), its quiet threshold and
  // inverse coverage.
  struct ThresholdLine {
    uint32_t begin = 0;
    uint32_t end = 0;
    float quiet = 0.0F;
    float inverse_coverage = 0.0F;
  };
  std::vector<ThresholdLine> threshold_lines_;
  // What a tonal masker at a line reads: its Bark and 1 / frequency.
  struct MaskerLine {
    float bark = 0.0F;
    float inverse_frequency = 0.0F;
  };
  std::vector<MaskerLine> masker_lines_;
  std::vector<float> inverse_centre_frequency_;
  // Per analysis: each partition's weighted power and the level of that
  // power (or, in the normalisation, of its threshold), each tonal
  // component's power and level.
  std::vector<float> partition_power_;
  std::vector<float> partition_levels_;
  std::vector<float> component_powers_;
  std::vector<float> component_levels_;
  std::vector<uint64_t> phase_start_;
  std::vector<float> phase_bark_;
  // Per partition, how many of its phase's centres lie at or below its own
  // (the lower slope spreads there, the upper one above).
  std::vector<int32_t> lower_count_;
  std::vector<float> phase_sum_;  // a phase's sums, padded
  // The peaks' tonalities padded by the spread on each side, zeros between
  // the spreads.
  std::vector<float> peak_row_;
  // The peaks, and the tonal ones, as they are found: one slot per line and
  // eight more (the vector pass stores eight at a time).
  std::vector<uint64_t> peak_scratch_;
  std::vector<uint64_t> tonal_scratch_;
};

}  // namespace vimo::zu::perceptual
