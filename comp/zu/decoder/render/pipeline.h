#pragma once
// The render pipeline of one render plan. Two timelines share one sample
// axis at the render rate: the configuration timeline (which render
// configuration, and which of its steps, holds from which sample on) and
// the block timeline (the aligned units' samples). A block runs through the
// operations of the plan's chain in segments that end where a step or the
// block ends; each step updates the operations at its first sample. The
// output slot's channels of the output layout, taken to the output rate,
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
#include "comp/zu/decoder/stream_pool.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::render {

// The steps by which a configuration is introduced over L samples in S
// steps: step k ends at roundf(L / S * (k + 1)) in single precision, steps
// of zero length left out. False when the last end is not L (S = 0 with
// L > 0).
bool config_step_spans(uint32_t length, uint32_t steps, std::vector<SubblockPosition>& out);
// The ends of those steps; none when they do not add up.
std::optional<std::vector<uint32_t>> config_steps(uint32_t length, uint32_t steps);

class Pipeline {
 public:
  // The operations of a plan, in plan order, and what they share.
  struct Data {
    class Initialize;
    std::vector<std::unique_ptr<operation::Interface>> operations;
    operation::HeadroomProcessor* headroom = nullptr;  // the last one the plan names
    RenderBuffers pool;
    description::BedSlot output_bed;
    BedTimings bed_timings;
  };

  // Builds the operations of the plan's chain; the queue starts empty. The
  // render rate is the plan's (or the configuration's) unless given; the
  // output rate must be 1, 2 or 4 times it. 80 for a chain this pipeline
  // cannot render, 1 for a plan without chain or rates that do not fit.
  vimo_ReturnCode_t configure(std::shared_ptr<const Config> config, std::shared_ptr<const Plan> plan,
                              uint32_t output_layout, uint32_t output_rate, uint32_t render_rate = 0);
  // Queues n output frames of silence.
  vimo_ReturnCode_t append_silence(uint64_t n);
  // Queues a lead-in of n render samples without any stream: the operations
  // run over silence under `config` (brought in over those samples in one
  // step), so that the first unit finds them set up.
  vimo_ReturnCode_t append_lead_in(std::shared_ptr<const Config> config, uint64_t n, uint32_t rate_divisor = 1);
  // Queues the steps by which a configuration comes in over `length`
  // samples from the end of the configuration timeline (or from the next
  // sample to render, when the timeline has run dry). 1 when the steps do
  // not add up to the length. The records the configuration points to must
  // stay until its last step has begun.
  vimo_ReturnCode_t append_config(std::shared_ptr<const Config> config, uint32_t length, uint32_t steps);
  // The same over the configuration's own introduction length and steps.
  vimo_ReturnCode_t append_config(std::shared_ptr<const Config> config);
  // Runs the operations over `length` samples of the unit's streams (on
  // the grid of `rate_divisor` pool samples) and queues the output. Where
  // no configuration step is queued the last one applied holds; a block
  // that finds none at all renders under the last configuration applied
  // (the configured one at first), brought in again over the block.
  vimo_ReturnCode_t append_block(StreamPool& pool, uint64_t length, uint32_t rate_divisor = 1);
  // The output upsampler's delay, in output frames.
  uint64_t converter_delay() const { return converter_.latency_info().first; }
  // Writes the next n queued frames into the frames (its channels of the
  // output layout); 78 when fewer are queued and no flush is asked for, in
  // which case nothing is taken. A flush pads with silence. The output
  // headroom applies to the frames as they leave.
  vimo_ReturnCode_t pull(Frames& frames, uint64_t n, bool flush);
  // The next n queued frames where they lie (its channels of the output
  // layout, null elsewhere), under the output headroom, to be read before
  // `consume`; false when fewer are queued.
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

  // A configuration that holds still over `length` samples at `rate`: a
  // copy of `config` (its records copied into memory drawn from `manager`)
  // brought in in one step, every object holding its first gain, position
  // and spread (a missing one reads as zero). Empty when a copy fails.
  static std::shared_ptr<const Config> make_render_config(const Config& config, uint32_t length, uint32_t rate,
                                                          const memory::Manager& manager);
  // A plain pass-through: every variant wanted, one channel bed at unity
  // gain and no objects, its chosen variant's channels all inside `layout`.
  static bool pass_through(const Config& config, uint32_t layout);
  // A slot's channels as the output reads them, at `rate`; an empty view for
  // a free slot.
  BedView frames_view(BedSlot& bus, uint32_t rate) const;

  // A configuration has been queued since `configure`.
  bool ready() const { return ready_; }
  // A configuration applied since `configure` needs more than a copy of
  // one bed into the output layout.
  bool needs_rendering() const { return needs_rendering_; }

