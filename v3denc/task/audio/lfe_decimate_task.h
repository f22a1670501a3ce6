#pragma once
// The LFE streams of a block at a low rate: one value per stream at every
// position of the block that is a multiple of the factor. The decimators keep
// their history from block to block (shared by every stage's copy).

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comp/audio/multirate/decimation.h"
#include "core/std/memory_handle.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/data/grid_block.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"

namespace vimo::v3denc::v1::task::lfe {

class Decimate {
 public:
  static constexpr size_t kIndex = 104;
  using Config = SpecAlternative<kIndex>;

  struct Decimator {
    memory::Manager manager;
    UniquePtr<::vimo::zu::multirate::decimation::Interface<float>> filter;
  };
  struct State {
    std::map<uint64_t, Decimator> decimators;
  };
  std::shared_ptr<State> state;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const data::GridBlock& block() const { return output_; }

 private:
  struct Capture {
    uint64_t stream_ix;
    Decimate* task;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  Config config_;
  const time::Range* range_ = nullptr;
  const v1::audio::BlockFloat* input_ = nullptr;
  data::GridBlock output_;
  // One buffer per stream: the jobs of the streams run at the same time.
  std::map<uint64_t, std::vector<float>> scratch_;
};

}  // namespace vimo::v3denc::v1::task::lfe
