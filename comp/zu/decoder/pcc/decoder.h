#pragma once
// vimo::zu::pcc::Decoder: rebuilds the channels of a full bed from its
// carrier downmix and the per-band gain parameters of the parametric
// channel coder. Per 512-sample sub-block each carrier channel is analysed
// by the short-time transform; every parametric channel takes its carrier's
// spectrum scaled by the prediction gain and its band gains (channels mixed
// into several carriers sum their contributions), optionally decorrelated
// by a random phase rotation that grows with the estimated diffuseness, and
// is synthesised. Output is 512 samples late; during start-up the static
// prediction upmix of the delayed carrier stands in and the last start-up
// sub-block cross-fades into the parametric output.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/zu/decoder/pcc/stft.h"
#include "comp/zu/pcc/coder_setup.h"
#include "comp/zu/pcc/settings.h"

namespace vimo::zu::pcc {

class Decoder {
 public:
  static constexpr uint64_t kHop = decoder::kStftHop;
  using Buffers = std::array<float*, VIMO_CHANNEL_ID_COUNT>;
  using Inputs = std::array<const float*, VIMO_CHANNEL_ID_COUNT>;

  // Core set-up for the bed, the channel lists, targets, synthesis states and
  // phase tables. `startup` sub-blocks of static upmix come first (10 when a
  // stream starts, else 0); the mix gains are refreshed after every
  // `refresh`-th sub-block of an access unit (0: before every unit).
  vimo_ReturnCode_t initialize(const Settings& settings, const memory::Manager& manager, const pxc::Table& table,
                               uint32_t startup, uint32_t refresh);
  // The payload header of the unit; false for a rate without bands or a step
  // index above 3.
  [[nodiscard]] bool configure(const Parameters& parameters);
  // One access unit: outputs by channel id (the parametric channels),
  // carrier inputs by channel id, all of the block length. `diffuseness`,
  // when given, holds explicit values [carrier][unit][band].
  [[nodiscard]] bool run(const Buffers& outputs, const Inputs& inputs, uint64_t length, const Result& payload,
                         const vimo_zu_schema_Bed_t* bed, std::span<const uint32_t> diffuseness = {});
  // The held 512 samples of every parametric channel; with `fade`, the
  // delayed carrier's static upmix fades in on top.
  [[nodiscard]] bool flush(const Buffers& outputs, uint64_t length, bool fade);
  // Adds the carriers' static upmix (inputs by carrier channel id) to the
  // parametric channels over `length` samples: it stands in for the
  // parameters where carriers outlast them, as when their decoder hands
  // out its delayed samples at the end of a configuration.
  [[nodiscard]] bool upmix(const Buffers& outputs, const Inputs& inputs, uint64_t length) const;

  // The set-up the decoder shares with the encoder: channel lists, D1/D2,
  // band table, quantiser.
  const CoderSetup& core() const { return core_; }
  // Phase tables [row][513]: raw and smoothed.
  const std::vector<std::array<float, decoder::kStftBins>>& raw_phases() const { return raw_; }
  const std::vector<std::array<float, decoder::kStftBins>>& smooth_phases() const { return smooth_; }
  float gain(uint64_t row, uint64_t band) const { return g_[row * bands_ + band]; }
  float diffuseness(uint64_t node, uint64_t band) const { return d_[node * bands_ + band]; }

 private:
  struct Target {
    uint64_t row = 0;
    uint32_t channel = 0;
    bool shared = false;
    uint64_t record = 0;  // shared record of the row
    float scale = 0.0f;
    float low_gain = 0.0f;
  };
  struct Node {
    uint32_t channel = 0;
    std::vector<Target> targets;
    decoder::StftAnalysis analysis;
    std::vector<std::pair<uint32_t, float>> upmix;  // static (output channel, gain)
  };
  struct Shared {
    uint64_t row = 0;
    uint32_t channel = 0;
    decoder::Spectrum spectrum{};
    std::vector<float> diffuseness;
    bool touched = false;
  };

  [[nodiscard]] bool set_mix_gains(const vimo_zu_schema_Bed_t* bed);
  void build_phase_tables();
  void dequantise(const Result& payload, uint64_t unit);
  [[nodiscard]] bool update_diffuseness(uint64_t node, uint64_t unit, const Result& payload,
                                        std::span<const uint32_t> explicit_values);
  [[nodiscard]] bool rotate_phases(decoder::Spectrum& y, const float* values, uint64_t row) const;
  [[nodiscard]] bool output(uint64_t row, uint32_t channel, decoder::Spectrum& y, const Buffers& outputs,
                            uint64_t offset, int phase);
  [[nodiscard]] bool sub_block(const Buffers& outputs, const Inputs& inputs, uint64_t offset, uint64_t unit,
                               const Result& payload, std::span<const uint32_t> diffuseness);

  CoderSetup core_;
  const table::Trigonometric<float>* trig_ = nullptr;
  SharedPtr<pxc::SineWindow> window_;
  SharedPtr<table::Trigonometric<float>> trig_holder_;
  std::vector<Node> nodes_;
  std::vector<Shared> shared_;
  std::vector<decoder::StftSynthesis> synthesis_;  // per row
  std::vector<float> g_;                           // [row][band]
  std::vector<float> d_;                           // [node][band]
  std::vector<std::array<float, decoder::kStftBins>> raw_;
  std::vector<std::array<float, decoder::kStftBins>> smooth_;
  uint64_t bands_ = 0;
  uint32_t startup_ = 0;
  uint32_t refresh_ = 0;
  bool gains_set_ = false;
  uint32_t touched_ = 0;
  decoder::Spectrum scratch_spectrum_{};
  std::array<float, kHop> delay_{};
  std::array<float, kHop> scratch_{};
};

}  // namespace vimo::zu::pcc

namespace vimo::zu::decoder::pcc {

// The element's steps sit beside the core they set up; names of the core's
// own namespace are found through this one too, so that decoder code can
// keep naming the core as pcc::.
using namespace ::vimo::zu::pcc;  // NOLINT(google-build-using-namespace)

// How an element's parametric core starts: `count` sub-blocks of static
// upmix first (10 when the element takes a running stream over, else 0);
// the mix gains are refreshed after every `refresh`-th sub-block.
struct CoreStart {
  uint32_t count = 0;
  uint32_t refresh = 1;
};

// Sets a pcc element's core up for {samples per frame period, base rate,
// bed, target variant, carrier variant, target mask without the carrier's}:
// the channel coder's own set-up, then the decoder's (channel lists, phase
// tables, synthesis states). The core's code on failure (1 for a bed that
// is not a channel bed, a rate without bands, a missing table).
vimo_ReturnCode_t configure_core(::vimo::zu::pcc::Decoder& core, const ::vimo::zu::pcc::Settings& settings,
                                 const pxc::Table& table, CoreStart start, const memory::Manager& manager);

}  // namespace vimo::zu::decoder::pcc