  // Positions on the two timelines, in render samples.
  int64_t config_position() const { return config_position_; }
  int64_t config_queued() const { return config_queued_; }
  int64_t block_consumed() const { return block_consumed_; }
  // The block timeline's end: every block sample appended so far. A block
  // renders as it is appended, so only a failed one leaves it ahead of
  // `block_consumed`.
  int64_t block_queued() const { return block_queued_; }

  bool configured() const { return plan_ != nullptr; }
  uint32_t render_rate() const { return render_rate_; }
  uint32_t output_rate() const { return output_rate_; }
  const std::vector<std::unique_ptr<operation::Interface>>& operations() const { return data_.operations; }

 private:
  // One step of a configuration on the configuration timeline.
  struct Step {
    int64_t start = 0;
    int64_t end = 0;
    std::shared_ptr<const Config> config;
    SubblockPosition position;  // relative to the configuration's length
    bool first = false;
  };

  // Room for n more queued frames in every channel of the layout.
  void reserve(uint64_t n);
  // The output headroom over the first n queued frames (those it has not
  // yet run over).
  void apply_output_headroom(uint64_t n);
  // Walks both timelines over the block.
  vimo_ReturnCode_t render_block(StreamPool& pool, uint64_t length, uint32_t rate_divisor);
  // Runs the operations over n samples from sample `offset` of the
  // streams and queues the output.
  vimo_ReturnCode_t render_segment(const RenderUnit& unit, uint64_t offset, uint64_t n, uint32_t rate_divisor);

  std::shared_ptr<const Config> config_;
  std::shared_ptr<const Plan> plan_;
  Data data_;
  // The chain's only operation when it renders straight into the queue.
  operation::ChannelBedExtractor* direct_ = nullptr;
  // The plan's last operation when it is the output slot's headroom at the
  // output rate: it runs over the queued frames as they are handed out.
  operation::HeadroomProcessor* output_headroom_ = nullptr;
  uint32_t layout_ = 0;
  // The channel ids of the layout, in id order: the loops of every block and
  // pull walk these rather than all 31 ids.
  std::array<uint8_t, 31> channels_{};
  uint32_t channel_count_ = 0;
  uint32_t render_rate_ = 0;
  uint32_t output_rate_ = 0;
  OutputUpsampler converter_;
  std::array<std::unique_ptr<float[]>, 31> queue_;
  std::vector<Step> steps_;  // from steps_head_ on: queued steps
  std::vector<SubblockPosition> spans_;
  size_t steps_head_ = 0;
  std::shared_ptr<const Config> applied_;  // the configuration of the last step applied
  int64_t config_position_ = 0;
  int64_t config_queued_ = 0;
  int64_t block_consumed_ = 0;
  int64_t block_queued_ = 0;
  bool ready_ = false;
  bool needs_rendering_ = false;
  uint64_t capacity_ = 0;       // frames each queue holds
  uint64_t head_ = 0;           // first queued frame
  uint64_t queued_ = 0;         // frames queued from head_
  uint64_t headroom_done_ = 0;  // queued frames the output headroom has run over
};

// Builds one operation per description of a plan into the data, in the
// plan's order: a visitor with one visit per description type. 1 for a slot
// index that no slot has or a description its operation refuses.
class Pipeline::Data::Initialize : public description::Visitor {
 public:
  explicit Initialize(Data& data) : data_(data) {}

  vimo_ReturnCode_t visit(const description::LtRtSurroundEncoder& d) override;
  vimo_ReturnCode_t visit(const description::LtRtStereoEncoder& d) override;
  vimo_ReturnCode_t visit(const description::HeadroomProcessor& d) override;
  vimo_ReturnCode_t visit(const description::ObjectRenderer& d) override;
  vimo_ReturnCode_t visit(const description::ObjectLFEMixer& d) override;
  vimo_ReturnCode_t visit(const description::AmbisonicsDecoder& d) override;
  vimo_ReturnCode_t visit(const description::BinauralCombiner& d) override;
  vimo_ReturnCode_t visit(const description::BedResetter& d) override;
  vimo_ReturnCode_t visit(const description::EmptyBedCreator& d) override;
  vimo_ReturnCode_t visit(const description::ChannelBedExtractor& d) override;
  vimo_ReturnCode_t visit(const description::AmbisonicsBedExtractor& d) override;

 private:
  template <typename Op, typename D>
  vimo_ReturnCode_t add(const D& d, bool initialized);

  Data& data_;
};

}  // namespace vimo::zu::decoder::v1::render
