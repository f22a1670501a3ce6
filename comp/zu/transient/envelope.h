#pragma once
// Attack detection on signal envelopes: an envelope follower (instant attack,
// exponential release, never below a floor), a zero-phase high-pass filter
// run as one FFT convolution per block, and a detector that flags the rise
// before every envelope peak. The detector reads its envelope with a
// look-ahead, so an attack whose peak lies just past the block end still
// flags the block's end and, through its pending list, the next block's
// start.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vimo::zu::transient {

// Envelope floor: silence reads as this level.
inline constexpr float kEnvelopeFloor = 0.001F;

// The release per sample, 0.998^(48000 / rate) as a float; 0 for a rate
// other than 32000, 44100 or 48000 Hz.
float release_coefficient(uint64_t sample_rate);
// Samples an attack may span (8 ms): 256, 352, 384; 0 for another rate.
uint64_t detector_lookback(uint64_t sample_rate);

struct FollowerParams {
  uint64_t count = 0;  // values per call
  float floor = kEnvelopeFloor;
  float release = 0.0F;
};

// Follows the envelope of `in` into `out` from the running value e (updated).
// False, nothing written, unless both spans hold exactly p.count values.
[[nodiscard]] bool follow_envelope(std::span<float> out, std::span<const float> in, float& e, const FollowerParams& p);

class EnvelopeDetector {
 public:
  // Per stream, carried from block to block.
  struct State {
    std::vector<int64_t> peaks;                        // ascending positions of the peaks that may bound later searches
    std::vector<float> minima;                         // the envelope's minimum per 32-sample segment
    std::vector<std::pair<int64_t, int64_t>> pending;  // attack ranges reaching into later blocks
  };

  // Block size b and look-back d; both b and b + d must be multiples of 32.
  [[nodiscard]] bool configure(uint64_t block_size, uint64_t lookback);
  // Brings a state's minimum list to d / 32 entries (new ones at the floor).
  void prepare(State& state) const;

  // Flags (1) the attack samples of one block: `envelope` holds the block
  // and d + 1 values of look-ahead, `flags` one byte per block sample.
  // False, flags untouched, when a size does not fit.
  [[nodiscard]] bool detect(State& state, std::span<const float> envelope, std::span<uint8_t> flags) const;

  uint64_t block_size() const { return b_; }
  uint64_t lookback() const { return d_; }

 private:
  // The onset of the peak at p, or -1; appends p to the peak list.
  static int64_t onset(State& state, std::span<const float> e, int64_t p, int64_t d);

  uint64_t b_ = 0;
  uint64_t d_ = 0;
};

// A linear-phase FIR high-pass applied without delay: the block and h
// samples on each side go through one FFT, are multiplied by the filter's
// magnitude response and come back; the block's high-passed samples are the
// middle part.
class HighPassFilter {
 public:
  // For the rate's kernel and block size b; false for a rate without a
  // kernel, an even kernel or a transform length the FFT cannot run.
  [[nodiscard]] bool configure(uint64_t sample_rate, uint64_t block_size);

  // Samples needed on each side of the block.
  uint64_t margin() const { return h_; }
  uint64_t fft_length() const { return n_; }
  std::span<const float> magnitudes() const { return shared_ != nullptr ? *shared_ : magnitudes_; }

  // wide: b + 2h samples; out: b samples. False when a size does not fit.
  [[nodiscard]] bool filter(std::span<const float> wide, std::span<float> out);

 private:
  uint64_t b_ = 0;
  uint64_t h_ = 0;
  uint64_t n_ = 0;
  // n / 2 + 1 gains: the process's table for the rate and length, or
  // (without memory for it, or for a length past the shared ones) the
  // filter's own.
  const std::vector<float>* shared_ = nullptr;
  std::vector<float> magnitudes_;
  // The transform's n values start at the first float of buffer_ on 32
  // bytes.
  static constexpr uint64_t kBufferSlack = 8;
  float* work();
  std::vector<float> buffer_;  // n + kBufferSlack
  std::vector<int32_t> ip_;
  std::vector<float> w_;
};

}  // namespace vimo::zu::transient
