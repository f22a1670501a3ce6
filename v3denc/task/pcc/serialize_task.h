#pragma once
// The parametric channel coding PDU of one block: the bed and its two
// variants in the header, then the coder's flags, the LDC-coded gain
// elements and the per-frame flags in the payload.

#include <cstdint>
#include <vector>

#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/task/awc/pcc_ldc_task.h"
#include "v3denc/task/pcc/pcc_task.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu::pcc {

// The width of an index below `count`: the significant bits of count - 1.
uint32_t index_width(uint64_t count);

// The thread's writer for PDU headers, cleared; kept for the thread's life.
::vimo::zu::schema::BitWriter& header_scratch();

class Serialize {
 public:
  static constexpr size_t kIndex = 61;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  // 1 when the configuration, the coder's parameters (of either coder
  // kind) or the LDC elements are not bound exactly once.
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Writes the PDU at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  [[nodiscard]] bool write_();
  [[nodiscard]] bool write_header_();
  const ::vimo::zu::pcc::Result* result_() const;
  const ::vimo::zu::pcc::Parameters* parameters_() const;

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  const PCC<0>::MyOutput* derived_ = nullptr;
  const PCC<1>::MyOutput* carried_ = nullptr;
  const LDC::MyOutput* elements_ = nullptr;
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::zu::pcc
