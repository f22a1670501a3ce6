#pragma once

#include "service/sources/media/lds_meter.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class enc_source;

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
