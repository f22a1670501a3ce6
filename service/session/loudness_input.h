#pragma once

#include "service/sources/media/lds_meter.h"
#include "service/tables/settings_vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class enc_source;

// What the loudness phase decided that the run applies, handed to the run
// by the orchestrator whenever the loudness decides anew: the adjustment
// gain (linear and in dB) and the target it was decided for, the
// normalisation mode and whether the album's figures normalise, whether the
// output is measured (its loudness, its true peak), and the figures the 3D
// encoder is told as programme loudness: the input's integrated loudness
// and the album's expected output loudness.
struct loudness_decision {
  float gain = 1.0f;
  float gainDb = 0.0f;
  float target = 0.0f;
  max_il_mode normMode = maxILModeOff;
  std::int32_t albumNormalize = 0;
  std::int32_t measureOutLoudness = 0;
  std::int32_t measureOutTruePeak = 0;
  double inputIntegrated = -145.0;
  float albumIntegratedOut = -145.0f;

  // Whether the gain scales the input (a normalisation to a target below
  // full scale that changes the level).
  bool scales() const { return target < -0.1f && normMode != maxILModeOff && gain != 1.0f; }
};

// One block of the output meter during the encode, as the run measured it:
// the output's first block (its figures start afresh), whether the whole
// loudness was measured or the true peak alone, whether a loudness step
// produced new values, the block's sample in the output loudness log and
// the meter's values after it. The run hands them back in order; the
// loudness phase folds them into the output's figures and log.
struct output_reading {
  bool first = false;
  bool loudness = false;
  int step = 0;
  std::int64_t position = 0;
  float integrated = -145.0f;
  float loudnessRange = 0.0f;
  float truePeakDb = -145.0f;
  float momentary = -145.0f;
  float shortTerm = -145.0f;
};

// What the input loudness pass takes of the encode: the range and the
// position in it, the frame read and mixed into the bed, the input stage
// over that frame and the meters it is measured with. The run implements
// it; the loudness reaches the run through nothing else, so that the pass
// can be followed (and stood in for) without the run's working state.
class loudness_input {
 public:
  // Where the pass stands: the first sample of the frame it reads next, the
  // samples of the range and the silence at its end.
  struct position {
    std::int64_t sampleStart = 0;
    std::int64_t totalSamples = 0;
    std::int64_t trailingSilence = 0;
  };
  virtual position passPosition() const = 0;
  // The pass begins at the range's `start`.
  virtual position beginPass(std::int64_t start) = 0;
  // The input meter and the track meters (`tracks` of them when positive,
  // else those there are) set up for the pass: the surround pair (-1: none),
  // the rate, the levels reset, the true peak on; the frame blocks sized
  // for `frameSize` samples.
  virtual void startPassMeters(std::int32_t tracks, std::int32_t surroundLeft, std::int32_t surroundRight,
                               float sampleRate, std::int32_t frameSize) = 0;
  // Samples per channel the frame blocks hold.
  virtual std::int32_t passFrameCapacity() const = 0;
  // Reads and mixes the frame at the position (moved to `start` when before
  // it) into the bed: what the run's read answers (negative: failed).
  virtual int readPassFrame(enc_source& source, std::int64_t start) = 0;
  // The first `channels` channels of `samples` samples of the mixed frame
  // measured by track meter `track` (none when there is no such meter), or
  // by the input meter (1 when a loudness step produced new values).
  virtual const lds_meter* measurePassTrack(std::size_t track, std::int32_t channels, std::int32_t samples) = 0;
  virtual int measurePassInput(std::int32_t channels, std::int32_t samples) = 0;
  // The input stage over the mixed frame, then the output meter over its
  // first `channels` channels, or over the carrier downmix's first
  // `carriers` rows when given: the output meter.
  virtual const lds_meter& measurePassOutput(enc_source& source, std::int32_t channels,
                                             std::optional<std::int32_t> carriers, std::int32_t samples) = 0;
  // Moves on by `samples`: the first sample of the next frame.
  virtual std::int64_t advancePass(std::int32_t samples) = 0;
  // The pass is over: the source's ADM media and the readers closed, the
  // panners made afresh for the encode (which reads the objects from their
  // start), the position back at `start`.
  virtual void endPass(enc_source& source, std::int64_t start) = 0;
  virtual const lds_meter& passInputMeter() const = 0;
  virtual std::size_t passTrackMeters() const = 0;
  virtual const lds_meter& passTrackMeter(std::size_t track) const = 0;
  // The output meter starts afresh for a new track (or output).
  virtual void restartOutputMeter() = 0;

 protected:
  loudness_input() = default;
  loudness_input(const loudness_input&) = default;
  loudness_input& operator=(const loudness_input&) = default;
  ~loudness_input() = default;
};
