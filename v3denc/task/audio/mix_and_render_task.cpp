/*
 * Renders one block in stages that hand data on through members. configure() binds the input and
 * configuration and makes a mix slot per bed and a panner per object; append_jobs() sizes the
 * output, sets the countdown and hands out the jobs. Bed jobs fill only gain entries and object
 * jobs only gain ramps, with no samples touched. The job that brings the countdown to zero runs
 * final_mix_(), which sums beds first and objects after. The shared state carries object gains
 * from block to block, so ramps continue.
 */
#include "v3denc/task/audio/mix_and_render_task.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "comp/base/channel_mask.h"
#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/schema/gain_forms.h"
#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::audio {

namespace {

// Unity in the integer gains of the bed entries: 8388608 is 1.0, so 4194304 is 0.5.
constexpr double kQ23 = 8388608.0;

bool has(uint64_t mask, uint32_t bit) { return (mask >> bit & 1u) != 0; }

// A bed entry's samples scaled into its output, added to what is there or
// as added to silence (0 + x, which keeps a -0 product's sum +0): one
// product and one sum per sample, in lanes as wide as the processor has.
VIMO_VECTOR_CLONES void add_scaled(float* out, const float* in, size_t n, float gain) {
  for (size_t t = 0; t < n; ++t) out[t] += gain * in[t];
}
VIMO_VECTOR_CLONES void put_scaled(float* out, const float* in, size_t n, float gain) {
  // Never reads out, so stale samples, even NaN, cannot reach the sum; add_scaled needs valid
  // samples there already.
  for (size_t t = 0; t < n; ++t) out[t] = 0.0F + gain * in[t];
}

}  // namespace

// The bound pointers are kept and read again by append_jobs() and the jobs, so the bound objects
// must outlive the blocks rendered from them.
vimo_ReturnCode_t MixAndRender::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  input_ = ports.bound<v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  if (zu_ == nullptr || input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no Zu configuration or input block bound");
  // Keeps bits 0 to 30, one for each of the kChannels ids.
  const auto layout = static_cast<uint32_t>(config.layout & 0x7FFFFFFFu);
  std::vector<uint64_t> streams;
  // A given list needs one entry per layout channel: layout 0x3 takes exactly two. Without a list,
  // a speaker's stream index is its channel id.
  if (config.output_channels) {
    if (config.output_channels->size() != static_cast<size_t>(channel_mask_count(layout)))
      return VIMO_FAIL(VIMO_RC_ERROR, "output channel list not one per channel of the layout");
    for (const auto& c : *config.output_channels) streams.push_back(c.stream_ix);
  } else {
    for (uint32_t i = 0; i < kChannels; ++i)
      if (has(layout, i)) streams.push_back(i);
  }
  if (!output_.set_streams(streams)) return VIMO_FAIL(VIMO_RC_ERROR, "output stream list refused");

  // The slots exist before any job runs, so parallel bed jobs each write their own element and the
  // vector never grows under them.
  bed_mixes_.clear();
  for (size_t b = 0; b < config.beds.size(); ++b) bed_mixes_.emplace_back(memory::Manager::heap());
  speakers_.clear();
  for (uint32_t i = 0; i < kChannels; ++i)
    if (has(layout, i)) speakers_.push_back(i);
  // New panners start with nothing cached, so the first subblock after a configure is always
  // panned.
  panners_.clear();
  for (uint64_t n = 0; n < config.object_count; ++n) {
    auto panner = std::make_unique<Panner>();
    VIMO_RETURN_IF_ERROR(panner->panner.open(layout));
    panners_.push_back(std::move(panner));
  }
  if (state == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no state bound");
  // Only an empty state is sized. Records that are already there survive a new configure, and
  // objects then ramp on from their last gains.
  if (state->objects.empty()) state->objects.resize(config.object_count);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t MixAndRender::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || zu_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input block or Zu configuration");
  // The final mix writes every sample of every output (silence where
  // nothing reaches a speaker): the block is only sized here.
  const time::Range& range = input_->range;
  output_.content_end.reset();
  if (!output_.set_range_for_overwrite(range)) return VIMO_FAIL(VIMO_RC_ERROR, "block range refused by the output");
  output_.bit_depth = input_->bit_depth;
  // Checked for each block, because the job loop below indexes the groups without a check of its
  // own.
  for (uint64_t g : config_.object_groups)
    if (g >= zu_->config.data.object_groups.count)
      return VIMO_FAIL(VIMO_RC_ERROR, "object group index past the configuration's groups");
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Counts slots and panners rather than the jobs pushed below, so object_count has to equal the
    // total of objects in the listed groups for the final mix to run.
    countdown_ = bed_mixes_.size() + panners_.size();
  }
  // Nothing to render: no job runs the final mix, the block is silence.
  if (countdown_ == 0) output_.clear_samples();
  const char* name = ports_of(kIndex).job_name;
  for (size_t m = 0; m < config_.beds.size(); ++m)
    jobs.push_back(async::make_job<BedJob, &run_bed_>(
        name, BedJob{this, config_.beds[m].bed_ix, config_.beds[m].variant, static_cast<uint64_t>(m)}));
  // The number runs on across groups: with groups of 2 and 3 objects, the second group gets 2, 3
  // and 4. It picks both the panner and the gain record, so an object keeps its ramp history only
  // while its number stays the same.
  uint64_t n = 0;
  for (uint64_t g : config_.object_groups)
    for (uint64_t k = 0; k < zu_->config.data.object_groups.data[g].objects.count; ++k)
      jobs.push_back(async::make_job<ObjectJob, &run_object_>(name, ObjectJob{this, g, k, n++}));
  return VIMO_RC_OK;
}

