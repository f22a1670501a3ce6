#pragma once

#include <cstdint>
#include <vector>

// Keeps an output channel, or the weighted sum of two or three channels
// that end in one output, below a threshold. Levels are linear (full scale
// 1.0), gains in dB (0 none, -144 silence).
//
// The look-ahead lines (D = 100 input samples, D + L + 1 = 201 gains) are
// kept between blocks; within a block they are laid out flat, history
// first, so a sample costs no queue work and the look-ahead scans run only
// for samples above the threshold.
class peak_limiter {
 public:
  peak_limiter();

  // Release step = 3 dB / max(1, releaseLength / blockSize) blocks (whole
  // numbers; a block size below 1 counts as 1024), at most the largest step.
  void setRelease(std::int32_t releaseLength, std::int32_t blockSize);
  // Threshold 10^(dB/20); 0 at -144 dB or below.
  void setThresholdDb(float db);
  // Priority of the louder input, clamped to 0..1.
  void setMix(float priority);

  // Limits one channel with the look-ahead delay: the output is the input
  // delayed by D samples and attenuated where it would exceed the
  // threshold. `input` and `output` may be the same buffer. Returns the
  // number of input samples above the threshold.
  std::int32_t processMono(const float* input, float* output, std::int32_t count);
  // Gains in dB for two channels whose weighted sum must stay below the
  // threshold, held and released block by block; also the block's mean
  // square of the sum. Returns the number of samples above the threshold.
  std::int32_t computePairGains(const float* first, const float* second, std::int32_t count, float& firstGainDb,
                                float& secondGainDb, float& meanSquare);
  // The same for a pair plus a third, shared channel.
  std::int32_t computeTripleGains(const float* first, const float* second, const float* third, std::int32_t count,
                                  float& firstGainDb, float& secondGainDb, float& thirdGainDb, float& meanSquare);

  std::int32_t releaseLength = 96000;
  std::int32_t rampLength = 100;  // L
  std::int32_t lookAhead = 100;   // D
  float threshold = 0.96f;
  // Input weights: the frame loop sets them to the channels' current gains.
  float weightFirst = 1.0f, weightSecond = 1.0f, weightThird = 1.0f;
  float heldFirst = 0.0f, heldSecond = 0.0f, heldThird = 0.0f;  // dB
  float priority = 0.9f;
  float quietThreshold = 0.1f;  // on the block's mean square
  float maxReleaseStep = 0.1f;  // dB per block
  float releaseStep = 0.1f;     // dB per block
  std::int32_t releaseAlways = 1;
  float share = 0.0f;  // shared-reduction share of the triple case
  float peakFirst = 0.0f, peakSecond = 0.0f, peakThird = 0.0f;

 private:
  // A line's values between blocks, followed by the block's own.
  struct line {
    std::vector<float> values;
    // Makes room for `count` more values after the kept `keep` ones,
    // zero-filled.
    float* open(std::size_t keep, std::size_t count);
    // Keeps the `keep` values after the first `count`.
    void close(std::size_t keep, std::size_t count);
  };

  void releaseHeld(float& held, float blockMin) const;
  void finishBlock(bool loud, float meanSquare, float* const* held, const float* blockMins, int inputs);

  line monoInput_, firstInput_, secondInput_, thirdInput_;
  // Largest magnitude of each look-ahead window of a block, per input.
  std::vector<float> windowMax_[3];
  std::vector<float> windowScratch_;
  line firstGain_, secondGain_, thirdGain_;
};
