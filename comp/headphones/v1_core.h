#pragma once
// The version-1 binaural render core: a scene of loudspeakers in a room
// with first-order image sources and an optional late reverberation,
// rendered through principal-component HRTF data. Every source adds its
// signal, weighted per component and ear, into component buses; each bus
// is then filtered once with the bank's component filter of its ear. An
// LFE path (Linkwitz-Riley low-pass at 100 Hz) and a plain stereo path
// complete it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/headphones/bank.h"
#include "comp/headphones/cascade.h"
#include "comp/headphones/v1_api.h"
#include "comp/headphones/v1_buffers.h"
#include "comp/headphones/v1_encoders.h"
#include "comp/headphones/v1_world.h"

namespace vimo::headphones {

namespace renderer {
class PCA;
}

namespace encoder {

// Adds its source into the component buses of both ears: an interaural
// delay on one ear and per-ear component weights of the source direction.
class PCA final : public Base {
 public:
  void init(SceneSource* source, renderer::PCA* renderer);
  void update_direction() override;
  // `out` holds the components of output 0, then those of output 1.
  void write_output(const float* y, uint32_t n, ChannelBuffer& out) override;

  DelayLine itd_0;  // delays the output-0 components
  DelayLine itd_1;  // delays the output-1 components
  DirectionWeights weights{};
  uint8_t component_count = 0;
  const HeadShadowing* head_shadowing = nullptr;

 private:
  renderer::PCA* pca_ = nullptr;
};

}  // namespace encoder

namespace renderer {

class PCA final : public Interface {
 public:
  ~PCA() override;
  void render(ChannelBuffer& out) override;
  void detach() override;
  std::unique_ptr<encoder::Base> create_encoder(SceneSource* source, int32_t buffer_index) override;

  // False when the bank lacks a component filter for the sample rate.
  [[nodiscard]] bool configure(Listener* listener, uint8_t max_order, float delay_factor, const WorldSettings* settings,
                               bool accept_image, bool accept_no_distance, const IPCABank* bank, uint8_t explicit_count,
                               uint8_t implicit_count, const HeadShadowing* head_shadowing);
  // Rebuilds for another bank or other counts; nothing when all are equal.
  [[nodiscard]] bool reconfigure(const IPCABank* bank, uint8_t explicit_count, uint8_t implicit_count);
  void filter_components(ChannelBuffer& out);
  void clear_filters();

  uint16_t count_for(const SceneSource& source) const;
  float* scratch() { return scratch_.data(); }

  const IPCABank* bank = nullptr;
  int filter_kind = 0;  // 1: plain sections; 2: warped cascades
  uint16_t explicit_count = 0;
  uint16_t implicit_count = 0;
  uint16_t component_count = 0;  // the larger of the two
  uint8_t requested_explicit = 0;
  uint8_t requested_implicit = 0;
  ChannelBuffer buses;  // output-0 components, then output-1 components
  const HeadShadowing* head_shadowing = nullptr;

 private:
  std::vector<SosFilter> sos_[2];
  std::vector<WarpedIirCascade> warped_[2];
  std::vector<float> scratch_;
};

}  // namespace renderer

namespace v1 {

struct Parameters {
  std::string bank_name;
  uint32_t filter_order = 0;
  uint32_t explicit_count = 0;
  uint32_t implicit_count = 0;
  bool late_reverb = false;
  uint32_t sample_rate = 0;
  uint32_t block_size = 0;
  uint32_t source_count = 0;
  const vimo_headphones_v1_parameter_Speaker_t* sources = nullptr;
  uint64_t lfe_count = 0;
  const uint32_t* lfe_channels = nullptr;
};

class RenderCore {
 public:
  // The late reverberation's mono block holds at most this many frames.
  static constexpr uint32_t kMaxBlockSize = 1024;
  // Channel ids run from 0 to 30; inputs are indexed by them.
  static constexpr uint32_t kMaxChannel = 30;

  RenderCore() = default;
  RenderCore(const RenderCore&) = delete;
  RenderCore& operator=(const RenderCore&) = delete;
  ~RenderCore() { teardown(); }

  // False for unusable parameters or when the scene already has sources;
  // the core may then be partly built and is only to be torn down.
  [[nodiscard]] bool setup(const Parameters& p, const BankRegistry& registry);
  // `inputs` indexed by channel id. False (outputs untouched) for more
  // frames than the block size.
  [[nodiscard]] bool process(const float* const* inputs, float* out0, float* out1, bool stereo, uint32_t frames);
  // Applies changed settings before the next block; false when the bank
  // cannot serve the renderer.
  [[nodiscard]] bool refresh();
  // True when every channel a source or the LFE path reads is present.
  bool inputs_present(const float* const* inputs) const;
  void teardown();

  static bool parameters_usable(const Parameters& p, const BankRegistry& registry);

  void add_lfe_channels(int32_t first, int32_t second);
  void set_room(const float distances[6]);
  void set_output_gain(float g) { output_gain_ = g; }
  void set_stereo_gain(float g) { stereo_gain_ = g; }
  void set_lfe_gain(float g) { lfe_gain_ = g; }
  void set_reflections_delay_factor(float f) { renderer_.image_distance_factor = f; }
  void set_render_reflections(int on) { renderer_.render_reflections = on != 0; }
  void set_early_reflections_gain(float g) {
    if (room_ != nullptr) room_->reflection_gain = g;
  }
  void set_late_reverb_gain(float g) {
    if (room_ != nullptr) room_->reverb.gain = g;
  }
  void set_late_reverb_pre_delay(float s) {
    if (room_ != nullptr) room_->reverb.pre_delay = s;
  }
  void set_late_reverb_rt60(float t) {
    if (room_ != nullptr) room_->reverb.rt60 = t;
  }
  void set_late_reverb_damping(float d) {
    if (room_ != nullptr) room_->reverb.damping = d;
  }
  void set_damping_frequency(float f) {
    if (room_ != nullptr) room_->reverb.damping_frequency = f;
  }
  void set_head_shadowing(const HeadShadowing& h) { head_shadowing_ = h; }

  World* world() { return world_.get(); }
  renderer::PCA& renderer() { return renderer_; }
  const std::vector<int32_t>& lfe_channels() const { return lfe_channels_; }

 private:
  std::unique_ptr<ChannelBufferPool> source_buffers_;
  std::unique_ptr<World> world_;
  Listener* listener_ = nullptr;
  Room* room_ = nullptr;
  renderer::PCA renderer_;
  const IPCABank* bank_ = nullptr;
  uint8_t explicit_count_ = 6;
  uint8_t implicit_count_ = 3;
  WorldSettings settings_;
  ChannelBuffer lfe_buffer_;
  float output_gain_ = 1.0f;
  float stereo_gain_ = 1.0f;
  float lfe_gain_ = 1.0f;
  SosFilter lfe_filter_;
  HeadShadowing head_shadowing_;
  std::vector<int32_t> lfe_channels_;
};

}  // namespace v1
}  // namespace vimo::headphones