// A failed render does not count down, so the countdown cannot reach zero and the final mix is not
// run for that block.
bool MixAndRender::run_bed_(const BedJob& job) { return job.task->render_bed_(job) && job.task->count_down_(); }
bool MixAndRender::run_object_(const ObjectJob& job) {
  return job.task->render_object_(job) && job.task->count_down_();
}

bool MixAndRender::render_bed_(const BedJob& job) {
  const auto& data = zu_->config.data;
  if (config_.program >= data.programs.count) return false;
  const auto& program = data.programs.data[config_.program];
  const vimo_zu_schema_BedReference_t* ref = nullptr;
  // There is no break, so the last reference to the bed wins if several match.
  for (const auto& r : program.beds)
    if (r.ref_idx == job.bed) ref = &r;
  if (ref == nullptr || job.slot >= bed_mixes_.size()) return false;
  const auto* bed = zu_->channel_bed(job.bed);
  if (bed == nullptr) return false;
  auto& mix = bed_mixes_[job.slot];
  if (!::vimo::zu::ChannelMix::compute(mix, bed, job.variant, static_cast<uint32_t>(config_.layout), std::nullopt))
    return false;
  const int64_t g_ref = ::vimo::zu::gain_to_linear_q23(ref->gain);
  for (auto& e : mix.entries) {
    // Multiplies before dividing to keep the fraction bits: 8388608 * 4194304 / 8388608 gives
    // 4194304, half gain. The division truncates towards zero.
    e.gain = e.gain * g_ref / static_cast<int64_t>(kQ23);
    // The entry also takes the gain of the first channel that matches its stream, its channel id
    // and the job's variant bit. The break keeps a second match from multiplying in again.
    for (const auto& ch : bed->channels) {
      if (ch.audio_stream_idx != e.source_stream || static_cast<int32_t>(ch.id) != e.source_channel ||
          (ch.variant_mask >> job.variant & 1u) == 0)
        continue;
      e.gain = e.gain * ::vimo::zu::gain_to_linear_q23(ch.gain) / static_cast<int64_t>(kQ23);
      break;
    }
  }
  return true;
}

bool MixAndRender::pan_(Panner& p, const vimo_zu_schema_Object_t& object, uint64_t j) {
  // All three arrays need an entry for the subblock; two subblocks with a single position fail the
  // job at j = 1.
  if (j >= object.positions.count || j >= object.spreads.count || j >= object.gains.count) return false;
  PanKey key;
  key.gain = object.gains.data[j].value;
  key.position = object.positions.data[j].value;
  key.spread = object.spreads.data[j].value;
  // Reduced to 0 or 1 so that different nonzero flags give the same key bytes.
  key.snapped = object.is_snapped_to_nearest_speaker != 0 ? 1 : 0;
  if (object.zone_exclusion.has_value()) {
    key.zones_present = 1;
    for (uint32_t zone = 0; zone < 16; ++zone) {
      const auto& entry = object.zone_exclusion.value[zone];
      // An absent zone's value is not copied, so whatever is left in it cannot change the key. The
      // mask still tells an absent zone from a present one whose value is all zero.
      if (!entry.has_value()) continue;
      key.zone_mask |= 1U << zone;
      key.zones[zone] = entry.value;
    }
  }
  static_assert(std::has_unique_object_representations_v<vimo_IntegralGain_t>);
  // Floats are compared as bytes too, so 0 and -0 count as different; that costs one more panning
  // and gives no wrong gains.
  if (p.panned && std::memcmp(&key, &p.key, sizeof(PanKey)) == 0) return true;
  float gains[kChannels] = {};
  // Cleared before the call, so that after a failure the next call pans afresh instead of matching
  // the old key.
  p.panned = false;
  if (!p.panner.pan_object(gains, object, j)) return false;
  std::copy(std::begin(gains), std::end(gains), p.gains.begin());
  p.key = key;
  p.panned = true;
  return true;
}

