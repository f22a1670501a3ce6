/*
 * Passes a block's configuration on in two forms: as bits, and as a copy with some gains set to
 * zero centibels. Both tasks bind the same kind of input in configure, queue one job in
 * append_jobs and do their work when it runs. The job reads the bound configuration at that
 * moment, so the object must stay alive until then, and a change made after append_jobs still
 * takes effect.
 */
#include "v3denc/task/zu/config_tasks.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu {

namespace zu_config {

vimo_ReturnCode_t Serialize::configure(const Config&, const PortSet& ports) {
  config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  return config_ != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (config_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no configuration");
  // The capture is a bare pointer to this task, which must outlive the job and stay where it is.
  jobs.push_back(async::make_job<Capture, &Serialize::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Serialize::run_(const Capture& capture) {
  Serialize& t = *capture.task;
  // serialize() leaves the output untouched on failure: clear it first so a
  // failed block never hands on the previous block's bits.
  t.value_.clear();
  return t.config_ != nullptr && t.config_->serialize(t.value_) == VIMO_RC_OK;
}

}  // namespace zu_config

namespace gains {

namespace {

// A gain stays when its stream is kept, it is not muted and not negative.
void reset_unless_kept(vimo_IntegralGain_t& gain, uint64_t stream, const StreamIxs& kept) {
  const bool listed = std::find(kept.begin(), kept.end(), stream) != kept.end();
  if (!listed || gain.is_mute != 0 || gain.value_in_cB < 0) gain = {0, 0};
}

}  // namespace

vimo_ReturnCode_t UpdateConfig::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  input_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  return input_ != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t UpdateConfig::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input");
  jobs.push_back(async::make_job<Capture, &UpdateConfig::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool UpdateConfig::run_(const Capture& capture) { return capture.task->run_block_(); }

bool UpdateConfig::run_block_() {
  if (input_ == nullptr) return false;
  // The whole configuration is copied and then edited in place, so the input is never changed. An
  // assignment cannot return an error, so copy_failed is asked before the copy is used.
  output_ = *input_;
  if (output_.copy_failed()) return false;
  auto& data = output_.config.data;
  const auto& header = output_.config.header;
  for (const auto& [bed_ix, channels] : config_.bed_channels) {
    // The index must lie below both the count in the header and that of the array, as the two are
    // separate fields. A false return can leave earlier gains already reset.
    if (bed_ix >= header.nr_beds || bed_ix >= data.beds.count) return false;
    auto* bed = output_.channel_bed(bed_ix);
    if (bed == nullptr) return false;
    for (const uint64_t ch : channels) {
      if (ch >= bed->channels.count) return false;
      auto& channel = bed->channels.data[ch];
      reset_unless_kept(channel.gain, channel.audio_stream_idx, config_.stream_ixs);
    }
  }
  for (const auto& [group_ix, objects] : config_.object_group_ix_object_ixs) {
    if (group_ix >= header.nr_object_groups || group_ix >= data.object_groups.count) return false;
    const auto& group = data.object_groups.data[group_ix];
    for (const uint64_t ob : objects) {
      if (ob >= group.objects.count) return false;
      auto& object = group.objects.data[ob];
      // One object may carry several gains; they share its stream, so an unlisted stream resets
      // them all.
      for (uint64_t g = 0; g < object.gains.count; ++g)
        reset_unless_kept(object.gains.data[g].value, object.audio_stream_idx, config_.stream_ixs);
    }
  }
  return true;
}

}  // namespace gains

}  // namespace vimo::v3denc::v1::task::zu
