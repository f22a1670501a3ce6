/*
 * Codes the gain matrix of each parametric channel into a bit string of its own. configure settles
 * where the parameters come from and which matrix size the configuration implies; append_jobs then
 * makes one job per element, and run_ cuts that element's matrix out of the shared index array for
 * MatrixElementCoder. Jobs share the parameters and grouping constraints for reading, and each
 * writes to its own coder and output slot.
 */
#include "v3denc/task/awc/pcc_ldc_task.h"

#include <bit>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::pcc {

// A 1024-sample block gives 1024 >> 9 = 2 slots with high time resolution and 1 without; 256
// samples give 0, which configure refuses.
uint64_t time_slots_of(const spec::zu::pcc::LDC& config) {
  return config.block_size >> (config.high_time_resolution ? 9 : 10);
}

uint64_t bands_of(const spec::zu::pcc::LDC& config) {
  switch (config.sample_rate) {
    case 32000:
      return config.high_frequency_resolution ? 20 : 12;
    case 44100:
    case 48000:
      return config.high_frequency_resolution ? 21 : 12;
    default:
      return 0;
  }
}

// Null means that neither source was picked; append_jobs and run_ both turn that into a failure.
const ::vimo::zu::pcc::Result* LDC::parameters_() const {
  if (derived_ != nullptr) return &derived_->result;
  return carried_ != nullptr ? &carried_->result : nullptr;
}

vimo_ReturnCode_t LDC::configure(const Config& config, const PortSet& ports) {
  // The parameters come from either PCC task type; exactly one producer.
  const Pick a = pick_any(ports, derived_);
  // The last comparison below holds when both producers are found and also when neither is, so one
  // test refuses both cases.
  const Pick b = pick_any(ports, carried_);
  if (a == Pick::Ambiguous || b == Pick::Ambiguous || (a == Pick::Found) == (b == Pick::Found))
    return VIMO_FAIL(VIMO_RC_ERROR, "parameters not bound once, derived or carried");
  rows_ = time_slots_of(config);
  columns_ = bands_of(config);
  // Without bands or time slots there is no default grouping to code under.
  if (rows_ == 0 || columns_ == 0) return VIMO_FAIL(VIMO_RC_ERROR, "no bands or no time slots");
  if (!constraints_.assign(rows_, columns_, 1, columns_))
    return VIMO_FAIL(VIMO_RC_ERROR, "grouping constraints refused");
  constraints_.truncatable = 0;
  // Elements are numbered by count, not by bit position: a mask of 0b110 gives elements 0 and 1.
  // Bit 31 is ignored.
  const auto count = static_cast<uint64_t>(std::popcount(config.element_mask & 0x7FFFFFFFu));
  elements_.resize(count);
  // Coders from an earlier configure are kept with their buffers; just the empty slots are filled.
  for (auto& e : elements_)
    if (!e) e = std::make_unique<Element>();
  // Sized before any job runs, so that jobs can write their entries without moving the vector.
  value_.elements.resize(count);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t LDC::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (parameters_() == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no parameters bound");
  for (uint64_t e = 0; e < elements_.size(); ++e)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, e}));
  return VIMO_RC_OK;
}

bool LDC::run_(const Capture& c) {
  LDC& t = *c.task;
  const ::vimo::zu::pcc::Result* p = t.parameters_();
  if (p == nullptr || c.element >= p->gain_shape[0] || c.element >= t.elements_.size()) return false;
  const uint64_t rows = p->gain_shape[1];
  const uint64_t columns = p->gain_shape[2];
  // The default grouping both ends derive from the configuration must fit
  // the matrix, or a decoder would misread it.
  if (rows != t.rows_ || columns != t.columns_) return false;
  // Checked before the pointer is advanced: element 1 of a 2 by 21 matrix starts at index 42 and
  // needs 84 indices in all.
  if (p->gain_indices.size() < (c.element + 1) * rows * columns) return false;
  return t.elements_[c.element]->code(p->gain_indices.data() + c.element * rows * columns, rows, columns,
                                      t.constraints_, t.value_.elements[c.element]);
}

bool MatrixElementCoder::code(const uint32_t* data, uint64_t rows, uint64_t columns,
                              const ::vimo::zu::ldc::matrix::Constraints& constraints, binary::BitWriter& out) {
  namespace m = ::vimo::zu::ldc::matrix;
  // Raw gain indices are unsigned; their differences are zigzag-mapped.
  const m::View view{reinterpret_cast<const int32_t*>(data), rows, columns, static_cast<int64_t>(columns), 1};
  const m::Range range{0, rows, 0, columns};
  static const ::vimo::zu::ldc::CodingOptions kOptions = ::vimo::zu::ldc::CodingOptions::all(0, 4);
  // The search settles the parameters and the bit count first; serialize then writes with those
  // same parameters.
  if (!m::encoder::encode(context, coding.bits, coding.params, view, range, kOptions, constraints, false)) return false;
  // The writer is reused between calls, so bits of the previous matrix would otherwise come first.
  writer.clear();
  if (!m::encoder::serialize(context, coding.params, view, range, constraints, false, writer)) return false;
  // A failure above returns before this point and leaves the earlier bits in out, so the caller
  // has to heed the result.
  out.clear();
  return out.write_bytes(writer) && out.total_bits() == coding.bits;
}

}  // namespace vimo::v3denc::v1::task::zu::pcc
