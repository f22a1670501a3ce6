/*
 * Binds a downmix task to its audio block and its plan, then queues one job per append_jobs call
 * that mixes the block into output_ by the plan's steps.
 */
#include "v3denc/task/sasc/sasc_downmix_task.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::sasc {

template <size_t I, class S>
vimo_ReturnCode_t DownmixTask<I, S>::configure(const Config& config, const PortSet& ports) {
  ids_ = config.stream_ids;
  take_ = config.take_unchanged;
  input_ = ports.bound<Block>(audio::kBlockType<S>);
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
  return pick_any(ports, plan_) == Pick::Found ? VIMO_RC_OK : VIMO_RC_ERROR;
}

template <size_t I, class S>
vimo_ReturnCode_t DownmixTask<I, S>::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  // Only the input is looked up again here; plan_ stays as configure left it, so configure has to
  // succeed first.
  input_ = ports.bound<Block>(audio::kBlockType<S>);
  if (input_ == nullptr || plan_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or scalable plan bound");
  // The job carries a bare pointer to this task, which must outlive it.
  jobs.push_back(async::make_job<DownmixTask*, &run_>(ports_of(I).job_name, this));
  return VIMO_RC_OK;
}

template <size_t I, class S>
bool DownmixTask<I, S>::run_(DownmixTask* const& t) {
  if (t->input_ == nullptr || t->plan_ == nullptr) return false;
  // The size and steps are read when the job runs, so a plan published after append_jobs still
  // counts.
  return downmix(*t->input_, t->output_, t->plan_->data(), t->plan_->size(), t->ids_, t->take_ ? t->input_ : nullptr);
}

template class DownmixTask<85, float>;
template class DownmixTask<86, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::sasc
