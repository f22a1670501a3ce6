#include "v3denc/task/awc/compute_coefficients_task.h"

namespace vimo::v3denc::v1::task::zu::lpc {

template <size_t I, class T>
vimo_ReturnCode_t ComputeCoefficientsTask<I, T>::configure(const Config& config, const PortSet&) {
  if (config.order == 0) return VIMO_RC_ERROR;
  stream_ixs_ = config.stream_ixs;
  order_ = config.order;
  return VIMO_RC_OK;
}

template <size_t I, class T>
vimo_ReturnCode_t ComputeCoefficientsTask<I, T>::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  input_ = ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>);
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (input_ == nullptr || subblocks_ == nullptr) return VIMO_RC_ERROR;
  const size_t count = subblocks_->subblocks().size();
  for (uint64_t s : stream_ixs_) {
    if (analyzers_.size() <= s) analyzers_.resize(s + 1);
    if (!analyzers_[s]) analyzers_[s] = std::make_unique<vimo::zu::lpc::Analyzer>();
    if (value_.streams.size() <= s) value_.streams.resize(s + 1);
    // One record per subblock of this block: a block after a transient split
    // has fewer subblocks than the one before it. Shrinking keeps the storage.
    auto& records = value_.streams[s];
    records.resize(count);
    for (auto& r : records) r.indices.resize(order_, 0);
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{s, this}));
  }
  return VIMO_RC_OK;
}

template <size_t I, class T>
bool ComputeCoefficientsTask<I, T>::run_(const Capture& c) {
  ComputeCoefficientsTask& t = *c.task;
  const auto& block = *t.input_;
  const auto& list = t.subblocks_->subblocks();
  vimo::zu::lpc::Analyzer& analyzer = *t.analyzers_[c.stream_ix];
  auto& records = t.value_.streams[c.stream_ix];
  for (size_t j = 0; j < list.size() && j < records.size(); ++j) {
    const time::Range& sub = list[j];
    if (sub.start == sub.stop) continue;
    if (sub.start < block.range.start || sub.stop > block.range.stop) return false;
    if (c.stream_ix >= block.table.size() || !block.table[c.stream_ix].active) return false;
    const auto* frame = block.table[c.stream_ix].samples.data() + (sub.start - block.range.start);
    if (analyzer.compute(frame, static_cast<uint64_t>(sub.length()), t.order_) != VIMO_RC_OK) return false;
    if (!analyzer.quantize(records[j].indices)) return false;
    records[j].prediction_gain = analyzer.prediction_gain();
  }
  return true;
}

template class ComputeCoefficientsTask<52, float>;
template class ComputeCoefficientsTask<53, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::lpc
