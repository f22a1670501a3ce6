#pragma once
// Gathering, per subblock and stream, what the waveform PDU writer needs:
// bit depths, reflection indices, the LDC-coded residuals, scale factors and
// the pair rotations. The record points into the producers' outputs instead
// of copying them (only scale factors and rotations are copied).

#include <cstdint>
#include <span>
#include <vector>

#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/task/awc/ldc_tasks.h"
#include "v3denc/task/awc/pair_tasks.h"
#include "v3denc/task/awc/residual_tasks.h"
#include "v3denc/task/awc/scale_factor.h"

namespace vimo::v3denc::v1::task::zu::awc {

// What the PDU writer reads of one block.
struct SerializeInput {
  struct Stream {
    const std::vector<uint32_t>* coefficients = nullptr;    // reflection indices of the subblock
    const ::vimo::zu::schema::BitWriter* errors = nullptr;  // the coded residuals
    std::span<const int32_t> residuals;                     // the same residuals uncoded
    ScaleFactor scale_factor;                               // all zero in lossless mode
  };
  struct Subblock {
    uint64_t length = 0;
    std::vector<Stream> streams;  // in configuration order
    std::vector<Rotation> rotations;
  };
  std::vector<uint64_t> bit_depths;  // per configured stream; 0: not in the residual block
  std::vector<Subblock> subblocks;
};

namespace lossless {
class CollateASG : public AnyOutput<SerializeInput> {
 public:
  static constexpr size_t kIndex = 41;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Collates at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  StreamIxs stream_ixs_;
  const TimeSubblocks* subblocks_ = nullptr;
  const lpc::ComputeErrors::MyOutput* residuals_ = nullptr;
  const task::ldc::Serialize::MyOutput* errors_ = nullptr;
  const icp::Angle::MyOutput* angles_ = nullptr;
};
}  // namespace lossless

namespace transparent {
class CollateASG : public AnyOutput<SerializeInput> {
 public:
  static constexpr size_t kIndex = 42;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  StreamIxs stream_ixs_;
  const ::vimo::zu::schema::ManagedConfig* config_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
  const lpc::ComputeErrors::MyOutput* residuals_ = nullptr;
  const task::ldc::Serialize::MyOutput* errors_ = nullptr;
  const pca::Angle::MyOutput* angles_ = nullptr;
  const ScaleFactors_MyOutput* scale_factors_ = nullptr;
};
}  // namespace transparent

}  // namespace vimo::v3denc::v1::task::zu::awc
