#pragma once
// Renderers of the version-1 scene and the per-source encoders they keep.
// A renderer is bound to one listener, takes the scene sources it accepts
// and gives each an encoder; per block every encoder adds its source into
// the renderer's output channels. The encoder base applies the distance
// model (delay at 340 m/s, 1/distance gain, the walls' reflection gain) and
// prepares the wall-filtered input of the source's image sources.

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/headphones/cascade.h"
#include "comp/headphones/v1_buffers.h"
#include "comp/headphones/v1_scene.h"

namespace vimo::headphones {

class World;
class SceneSource;
struct Listener;
struct WorldSettings;

namespace renderer {
class Interface;
}

namespace encoder {

class Base {
 public:
  virtual ~Base();
  // Recomputes the direction-dependent state; nothing in the base.
  virtual void update_direction() {}
  // Adds the block to channel 0 of the output.
  virtual void write_output(const float* y, uint32_t n, ChannelBuffer& out);

  void init(SceneSource* source, renderer::Interface* renderer);
  // After the geometry changed: new delay (pending samples kept) and gains.
  void update();
  // One block of out.frames() samples of the source's input.
  void process(const float* x, ChannelBuffer& out);

  SceneSource* source = nullptr;
  renderer::Interface* renderer = nullptr;
  float distance_gain = 1.0f;
  std::unique_ptr<DelayLine> delay;  // absent for no-distance sources
  SosFilter wall_filter;
  const WorldSettings* settings = nullptr;
  Base* parent = nullptr;  // the encoder of the image source's parent
  int32_t aux_slot = 0;    // auxiliary buffer holding the wall-filtered input
  int32_t delay_samples = 0;
  float output_gain = 1.0f;
  ChannelBuffer own_buffer;

 protected:
  World* world_ = nullptr;

 private:
  void compute_gains();
};

class Mono final : public Base {
 public:
  void init(SceneSource* s, renderer::Interface* r) { Base::init(s, r); }
};

}  // namespace encoder

namespace renderer {

class Interface {
 public:
  Interface() = default;
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;
  virtual ~Interface();

  virtual void render(ChannelBuffer& out) = 0;
  // Leaves the world, which destroys every encoder.
  virtual void detach();
  virtual std::unique_ptr<encoder::Base> create_encoder(SceneSource* source, int32_t buffer_index) = 0;

  void init(Listener* listener, uint8_t max_order, float image_distance_factor, const WorldSettings* settings,
            bool accept_image, bool accept_no_distance, uint16_t channel_count);
  void on_source_added(SceneSource* source, int32_t buffer_index);
  void on_source_removed(SceneSource* source);
  // Every encoder of a playing source adds into `out`; nothing is cleared.
  void process_encoders(ChannelBuffer& out);
  void update_encoders();
  bool accepts(const SceneSource& source) const;

  World* world = nullptr;
  Listener* listener = nullptr;
  const WorldSettings* settings = nullptr;
  uint8_t max_order = 0;
  float image_distance_factor = 0.0f;
  bool accept_image = false;
  bool accept_no_distance = false;
  uint16_t channel_count = 0;
  bool render_reflections = true;
  std::vector<std::unique_ptr<encoder::Base>> encoders;
};

// Sums its sources, each with its own distance delay and gain, into one
// channel.
class Mono final : public Interface {
 public:
  ~Mono() override;
  void init(Listener* listener, uint8_t max_order, float image_distance_factor, const WorldSettings* settings,
            bool accept_image, bool accept_no_distance) {
    Interface::init(listener, max_order, image_distance_factor, settings, accept_image, accept_no_distance, 1);
  }
  void render(ChannelBuffer& out) override { process_encoders(out); }
  std::unique_ptr<encoder::Base> create_encoder(SceneSource* source, int32_t buffer_index) override;
};

}  // namespace renderer
}  // namespace vimo::headphones