bool MixAndRender::render_object_(const ObjectJob& job) {
  const auto& data = zu_->config.data;
  const auto c = static_cast<size_t>(input_->range.length());
  if (config_.program >= data.programs.count) return false;
  const vimo_zu_schema_ObjectGroupReference_t* ref = nullptr;
  for (const auto& r : data.programs.data[config_.program].object_groups)
    if (r.ref_idx == job.group) ref = &r;
  if (ref == nullptr) return false;
  const vimo_Gain_t db = ::vimo::zu::gain_to_db(ref->gain);
  // Decibels to a linear factor, 10^(dB/20): -6 dB gives about 0.501. Mute and infinite values
  // give 0.
  const float f = db.is_mute != 0 || std::isinf(db.value_in_dB) ? 0.0F : std::pow(10.0F, db.value_in_dB * 0.05F);
  if (job.number >= panners_.size() || state == nullptr || job.number >= state->objects.size() ||
      job.group >= data.object_groups.count || job.object >= data.object_groups.data[job.group].objects.count)
    return false;
  Panner& p = *panners_[job.number];
  Record& record = state->objects[job.number];
  const auto& object = data.object_groups.data[job.group].objects.data[job.object];
  // A header with no subblocks is treated as one subblock spanning the block, which also avoids
  // dividing by zero.
  const uint64_t u = zu_->config.header.nr_subblocks == 0 ? 1 : zu_->config.header.nr_subblocks;
  const double per = static_cast<double>(c) / static_cast<double>(u);
  p.segments.clear();
  for (uint64_t j = 0; j < u; ++j) {
    if (!pan_(p, object, j)) return false;
    Segment segment;
    for (uint32_t i : speakers_) segment.to[i] = p.gains[i] * f;
    // An object's first block starts at its first target, so it does not fade in from silence.
    if (!record.initialised) {
      record.gains.fill(0.0F);
      for (uint32_t i : speakers_) record.gains[i] = segment.to[i];
      record.initialised = true;
    }
    // Rounds to the nearest sample, halves down. Ten samples in four subblocks (2.5 each) give
    // [0,2), [2,5), [5,7) and [7,10). A stop is computed just as the next start is, so segments
    // neither overlap nor leave gaps.
    segment.start = static_cast<int64_t>(std::ceil(static_cast<double>(j) * per - 0.5));
    segment.stop = static_cast<int64_t>(std::ceil(static_cast<double>(j + 1) * per - 0.5));
    // With more subblocks than samples some are empty. The record is left alone then, so the next
    // ramp starts from the gain last reached; it also keeps final_mix_() from dividing by a zero
    // length.
    if (segment.stop <= segment.start) continue;
    // Must be read before the next line overwrites the record with this segment's target.
    for (uint32_t i : speakers_) segment.from[i] = record.gains[i];
    for (uint32_t i : speakers_) record.gains[i] = segment.to[i];
    p.segments.push_back(segment);
  }
  return true;
}

// The final mix runs with the mutex held. Every other job has released that mutex after writing
// its results, so they are visible here. The mix's result becomes the last job's result, and a job
// beyond the count fails.
bool MixAndRender::count_down_() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (countdown_ == 0) return false;
  if (--countdown_ != 0) return true;
  return final_mix_();
}

