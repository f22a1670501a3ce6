/*
 * Produces LPC data with one job per configured stream. configure stores the stream list and
 * order, append_jobs looks up the two inputs and sizes the storage, and run_ fills it through the
 * task pointer in its Capture. A job writes to the analyser and records of its own stream index,
 * so jobs of different streams share no element they write; listing a stream twice would break
 * that. Both inputs must stay alive and unchanged until the jobs have run.
 */
#pragma once
// Per stream and subblock: the quantised reflection coefficients of a fixed
// order linear predictor and the prediction gain.

#include <cstdint>
#include <memory>
#include <vector>

#include "v3denc/task/generic/audio_tasks.h"
#include "v3denc/task/generic/lpc_analyzer.h"
#include "v3denc/task/generic/time_subblocks.h"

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
class ComputeCoefficientsTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &any_; }

  // Order 0 is refused before anything is stored, so a failed call leaves the earlier settings in
  // place.
  vimo_ReturnCode_t configure(const Config& config, const PortSet&) {
    if (config.order == 0) return VIMO_RC_ERROR;
    stream_ixs_ = config.stream_ixs;
    order_ = config.order;
    return VIMO_RC_OK;
  }

  // Creates the analysers and records the jobs use, so jobs allocate nothing
  // but an analyser's window when a subblock length changes.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
    input_ = ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>);
    subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
    if (input_ == nullptr || subblocks_ == nullptr) return VIMO_RC_ERROR;
    const size_t count = subblocks_->subblocks().size();
    for (uint64_t s : stream_ixs_) {
      // Slots are addressed by stream index, so gaps hold null analysers; an analyser that already
      // exists is reused for later blocks.
      if (analyzers_.size() <= s) analyzers_.resize(s + 1);
      if (!analyzers_[s]) analyzers_[s] = std::make_unique<vimo::zu::lpc::Analyzer>();
      if (value_.streams.size() <= s) value_.streams.resize(s + 1);
      auto& records = value_.streams[s];
      // The list grows but never shrinks. After a block with fewer subblocks the surplus records
      // keep old results, so readers must go by the current subblock list.
      if (records.size() < count) records.resize(count);
      for (auto& r : records) r.indices.resize(order_, 0);
      // The job gets the stream index, not an address, because later passes of this loop may still
      // move the vectors' elements.
      jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{s, this}));
    }
    return VIMO_RC_OK;
  }

  const ComputeCoefficientsOutput& value() const { return value_; }

 private:
  struct Capture {
    uint64_t stream_ix;
    ComputeCoefficientsTask* task;
  };

  static bool run_(const Capture& c) {
    ComputeCoefficientsTask& t = *c.task;
    const auto& block = *t.input_;
    const auto& list = t.subblocks_->subblocks();
    vimo::zu::lpc::Analyzer& analyzer = *t.analyzers_[c.stream_ix];
    auto& records = t.value_.streams[c.stream_ix];
    for (size_t j = 0; j < list.size() && j < records.size(); ++j) {
      const time::Range& sub = list[j];
      // An empty subblock is passed over before the range check and leaves its record as it was.
      if (sub.start == sub.stop) continue;
      if (sub.start < block.range.start || sub.stop > block.range.stop) return false;
      if (c.stream_ix >= block.table.size() || !block.table[c.stream_ix].active) return false;
      // Both starts count on one timeline: a block from 256 and a subblock from 320 give offset
      // 64. The range check above keeps the offset from going negative.
      const auto* frame = block.table[c.stream_ix].samples.data() + (sub.start - block.range.start);
      if (analyzer.compute(frame, static_cast<uint64_t>(sub.length()), t.order_) != VIMO_RC_OK) return false;
      if (!analyzer.quantize(records[j].indices)) return false;
      records[j].prediction_gain = analyzer.prediction_gain();
    }
    return true;
  }

  std::vector<uint64_t> stream_ixs_;
  uint64_t order_ = 0;
  const audio::BlockOf<T>* input_ = nullptr;
  const TimeSubblocks* subblocks_ = nullptr;
  std::vector<std::unique_ptr<vimo::zu::lpc::Analyzer>> analyzers_;
  ComputeCoefficientsOutput value_;
  // Must stay declared after value_: members are built in declaration order, and this initialiser
  // uses value_.
  AnyValue any_ = AnyValue::of(value_);
};

using ComputeCoefficientsFloat = ComputeCoefficientsTask<52, float>;
using ComputeCoefficientsInt = ComputeCoefficientsTask<53, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::lpc
