#pragma once

#include <optional>
#include <vector>

#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu::bit_rate {

// The audio bit budget of a block: empty when the block has none (the
// search is then unconstrained).
struct Output {
  std::optional<uint64_t> bits;
};

// The unconstrained bit rate: no search, so nothing to do per block.
class UVBR {
 public:
  static constexpr size_t kIndex = 44;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config&, const PortSet&) {
    active_ = false;
    return VIMO_RC_OK;
  }
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>&, const PortSet&) { return VIMO_RC_OK; }

 private:
  Output value_;
  AnyValue any_ = AnyValue::of(value_);
  bool active_ = false;
};

}  // namespace vimo::v3denc::v1::task::zu::bit_rate
