#pragma once
// LDC coding of the LPC residuals: Optimize chooses, per stream and subblock,
// the coding of the residuals and its exact bit count; Serialize writes the
// residuals with that coding into one bit string per stream and subblock,
// which the waveform PDU refers to as it stands.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "comp/zu/ldc/vector_encode.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/awc/residual_tasks.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"
#include "v3denc/task/time_subblocks.h"

namespace vimo::v3denc::v1::task::ldc {

// The residuals of stream s over `range`: empty when the block does not hold
// the stream or the range is not inside the block.
std::span<const int32_t> residual_slice(const v1::audio::BlockInt& block, uint64_t s, const time::Range& range);

struct ResidualCoding {
  ResidualCoding() : params(memory::Manager::heap()) {}
  ::vimo::zu::ldc::vector::Params params;
  uint64_t bits = 0;  // what Serialize writes: delta bit, header and data
};

// Per stream index, one coding per subblock (empty subblocks stay uncoded).
struct OptimizeOutput {
  std::vector<std::vector<ResidualCoding>> streams;
};

class Optimize : public AnyOutput<OptimizeOutput> {
 public:
  static constexpr size_t kIndex = 102;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  struct Capture {
    Optimize* task;
    uint64_t stream_ix;
  };
  // The search scratch and default groups of one stream.
  struct Scratch {
    ::vimo::zu::ldc::Optimizer optimizer;
    ::vimo::zu::ldc::vector::Constraints constraints{memory::Manager::heap()};
  };
  [[nodiscard]] static bool run_(const Capture& c);

  Config config_;
  const TimeSubblocks* subblocks_ = nullptr;
  const zu::lpc::ComputeErrors::MyOutput* residuals_ = nullptr;
  uint64_t sample_rate_ = 0;  // latched on the first block
  std::vector<std::unique_ptr<Scratch>> scratch_;
};

// Per stream index, one bit string per subblock, kept as the packed bytes
// the coder wrote: the waveform PDU refers to them, and the access unit is
// packed from there (they stay unchanged until the block's unit is packed,
// as every stage's outputs do). A list only grows, its writers (and their
// storage) reused from block to block; entries past the block's subblocks
// are left from earlier blocks.
struct SerializeOutput {
  std::vector<std::vector<::vimo::zu::schema::BitWriter>> streams;
};

class Serialize : public AnyOutput<SerializeOutput> {
 public:
  static constexpr size_t kIndex = 103;
  using Config = SpecAlternative<kIndex>;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

 private:
  struct Capture {
    Serialize* task;
    uint64_t stream_ix;
  };
  [[nodiscard]] static bool run_(const Capture& c);

  StreamIxs stream_ixs_;
  const TimeSubblocks* subblocks_ = nullptr;
  const zu::lpc::ComputeErrors::MyOutput* residuals_ = nullptr;
  const Optimize::MyOutput* codings_ = nullptr;
};

}  // namespace vimo::v3denc::v1::task::ldc
