#pragma once
// Mixes a stream coding group's layers into one another: the output is a copy
// of the input block into which every step of the group's published plan adds
// its gained source stream, in plan order.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "comp/zu/sasc/scg_plan.h"
#include "v3denc/task/audio/audio_tasks.h"
#include "v3denc/task/sasc/downmix_streams.h"

namespace vimo::v3denc::v1::task::zu::sasc {

template <size_t I, class S>
class DownmixTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;
  using Block = audio::BlockOf<S>;

  void* output() { return &output_; }

  // The plan arrives on the Any inputs; exactly one must carry it, so two
  // planners feeding one task are refused rather than one silently ignored.
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const Block& block() const { return output_; }

 private:
  [[nodiscard]] static bool run_(DownmixTask* const& t);

  StreamIds ids_;
  Block* input_ = nullptr;
  // The input's unchanged streams are moved into the output, not copied
  // (the plan found this task the input's one reader).
  bool take_ = false;
  ::vimo::zu::sasc::scg::Plan* plan_ = nullptr;
  Block output_;
};

using DownmixFloat = DownmixTask<85, float>;
using DownmixInt = DownmixTask<86, int32_t>;
template <class S>
using Downmix = std::conditional_t<std::is_same_v<S, float>, DownmixFloat, DownmixInt>;

}  // namespace vimo::v3denc::v1::task::zu::sasc
