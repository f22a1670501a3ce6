/*
 * Places decoded blocks into the output buffer and joins two streams where they meet. After attach
 * has set the shared buffer and latency record, start fixes the first output position and render
 * then takes blocks in order, moving that position on by the frames it appends. A block may reach
 * back before the position but must not begin after it. Standard cuts off the overlap; ABR adds it
 * onto the stored audio, shaped by transitions built once both the outgoing and the incoming state
 * have arrived.
 */
#include "comp/zu/decoder/switching/manager.h"

#include <algorithm>
#include <bit>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::multi_mode::stream_switch::manager {

// Keeps plain pointers to the buffer and the latency record, so both must outlive the manager. It
// has to run before start, render or latency, which dereference them unchecked. The table may be
// null; bind decides what to do with it.
vimo_ReturnCode_t Base::attach(uint32_t target_device, OutputBuffer& buffer, LatencyRecord& latency,
                               const transition::HannCurve* table) {
  target_device_ = target_device;
  buffer_ = &buffer;
  latency_ = &latency;
  return bind(table);
}

// With parts[0] = 100 and parts[1] = 200, a = 260 drops the 60 excess frames and sets the position
// to 200 - 300 = -100, while a = 150 drops nothing and gives -150.
vimo_ReturnCode_t Standard::start(const LatencyRecord& latency, int64_t a) {
  const int64_t part1 = latency.parts[1];
  if (part1 < a) {
    VIMO_RETURN_IF_ERROR(buffer_->drop_last(static_cast<uint64_t>(a - part1)));
    a = part1;
  }
  *latency_ = latency;
  latency_->position = a - (part1 + int64_t{latency.parts[0]});
  return VIMO_RC_OK;
}

// Ignores the switch state. With position 100, a block of 256 frames starting at 80 loses its
// first 20, and the position moves on by the 236 left.
vimo_ReturnCode_t Standard::render(Frames frames, std::optional<SwitchState>, int64_t a) {
  int64_t& position = latency_->position;
  if (position < a)
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "block that would leave a hole before the output position");  // the block would leave a hole
  if (a < position) frames.advance(static_cast<uint64_t>(position - a));
  VIMO_RETURN_IF_ERROR(buffer_->write(frames));
  position += static_cast<int64_t>(frames.count);
  return VIMO_RC_OK;
}

