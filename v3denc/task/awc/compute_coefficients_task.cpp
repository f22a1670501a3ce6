/*
 * Runs linear prediction analysis for each configured stream and subblock and stores quantised
 * coefficient indices with the prediction gain. append_jobs looks up the block's inputs, sizes
 * analysers and records, and creates one job per two streams; run_ then walks the subblocks and
 * fills the records. Jobs write to separate streams' analysers and records, which holds as long as
 * no stream is configured twice. The input block and subblocks must not change until the jobs are
 * done.
 */
#include "v3denc/task/awc/compute_coefficients_task.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::lpc {

template <size_t I, class T>
vimo_ReturnCode_t ComputeCoefficientsTask<I, T>::configure(const Config& config, const PortSet&) {
  if (config.order == 0) return VIMO_FAIL(VIMO_RC_ERROR, "prediction order of 0");
  stream_ixs_ = config.stream_ixs;
  order_ = config.order;
  return VIMO_RC_OK;
}

template <size_t I, class T>
vimo_ReturnCode_t ComputeCoefficientsTask<I, T>::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  input_ = ports.bound<audio::BlockOf<T>>(audio::kBlockType<T>);
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (input_ == nullptr || subblocks_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or subblocks bound");
  const size_t count = subblocks_->subblocks().size();
  for (uint64_t s : stream_ixs_) {
    // Lists are indexed by stream index, not by position: configuring stream 5 alone gives six
    // entries, of which the first five have no analyser.
    if (analyzers_.size() <= s) analyzers_.resize(s + 1);
    if (!analyzers_[s]) analyzers_[s] = std::make_unique<vimo::zu::lpc::Analyzer>();
    if (value_.streams.size() <= s) value_.streams.resize(s + 1);
    // One record per subblock of this block: a block after a transient split
    // has fewer subblocks than the one before it. Shrinking keeps the storage.
    auto& records = value_.streams[s];
    records.resize(count);
    // The indices are sized to the order here, before the jobs hand them to quantize to be filled.
    for (auto& r : records) r.indices.resize(order_, 0);
  }
  // Streams {0, 1, 2} become two jobs, one for 0 and 1 and one for 2 alone. The 0 stored as second
  // index in the latter is a filler that has_second keeps from being used.
  for (size_t k = 0; k < stream_ixs_.size(); k += 2) {
    const bool pair = k + 1 < stream_ixs_.size();
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name,
                                                   Capture{stream_ixs_[k], pair ? stream_ixs_[k + 1] : 0, pair, this}));
  }
  return VIMO_RC_OK;
}

template <size_t I, class T>
bool ComputeCoefficientsTask<I, T>::run_(const Capture& c) {
  ComputeCoefficientsTask& t = *c.task;
  // append_jobs made a record list and an analyser for every captured stream.
  VIMO_DASSERT(c.stream_ix < t.value_.streams.size() && c.stream_ix < t.analyzers_.size() && t.analyzers_[c.stream_ix]);
  VIMO_DASSERT(!c.has_second || (c.second_ix < t.value_.streams.size() && c.second_ix < t.analyzers_.size() &&
                                 t.analyzers_[c.second_ix]));
  const auto& block = *t.input_;
  const auto& list = t.subblocks_->subblocks();
  auto frame_of = [&](uint64_t s, const time::Range& sub, const T*& frame) {
    // The subblock must lie inside the block before the offset is taken. For a block starting at
    // 1000, a subblock starting at 1128 begins at sample 128.
    if (sub.start < block.range.start || sub.stop > block.range.stop) return false;
    if (s >= block.table.size() || !block.table[s].active) return false;
    frame = block.table[s].samples.data() + (sub.start - block.range.start);
    return true;
  };
  // Reads results held in the stream's analyser, so it must follow that stream's compute call and
  // precede the analysis of the next subblock.
  auto record = [&](uint64_t s, size_t j) {
    auto& r = t.value_.streams[s][j];
    if (!t.analyzers_[s]->quantize(r.indices)) return false;
    r.prediction_gain = t.analyzers_[s]->prediction_gain();
    return true;
  };
  const size_t count = std::min(list.size(), t.value_.streams[c.stream_ix].size());
  for (size_t j = 0; j < count; ++j) {
    const time::Range& sub = list[j];
    if (sub.start == sub.stop) continue;
    const auto n = static_cast<uint64_t>(sub.length());
    const T* a = nullptr;
    if (!frame_of(c.stream_ix, sub, a)) return false;
    if (!c.has_second) {
      if (t.analyzers_[c.stream_ix]->compute(a, n, t.order_) != VIMO_RC_OK || !record(c.stream_ix, j)) return false;
      continue;
    }
    const T* b = nullptr;
    if (j >= t.value_.streams[c.second_ix].size() || !frame_of(c.second_ix, sub, b)) return false;
    // Each stream has its own return code, and a failure of either one fails the whole job.
    const auto rc = vimo::zu::lpc::Analyzer::compute_two(*t.analyzers_[c.stream_ix], a, n, *t.analyzers_[c.second_ix],
                                                         b, n, t.order_);
    if (rc[0] != VIMO_RC_OK || rc[1] != VIMO_RC_OK || !record(c.stream_ix, j) || !record(c.second_ix, j)) return false;
  }
  return true;
}

// The member definitions are in this source file, so another index or sample type needs its own
// instantiation here to link.
template class ComputeCoefficientsTask<52, float>;
template class ComputeCoefficientsTask<53, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::lpc
