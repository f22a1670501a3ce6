#pragma once
// LDC coding of the parametric channel coding parameters: the gain matrix of
// every parametric channel (time slots by bands) is searched and written
// with the matrix coder, one job per element; the PCC PDU copies the bit
// strings as they stand.

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/zu/ldc/matrix_encode.h"
#include "comp/zu/schema/chunked_writer.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/pcc/pcc_task.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu::pcc {

// Time slots and bands of a configuration: block_size >> 9 slots with high
// time resolution, else >> 10; 20 bands at 32 kHz with high frequency
// resolution, 21 at 44.1 and 48 kHz, else 12; 0 bands for any other rate.
uint64_t time_slots_of(const spec::zu::pcc::LDC& config);
uint64_t bands_of(const spec::zu::pcc::LDC& config);

// The LDC coding of one parameter matrix (rows by columns of unsigned
// indices): search, serialise, and a bit string whose length must match the
// search's count. The parametric channel and object coders share it.
struct MatrixElementCoder {
  struct Coding {
    ::vimo::zu::ldc::matrix::encoder::Params params;
    uint64_t bits = 0;
  };
  ::vimo::zu::ldc::matrix::encoder::Context context;
  Coding coding;
  ::vimo::zu::schema::BitWriter writer;

  [[nodiscard]] bool code(const uint32_t* data, uint64_t rows, uint64_t columns,
                          const ::vimo::zu::ldc::matrix::Constraints& constraints, binary::BitWriter& out);
};

// One bit string per element.
struct LDCOutput {
  std::vector<binary::BitWriter> elements;
};

class LDC : public AnyOutput<LDCOutput> {
 public:
  static constexpr size_t kIndex = 58;
  using Config = SpecAlternative<kIndex>;
  using PccElementCoding = MatrixElementCoder::Coding;

  // 1 when the parameters are not bound unambiguously, or the rate has no
  // bands or the block no time slot (no default grouping exists then).
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const PccElementCoding& coding(uint64_t e) const { return elements_[e]->coding; }

 private:
  using Element = MatrixElementCoder;
  struct Capture {
    LDC* task;
    uint64_t element;
  };
  [[nodiscard]] static bool run_(const Capture& c);
  const ::vimo::zu::pcc::Result* parameters_() const;

  const PCC<0>::MyOutput* derived_ = nullptr;
  const PCC<1>::MyOutput* carried_ = nullptr;
  uint64_t rows_ = 0;
  uint64_t columns_ = 0;
  ::vimo::zu::ldc::matrix::Constraints constraints_;
  std::vector<std::unique_ptr<Element>> elements_;
};

}  // namespace vimo::v3denc::v1::task::zu::pcc
