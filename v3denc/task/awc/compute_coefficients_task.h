#pragma once
// Per stream and subblock: the quantised reflection coefficients of a fixed
// order linear predictor and the prediction gain.

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/zu/lpc/analyzer.h"
#include "v3denc/task/audio/audio_tasks.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::zu::lpc {

struct SubblockCoefficients {
  std::vector<int32_t> indices;  // one level index 0..63 per reflection coefficient
  double prediction_gain = 0.0;
};

// Outer list indexed by stream index, one record per subblock.
struct ComputeCoefficientsOutput {
  std::vector<std::vector<SubblockCoefficients>> streams;
};

template <size_t I, class T>
class ComputeCoefficientsTask : public AnyOutput<ComputeCoefficientsOutput> {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet&);

  // Creates the analysers and records the jobs use, so jobs allocate nothing
  // but an analyser's window when a subblock length changes.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  // Two streams a job (the second one absent for the last of an odd count):
  // their subblocks, of one length, are analysed together
  // (Analyzer::compute_two).
  struct Capture {
    uint64_t stream_ix;
    uint64_t second_ix;
    bool has_second;
    ComputeCoefficientsTask* task;
  };

  [[nodiscard]] static bool run_(const Capture& c);

  std::vector<uint64_t> stream_ixs_;
  uint64_t order_ = 0;
  const audio::BlockOf<T>* input_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
  std::vector<std::unique_ptr<vimo::zu::lpc::Analyzer>> analyzers_;
};

using ComputeCoefficientsFloat = ComputeCoefficientsTask<52, float>;
using ComputeCoefficientsInt = ComputeCoefficientsTask<53, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::lpc
