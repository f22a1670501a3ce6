#pragma once
// The waveform coder's PDU of one block: the audio stream group header and
// the awc payload, written from the collated record by the one awc payload
// writer, with the residuals the LDC tasks coded appended as they stand.

#include <cstdint>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/awc/collate_tasks.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu::awc {

class Serialize {
 public:
  static constexpr size_t kIndex = 40;
  using Config = SpecAlternative<kIndex>;
  using MyInput = SerializeInput;

  void* output() { return &bits_; }
  // Binds the configuration, the collated record and one or two ranges: the
  // block at the rate it is coded at and, for decimated streams, the same
  // block at the input rate.
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Writes the PDU at once; no job. 1 on an inconsistent record, 4 for a
  // resampling factor other than 1, 2 or 4; the writer then holds a cut PDU.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  vimo_ReturnCode_t write_();

  bool is_lossless_ = false;
  const ::vimo::zu::schema::ManagedConfig* config_ = nullptr;
  const time::Range* coding_range_ = nullptr;
  const time::Range* input_range_ = nullptr;  // null when not decimated
  const MyInput* input_ = nullptr;
  // Rebuilt every block in place: its lists keep their storage.
  ::vimo::zu::encoder::pdu::generation::awc::Payload payload_;
  std::vector<uint64_t> positions_;
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::zu::awc
