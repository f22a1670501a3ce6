#pragma once
// Tasks on the channels of a bed: the downmix of a bed into one of its
// variant layouts with the gains of the block's configuration, and the LFE
// PDU of the decimated low-frequency streams.

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/data/grid_block.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu {

class Downmix {
 public:
  static constexpr size_t kIndex = 33;
  using Config = SpecAlternative<kIndex>;
  // Every stage's copy shares it; the mix itself is rebuilt every block
  // from that block's configuration.
  struct MyState {};
  using State = MyState;
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const v1::audio::BlockFloat& block() const { return output_; }

 private:
  struct Capture {
    Downmix* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  [[nodiscard]] bool run_block_();

  Config config_;
  const v1::audio::BlockFloat* input_ = nullptr;
  const ::vimo::zu::schema::ManagedConfig* zu_config_ = nullptr;
  ::vimo::zu::ChannelMix mix_{memory::Manager::heap()};
  v1::audio::BlockFloat output_;
};

namespace lfe {

// The sample of a decimated LFE value: x · 32768 truncated toward zero and
// clamped to 16 bits (not a number gives 0).
[[nodiscard]] int32_t lfe_sample(float x);

class Serialize {
 public:
  static constexpr size_t kIndex = 51;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Writes the PDU at once; no job. 146 for a sample rate without an LFE
  // factor, 1 for any other failure.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  vimo_ReturnCode_t write_();

  StreamIxs stream_ixs_;
  const ::vimo::zu::schema::ManagedConfig* config_ = nullptr;
  const data::GridBlock* grid_ = nullptr;
  ::vimo::zu::encoder::pdu::generation::lfe::Payload payload_;
  binary::BitWriter bits_;
};

}  // namespace lfe

}  // namespace vimo::v3denc::v1::task::zu
