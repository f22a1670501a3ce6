#pragma once
// Tasks that sum and limit float streams: Mix adds the same streams of
// several blocks; Compressor runs a stereo-linked pair of streams through the
// dynamics compressor component (a peak limiter in the render chains).

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/audio/compressor/compressor_api.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/api_instance.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"

namespace vimo::v3denc::v1::task::audio {

class Mix {
 public:
  static constexpr size_t kIndex = 20;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const v1::audio::BlockFloat& block() const { return output_; }

 private:
  struct Capture {
    Mix* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  [[nodiscard]] bool mix_();

  Config config_;
  std::vector<const v1::audio::BlockFloat*> inputs_;
  v1::audio::BlockFloat output_;
};

class Compressor {
 public:
  static constexpr size_t kIndex = 8;
  using Config = SpecAlternative<kIndex>;
  using Table = vimo_compressor_v1_api_Processor_t;
  // The granule the component processes; blocks are whole multiples of it.
  static constexpr uint32_t kGranule = 32;

  // One component instance for every stage's copy: the limiter's envelope
  // runs on from block to block.
  struct State {
    vimo::api::Instance<Table> processor;
  };
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const v1::audio::BlockFloat& block() const { return output_; }

 private:
  struct Capture {
    Compressor* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  [[nodiscard]] bool process_();

  Config config_;
  const v1::audio::BlockFloat* input_ = nullptr;
  v1::audio::BlockFloat output_;
};

}  // namespace vimo::v3denc::v1::task::audio
