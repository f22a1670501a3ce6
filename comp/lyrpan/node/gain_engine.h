#pragma once
// The node-based gain engines of the room-centric panner 3.0.0: a source
// position (Q15), three spreads and a few flags give one amplitude gain per
// speaker, interpolated over the speaker-node geometry. The reference engine
// adds a bracket pan onto a cosine lobe; the internal engine mixes a lobe
// gain and a pair gain per axis.

#include <cstdint>

#include "comp/lyrpan/node/speaker_nodes.h"
#include "core/std/return_code.h"
#include "core/std/span.h"

namespace vimo::lyrpan {

// A speaker handed to an engine: Q15 position and the layout's gain (the
// internal engine ignores the gain and keeps every speaker).
struct EngineSpeaker {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  float gain = 1.0F;
};

namespace engine {

// 10000 for focus 1, f / (1 - f) otherwise, focus clamped to [0, 1].
float spread_exponent(float f) noexcept;
// ((1 + cos(a - b)) / 2)^g; 1 for g = 0.
float cosine_lobe(float a, float b, float g) noexcept;

template <bool kReference>
class Panner {
 public:
  // Takes a speaker set (every array rebound to `manager`), resets every
  // setting and builds the node geometry. 0, 1 on allocation failure, or
  // the geometry's code.
  vimo_ReturnCode_t configure(const EngineSpeaker* speakers, uint64_t count, uint16_t options,
                              const memory::Manager& manager) noexcept;

  vimo_ReturnCode_t set_position(float x, float y, float z) noexcept;
  vimo_ReturnCode_t set_spread(float x, float y, float z) noexcept;
  vimo_ReturnCode_t set_gain(float value) noexcept;
  vimo_ReturnCode_t set_snap_to_speaker(bool flag) noexcept;
  vimo_ReturnCode_t set_normalise(bool flag) noexcept;
  vimo_ReturnCode_t set_zone_value(int32_t index, float value) noexcept;
  // Gains by layout index into out[0..size); speakers left out read 0.
  vimo_ReturnCode_t get_gains(float* out, uint64_t size) noexcept;
  vimo_ReturnCode_t compute_gains() noexcept;

  // Axis passes over a span of nodes (`axis` 0 x, 1 y, 2 z) into `out`.
  bool axis_gains(int axis, int32_t source, float focus, memory::Span<SpeakerNode> nodes,
                  memory::Span<float> out) noexcept;
  bool pair_gains(int axis, int32_t source, memory::Span<SpeakerNode> nodes, memory::Span<float> out) noexcept;
  bool lobe_gains(int axis, int32_t source, float focus, memory::Span<SpeakerNode> nodes,
                  memory::Span<float> out) noexcept {
    return lobe_gains_(axis, source, focus, nodes, out, nullptr);
  }

  const NodeGeometry& geometry() const noexcept { return geometry_; }
  uint64_t speaker_count() const noexcept { return speakers_.size(); }

 private:
  bool size_work_() noexcept;
  // With `normalisers` (one per node of the span), the lobe's neighbour
  // normalisation reads them instead of summing over the span.
  bool lobe_gains_(int axis, int32_t source, float focus, memory::Span<SpeakerNode> nodes, memory::Span<float> out,
                   const double* normalisers) noexcept;
  // The lobe normalisers of every pass over the geometry: they depend on
  // the nodes alone, not on the source, so they are summed once per
  // geometry instead of once per pass.
  bool lobe_normalisers_() noexcept;
  bool brackets_(int axis, int32_t source, double lo, double scale, memory::Span<SpeakerNode> nodes, double* best_up,
                 double* best_down) noexcept;

  vector::Dynamic<EngineSpeaker> speakers_;
  vector::Dynamic<uint64_t> indices_;
  uint16_t options_ = 0x0101;
  NodeGeometry geometry_;
  float zones_[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  float focus_x_ = 1, focus_y_ = 1, focus_z_ = 1;
  int32_t x_ = 0, y_ = 0, z_ = 0;
  bool snap_ = false;
  bool normalise_ = true;
  float master_ = 1.0F;
  bool gains_dirty_ = true;
  bool nodes_dirty_ = true;
  // Per node: x, y, z gains (pair gains in the internal engine), lobe gains
  // (internal engine), products; per speaker: outputs; work angles; the
  // bracket lists.
  vector::Dynamic<float> gx_, gy_, gz_, lx_, ly_, lz_, product_;
  vector::Dynamic<float> out_;
  vector::Dynamic<float> angles_;
  vector::Dynamic<uint32_t> lower_, upper_;
  // Per axis (x, y, z) and node: the lobe normaliser; valid while the
  // geometry is the one they were summed for.
  vector::Dynamic<double> normalisers_[3];
  bool normalisers_valid_ = false;
  // Per axis: the lobe of each coordinate met for one source angle and
  // exponent. The rows of a grid share their columns' coordinates, the
  // layers their rows', and a layer all its z: each lobe is formed once.
  struct LobeMemo {
    double source = 0;
    double exponent = -1;
    uint32_t count = 0;
    int32_t coordinates[16] = {};
    double lobes[16] = {};
  };
  LobeMemo lobe_memo_[3];
};

// Zeroes the span when its sum is not above count x 1e-8, else scales it
// to sum 1.
void normalise_sum(memory::Span<float> values) noexcept;

}  // namespace engine

namespace ref {
using Panner = engine::Panner<true>;
}  // namespace ref

namespace v3 {
using Panner = engine::Panner<false>;
using engine::normalise_sum;
}  // namespace v3

}  // namespace vimo::lyrpan
