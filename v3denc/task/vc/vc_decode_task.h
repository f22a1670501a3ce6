#pragma once
// The VimoCodec decode task: one block of a bed that arrives as VimoCodec
// carrier channels goes through the codec's stream decoder, which restores
// the original channels (delayed by its latency) and reports the downmix
// gains of each unit; the task checks that the content restores to the
// layout the configuration promises and turns the gains into a bed update
// for the metadata path.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "comp/codec/api/stream_decoder_api.h"
#include "comp/vpm/update.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/task/api_instance.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_vc.h"

namespace vimo::naft {
class Scope;
}

namespace vimo::v3denc::v1::task::vc {

// The Any output value.
struct DecodeOutput {
  v1::audio::BlockInt block;  // the restored channels, `output_stream_ixs` active
  // The bed update of this block; null when the block brought no unit metadata.
  const vimo_vpm_v1_BedUpdate_t* bed_update = nullptr;
  vimo_vpm_v1_BedUpdate_t bed{};                      // its channels point into `channels`
  std::vector<vimo_vpm_v1_ChannelUpdate_t> channels;  // one per original channel, ascending id
};

class Decode : public AnyOutput<DecodeOutput> {
 public:
  static constexpr size_t kIndex = 0;
  using Config = SpecAlternative<kIndex>;
  using Table = vimo_codec_decoder_v3_api_StreamDecoder_t;
  using UnitInfo = vimo_codec_decoder_v3_stream_decoder_UnitInfo_t;

  // Every stage's copy decodes through this one decoder: it is not
  // reentrant, and the runner runs the copies one block at a time in order.
  struct State {
    vimo::api::Instance<Table> decoder;
  };
  std::shared_ptr<State> state;

  Decode() = default;
  Decode(const Decode&) = delete;
  Decode& operator=(const Decode&) = delete;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  [[nodiscard]] std::optional<uint32_t> latency() const { return latency_; }

  // The latency of a decoder made from the configuration's static
  // parameters; none when the decoder cannot be created or asked.
  [[nodiscard]] static std::optional<uint32_t> query_latency(const Config& config);

  // Node "vc.Decode.Config" of a plan description.
  static void describe_config(const Config& config, naft::Scope& scope);

 private:
  struct Capture {
    Decode* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  bool decode_block_();
  [[nodiscard]] bool apply_unit_(const UnitInfo& unit);
  static void on_unit_(void* user, const UnitInfo* unit);

  Config config_;
  msg::Sender sender_;
  const v1::audio::BlockInt* input_ = nullptr;
  std::optional<uint32_t> latency_;
  // Units the decoder reported during the current decode call; only the last
  // one's gains are used, so only it is kept.
  uint32_t unit_count_ = 0;
  UnitInfo last_unit_{};
};

// Exposes the restored channels of a decode as an integer block port.
class DecodeAudioBlockOutput {
 public:
  static constexpr size_t kIndex = 1;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &block_; }
  // Binds the one decode output on the Any port; 1 when there is none or
  // more than one.
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const v1::audio::BlockInt& block() const { return block_; }

 private:
  struct Capture {
    DecodeAudioBlockOutput* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  const Decode::MyOutput* decoded_ = nullptr;
  v1::audio::BlockInt block_;
};

}  // namespace vimo::v3denc::v1::task::vc
