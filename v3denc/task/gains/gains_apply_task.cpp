/*
 * Scales whole streams by the gains held in the codec configuration. append_jobs() binds the
 * block's input and configuration, sizes the output and queues one job per stream: constant_() for
 * bed channels, ramped_() for objects. The jobs reach this data through their task pointer, so it
 * has to stay in place until they have run. A ramp starts from the gain the previous block left in
 * the shared state, so blocks must be processed in order.
 */
#include "v3denc/task/gains/gains_apply_task.h"

#include <algorithm>
#include <cmath>

#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/schema/managed_config.h"
#include "core/std/debug_check.h"
#include "v3denc/task/gains/mix_in.h"

namespace vimo::v3denc::v1::task::zu::gains {

template <size_t I, class S>
vimo_ReturnCode_t ApplyTask<I, S>::configure(const Config& config, const PortSet&) {
  if (!state) return VIMO_FAIL(VIMO_RC_ERROR, "no state");
  config_ = config;
  const size_t ramps = config_.stream_ix__object_group_object.size();
  // Sized only once: a later stage copy shares this state, and resizing or clearing it here would
  // lose the gains already reached.
  if (state->last_gain.empty()) state->last_gain.resize(ramps);
  scratch_.assign(ramps, {});
  // A bed channel's job writes all of its stream's samples; an object's
  // ramp may write none (no subblocks), so its output is zeroed first.
  every_stream_gained_ = std::all_of(config_.stream_ixs.begin(), config_.stream_ixs.end(),
                                     [&](uint64_t s) { return config_.stream_ix__bed_channel.count(s) != 0; });
  return VIMO_RC_OK;
}

template <size_t I, class S>
vimo_ReturnCode_t ApplyTask<I, S>::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  input_ = ports.bound<Block>(audio::kBlockType<S>);
  const auto* managed = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  zu_config_ = managed != nullptr ? &managed->config : nullptr;
  if (input_ == nullptr || zu_config_ == nullptr || !state)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block, Zu configuration or state");
  VIMO_RETURN_IF_ERROR(set_up_output(*input_, output_, config_.stream_ixs, every_stream_gained_));
  const char* name = ports_of(I).job_name;
  for (const auto& [s, bc] : config_.stream_ix__bed_channel)
    jobs.push_back(async::make_job<Constant, &constant_>(name, Constant{s, bc.bed_ix, bc.channel_ix, this}));
  // The ordinal is the stream's position in the map and selects its entry in last_gain and
  // scratch_, so no two ramp jobs touch the same entry.
  uint32_t k = 0;
  for (const auto& [s, go] : config_.stream_ix__object_group_object)
    jobs.push_back(async::make_job<Ramped, &ramped_>(name, Ramped{s, k++, go.object_group_ix, go.object_ix, this}));
  return VIMO_RC_OK;
}

template <size_t I, class S>
float ApplyTask<I, S>::factor(const vimo_IntegralGain_t& g, uint64_t s) const {
  // Listed streams may be turned down but not up: gain_factor() caps their factor at 1.
  const auto& att = config_.attenuation_only_stream_ixs;
  return gain_factor(vimo::zu::gain_to_linear_q23(g), std::find(att.begin(), att.end(), s) != att.end());
}

// Sets in, out and n only on success. An inactive or empty stream, or an output of another length,
// fails the job that asked for it.
template <size_t I, class S>
bool ApplyTask<I, S>::spans(uint64_t s, const S*& in, S*& out, uint64_t& n) {
  if (input_ == nullptr || s >= input_->table.size() || !input_->table[s].active) return false;
  const auto& src = input_->table[s].samples;
  if (src.empty() || s >= output_.table.size()) return false;
  auto& dst = output_.table[s].samples;
  if (dst.size() != src.size()) return false;
  in = src.data();
  out = dst.data();
  n = src.size();
  return true;
}

template <size_t I, class S>
bool ApplyTask<I, S>::constant_(const Constant& c) {
  ApplyTask& t = *c.task;
  const vimo_zu_schema_Config_t* cfg = t.zu_config_;
  if (cfg == nullptr || cfg->data.beds.count <= c.bed_ix) return false;
  const auto& bed = cfg->data.beds.data[c.bed_ix];
  // The tag is tested first because the channel list is read only from a bed of the channel kind.
  if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels || bed.config.channels.channels.count <= c.channel_ix)
    return false;
  const S* in = nullptr;
  S* out = nullptr;
  uint64_t n = 0;
  if (!t.spans(c.stream_ix, in, out, n)) return false;
  apply_gain(out, in, n, t.factor(bed.config.channels.channels.data[c.channel_ix].gain, c.stream_ix));
  return true;
}

template <size_t I, class S>
bool ApplyTask<I, S>::ramped_(const Ramped& r) {
  ApplyTask& t = *r.task;
  const vimo_zu_schema_Config_t* cfg = t.zu_config_;
  if (cfg == nullptr || cfg->data.object_groups.count <= r.object_group_ix) return false;
  const auto& group = cfg->data.object_groups.data[r.object_group_ix];
  if (group.objects.count <= r.object_ix || !t.state || r.ordinal >= t.state->last_gain.size() ||
      r.ordinal >= t.scratch_.size())
    return false;
  const S* in = nullptr;
  S* out = nullptr;
  uint64_t length = 0;
  if (!t.spans(r.stream_ix, in, out, length)) return false;
  const auto& object = group.objects.data[r.object_ix];
  const uint64_t n = cfg->header.nr_subblocks;
  // One gain per subblock is required, as the loop indexes gains by subblock number.
  if (object.gains.count != n) return false;
  if (n == 0) return true;
  const double a = static_cast<double>(length) / static_cast<double>(n);
  auto& last = t.state->last_gain[r.ordinal];
  auto& ramp = t.scratch_[r.ordinal];
  for (uint64_t j = 0; j < n; ++j) {
    // Boundaries are multiples of length / n rounded to the nearest sample, halves down. Ten
    // samples in four subblocks split at 0, 2, 5, 7 and 10. One subblock's stop is the same
    // expression as the next one's start, so there are no gaps or overlaps.
    const auto start = static_cast<uint64_t>(std::ceil(static_cast<double>(j) * a - 0.5));
    const auto stop =
        std::min<uint64_t>(length, static_cast<uint64_t>(std::ceil(static_cast<double>(j + 1) * a - 0.5)));
    if (stop <= start) continue;  // an empty subblock holds no samples
    const float w = t.factor(object.gains.data[j].value, r.stream_ix);
    // Before any gain has been applied there is nothing to ramp from, so the first subblock takes
    // its own gain throughout.
    const float p = last.value_or(w);
    if (w == p) {
      apply_gain(out + start, in + start, stop - start, w);
    } else {
      const uint64_t m = stop - start;
      ramp.resize(m);
      fill_ramp(ramp.data(), m, p, w);
      apply_ramp(out + start, in + start, ramp.data(), m);
    }
    // Reached at the end of this subblock, it is the starting point of the next one, in this block
    // or the following one.
    last = w;
  }
  return true;
}

// The member bodies live in this file, so the two sample types have to be instantiated here for
// other files to link against them.
template class ApplyTask<46, float>;
template class ApplyTask<47, int32_t>;

}  // namespace vimo::v3denc::v1::task::zu::gains
