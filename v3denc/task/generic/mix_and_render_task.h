#pragma once
// Renders the beds and objects of one programme of the block's stream
// configuration into the speakers of a layout: each bed through its channel
// mix, each object through a room-centric panner whose gains ramp linearly
// over every subblock. Bed and object jobs run in parallel; the last one to
// finish mixes everything into the output.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/sasc/room_centric_panner.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/api_instance.h"
#include "v3denc/task/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"

namespace vimo::v3denc::v1::task::audio {

class MixAndRender {
 public:
  static constexpr size_t kIndex = 21;
  using Config = SpecAlternative<kIndex>;
  static constexpr uint32_t kChannels = 31;

  // Each object's speaker gains at the end of the previous block.
  struct Record {
    std::array<float, kChannels> gains{};
    bool initialised = false;
  };
  struct State {
    std::vector<Record> objects;
  };
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const v1::audio::BlockFloat& block() const { return output_; }

 private:
  struct Panner {
    lyrpan::RoomCentricPanner panner;
    std::array<std::vector<float>, kChannels> ramps;
  };
  struct BedJob {
    MixAndRender* task;
    uint64_t bed;
    uint32_t variant;
    uint64_t slot;
  };
  struct ObjectJob {
    MixAndRender* task;
    uint64_t group;
    uint64_t object;
    uint64_t number;
  };
  [[nodiscard]] static bool run_bed_(const BedJob& job);
  [[nodiscard]] static bool run_object_(const ObjectJob& job);
  [[nodiscard]] bool render_bed_(const BedJob& job);
  [[nodiscard]] bool render_object_(const ObjectJob& job);
  [[nodiscard]] bool count_down_();
  [[nodiscard]] bool final_mix_();
  const float* input_of_(uint64_t zu_stream) const;
  float* output_of_(uint32_t speaker);

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  const v1::audio::BlockFloat* input_ = nullptr;
  std::vector<::vimo::zu::ChannelMix> bed_mixes_;
  std::vector<std::unique_ptr<Panner>> panners_;
  std::mutex mutex_;
  uint64_t countdown_ = 0;
  v1::audio::BlockFloat output_;
};

}  // namespace vimo::v3denc::v1::task::audio
