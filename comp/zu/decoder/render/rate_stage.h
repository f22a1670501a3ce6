#pragma once
// Rate adaptation of the render pipeline. A stream stage brings one decoded
// stream onto the render grid (interpolating a stream carried at a reduced
// rate, decimating one carried above the render rate, passing one at the
// render rate) and then delays it by a fixed line, so that every stream of
// a pipeline leaves with the same latency. The output upsampler takes the
// rendered channels from the render rate to the caller's rate.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/audio/multirate/decimation.h"
#include "comp/audio/multirate/interpolation.h"
#include "comp/zu/decoder/render/timing.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/unique_ptr.h"

namespace vimo::zu::decoder {

// What a stage needs to know of its stream: the block length g and rate
// multiple f, against the target length t of the render grid (the stream
// runs at f * t / g times the render rate), its phase in units of g / t of
// a block, and its own latency.
struct StreamShape {
  uint64_t block_length = 0;
  uint32_t rate_multiple = 1;
  uint64_t phase = 0;
  uint32_t latency = 0;
  bool latency_flag = false;
};

// A fixed delay applied in place, carried across blocks.
class FixedDelay {
 public:
  void resize(uint64_t length) { held_.assign(length, 0.0f); }
  uint64_t length() const { return held_.size(); }
  void run(std::span<float> samples);

 private:
  std::vector<float> held_;
  std::vector<float> scratch_;
};

class StreamStage {
 public:
  enum Mode : int32_t { kPass = 0, kInterpolate = 1, kDecimate = 2 };

  void set_stream(uint64_t index) { stream_index_ = index; }
  // 1 when the block length is below the target or not a multiple of it,
  // when the rates are not in a whole ratio, when no resampler exists for
  // the factor, or when a decimated stream's latency is not a multiple of
  // the factor.
  vimo_ReturnCode_t configure(const StreamShape& stream, uint32_t target_length, memory::Manager manager);
  // Gives the stage the pipeline's common latency (at least its own) by a
  // delay line of the difference.
  vimo_ReturnCode_t align(uint64_t pipeline_latency);
  bool is_active() const { return mode_ != kPass || delay_.length() != 0; }

  // The samples the stage's resampler yields for x inputs (x in pass mode).
  uint64_t output_count(uint64_t x) const;
  // The inputs the stage takes to yield n samples (n in pass mode).
  uint64_t input_count(uint64_t n) const;
  // Runs the stream's block into exactly out.size() samples, which must be
  // what its in.size() samples yield (1 otherwise, nothing run), and delays
  // them.
  vimo_ReturnCode_t convert_exact(std::span<float> out, std::span<const float> in);
  // A block already on the grid only goes through the delay line; 1 for a
  // stage that resamples.
  vimo_ReturnCode_t delay_only(std::span<float> samples);
  // A block in which the stream has no samples: zeros go through the
  // resampler's memory and the delay, so the stream resumes in step.
  vimo_ReturnCode_t process_absent(std::span<float> out);

  // A timing record of the stream taken to the render rate.
  void scale_timing(Ratio& r) const;

  uint64_t stream_index() const { return stream_index_; }
  uint64_t latency() const { return latency_; }
  bool latency_flag() const { return latency_flag_; }
  bool resampling() const { return resampling_; }
  int32_t mode() const { return mode_; }
  uint32_t factor() const { return factor_; }
  uint64_t phase() const { return phase_; }

 private:
  uint64_t stream_index_ = 0;
  uint64_t block_length_ = 0;
  uint32_t rate_multiple_ = 1;
  uint64_t phase_ = 0;
  uint32_t stream_latency_ = 0;
  bool stream_latency_flag_ = false;
  uint32_t target_length_ = 0;
  bool resampling_ = false;
  uint64_t latency_ = 0;
  bool latency_flag_ = false;
  int32_t mode_ = kPass;
  uint32_t factor_ = 1;
  memory::Manager manager_;
  UniquePtr<multirate::interpolation::Interface<float>> interpolator_;
  UniquePtr<multirate::decimation::Interface<float>> decimator_;
  FixedDelay delay_;
  std::vector<float> zeros_;
};

// The rendered channels from the render rate to the output rate (a factor
// of 1, 2 or 4): one interpolator per channel, or plain copies at factor 1.
class OutputUpsampler {
 public:
  // 1 for a render rate of 0, an output rate that is not a multiple of it,
  // a factor above 4 or one without an interpolator (3).
  vimo_ReturnCode_t configure(memory::Manager manager, uint32_t channel_mask, uint32_t render_rate,
                              uint32_t output_rate);
  // {the interpolators' delay in output samples, the output rate}.
  std::pair<uint64_t, uint32_t> latency_info() const;
  // Records of the channels of the mask taken to the output rate.
  void scale_timing(std::vector<Ratio>& table) const;
  // n output samples per channel of the mask, written at `offset` into the
  // output channels, from m rendered samples per channel (a missing
  // rendered channel is silence). 1 for a missing output channel, or, at
  // factor 1, for n other than m.
  vimo_ReturnCode_t write_output(const std::array<float*, 31>& out, uint64_t n, uint64_t offset,
                                 const std::array<const float*, 31>& rendered, uint64_t m);
  // Output samples for `count` rendered ones, and rendered ones for `count`
  // output samples.
  uint64_t output_length(uint64_t count) const;
  uint64_t input_length(uint64_t count) const;
  void clear();

  uint32_t factor() const { return factor_; }
  uint32_t channel_mask() const { return channel_mask_; }
  uint64_t entry_count() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t channel = 0;
    UniquePtr<multirate::interpolation::Interface<float>> interpolator;
  };
  uint32_t render_rate_ = 0;
  uint32_t output_rate_ = 0;
  uint32_t factor_ = 1;
  uint32_t channel_mask_ = 0;
  memory::Manager manager_;
  std::vector<Entry> entries_;
  std::vector<float> silence_;
};

}  // namespace vimo::zu::decoder
