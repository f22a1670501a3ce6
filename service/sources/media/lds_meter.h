#pragma once

#include "service/sources/media/audio_filters.h"
#include "service/sources/media/float_fifo.h"
#include "service/sources/media/loudness_levels.h"
#include "service/sources/media/order_statistic_set.h"

#include <cstdint>
#include <vector>

// The service's loudness and true-peak meter: momentary, short-term and
// integrated loudness, loudness range and true peak of multichannel audio
// fed block by block, in the manner of BS.1770 / R128 with the service's
// own (long-standing, deliberately kept) departures:
// - windows and steps are whole numbers of the caller's blocks (at 48 kHz
//   and 1024 samples: steps of 4, momentary 18 and short-term 140 blocks);
// - the K-weighting is the 48 kHz filter at every sample rate;
// - the absolute gate compares mean-square power with 1e-7 (-70.691 LUFS);
// - the range gates 20 LU below the absolutely gated momentary loudness and
//   takes lower bin edges of a 100-bin histogram up to 0 LUFS;
// - the true peak oversamples 4 times with a 7-tap sinc and evaluates only
//   the points between the samples.
// Callers set sampleRate, the surround indexes and the flags, call reset(),
// feed blocks and read the public levels. Copyable; no lock.
class lds_meter {
 public:
  lds_meter();

  // Levels back to -144, queues and step powers emptied. Filter states,
  // true-peak histories and the step counter are kept, so a new pass
  // continues the phase of the 100 ms steps.
  void reset();
  // Measures one block (one pointer per channel to `sampleCount` floats).
  // 1 when a loudness step produced new values, else 0.
  int process(const float* const* channels, int channelCount, int sampleCount);
  // Measures `blocks` blocks of `blockSamples` one after the other, channel
  // c's samples at channels[c][0 .. blocks * blockSamples): the same figures
  // as process() on each block in turn. After each block, afterBlock(block,
  // step) reads the levels, step being what process() would have returned.
  // The filters and the true peak run over the whole run per channel.
  template <typename AfterBlock>
  void processRun(const float* const* channels, int channelCount, int blockSamples, int blocks,
                  AfterBlock&& afterBlock) {
    if (!weighRun(channels, channelCount, blockSamples, blocks)) {
      for (int b = 0; b < blocks; ++b) afterBlock(b, 0);
      return;
    }
    const windows w = windowsFor(blockSamples);
    for (int b = 0; b < blocks; ++b) afterBlock(b, finishBlock(b, w));
  }
  // True peak of one block alone: sets truePeakDb and truePeakLinear.
  void measureTruePeak(const float* const* channels, int channelCount, int sampleCount);
  // One loudness step from a power the caller already weighted and summed
  // (a sample count below 1 counts as 1024). 1 when new values result.
  int addBlockPower(float power, int sampleCount);

  float truePeakDb = loudnessNotMeasured;
  float truePeakLinear = 0.0f;
  float momentary = loudnessNotMeasured;
  float shortTerm = loudnessNotMeasured;
  float integrated = loudnessNotMeasured;
  float absGatedLoudness = loudnessNotMeasured;
  float loudnessRange = 0.0f;
  float maxTruePeakDb = loudnessNotMeasured;
  bool keepStepPowers = true;
  std::vector<float> stepPowers;  // mean block power of every step
  bool integratedEnabled = true;
  bool truePeakEnabled = true;
  float sampleRate = 48000.0f;
  std::int32_t blockSize = 1024;
  std::int32_t surroundLeft = -1;  // channel indexes weighted 1.41; -1 none
  std::int32_t surroundRight = -1;
  std::int32_t stepCounter = 0;
  float absGatedPower = 0.0f;
  float relGatedPower = 0.0f;

  // Stored values, for inspection.
  std::size_t blockPowerCount() const { return blockPowers_.size(); }
  std::size_t shortTermValueCount() const { return shortTermValues_.size(); }
  // The stored short-term levels of the range, oldest first.
  const float_fifo& shortTermValues() const { return shortTermValues_; }

  // The most entries the gated-power and short-term queues keep.
  static constexpr std::size_t maxStoredValues = 1000000;
  static constexpr int truePeakTaps = 7;
  static constexpr int oversampling = 4;

