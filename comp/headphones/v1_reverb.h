#pragma once
// The version-1 engine's late reverberation network: a 16-line feedback
// delay network with four all-passes and a damping shelf per line, mixed by
// a Hadamard matrix, feeding eight outputs.

#include <array>
#include <cstdint>
#include <vector>

#include "comp/headphones/cascade.h"
#include "comp/headphones/v1_encoders.h"

namespace vimo::headphones {

// (-g + z^-D) / (1 - g z^-D) over a delay line of D samples.
class NetworkAllPass {
 public:
  void configure(float coefficient, uint32_t delay);
  uint32_t delay() const { return line_.length(); }
  // In place over n samples; `work` holds at least min(D, n) floats.
  void process(float* block, uint32_t n, float* work);

 private:
  float g_ = 0.0f;
  DelayLine line_;
};

class RoomReverbNetwork {
 public:
  static constexpr int kLines = 16;
  static constexpr int kOutputs = 8;
  static constexpr int kAllPasses = 4;

  struct Settings {
    float rt60 = 1.0f;
    float damping = 0.5f;
    float all_pass_coefficient = -0.7f;
    float damping_frequency = 4000.0f;
    float gain = 1.0f;
    float pre_delay = 0.007f;  // seconds
  };

  // Builds the lines for `sample_rate` and reserves work blocks for
  // `max_frames` so that processing allocates nothing.
  void init(const Settings& settings, uint32_t sample_rate, uint32_t max_frames);
  // Mono input of n samples (n at most `max_frames`) into eight outputs.
  void process(const float* input, float* const* outputs, uint32_t n);

  // Each does nothing when the value is unchanged.
  void set_gain(float gain);
  void set_pre_delay(float seconds);
  void set_rt60(float rt60);
  void set_damping(float damping);
  void set_damping_frequency(float frequency);

  uint32_t line_delay(int line) const { return lines_[line].length(); }
  uint32_t all_pass_delay(int line, int k) const { return all_passes_[line][k].delay(); }
  float line_gain(int line) const { return line_gains_[line]; }
  uint32_t pre_delay_length() const { return pre_delay_line_.length(); }

 private:
  void design_input_shelf();
  void design_line_shelves();
  void update_line_gains();
  void step(const float* u, float* const* outputs, uint32_t offset, uint32_t m);

  Settings settings_;
  uint32_t sample_rate_ = 48000;
  SosFilter input_shelf_;
  DelayLine pre_delay_line_;
  std::array<DelayLine, kLines> lines_;
  std::array<std::array<NetworkAllPass, kAllPasses>, kLines> all_passes_;
  std::array<SosFilter, kLines> shelves_;
  std::array<float, kLines> line_gains_{};
  std::array<uint32_t, kLines> line_totals_{};
  std::vector<float> delayed_;
  std::vector<float> shelved_;
  std::vector<float> lines_work_;  // kLines blocks of the shortest line delay
  std::vector<float> work_;
};

class Room;
class SceneSource;
struct Listener;
struct WorldSettings;

// A room's late reverberation: the direct sources summed by a mono renderer
// at the room centre feed the network, whose eight outputs play from eight
// virtual sources on the corners of a cube, rendered like any other source.
class RoomReverb {
 public:
  static constexpr int kCorners = 8;

  RoomReverb() = default;
  RoomReverb(const RoomReverb&) = delete;
  RoomReverb& operator=(const RoomReverb&) = delete;
  ~RoomReverb();

  // Block sizes up to the world's block size; the render core refuses
  // block sizes the mono block cannot hold.
  void init(Room* room, const WorldSettings* settings);
  void process(uint32_t n);
  void apply_settings();

  Room* room = nullptr;
  const WorldSettings* settings = nullptr;
  SceneSource* sources[kCorners] = {};
  Listener* listener = nullptr;
  std::unique_ptr<renderer::Mono> mono;
  RoomReverbNetwork network;
  std::vector<float> mono_block;
};

}  // namespace vimo::headphones