// Discards transitions made with the earlier table. The new one is borrowed, not copied, and a
// null table makes transitions that need it fail later.
vimo_ReturnCode_t ABR::bind(const transition::HannCurve* table) {
  transitions_.clear();
  table_ = table;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ABR::start(const LatencyRecord& latency, int64_t a) {
  if (started_) return VIMO_FAIL(VIMO_RC_ERROR, "switching manager started twice");
  started_ = true;
  // The switch point in the buffer's running frame count, the timeline all transitions use. With
  // total 1000, a = 60 and parts 10 and 200 it is 1140; the position becomes -150, so block
  // position -10 (minus parts[0]) lands on the same 1140.
  switch_position_ = buffer_->total() + latency.parts[1] - a;
  *latency_ = latency;
  latency_->position = a - (int64_t{latency.parts[0]} + latency.parts[1]);
  return VIMO_RC_OK;
}

// Transitions shape the block before it is summed, since old and new audio cannot be told apart
// afterwards. They stay in the list for later blocks, so each must test by position whether it
// still has work.
vimo_ReturnCode_t ABR::render(Frames frames, std::optional<SwitchState> state, int64_t a) {
  int64_t& position = latency_->position;
  if (state.has_value()) {
    // The outgoing state is merely kept. The incoming one triggers the build, so the outgoing
    // state has to arrive first.
    if (state->kind == 1) {
      if (outgoing_.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "a second outgoing switch state before the switch");
      outgoing_ = std::move(state);
    } else {
      if (incoming_.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "a second incoming switch state before the switch");
      incoming_ = std::move(state);
      const vimo_ReturnCode_t rc = build_transitions();
      if (rc != VIMO_RC_OK) {
        // A failed switch does not hold the next one: its states go.
        outgoing_.reset();
        incoming_.reset();
        transitions_.clear();
        return rc;
      }
    }
  }
  // Maps the block start to the buffer's frame count: with total 1000, position 50 and a = 30 the
  // block begins at 980, over the last 20 stored frames.
  const int64_t at = buffer_->total() + a - position;
  for (const auto& t : transitions_) VIMO_RETURN_IF_ERROR(t->apply_to_new(at, frames));
  if (position < a) return VIMO_FAIL(VIMO_RC_ERROR, "block that would leave a hole before the output position");
  const bool overlapped = a < position;
  if (overlapped) {
    Frames head = frames;
    // A block lying wholly inside the overlap is mixed in completely, which leaves no frames to
    // append.
    head.count = std::min<uint64_t>(frames.count, static_cast<uint64_t>(position - a));
    VIMO_RETURN_IF_ERROR(buffer_->mix_in(at, head));
    frames.advance(head.count);
  }
  VIMO_RETURN_IF_ERROR(buffer_->write(frames));
  if (overlapped && !transitions_.empty()) {
    int64_t p = buffer_->oldest();
    // Transitions address both blocks from this position, and Interpolate::bridge reads the second
    // as the direct continuation of the first.
    const int64_t from = p;
    std::optional<Frames> first = buffer_->peek(p);
    std::optional<Frames> second = buffer_->peek(p);
    if (!first.has_value() || !second.has_value())
      return VIMO_FAIL(VIMO_RC_ERROR, "switch buffer without two stored blocks");
    for (const auto& t : transitions_) VIMO_RETURN_IF_ERROR(t->finish(from, *first, *second));
  }
  position += static_cast<int64_t>(frames.count);
  return VIMO_RC_OK;
}

// The outgoing audio is already stored, so its side of the transitions is applied here at once.
// They run in list order, which puts the downmix ones ahead of the channel ones of the same pass.
vimo_ReturnCode_t ABR::build_transitions() {
  if (!outgoing_.has_value() || outgoing_->kind != 1 || !incoming_.has_value() || incoming_->kind != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "switch transitions without an outgoing and an incoming state");
  const uint32_t mask = buffer_->layout_mask();
  transitions_.reserve(static_cast<uint64_t>(std::popcount(mask)));
  if (target_device_ == 3) {
    // Bits 24 and 25 are masked out here because the pair pass below handles them.
    VIMO_RETURN_IF_ERROR(build_layout_transitions(*outgoing_, *incoming_, mask & 0xfcffffffu));
    VIMO_RETURN_IF_ERROR(build_pair_transitions(*outgoing_, *incoming_));
  } else {
    VIMO_RETURN_IF_ERROR(build_layout_transitions(*outgoing_, *incoming_, mask));
  }
  std::optional<Frames> stored = buffer_->view_stored();
  if (!stored.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "switch buffer without its stored frames");
  for (const auto& t : transitions_) VIMO_RETURN_IF_ERROR(t->apply_to_old(buffer_->oldest(), *stored));
  return VIMO_RC_OK;
}

namespace {

// Prefers the shared channels: 7 and 3 give 3. Without any, the layout with fewer channels wins,
// so 3 and 4 give 4; a tie goes to the outgoing one.
uint32_t common_layout(uint32_t lo, uint32_t li) {
  const uint32_t d = lo & li;
  if (d != 0) return d;
  return std::popcount(li) < std::popcount(lo) ? li : lo;
}

}  // namespace

// Each side needs a downmix just when its layout differs from the common one: lo = 7, li = 3, d =
// 3 adds the flush alone.
vimo_ReturnCode_t ABR::add_downmix(const SwitchState& o, const SwitchState& i, const transition::MixPair& mix,
                                   uint32_t lo, uint32_t li, uint32_t d) {
  if (lo != d) {
    auto t = transition::make_downmix_flush(o, mix, switch_position_);
    if (!t) return VIMO_FAIL(VIMO_RC_ERROR, "downmix flush transition not made");
    transitions_.push_back(std::move(t));
  }
  if (li != d) {
    auto t = transition::make_downmix_start(i, mix, switch_position_);
    if (!t) return VIMO_FAIL(VIMO_RC_ERROR, "downmix start transition not made");
    transitions_.push_back(std::move(t));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t ABR::build_layout_transitions(const SwitchState& o, const SwitchState& i, uint32_t a) {
  const uint32_t lo = source_layout(o, a);
  const uint32_t li = source_layout(i, a);
  if (lo != 0 && li != 0) {
    const uint32_t d = common_layout(lo, li);
    if (d != a) {
      const std::optional<transition::MixPair> m = transition_mix_for(a, d);
      if (!m.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no transition mix for the common layout");
      const uint32_t e = m->back.target_mask;
      if ((e & ~a) != 0) return VIMO_FAIL(VIMO_RC_ERROR, "transition mix target beyond the output layout");
      VIMO_RETURN_IF_ERROR(add_downmix(o, i, *m, lo, li, d));
      // Channel transitions now cover what the back mix reaches. For a = 7 and d = 3 that is 3, so
      // channel 2 gets no transition of its own.
      a = e;
    }
  }
  for (int32_t c = 0; c < 31; ++c) {
    if (((a >> c) & 1) == 0) continue;
    auto t = transition::make_transition(c, o.channel(c), i.channel(c), switch_position_, table_);
    if (!t) return VIMO_FAIL(VIMO_RC_ERROR, "channel transition not made");
    transitions_.push_back(std::move(t));
  }
  return VIMO_RC_OK;
}

namespace {

constexpr uint32_t kPair = 0x3000000u;

// L and R stand for the binaural pair (ids 24 and 25).
uint32_t onto_pair(uint32_t mask) { return (mask & 0x3u) != 0 ? (mask & ~0x3u) | kPair : mask; }
int32_t onto_pair(int32_t id) { return id == 0 ? 24 : id == 1 ? 25 : id; }

// Masks and entries must move together, since the downmix code picks buffers by both. A mask of 7
// becomes 0x3000004.
void rewrite(layout::Mix& m) {
  m.source_mask = onto_pair(m.source_mask);
  m.target_mask = onto_pair(m.target_mask);
  for (uint64_t k = 0; k < m.count; ++k) {
    m.entries[k].source = onto_pair(m.entries[k].source);
    m.entries[k].target = onto_pair(m.entries[k].target);
  }
}

}  // namespace

vimo_ReturnCode_t ABR::build_pair_transitions(const SwitchState& o, const SwitchState& i) {
  uint32_t lo = source_layout(o, kPair);
  uint32_t li = source_layout(i, kPair);
  uint32_t b = kPair;
  if (lo != 0 && li != 0) {
    // The mix is looked up in L/R numbering, so the full pair is written as 3 and the resulting
    // matrices are moved back onto ids 24 and 25 below.
    lo = lo == kPair ? 3 : lo;
    li = li == kPair ? 3 : li;
    const uint32_t d = common_layout(lo, li);
    if (d != kPair && d != 3) {
      std::optional<transition::MixPair> m = transition_mix_for(3, d);
      if (!m.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no transition mix for the common layout of the pair");
      rewrite(m->downmix);
      rewrite(m->back);
      b = m->back.target_mask;
      if ((b & ~kPair) != 0) return VIMO_FAIL(VIMO_RC_ERROR, "transition mix target beyond the channel pair");
      VIMO_RETURN_IF_ERROR(add_downmix(o, i, *m, lo, li, d));
    }
  }
  for (int32_t c = 24; c <= 25; ++c) {
    if (((b >> c) & 1) == 0) continue;
    auto t = transition::make_transition(c, o.channel(c), i.channel(c), switch_position_, table_);
    if (!t) return VIMO_FAIL(VIMO_RC_ERROR, "channel pair transition not made");
    transitions_.push_back(std::move(t));
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1::multi_mode::stream_switch::manager
