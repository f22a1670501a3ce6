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

#include "comp/lyrpan/node_panner.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/api_instance.h"
#include "v3denc/task/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec.h"

namespace vimo::lyrpan {

// One panner instance for a layout, fed from object records.
class RoomCentricPanner {
 public:
  using Table = vimo_lyrpan_v3_api_RoomCentricPanner_t;
  static constexpr uint32_t kChannels = 31;

  // 1 when the layout cannot be placed or the instance not made; the
  // holder is then empty.
  vimo_ReturnCode_t open(uint32_t layout);
  // Gains by channel id of the object at position entry j; false for an
  // entry the object does not have or a refusal of the panner.
  [[nodiscard]] bool pan_object(float (&gains)[kChannels], const vimo_zu_schema_Object_t& object, uint64_t j);
  [[nodiscard]] bool pan_from_metadata(float (&gains)[kChannels], const vimo_zu_schema_Config_t& config, uint64_t group,
                                       uint64_t object, uint64_t j);
  uint32_t speaker_count() const { return speaker_count_; }

 private:
  api::Instance<Table> instance_;
  std::array<vimo_lyrpan_v3_Speaker_t, kChannels> speakers_{};
  uint32_t speaker_count_ = 0;
};

}  // namespace vimo::lyrpan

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
