/*
 * Works in two phases. configure() binds the inputs, seeds the shared bed description once and
 * selects the output streams; then for each block append_jobs() binds the inputs again, takes over
 * their range and bit depth and queues one job. That job applies the updates to the bed,
 * recomputes the mix from it and adds the mix entries into cleared output streams. Steps on the
 * job side report a failure by returning false with a text in failure_.
 */
#include "v3denc/task/pre_processing/downmix_task.h"

#include <algorithm>
#include <limits>

#include "comp/zu/schema/codec_metadata_builder.h"
#include "core/std/debug_check.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::zu::pre_processing {

void mix_into(int32_t* out, const int32_t* in, uint64_t n, int64_t gain) {
  constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
  constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
  for (uint64_t i = 0; i < n; ++i) {
    // Both factors are bounded by 2^63 only through the gain: form the
    // product wide so that no gain can overflow it.
    const __int128 product = static_cast<__int128>(gain) * in[i];
    // Division rather than a right shift gives the truncation: -3 * 0x400000 / 2^23 is -1, where a
    // shift would give -2. It applies per call, so two sources that contribute 0.5 each add
    // nothing.
    const __int128 part = product / (__int128{1} << 23);  // truncates toward zero
    // With the largest gain the quotient can still reach about 2^71, so the sum stays wide until
    // it is clamped.
    const __int128 sum = static_cast<__int128>(out[i]) + part;
    out[i] = static_cast<int32_t>(sum > kHigh ? kHigh : sum < kLow ? kLow : sum);
  }
}

bool Downmix::fail_(std::string text) {
  failure_ = std::move(text);
  return false;
}

vimo_ReturnCode_t Downmix::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  input_ = ports.bound<const v1::audio::BlockInt>(DataType::AudioBlockInt32);
  updates_ = ports.bound<const v1::vpm::UpdateBlock>(DataType::VpmUpdates);
  if (input_ == nullptr || updates_ == nullptr || !state)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block, updates or state bound");
  // Later calls with the same state keep the stored bed, including gains that updates have
  // changed, and ignore the bed in the config. has_bed is set only after both checks, so a failed
  // copy is tried again on the next call.
  if (!state->has_bed) {
    // The first stage's copy takes the description; the others follow it.
    state->bed = config_.bed;
    if (state->bed.copy_failed() || state->bed.channel_bed(0) == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "bed description not copied, or without a channel bed");
    state->has_bed = true;
  }
  target_mask_ = 0;
  std::vector<uint64_t> streams;
  for (const auto& [stream, channel] : config_.output_layout) {
    // One bit per target channel: ids 0 and 1 give 0x3. The modulo keeps the shift below the width
    // of the 32-bit mask.
    target_mask_ |= 1U << (static_cast<uint32_t>(channel) % 32);
    streams.push_back(stream);
  }
  return output_.set_streams(streams) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Downmix::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  input_ = ports.bound<const v1::audio::BlockInt>(DataType::AudioBlockInt32);
  updates_ = ports.bound<const v1::vpm::UpdateBlock>(DataType::VpmUpdates);
  if (input_ == nullptr || updates_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or updates bound");
  if (!output_.set_range(input_->range)) return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the output");
  output_.bit_depth = input_->bit_depth;
  // The job holds only this pointer and runs later, so the task and the bound blocks must stay
  // alive and in place until it has run.
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Downmix::run_(const Capture& c) { return c.task->mix_block_(); }

bool Downmix::apply_updates_() {
  auto* bed = state->bed.channel_bed(0);
  // Updates are applied in order to the stored bed, so their gains carry into the following
  // blocks. A failure keeps the changes made before it.
  for (uint64_t u = 0; u < updates_->size(); ++u) {
    const auto& update = (*updates_)[u];
    const vimo_vpm_v1_BedUpdate_t* entry = nullptr;
    for (const auto& b : update.beds) {
      // Both ids must match, and the first match wins: further entries for the same bed in this
      // update are passed over.
      if (b.reference == config_.bed_id && b.variant_id == config_.variant_id) {
        entry = &b;
        break;
      }
    }
    if (entry == nullptr) continue;
    if (bed == nullptr) return fail_("the bed description holds no channel bed");
    for (const auto& channel : entry->channels) {
      auto* target =
          std::find_if(bed->channels.begin(), bed->channels.end(), [&](const auto& c) { return c.id == channel.id; });
      if (target == bed->channels.end())
        return fail_("an update names channel " + std::to_string(channel.id) + ", which the bed does not have");
      // The channel lookup comes first, so an unknown channel fails the block even when it carries
      // no downmix.
      if (!channel.downmix.has_value()) continue;
      if (const auto refused =
              ::vimo::vpm::v1::model::apply_channel_downmix(*bed, *target, channel.id, channel.downmix.value))
        return fail_("channel " + std::to_string(channel.id) + *refused);
    }
  }
  return true;
}

bool Downmix::mix_block_() {
  failure_.clear();
  if (!state || input_ == nullptr || updates_ == nullptr) return fail_("the downmix is not configured");
  if (!apply_updates_()) return false;
  if (!::vimo::zu::ChannelMix::compute(state->mix, state->bed.channel_bed(0), 0, target_mask_, std::nullopt))
    return fail_("no channel mix of the bed into the target channels");

  // The output holds this block's mix alone, also where its range overlaps
  // the previous one.
  for (const uint64_t s : output_.streams) {
    auto out = output_.samples_of(s);
    if (out.data() != nullptr) std::fill(out.data(), out.data() + out.size(), 0);
  }
  // Each entry adds one source stream into one target, so a target fed by several sources sums
  // them, saturating after each. A failure here leaves the earlier entries mixed in, so the output
  // is complete only when the job succeeds.
  for (const auto& e : state->mix.entries) {
    const auto in = input_->samples_of(e.source_stream);
    if (in.data() == nullptr) return fail_("source stream " + std::to_string(e.source_stream) + " is not active");
    // If two streams are laid out for the same channel, the first takes the mix and the other
    // stays at zero.
    const auto target = std::find_if(config_.output_layout.begin(), config_.output_layout.end(), [&](const auto& p) {
      return static_cast<int32_t>(p.channel) == e.target_channel;
    });
    if (target == config_.output_layout.end())
      return fail_("target channel " + std::to_string(e.target_channel) + " is not in the output layout");
    auto out = output_.samples_of(target->stream_ix);
    // mix_into() walks both buffers with a single length, so their sizes must agree.
    if (out.data() == nullptr || out.size() != in.size())
      return fail_("target stream " + std::to_string(target->stream_ix) + " is not active");
    mix_into(out.data(), in.data(), in.size(), e.gain);
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::zu::pre_processing
