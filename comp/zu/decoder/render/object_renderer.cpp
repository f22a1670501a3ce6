/*
 * Mixes audio objects into bed slots in two ways: one operation pans a single object over the
 * speakers with ramped gains, the other sums the low-frequency sends of all objects, filters the
 * sum and adds it to the LFE channels. After initialisation, update turns the metadata of a
 * subblock into gain targets or sends, and process then reads the streams and mixes them. Ramps
 * and filter state carry over between calls, so subblocks must come in playing order. The timing
 * descriptions use the stream index or sends left by the last update.
 */
#include "comp/zu/decoder/render/object_renderer.h"

#include <algorithm>
#include <cmath>

#include "comp/headphones/dsp.h"
#include "comp/zu/mix/gain_q23.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::render::operation {

namespace objects {

namespace {

// Q23 to float: 8388608 becomes 1.0 and 4194304 becomes 0.5.
float factor(const vimo_IntegralGain_t& gain) { return static_cast<float>(gain_to_linear_q23(gain)) / 8388608.0f; }

// Sets entry only on success, so callers must test the result first. Both pointers refer into the
// unit's configuration.
const vimo_zu_schema_Object_t* find_object(const RenderUnit& unit, uint64_t group, uint64_t object,
                                           const ObjectGroupEntry** entry) {
  if (unit.config == nullptr || group >= unit.config->object_groups.size()) return nullptr;
  const ObjectGroupEntry& e = unit.config->object_groups[group];
  if (e.group == nullptr || object >= e.group->objects.count) return nullptr;
  *entry = &e;
  return &e.group->objects.data[object];
}

// Subblocks of a unit: the configuration's count, else the object's.
uint64_t subblock_count(const RenderUnit& unit, uint64_t own) {
  return unit.config != nullptr && unit.config->introduction_steps != 0 ? unit.config->introduction_steps : own;
}

}  // namespace

// Sets a new target to be reached in length samples. The first target is taken at once, so an
// object starts at its gain instead of fading up from 0.
void Ramp::aim(float g, uint64_t length) {
  if (!has_target || length == 0) {
    // A subblock without samples jumps instead of dividing by zero.
    target = current = g;
    step = 0.0f;
    has_target = true;
    settled = true;
    return;
  }
  // Compared with the old target, which stays as it is, so small changes in one direction add up
  // until they count: from 0.5, 0.50005 is ignored and 0.5002 is taken.
  if (std::fabs(target - g) < 1e-4f) return;
  target = g;
  // Starts from the gain reached so far, so a new target in mid-ramp causes no jump. From 0 to 0.8
  // over 4 samples the step is 0.2.
  step = (g - current) / static_cast<float>(length);
  settled = false;
}

void Ramp::fill(float* gains, uint64_t n) {
  if (n == 0) return;
  if (settled) {
    std::fill_n(gains, n, has_target ? target : 0.0f);
    return;
  }
  // The first gain is already one step on, so the last one lands on the target: 0.2, 0.4, 0.6,
  // 0.8. Computing each from the index keeps rounding errors from piling up.
  const float start = current + step;
  for (uint64_t i = 0; i < n; ++i) gains[i] = start + static_cast<float>(i) * step;
  current = gains[n - 1];
  // The ramp counts as settled once 16 more steps would pass the target, so rounding cannot leave
  // it running just short. The next fill then uses the target itself.
  if (step < 0.0f) {
    settled = has_target && current + 16.0f * step < target;
  } else {
    settled = !has_target || current + 16.0f * step > target;
  }
}

// Reads n samples starting at offset. The bounds test subtracts n only once the stream is known to
// hold that many, which avoids unsigned wrap: with 1024 samples and n of 960, offset 64 is
// accepted and 65 refused.
bool read_stream(StreamPool& pool, uint64_t index, uint64_t n, uint32_t rate_divisor, std::vector<float>& out,
                 uint64_t offset) {
  const AudioStream* s = pool.find_used(index);
  // The alignment stage has brought every stream onto the render grid; one
  // that is not on it is not read.
  if (s == nullptr || s->data == nullptr || s->sample_count < n || s->sample_count - n < offset ||
      s->rate_divisor != rate_divisor)
    return false;
  // Grows but never shrinks, so entries past n may be left from an earlier read.
  if (out.size() < n) out.resize(n);
  if (s->format == AudioStream::kFloat) {
    std::copy_n(s->floats() + offset, n, out.begin());
    return true;
  }
  if (s->format != AudioStream::kInt || s->bit_depth < 1 || s->bit_depth > 32) return false;
  // Maps full scale to 1.0: at 16 bits the factor is 2 to the power -15, so -32768 becomes -1.0
  // and 16384 becomes 0.5.
  const float scale = std::ldexp(1.0f, -(s->bit_depth - 1));
  const int32_t* in = s->ints() + offset;
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * scale;
  return true;
}

}  // namespace objects

