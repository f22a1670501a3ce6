#pragma once
// Object rendering: one operation pans one object into the speaker channels
// of a bed slot with the room-centric panner, following the object's
// metadata subblock by subblock with linear gain ramps; another sums the
// objects' low-frequency sends, low-passes them at 150 Hz and writes them
// into the LFE channel or channels of a slot.

#include <array>
#include <cstdint>
#include <vector>

#include "comp/audio/biquad_step.h"
#include "comp/zu/decoder/render/operations.h"
#include "comp/zu/mix/object_panner.h"

namespace vimo::zu::decoder::v1::render::operation {

namespace objects {

// A per-channel gain that moves linearly to its target over a subblock.
struct Ramp {
  float current = 0.0f;
  float step = 0.0f;
  float target = 0.0f;
  bool has_target = false;
  bool settled = false;

  // Aims at g over `length` samples; the first target is taken at once, as
  // is any target of a subblock without samples. Changes below 1e-4 keep
  // the ramp as it is.
  void aim(float g, uint64_t length);
  // Writes n gains and advances; snaps to the target when fewer than 16
  // steps remain.
  void fill(float* gains, uint64_t n);
};

// n float samples of a stream from sample `offset` on (integer streams
// scaled to [-1, 1)); false for a missing or short stream, or one off the
// render grid of `rate_divisor` pool samples per sample.
bool read_stream(StreamPool& pool, uint64_t index, uint64_t n, uint32_t rate_divisor, std::vector<float>& out,
                 uint64_t offset = 0);

}  // namespace objects

class ObjectRenderer : public Interface {
 public:
  explicit ObjectRenderer(const description::ObjectRenderer& d) : description_(d) {}
  // 1 without a slot or target channels; the panner's code when it cannot
  // be opened for the target set.
  vimo_ReturnCode_t initialize(const lyrpan::RoomCentricPanner::Table* table = nullptr);
  // Pans the object for the step's subblock and aims the gains at it over
  // the step; 1 for an object or subblock the unit does not have or a
  // refusal of the panner.
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;
  const objects::Ramp& ramp(uint32_t channel) const { return ramps_[channel]; }

 private:
  description::ObjectRenderer description_;
  lyrpan::RoomCentricPanner panner_;
  uint64_t stream_index_ = 0;
  std::array<objects::Ramp, 31> ramps_{};
  bool updated_ = false;
  std::vector<float> samples_;
  std::vector<float> gain_buffer_;
};

class ObjectLFEMixer : public Interface {
 public:
  explicit ObjectLFEMixer(const description::ObjectLFEMixer& d) : description_(d) {}
  // 1 without LFE channels.
  vimo_ReturnCode_t initialize();
  vimo_ReturnCode_t update(const RenderUnit& unit) override;
  vimo_ReturnCode_t process(RenderBuffers& slots, const RenderUnit& unit) override;
  const char* name() const override { return description_.name(); }
  vimo_ReturnCode_t describe(BedTimings& beds, const TimingTable& streams) const override;
  const dsp::BiquadCoefficients& filter() const { return filter_; }

 private:
  struct Send {
    uint64_t stream = 0;
    float gain = 0.0f;  // of the current subblock
  };
  vimo_ReturnCode_t design(uint32_t rate);

  description::ObjectLFEMixer description_;
  uint32_t lfe_mask_ = 0;
  uint32_t rate_ = 0;
  dsp::BiquadCoefficients filter_{};
  float state_[2] = {0.0f, 0.0f};
  std::vector<Send> sends_;
  std::vector<float> lfe_buffer_;
  std::vector<float> samples_;
};

}  // namespace vimo::zu::decoder::v1::render::operation