const float* MixAndRender::input_of_(uint64_t zu_stream) const {
  uint64_t stream = zu_stream;
  if (config_.input_streams) {
    bool found = false;
    // The map is searched backwards: its values are the configuration's streams, its keys the
    // input block's. A stream that is not mapped yields null, with no fallback to the same index.
    for (const auto& [key, value] : *config_.input_streams)
      if (value == zu_stream) {
        stream = key;
        found = true;
        break;
      }
    if (!found) return nullptr;
  }
  if (stream >= input_->table.size() || !input_->table[stream].active) return nullptr;
  return input_->table[stream].samples.data();
}

bool MixAndRender::output_stream_(uint32_t speaker, uint64_t& stream) const {
  // stream is written even when the result is false, so callers must test the result first. With
  // the list {{8, 1}, {7, 0}}, speaker 0 goes to stream 7.
  stream = speaker;
  if (config_.output_channels) {
    bool found = false;
    for (const auto& c : *config_.output_channels)
      if (c.channel == speaker) {
        stream = c.stream_ix;
        found = true;
        break;
      }
    if (!found) return false;
  }
  return stream < output_.table.size() && output_.table[stream].active;
}

float* MixAndRender::output_of_(uint32_t speaker) {
  uint64_t stream = 0;
  return output_stream_(speaker, stream) ? output_.table[stream].samples.data() : nullptr;
}

bool MixAndRender::final_mix_() {
  const auto n = static_cast<size_t>(output_.range.length());
  // One sample index runs through both blocks via raw pointers, so their lengths must agree.
  if (static_cast<size_t>(input_->range.length()) != n) return false;
  // The output was only sized: an output's first bed entry writes it as
  // added to silence (0 + x, which keeps a -0 product's sum +0), and the
  // outputs no bed reaches are cleared before the objects add to them.
  written_.assign(output_.table.size(), 0);
  for (const auto& mix : bed_mixes_)
    for (const auto& e : mix.entries) {
      uint64_t stream = 0;
      const float* in = input_of_(e.source_stream);
      if (!output_stream_(static_cast<uint32_t>(e.target_channel), stream) || in == nullptr) return false;
      float* out = output_.table[stream].samples.data();
      const auto gain = static_cast<float>(static_cast<double>(e.gain) / kQ23);
      if (written_[stream] != 0) {
        add_scaled(out, in, n, gain);
      } else {
        put_scaled(out, in, n, gain);
        written_[stream] = 1;
      }
    }
  // Has to come after all beds and before the first object, since objects only add.
  for (const uint64_t s : output_.streams)
    if (written_[s] == 0) std::fill(output_.table[s].samples.begin(), output_.table[s].samples.end(), 0.0F);
  const auto& groups = zu_->config.data.object_groups;
  uint64_t number = 0;
  for (uint64_t g = 0; g < groups.count; ++g) {
    if (std::find(config_.object_groups.begin(), config_.object_groups.end(), g) == config_.object_groups.end())
      continue;
    for (const auto& object : groups.data[g].objects) {
      if (number >= panners_.size()) return false;
      const Panner& p = *panners_[number++];
      const float* in = input_of_(object.audio_stream_idx);
      if (in == nullptr) return false;
      for (uint32_t i : speakers_) {
        float* out = output_of_(i);
        if (out == nullptr) return false;
        for (const Segment& segment : p.segments) {
          if (segment.start < 0 || segment.stop > static_cast<int64_t>(n)) return false;
          // Step k of the ramp is from + k * d; the last sample takes the
          // target itself.
          const float from = segment.from[i];
          const float to = segment.to[i];
          // A speaker the object does not reach in this segment (most of
          // them, for a small object) gets nothing added.
          if (from == 0.0F && to == 0.0F) continue;
          const auto last = static_cast<size_t>(segment.stop - 1);
          const auto first = static_cast<size_t>(segment.start);
          // Going from 0 to 1 over four samples gives d = 0.25 and gains 0.25, 0.5, 0.75, then
          // exactly 1 for the last sample.
          const float d = (to - from) / static_cast<float>(segment.stop - segment.start);
          float* y = out + first;
          const float* x = in + first;
          const auto count = static_cast<int32_t>(last - first);
          if (d == 0.0F) {
            for (int32_t k = 0; k < count; ++k) y[k] += from * x[k];
          } else {
            for (int32_t k = 0; k < count; ++k) y[k] += (from + d * static_cast<float>(k + 1)) * x[k];
          }
          // Uses the target without accumulated rounding, so the next segment's start matches it
          // exactly. A segment of one sample skips the loops and is handled here alone.
          out[last] += to * in[last];
        }
      }
    }
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::audio