 private:
  struct windows {
    std::size_t step, momentary, shortTerm;
  };
  // The part of a step's walk over the block powers (levelsFromPower's two
  // sums: of all, and of the momentary window's) that reads the powers from
  // before the run, taken beside the weighting of the run: the step at the
  // run's block `block`, when the block powers have had `pushes` pushes,
  // walks first the `walked` powers that these sums have taken.
  struct step_sums {
    int block = -1;
    std::uint64_t pushes = 0;
    std::size_t walked = 0;
    ordered_sum sums[2];  // all, momentary
  };
  windows windowsFor(int sampleCount) const;
  // runStep_ for the first step of a run of `blocks` blocks, where one
  // falls in it and its walk begins with powers from before the run.
  void prepareStepSums(int blocks, const windows& w);
  // The first half of process() for a run of blocks: sets blockSize, then
  // (false for no channels or samples) the true peak and the weighted
  // power of every block into runPeaks_ and runPowers_.
  bool weighRun(const float* const* channels, int channelCount, int blockSamples, int blocks);
  // The second half for block b of the run: the true peak's figures, the
  // power queued, the step and the levels. What process() returns.
  int finishBlock(int block, const windows& w);
  // Per block of the run the largest squared oversampled value of all
  // channels into peaks (zeros first).
  void truePeakRun(const float* const* channels, int channelCount, int blockSamples, int blocks, float* peaks);
  // truePeakRun in three steps, so that the weighting can take the points
  // of its channels: the histories grown, every channel's stitch made and
  // the lanes and peaks zeroed; one channel's points; then the histories
  // moved on and the lanes brought into peaks.
  void beginTruePeak(const float* const* channels, int channelCount, int blockSamples, int blocks, float* peaks);
  void channelTruePeak(const float* const* channels, int channelCount, int channel, int blockSamples, int blocks,
                       float* peaks);
  void endTruePeak(const float* const* channels, int channelCount, int blockSamples, int blocks, float* peaks);
  // Channel c's stitch (its history, then the run's first samples) and the
  // lanes of the run's blocks, which beginTruePeak made.
  float* truePeakStitch(std::size_t c) { return truePeakWork_.data() + c * truePeakStitchSize; }
  float* truePeakLanes(int channelCount) {
    return truePeakWork_.data() + static_cast<std::size_t>(channelCount) * truePeakStitchSize;
  }
  static constexpr std::size_t truePeakStitchSize = truePeakTaps - 1 + 16;
  void setTruePeak(float squared);
  // Steps 6 and 8 to 11 of a block: queue the power, then the levels; the
  // walk over the block powers begun by `begun` where it is given.
  int levelsFromPower(const windows& w, const step_sums* begun = nullptr);
  void pushBlockPower(float power, const windows& w);
  void integrate(float momentaryPower, float shortTermPower, const windows& w);
  void updateRange();
  void buildTruePeakKernel();

  float_fifo blockPowers_;
  // Pushes to blockPowers_ since construction.
  std::uint64_t blockPushes_ = 0;
  step_sums runStep_;
  float_fifo gatedPowers_;
  float_fifo shortTermValues_;
  // The same values as the two queues above, ordered.
  order_statistic_set gatedOrder_;
  order_statistic_set shortTermOrder_;
  std::vector<channel_weighting_filter> channelFilters_;
  // Eight channels of a run interleaved, weighted in place.
  std::vector<float> laneScratch_;
  std::vector<float> weightedScratch_;
  std::vector<float> runPowers_;
  std::vector<float> runPeaks_;
  // Per block of a run the eight lanes' mean squares.
  std::vector<float> lanePowers_;
  std::vector<float> truePeakKernel_;
  // The kernel's weights of the phases -2, -1, 1, 2 (quarter and half
  // samples beside the centre tap).
  float truePeakWeights_[4][truePeakTaps] = {};
  // Per channel the last truePeakTaps - 1 input samples, oldest first.
  std::vector<std::vector<float>> truePeakHistory_;
  std::vector<float> truePeakWork_;
};
