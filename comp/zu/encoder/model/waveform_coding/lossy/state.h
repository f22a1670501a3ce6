#pragma once
// The coding decisions of one attempt of a lossy unit: per stream group and
// coding frame, the scale factors every channel of the group shares (one row
// per window group, one column per band), and the signal they came from.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "comp/zu/encoder/model/waveform_coding.h"
#include "comp/zu/encoder/pdu/generation/pwc.h"

namespace vimo::zu::encoder::model::waveform_coding::lossy {

using ScaleFactorTable = pdu::generation::pwc::Matrix<uint32_t>;

class State final : public IState {
 public:
  double signal = 0.0;
  // groups[g][i]: the table of group g in frame i.
  std::vector<std::vector<ScaleFactorTable>> groups;

  // A deep copy; null when it cannot be allocated.
  std::unique_ptr<IState> clone() const override;
  // Copies into the tables already held (a kept best reuses its storage).
  bool assign_from(const IState& other) override;
  // Signal 0 and every table emptied with its storage kept.
  bool restart() override;
  // Every scale factor, group by group, frame by frame, row by row.
  void parameters(std::vector<uint64_t>& out) const override;
};

// One past the last non-zero value of any row of any of a stream's
// quantised spectra; 0 when all are zero or there are none.
uint64_t coded_line_count(std::span<const pdu::generation::pwc::Matrix<int32_t>> spectra);

}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
