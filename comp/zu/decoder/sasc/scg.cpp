/*
 * Undoes the encoder's mixing plan for one coding group, one access unit at a time. setup plans
 * the element and sorts its streams into stages; the first process call after it runs rebuild,
 * which reads the latencies from the pool and makes the delay lines. Every process call then
 * delays first and undoes the plan second, and drain does the same with the held samples at the
 * end. ScgContexts shares each context with the processor that asked for it, so that others can
 * reach its plan.
 */
#include "comp/zu/decoder/sasc/scg.h"

#include <algorithm>

#include "comp/zu/schema/element_streams.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::context {

namespace {
constexpr vimo_ReturnCode_t kFail = VIMO_RC_ERROR;
}  // namespace

vimo_ReturnCode_t SCG::setup(const vimo_zu_schema_pdu_sasc_Header_t& element, const vimo_zu_schema_Config_t& config,
                             uint32_t layer_limit, uint32_t factor, memory::Manager manager) {
  if (element.element.tag != VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed)
    return VIMO_FAIL(kFail, "scg element that is not a channel bed");
  VIMO_RETURN_IF_ERROR(planner_.initialize(element, config, manager, true, true));
  // Clears what an earlier setup left, as add_stream and the plan copy below only add.
  all_ = base_ = stage1_ = stage2_ = delayed_ = StreamSet{};
  plan_.clear();
  prior_plan_.clear();
  delay_lines_.clear();
  layer_limit_ = layer_limit;
  if (factor != 1 && factor != 2 && factor != 4) return VIMO_FAIL(kFail, "scg resample factor other than 1, 2 or 4");
  factor_ = factor;
  // Counts the streams of the layer walk and so indexes the companion lists, which run parallel to
  // it.
  uint64_t k = 0;
  if (!for_each_element_stream(StreamElement::of(element.element), config, layer_limit,
                               [&](uint64_t stream, uint32_t) { return add_stream(element, stream, k); }))
    return VIMO_FAIL(kFail, "scg element stream beyond the configuration's");
  plan_.reserve(planner_.steps().size());
  for (const auto& s : planner_.steps()) plan_.push_back({s.source_id, s.destination_id, s.gain, s.layer, 0});
  needs_rebuild_ = true;
  return VIMO_RC_OK;
}

// Stage 1 holds the base streams as well as their first companions, stage 2 only the second
// companions. At factor 4, stream 0 with companions 2 and 3 gives base {0}, stage 1 {0, 2} and
// stage 2 {3}.
bool SCG::add_stream(const vimo_zu_schema_pdu_sasc_Header_t& element, uint64_t stream, uint64_t& k) {
  if (!all_.insert(stream) || !base_.insert(stream) || !stage1_.insert(stream)) return false;
  const uint64_t stages = std::min<uint64_t>(element.upsample_info.count, element.upsample_info.capacity());
  const auto companion = [&](uint64_t stage, StreamSet& set) {
    if (stages <= stage) return false;
    const auto& list = element.upsample_info.data[stage].streams;
    if (k >= list.count || list.data == nullptr) return false;
    // An entry without a value means no companion and is accepted; a list too short to have the
    // entry is not.
    return !list.data[k].has_value() || (all_.insert(list.data[k].value) && set.insert(list.data[k].value));
  };
  if (factor_ >= 2 && !companion(0, stage1_)) return false;
  if (factor_ >= 3 && !companion(1, stage2_)) return false;
  ++k;
  return true;
}

vimo_ReturnCode_t SCG::rebuild(StreamPool& pool) {
  needs_rebuild_ = false;
  // Freezes the skip marks as they are now. Marks set through plan() later take effect only behind
  // the lead-in of each stage.
  prior_plan_ = plan_;
  lead_in_ = 0;
  for (uint64_t stream : base_.members()) {
    const AudioStream* s = pool.find_used(stream);
    if (s == nullptr) return VIMO_FAIL(kFail, "scg base stream missing from the stream pool");
    lead_in_ = std::max(lead_in_, s->latency);
  }
  delay_lines_.clear();
  delayed_ = StreamSet{};
  delay_lines_.reserve(all_.size());
  // Stage 2 is checked even when it has no streams, so lead_in_ is at most 32768 after a
  // successful rebuild, whatever the factor.
  if (!add_delay_lines(pool, stage1_, 1) || !add_delay_lines(pool, stage2_, 2))
    return VIMO_FAIL(kFail, "scg delay lines not added");
  return VIMO_RC_OK;
}

