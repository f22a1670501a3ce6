#pragma once
// Drives the render pipeline of one decoder unit by unit: applies a render
// configuration and plan, feeds each decoded unit in, counts the output
// frames the pipeline can deliver, renders them on request and hands them,
// with a running output position, to the decoder's output callback. Holds
// the per-channel headroom the caller can read and set.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/decoder/core/sample_time.h"
#include "comp/zu/decoder/output/output_buffer.h"
#include "comp/zu/decoder/render/pipeline.h"
#include "comp/zu/decoder/render/pipeline_data.h"
#include "comp/zu/decoder/stream_pool.h"
#include "comp/zu/decoder/switching/transition.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1 {

// One channel's headroom, as the caller reads it: four 32-bit words.
struct ChannelHeadroom {
  uint32_t in_output_layout = 0;
  uint32_t carried_by_stream = 0;
  float user_headroom = 0.0f;    // dB
  float stream_headroom = 0.0f;  // dB
};

class UnitRenderer {
 public:
  using OutputCallback =
      std::function<vimo_ReturnCode_t(const Frames&, std::optional<multi_mode::SwitchState>, int64_t)>;

  enum State : uint32_t { kUnconfigured = 0, kConfigured = 1, kApplied = 2, kDecoded = 3, kDrained = 4 };

  // Once, in state 0; 1 otherwise or without a callback.
  vimo_ReturnCode_t configure(uint32_t output_layout, uint32_t target_device, bool headroom_enabled,
                              OutputCallback callback);
  // Applies a configuration and its plan; 1 outside states 1 to 4 or for
  // rates that are not whole multiples of each other.
  vimo_ReturnCode_t begin(const vimo_zu_schema_Config_t& config, std::shared_ptr<const render::Config> render_config,
                          std::shared_ptr<const render::Plan> plan, uint32_t output_rate, SampleTime tail);
  // Feeds one decoded unit (its streams in the pool, its render
  // configuration from its own plan); 1 outside states 2 and 3.
  // `stream_headroom`: linear factors per channel id, when known.
  vimo_ReturnCode_t decode(const vimo_zu_schema_Config_t& config, StreamPool& pool,
                           std::shared_ptr<const render::Config> unit_config,
                           const std::array<std::optional<float>, 31>* stream_headroom = nullptr);
  // Queues what the aligned streams still owe after the last unit: the
  // streams the configuration's processors handed over at its close (a
  // stream the pool lacks counts as silence), over the alignment's latency.
  // Nothing outside state 3; 1 when a handed-over stream does not fit.
  vimo_ReturnCode_t append_tail(StreamPool& pool);
  // Closes the configuration: its tail becomes deliverable (at least the
  // queued frames when `drain` is set). In state 1 only the state moves.
  vimo_ReturnCode_t finish(bool drain);
  // Renders n frames and hands them to the callback; 1 when fewer are
  // available.
  vimo_ReturnCode_t render(uint64_t n, bool flush);

  vimo_ReturnCode_t channel_headroom(int32_t channel, ChannelHeadroom& out) const;
  vimo_ReturnCode_t set_channel_headroom(int32_t channel, float db);

  uint64_t available() const { return available_; }
  uint32_t state() const { return state_; }
  float ratio() const { return ratio_; }
  const render::PipelineData& alignment() const { return alignment_; }

 private:
  uint32_t state_ = kUnconfigured;
  render::PipelineData alignment_;
  render::Pipeline pipeline_;
  bool first_unit_ = false;
  std::array<ChannelHeadroom, 31> headroom_{};
  uint32_t output_layout_ = 0;
  bool headroom_dirty_ = false;
  bool headroom_enabled_ = true;
  uint32_t target_device_ = 0;
  uint32_t output_rate_ = 0;
  float ratio_ = 0.0f;
  int64_t output_position_ = 0;
  OutputCallback callback_;
  SampleTime tail_;
  std::shared_ptr<const render::Config> render_config_;
  std::shared_ptr<const render::Plan> plan_;
  std::vector<float> block_;
  float carry_ = 0.0f;
  uint64_t available_ = 0;
};

}  // namespace vimo::zu::decoder::v1
