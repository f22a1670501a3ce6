/*
 * Holds the parts with which a coding group's mix is taken apart: the set of streams, the reverse
 * walk over the plan and the delay line. undo_plan changes the pool's samples in place and keeps
 * nothing between calls, whereas a DelayLine carries its last samples from one block to the next.
 */
#include "comp/zu/decoder/sasc/scg_context.h"

#include <algorithm>

#include "comp/zu/decoder/stream_helpers.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::context {

std::vector<PlanStep> copy_plan(const sasc::scg::Plan& plan) {
  std::vector<PlanStep> out;
  out.reserve(plan.size());
  for (uint64_t i = 0; i < plan.size(); ++i) {
    const vimo_zu_sasc_scg_Layer_t& s = plan.data()[i];
    out.push_back({s.source_id, s.destination_id, s.gain, s.layer, 0});
  }
  return out;
}

bool StreamSet::insert(uint64_t stream) {
  if (stream >= kLimit) return false;
  if (stream >= bits_.size()) bits_.resize(stream + 1, false);
  // Counted only when the bit is new, so inserting a stream twice leaves the size right.
  if (!bits_[stream]) ++count_;
  bits_[stream] = true;
  return true;
}

uint64_t StreamSet::first() const {
  uint64_t i = 0;
  while (i < bits_.size() && !bits_[i]) ++i;
  return i;
}

std::vector<uint64_t> StreamSet::members() const {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < bits_.size(); ++i)
    if (bits_[i]) out.push_back(i);
  return out;
}

bool undo_plan(StreamPool& pool, std::span<const PlanStep> plan, uint32_t layer_limit, const StreamSet& active,
               std::optional<SampleRange> range) {
  // Backwards, because a later step worked on the result of the earlier ones. The test before the
  // decrement lets the unsigned index reach 0 and passes over an empty plan.
  for (uint64_t i = plan.size(); i-- > 0;) {
    const PlanStep& step = plan[i];
    if (!active.contains(step.source)) continue;
    // Comes before the skip mark is looked at, so a skipped step also needs an active target. A
    // refusal midway leaves the steps already undone as they are.
    if (!active.contains(step.target)) return false;
    if (step.skip != 0) continue;
    const bool fold = step.source != step.target;
    // Two of the four cases do nothing: a scaling below the limit and a fold at or above it.
    if (step.layer < layer_limit && fold) {
      AudioStream* target = pool.find_used(step.target);
      AudioStream* source = pool.find_used(step.source);
      if (target == nullptr || source == nullptr || target->sample_count != source->sample_count) return false;
      const SampleRange r = range.value_or(SampleRange{0, source->sample_count});
      if (!mix_stream_q23(*target, *source, -step.gain, r.begin, r.end)) return false;
    } else if (step.layer >= layer_limit && !fold) {
      AudioStream* target = pool.find_used(step.target);
      if (target == nullptr) return false;
      const SampleRange r = range.value_or(SampleRange{0, target->sample_count});
      if (!scale_stream_q23(*target, step.gain, r.begin, r.end)) return false;
    }
  }
  return true;
}

vimo_ReturnCode_t DelayLine::run(StreamPool& pool, uint32_t lead_in) {
  AudioStream* s = pool.find_used(stream_);
  if (s == nullptr || !s->convert_format(AudioStream::kFloat))
    return VIMO_FAIL(VIMO_RC_ERROR, "scg delay line stream missing or not float");
  const uint64_t L = held_.size(), n = s->sample_count;
  float* x = s->floats();
  if (n >= L) {
    // Saves the tail before the move overwrites it. The block then shifts right within itself,
    // which needs copy_backward.
    std::copy(x + (n - L), x + n, free_.begin());
    std::copy_backward(x, x + (n - L), x + n);
    std::copy(held_.begin(), held_.end(), x);
  } else if (n > 0) {
    // A block shorter than the line gives out only the oldest n samples. With L = 5 and n = 3, the
    // two samples left over move to the front and the three new ones follow.
    std::copy(x, x + n, free_.begin() + static_cast<std::ptrdiff_t>(L - n));
    std::copy(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n), x);
    std::copy(held_.begin() + static_cast<std::ptrdiff_t>(n), held_.end(), free_.begin());
  }
  // free_ now holds the next block's lead, and swapping avoids a copy. An empty block leaves the
  // line untouched.
  if (n > 0) held_.swap(free_);
  s->latency = stage_ * lead_in;
  return s->set_bit_depth(static_cast<int32_t>(pool.default_bit_depth))
             ? VIMO_RC_OK
             : VIMO_FAIL(VIMO_RC_ERROR, "scg delay line stream bit depth refused");
}

vimo_ReturnCode_t DelayLine::drain(StreamPool& pool, uint32_t lead_in) {
  const uint64_t L = held_.size();
  AudioStream* s = pool.find_used(stream_);
  if (s != nullptr) {
    s = pool.extend(stream_, L, AudioStream::kFloat);
  } else {
    s = pool.claim(stream_, L, position_, std::nullopt, 0, AudioStream::kFloat);
  }
  if (s == nullptr || s->format != AudioStream::kFloat)
    return VIMO_FAIL(VIMO_RC_ERROR, "scg delay line stream not claimed as float samples");
  s->latency = stage_ * lead_in;
  const uint64_t n = s->sample_count;
  const uint64_t k = std::min(L, n);
  float* x = s->floats();
  // Writes from the start of the stream, so samples it had before extend are replaced by the held
  // ones and zeros. held_ itself is not cleared.
  std::copy(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(k), x);
  std::fill(x + k, x + n, 0.0F);
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::context