bool SCG::add_delay_lines(StreamPool& pool, const StreamSet& streams, uint32_t stage) {
  // Widened before the product, which could otherwise wrap in 32 bits and slip under the limit.
  const uint64_t e = uint64_t{stage} * lead_in_;
  // Lead-ins are a few blocks at most; a larger one is not worth a buffer.
  if (e > kMaxDelay) return false;
  for (uint64_t stream : streams.members()) {
    const AudioStream* s = pool.find_used(stream);
    // A delay line can only add latency, so a stream already later than its stage is refused. With
    // a lead-in of 512, a stage 2 stream at 200 gets a line of 1024 - 200 = 824 samples.
    if (s == nullptr || s->latency > e) return false;
    if (s->latency == e) continue;
    delay_lines_.emplace_back(stream, stage, s->position(), e - s->latency);
    delayed_.insert(stream);
  }
  return true;
}

vimo_ReturnCode_t SCG::run_delay_lines(StreamPool& pool) {
  for (DelayLine& line : delay_lines_) VIMO_RETURN_IF_ERROR(line.run(pool, lead_in_));
  return VIMO_RC_OK;
}

// Splits the block at `bound`: samples before it use the frozen plan, the rest the current one.
// The empty check must come first, as first() needs a member, and a block shorter than the bound
// is refused.
bool SCG::undo_stage(StreamPool& pool, const StreamSet& streams, uint32_t bound) {
  if (streams.empty()) return true;
  const AudioStream* first = pool.find_used(streams.first());
  if (first == nullptr || first->sample_count < bound) return false;
  return undo_plan(pool, prior_plan_, layer_limit_, streams, SampleRange{0, bound}) &&
         undo_plan(pool, plan_, layer_limit_, streams, SampleRange{bound, first->sample_count});
}

vimo_ReturnCode_t SCG::process(StreamPool& pool) {
  if (needs_rebuild_) VIMO_RETURN_IF_ERROR(rebuild(pool));
  // The delays must run before the undoing, which subtracts streams sample by sample and needs
  // them aligned.
  VIMO_RETURN_IF_ERROR(run_delay_lines(pool));
  if (!undo_stage(pool, stage1_, lead_in_) || !undo_stage(pool, stage2_, 2 * lead_in_))
    return VIMO_FAIL(kFail, "scg stage not undone");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t SCG::drain(StreamPool& pool) {
  for (DelayLine& line : delay_lines_) VIMO_RETURN_IF_ERROR(line.drain(pool, lead_in_));
  // Only the delayed streams are active here, so a step that folds one of them into a stream
  // without a delay line makes the drain fail.
  return undo_plan(pool, plan_, layer_limit_, delayed_, std::nullopt)
             ? VIMO_RC_OK
             : VIMO_FAIL(kFail, "scg plan not undone at the drain");
}

SharedPtr<SCG> make_scg(const memory::Manager& manager) {
  try {
    return make_managed<SCG>(manager);
  } catch (...) {
    return {};
  }
}

SharedPtr<SCG> ScgContexts::create_scg(const vimo_zu_schema_pdu_sasc_Header_t& element,
                                       const vimo_zu_schema_Config_t& config, uint32_t layer_limit, uint32_t factor,
                                       const memory::Manager& manager) {
  SharedPtr<SCG> scg = make_scg(manager);
  if (!scg) return {};
  try {
    // A context enters the list only after its setup has succeeded; on failure the local pointer
    // lets it go.
    if (scg->setup(element, config, layer_limit, factor, manager) != VIMO_RC_OK) return {};
    contexts_.push_back(scg);
  } catch (...) {
    return {};
  }
  return scg;
}

void ScgContexts::release_unused() {
  // A count of 1 is the list's own reference.
  std::erase_if(contexts_, [](const SharedPtr<SCG>& c) { return c.use_count() <= 1; });
}

// The pointers lead into the contexts themselves, so marks written through them reach process.
// They last only as long as their contexts do.
std::vector<std::vector<PlanStep>*> ScgContexts::plans() const {
  std::vector<std::vector<PlanStep>*> out;
  out.reserve(contexts_.size());
  for (const SharedPtr<SCG>& c : contexts_) out.push_back(&c->plan());
  return out;
}

}  // namespace vimo::zu::decoder::context
