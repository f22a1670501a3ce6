#pragma once
// The perceptual waveform coding PDU of a block: for every frame its window
// type and bandwidth-extension settings, and per group of streams its
// resolution, difference pairs, rotations, coded line count, the
// scale-factor bits and each stream's coefficient bits (and BWE gains) from
// the LDC tasks. It writes at once when its jobs are appended.
//
// Per group it takes one output each of the scale-factor, coefficient and
// quantiser tasks, and optionally one of PCA (none for all groups: no
// rotations) and of BWEdiff with its BWE gain bits (none for all groups: no
// bandwidth extension), matched by connection order.
//
// Bound to the scale-factor and coefficient decisions instead of their
// bits, it counts: the PDU of the rate search's current pass with each LDC
// payload left blank (zero bits of the length its decision states), every
// other field as written, so that its size is the written PDU's. Bound to a
// choice, it writes only the pass the block's search ends with (saving what
// it reads of the quantiser for a best pass written later).

#include <cstdint>
#include <vector>

#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/pwc/ldc_tasks.h"
#include "v3denc/task/pwc/pca_task.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/zu/rate_search_tasks.h"

namespace vimo::v3denc::v1::task::zu::pwc {

// The pwc PDU's stream-group type.
inline constexpr uint64_t kPwcGroupType = 1;

class Serialize {
 public:
  static constexpr size_t kIndex = 77;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Writes the block's PDU; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

  // Streams per group, in group order.
  const std::vector<uint64_t>& group_sizes() const { return group_sizes_; }

 private:
  struct Group {
    // Either the bits (writing) or the decisions (counting).
    const ldc::scale_factors::Serialize::MyOutput* scale_factors = nullptr;
    const ldc::mdct_coefficients::Serialize::MyOutput* coefficients = nullptr;
    const ldc::scale_factors::Optimize::MyOutput* scale_factor_decisions = nullptr;
    const ldc::mdct_coefficients::Optimize::MyOutput* coefficient_decisions = nullptr;
    const Quantizer::MyOutput* quantized = nullptr;
    const PCA::MyOutput* rotations = nullptr;
    const BWEdiff::MyOutput* bwe = nullptr;
    const ldc::bwe::Serialize::MyOutput* gains = nullptr;
    // The quantiser's coded line counts and short flags the pass is written
    // with: the current pass's, or those of the pass a choice saved.
    task::zu::PassInputs<std::vector<uint64_t>, std::vector<int32_t>> lines;
  };
  [[nodiscard]] bool write_();
  [[nodiscard]] bool bwe_common_(uint64_t frame, bool& common) const;
  // The LDC payloads of a group shaped for the block's frames.
  [[nodiscard]] bool shaped_(const Group& group, uint64_t frames) const;
  [[nodiscard]] bool scale_factor_bits_(const Group& group, uint64_t frame);
  [[nodiscard]] bool coefficient_bits_(const Group& group, uint64_t row, uint64_t frame);
  [[nodiscard]] bool gain_bits_(const ldc::bwe::Serialize::Bits& gains);

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_config_ = nullptr;
  const TransformSubblocker::MyOutput* windows_ = nullptr;
  std::vector<Group> groups_;
  std::vector<uint64_t> group_sizes_;
  uint64_t streams_ = 0;
  bool counts_ = false;
  const task::zu::BestSolution::MyOutput* choice_ = nullptr;  // may be null
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::zu::pwc