vimo_ReturnCode_t ObjectRenderer::initialize(const lyrpan::RoomCentricPanner::Table* table) {
  if (!description_.bed.has_value() || description_.channel_mask == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "object renderer without a bed or channel mask");
  VIMO_RETURN_IF_ERROR(panner_.open(description_.channel_mask, table));
  // Gains from before a new initialisation must not carry over.
  ramps_ = {};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectRenderer::update(const RenderUnit& unit) {
  // Cleared first, so that after any early return below process refuses to render with old gains.
  updated_ = false;
  const ObjectGroupEntry* entry = nullptr;
  const vimo_zu_schema_Object_t* found =
      objects::find_object(unit, description_.object_group, description_.object, &entry);
  if (found == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "rendered object missing from its object group");
  stream_index_ = found->audio_stream_idx;
  // The listener's offsets are in the configuration's own copy of the
  // positions.
  vimo_zu_schema_Object_t object = *found;
  if (description_.object < entry->positions.size() && !entry->positions[description_.object].empty()) {
    const auto& positions = entry->positions[description_.object];
    // Borrows the entry's storage without owning it; the local copy ends with this call, before
    // the configuration can go away.
    object.positions = {positions.size(), const_cast<vimo_zu_schema_ExtPosition_t*>(positions.data())};
  }
  const uint64_t k = unit.step.index;
  if (k >= objects::subblock_count(unit, object.gains.count))
    return VIMO_FAIL(VIMO_RC_ERROR, "object subblock index beyond the object's gains");
  const float group_gain = objects::factor(entry->gain);
  float pan[lyrpan::RoomCentricPanner::kChannels] = {};
  if (!panner_.pan_object(pan, object, k)) return VIMO_FAIL(VIMO_RC_ERROR, "object panning refused");
  const uint64_t length = unit.step_length();
  // The ramps span one subblock, so a moving object glides from one pan position to the next.
  for (uint32_t c = 0; c < 31; ++c)
    if ((description_.channel_mask >> c) & 1U) ramps_[c].aim(group_gain * pan[c], length);
  updated_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectRenderer::process(RenderBuffers& slots, const RenderUnit& unit) {
  BedSlot* slot = slots.at(description_.bed);
  const uint64_t n = slots.prepared_length();
  if (slot == nullptr || !updated_)
    return VIMO_FAIL(VIMO_RC_ERROR, "object renderer bed slot missing, or object not updated");
  if (gain_buffer_.size() < n) gain_buffer_.resize(n);
  // A stream that cannot be read is not an error: the channels are still opened and the ramps
  // still advance.
  const bool has_samples =
      objects::read_stream(*unit.pool, stream_index_, n, slots.rate_divisor(), samples_, slots.offset());
  BedWriter writer(slots, *slot);
  writer.open(description_.channel_mask);
  for (uint32_t c = 0; c < 31; ++c) {
    if (((description_.channel_mask >> c) & 1U) == 0) continue;
    objects::Ramp& r = ramps_[c];
    // A ramp that rests at 0 renders nothing.
    if (!r.has_target || (r.settled && r.target == 0.0f)) continue;
    // Runs even without samples, so the ramp keeps pace with time and does not resume later from
    // an old gain.
    r.fill(gain_buffer_.data(), n);
    if (has_samples) writer.multiply_add(c, samples_.data(), gain_buffer_.data());
  }
  writer.finish();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectLFEMixer::initialize() {
  if (description_.lfe_channels == 0) return VIMO_FAIL(VIMO_RC_ERROR, "object LFE mixer without LFE channels");
  // lfe_ids holds two entries, so a larger count is cut to 2.
  const uint64_t count = std::min<uint64_t>(description_.lfe_channels, 2);
  lfe_mask_ = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const int32_t id = description_.lfe_ids[i];
    // Checked before the shift below, which needs an id from 0 to 30.
    if (id < 0 || id > 30) return VIMO_FAIL(VIMO_RC_ERROR, "object LFE channel id beyond 30");
    lfe_mask_ |= 1U << id;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectLFEMixer::design(uint32_t rate) {
  dsp::BiquadCoefficients c{};
  if (dsp::design_biquad({dsp::low_pass, 150.0f, 0.70710677f, 0.0f}, rate, c) != 1)
    return VIMO_FAIL(VIMO_RC_ERROR, "object LFE low-pass filter not designed for the sample rate");
  // Stored together with the rate only after success; a refused rate leaves the old pair, and the
  // next update tries again. The filter state is kept.
  filter_ = c;
  rate_ = rate;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectLFEMixer::update(const RenderUnit& unit) {
  if (unit.config == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object LFE mixer updated without a configuration");
  if (unit.config->sample_rate != rate_) VIMO_RETURN_IF_ERROR(design(unit.config->sample_rate));
  // With two LFE channels each gets the signal at 0.7071, so their powers of 0.5 add up to that of
  // a single channel.
  const float share = description_.lfe_channels == 1 ? 1.0f : static_cast<float>(0.7071067811865476);
  const uint64_t k = unit.step.index;
  // The sends keep their storage from unit to unit.
  uint64_t used = 0;
  for (const ObjectGroupEntry& e : unit.config->object_groups) {
    if (e.group == nullptr) continue;
    const float group_gain = objects::factor(e.gain);
    for (uint64_t o = 0; o < e.group->objects.count; ++o) {
      const vimo_zu_schema_Object_t& object = e.group->objects.data[o];
      const uint64_t count = objects::subblock_count(unit, object.gains.count);
      // The configuration's step count can exceed the gains an object carries; this keeps data[k]
      // below within them.
      if (count == 0 || count > object.gains.count || k >= count) {
        // Cuts off entries left from an earlier update, so only sends written in this one remain.
        sends_.resize(used);
        return VIMO_FAIL(VIMO_RC_ERROR, "object LFE subblock count empty or beyond the object's gains");
      }
      if (used == sends_.size()) sends_.emplace_back();
      // Taken after the possible growth, which may move the elements.
      Send& send = sends_[used++];
      send.stream = object.audio_stream_idx;
      // With an LFE gain of 0.5, an object gain of 1, a group gain of 0.5 and two channels, the
      // send is 0.25 x 0.7071, about 0.177.
      send.gain = objects::factor(object.lfe_gain) * objects::factor(object.gains.data[k].value) * group_gain * share;
    }
  }
  // Drops leftovers when the previous update had more objects.
  sends_.resize(used);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectLFEMixer::process(RenderBuffers& slots, const RenderUnit& unit) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object LFE mixer bed slot missing");
  const uint64_t n = slots.prepared_length();
  lfe_buffer_.assign(n, 0.0f);
  for (const Send& send : sends_) {
    // An unreadable stream drops out alone; the other sends are still mixed.
    if (!objects::read_stream(*unit.pool, send.stream, n, slots.rate_divisor(), samples_, slots.offset())) continue;
    for (uint64_t i = 0; i < n; ++i) lfe_buffer_[i] += send.gain * samples_[i];
  }
  // Filtering the sum once equals filtering each send, as the filter is linear. It runs on silence
  // too, so the tail of earlier samples decays naturally.
  for (float& x : lfe_buffer_) dsp::biquad_df2t_process(x, state_, filter_);
  BedWriter writer(slots, *slot);
  writer.open(lfe_mask_);
  const uint64_t count = std::min<uint64_t>(description_.lfe_channels, 2);
  for (uint64_t i = 0; i < count; ++i)
    writer.copy_add(static_cast<uint32_t>(description_.lfe_ids[i]), lfe_buffer_.data());
  writer.finish();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectRenderer::describe(BedTimings& beds, const TimingTable& streams) const {
  TimingTable* bed = bed_timing(beds, description_.bed);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object renderer bed timing missing");
  for (uint32_t c = 0; c < 31; ++c)
    if ((description_.channel_mask >> c) & 1U) VIMO_RETURN_IF_ERROR(describe_stream(*bed, streams, stream_index_, c));
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ObjectLFEMixer::describe(BedTimings& beds, const TimingTable& streams) const {
  // Without a send there is no timing to fold, and the bed's records would get an invalid one.
  if (sends_.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "object LFE mixer without sends");
  Ratio folded;
  for (const Send& send : sends_) {
    if (send.stream >= streams.records.size() || streams.records[send.stream].valid == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "object LFE send stream beyond the stream timings, or its timing unknown");
    folded = folded.valid != 0 ? merge(folded, streams.records[send.stream]) : streams.records[send.stream];
    // Marks the fold as started, so the next send is merged into it instead of replacing it.
    folded.valid = 1;
  }
  // Looked up after the fold, so a bad send leaves the bed's timing untouched.
  TimingTable* bed = bed_timing(beds, description_.bed);
  if (bed == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "object LFE mixer bed timing missing");
  for (uint32_t c = 0; c < 31; ++c)
    if ((lfe_mask_ >> c) & 1U) VIMO_RETURN_IF_ERROR(describe_record(*bed, c, folded));
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1::render::operation
