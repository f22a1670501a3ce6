#pragma once
// The render pipeline of one render configuration: every decoded unit runs
// through the operations of the plan's chain once at the render rate, and
// the output slot's channels of the output layout, taken to the output rate,
// queue up behind a lead-in of silence; pulls take frames from the front of
// the queue.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/zu/decoder/output/output_buffer.h"
#include "comp/zu/decoder/planner/planner.h"
#include "comp/zu/decoder/render/operations.h"
#include "comp/zu/decoder/render/rate_stage.h"
#include "comp/zu/stream/stream_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::render {

// The ends of the steps by which a configuration is introduced over L
// samples in S steps: roundf(L / S * (k + 1)) in single precision, steps of
// zero length left out. None when the last end is not L (S = 0 with L > 0).
std::optional<std::vector<uint32_t>> config_steps(uint32_t length, uint32_t steps);

class Pipeline {
 public:
  // Builds the operations of the plan's chain; the queue starts empty. The
  // render rate is the plan's (or the configuration's) unless given; the
  // output rate must be 1, 2 or 4 times it. 80 for a chain this pipeline
  // cannot render, 1 for a plan without chain or rates that do not fit.
  vimo_ReturnCode_t configure(std::shared_ptr<const Config> config, std::shared_ptr<const Plan> plan,
                              uint32_t output_layout, uint32_t output_rate, uint32_t render_rate = 0);
  // Queues n output frames of silence.
  vimo_ReturnCode_t append_silence(uint64_t n);
  // Runs the operations over `length` samples of the unit's streams (on
  // the grid of `rate_divisor` pool samples) and queues the output. The bed
  // records are read from the unit's own render configuration when one is
  // given (they live with the unit), else from the configured one.
  vimo_ReturnCode_t append_block(StreamPool& pool, uint64_t length, const Config* unit_config = nullptr,
                                 uint32_t rate_divisor = 1);
  // The output upsampler's delay, in output frames.
  uint64_t converter_delay() const { return upsampler_.latency_info().first; }
  // Writes the next n queued frames into the frames (its channels of the
  // output layout); 78 when fewer are queued and no flush is asked for, in
  // which case nothing is taken. A flush pads with silence.
  vimo_ReturnCode_t pull(Frames& frames, uint64_t n, bool flush);
  // The next n queued frames where they lie (its channels of the output
  // layout, null elsewhere), to be read before `consume`; false when fewer
  // are queued.
  bool peek(Frames& frames, uint64_t n);
  // Drops the first n queued frames (at most all of them).
  void consume(uint64_t n);
  // Frames queued and not yet pulled.
  uint64_t latency() const { return queued_; }
  // After a render: the operations tell which stream's timing each channel
  // of the slots carries; the table then holds 31 records, those of the
  // output slot's channels by channel id. 1 when an operation cannot tell
  // or there is no output slot.
  vimo_ReturnCode_t describe(TimingTable& streams);
  // Forwards a channel's headroom to the headroom operations.
  void set_channel_headroom(uint32_t channel, float db);
  // Forgets the queue.
  void reset();

  bool configured() const { return plan_ != nullptr; }
  uint32_t render_rate() const { return render_rate_; }
  uint32_t output_rate() const { return output_rate_; }
  const std::vector<std::unique_ptr<operation::Interface>>& operations() const { return operations_; }

 private:
  // Room for n more queued frames in every channel of the layout.
  void reserve(uint64_t n);

  std::shared_ptr<const Config> config_;
  std::shared_ptr<const Plan> plan_;
  std::vector<std::unique_ptr<operation::Interface>> operations_;
  // The chain's only operation when it renders straight into the queue.
  operation::ChannelBedExtractor* direct_ = nullptr;
  operation::HeadroomProcessor* direct_headroom_ = nullptr;
  BedSlots slots_;
  BedTimings timings_;
  uint32_t layout_ = 0;
  uint32_t render_rate_ = 0;
  uint32_t output_rate_ = 0;
  OutputUpsampler upsampler_;
  std::array<std::unique_ptr<float[]>, 31> queue_;
  uint64_t capacity_ = 0;  // frames each queue holds
  uint64_t head_ = 0;      // first queued frame
  uint64_t queued_ = 0;    // frames queued from head_
};

}  // namespace vimo::zu::decoder::v1::render
