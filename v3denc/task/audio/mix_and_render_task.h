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
#include "comp/zu/mix/object_panner.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/api_instance.h"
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
  // What the panner reads of an object at one subblock; equal keys give
  // equal speaker gains. Absent entries are zero, so the bytes compare.
  struct PanKey {
    vimo_IntegralGain_t gain{};
    vimo_zu_schema_Position_t position{};
    vimo_zu_schema_Spread_t spread{};
    uint32_t snapped = 0;
    uint32_t zones_present = 0;
    std::array<vimo_IntegralGain_t, 16> zones{};
    uint32_t zone_mask = 0;
  };
  // One subblock of an object's render: over [start, stop) each speaker's
  // gain ramps from `from` to `to` (reached on the last sample).
  struct Segment {
    int64_t start = 0;
    int64_t stop = 0;
    std::array<float, kChannels> from{};
    std::array<float, kChannels> to{};
  };
  struct Panner {
    lyrpan::RoomCentricPanner panner;
    std::vector<Segment> segments;  // this block's, in order
    // The last panned key and the panner's gains for it: an object that
    // does not move is not panned again.
    bool panned = false;
    PanKey key;
    std::array<float, kChannels> gains{};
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
  // The panner's gains (by channel id) of an object at subblock j, panned
  // again only when what the panner reads changed.
  [[nodiscard]] bool pan_(Panner& p, const vimo_zu_schema_Object_t& object, uint64_t j);
  [[nodiscard]] bool count_down_();
  [[nodiscard]] bool final_mix_();
  const float* input_of_(uint64_t zu_stream) const;
  // The output stream of a speaker; false when it has none or it is inactive.
  [[nodiscard]] bool output_stream_(uint32_t speaker, uint64_t& stream) const;
  float* output_of_(uint32_t speaker);

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  const v1::audio::BlockFloat* input_ = nullptr;
  std::vector<uint32_t> speakers_;  // the layout's channel ids, ascending
  std::vector<::vimo::zu::ChannelMix> bed_mixes_;
  std::vector<std::unique_ptr<Panner>> panners_;
  std::mutex mutex_;
  uint64_t countdown_ = 0;
  v1::audio::BlockFloat output_;
  // Per output stream, whether the final mix of this block has written it.
  std::vector<uint8_t> written_;
};

}  // namespace vimo::v3denc::v1::task::audio
