#pragma once
// Renders a bed binaurally for headphones, block by block, with the
// headphone component: the render settings become the Renderer's parameters
// through the component's Configurator, one Renderer serves the whole encode
// (its filters and reverberation run on across blocks), and its two ears go
// to the output streams that the output map names for channels 0 and 1.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "comp/headphones/api.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/task/api_instance.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_hp.h"

namespace vimo::v3denc::v1::task::hp {

class Render {
 public:
  static constexpr size_t kIndex = 97;
  using Config = SpecAlternative<kIndex>;
  using Table = vimo_headphones_v2_api_Renderer_t;

  struct State {
    vimo::api::Instance<Table> renderer;
  };
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  // Real-time fallback: silence over the block, no rendering.
  vimo_ReturnCode_t append_jobs_fast(std::vector<async::Job>& jobs, const PortSet& ports);

  const v1::audio::BlockFloat& block() const { return output_; }

 private:
  struct Capture {
    Render* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  [[nodiscard]] bool render_();
  vimo_ReturnCode_t create_renderer_();
  vimo_ReturnCode_t take_range_();

  Config config_;
  const v1::audio::BlockFloat* input_ = nullptr;
  time::Range range_{};
  std::vector<float*> main_;
  std::vector<float*> lfe_;
  std::array<float*, 2> ears_{};
  v1::audio::BlockFloat output_;
};

}  // namespace vimo::v3denc::v1::task::hp
