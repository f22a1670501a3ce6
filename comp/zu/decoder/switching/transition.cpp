/*
 * Joins the end of one stream to the start of another by shaping samples in place. Factories pick
 * a transition from the two channel states and convert stream-relative positions to the buffer's
 * timeline by adding the switch position s. apply_to_old then treats the frames already stored,
 * apply_to_new each incoming block, and finish may patch the gap once both sides are stored.
 * Downmix transitions work on several channels at once, using a matrix to the common layout and
 * one back.
 */
#include "comp/zu/decoder/switching/transition.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "comp/zu/mix/layout_mixing.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::multi_mode {

// Unites the layouts the masked channels were made from. A channel with source_layout 0 counts as
// itself and one without state adds nothing: for mask 3, a channel 0 made from layout 4 and a
// plain channel 1 give 4 | 2 = 6. Callers read 0 as no channel present.
uint32_t source_layout(const SwitchState& state, uint32_t mask) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    if (((mask >> i) & 1) == 0) continue;
    const ChannelState* c = state.channel(i);
    if (c == nullptr) continue;
    out |= c->source_layout != 0 ? c->source_layout : 1u << i;
  }
  return out;
}

namespace transition {

// A missing channel yields an empty span. The old-side steps of FadeOutIn and FlushBeforeHann
// report that as an error, because their end cannot lie inside it.
std::span<float> SingleChannel::span_of(const Frames& f) const {
  if (channel_ < 0 || channel_ >= 31 || f.channels[channel_] == nullptr) return {};
  return {f.channels[channel_], f.count};
}

vimo_ReturnCode_t SingleChannel::apply_to_new(int64_t p, Frames& f) { return process_new(p, span_of(f)); }
vimo_ReturnCode_t SingleChannel::apply_to_old(int64_t p, Frames& f) { return process_old(p, span_of(f)); }
vimo_ReturnCode_t SingleChannel::finish(int64_t p, Frames& a, Frames& b) { return bridge(p, span_of(a), span_of(b)); }

// Fades linearly from the first frame given up to the fade-out end, so the fade is as long as the
// audio before that end. For n = 4 the gains are 1, 0.75, 0.5 and 0.25, followed by silence.
vimo_ReturnCode_t FadeOutIn::process_old(int64_t p, std::span<float> x) {
  const int64_t n = fade_out_end_ - p;
  if (n <= 0 || n > static_cast<int64_t>(x.size()))
    return VIMO_FAIL(VIMO_RC_ERROR, "fade-out end outside the old frames");
  const float q = static_cast<float>(1.0 / static_cast<double>(n));
  for (int64_t i = 0; i < n; ++i) x[i] *= 1.0f - static_cast<float>(i) * q;
  std::fill(x.begin() + n, x.end(), 0.0f);
  return VIMO_RC_OK;
}

// Silences the e samples before the fade-in and continues the ramp by absolute position, so it may
// span blocks. With the start at 100, a block at 90 has e = 10 and g = 0; a block at 154 has e = 0
// and g = 54.
vimo_ReturnCode_t FadeOutIn::process_new(int64_t p, std::span<float> x) {
  const int64_t len = static_cast<int64_t>(x.size());
  const int64_t e = std::clamp<int64_t>(fade_in_start_ - p, 0, len);
  std::fill(x.begin(), x.begin() + e, 0.0f);
  const int64_t g = p + e - fade_in_start_;
  if (g < 0) return VIMO_FAIL(VIMO_RC_ERROR, "fade-in start after the new frames");
  const int64_t m =
      std::max<int64_t>(0, std::min(len - e, fade_in_start_ + static_cast<int64_t>(fade_in_length_) - p - e));
  for (int64_t i = 0; i < m; ++i) x[e + i] *= static_cast<float>(g + i) * fade_in_step_;
  return VIMO_RC_OK;
}

// Leaves silence after the old end, which bridge fills once the new samples are stored.
vimo_ReturnCode_t Interpolate::process_old(int64_t p, std::span<float> x) {
  if (old_end_ < p) return VIMO_FAIL(VIMO_RC_ERROR, "interpolation position past the old end");
  const int64_t from = std::min<int64_t>(old_end_ - p, static_cast<int64_t>(x.size()));
  std::fill(x.begin() + from, x.end(), 0.0f);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Interpolate::process_new(int64_t p, std::span<float> x) {
  if (reached_ || p >= new_start_) return VIMO_RC_OK;
  const int64_t len = static_cast<int64_t>(x.size());
  std::fill(x.begin(), x.begin() + std::min(len, new_start_ - p), 0.0f);
  // Set when the block contains sample new_start_ + 1, the right-hand support that bridge reads.
  if (p + len > new_start_ + 1) reached_ = true;
  return VIMO_RC_OK;
}

// Draws a straight line between the last old sample and the one after the new start. With old_end_
// 10 and new_start_ 13 the supports are 9 and 14, and samples 10 to 13 move 1/5 to 4/5 of the way.
// It runs once; while the two blocks do not yet reach the right support it returns and leaves the
// work to a later call.
vimo_ReturnCode_t Interpolate::bridge(int64_t p, std::span<float> a, std::span<float> b) {
  if (bridged_ || !reached_) return VIMO_RC_OK;
  if (p > old_end_ - 1) return VIMO_FAIL(VIMO_RC_ERROR, "interpolation bridge position past the old end");
  const int64_t total = static_cast<int64_t>(a.size() + b.size());
  if (p + total <= new_start_ + 1) return VIMO_RC_OK;
  auto at = [&](int64_t pos) -> float& {
    const uint64_t k = static_cast<uint64_t>(pos - p);
    return k < a.size() ? a[k] : b[k - a.size()];
  };
  const float e = at(old_end_ - 1);
  const float v = at(new_start_ + 1);
  const float span = static_cast<float>(new_start_ + 1 - (old_end_ - 1));
  for (int64_t pos = old_end_, i = 1; pos <= new_start_; ++pos, ++i)
    at(pos) = e + (v - e) * static_cast<float>(i) / span;
  bridged_ = true;
  return VIMO_RC_OK;
}

// Prepares a new stream that enters while the old one is still in its window's falling half.
// start_gain_ is the window's value at the entry point: with old position 0, length 512 and new
// end 256, g = 768 of a 1024-sample period gives about 0.5.
StartAfterHann::StartAfterHann(int32_t channel, const ChannelState& o, const ChannelState& n, int64_t s)
    : SingleChannel(channel) {
  period_ = 2 * static_cast<uint64_t>(o.length);
  angular_step_ = static_cast<float>(std::numbers::pi * 2.0 / static_cast<double>(period_));
  new_start_ = s + n.end();
  old_stop_ = s + o.position + o.length;
  const int64_t g = o.length + n.end() - o.position;
  start_gain_ = static_cast<float>((1.0 - std::cos((static_cast<double>(g) + 0.5) * angular_step_)) * 0.5);
  ramp_step_ = (1.0f - start_gain_) / 256.0f;
}

vimo_ReturnCode_t StartAfterHann::process_new(int64_t p, std::span<float> x) {
  for (uint64_t k = 0; k < x.size(); ++k) {
    const int64_t t = p + static_cast<int64_t>(k);
    if (t < new_start_) {
      x[k] = 0.0f;
    } else if (t < old_stop_) {
      const double w = static_cast<double>(static_cast<int64_t>(period_) + t - old_stop_);
      // This gain begins at 0 and climbs towards start_gain_ as the window falls. If the old tail
      // carries the same window, both gains add up to start_gain_ across the overlap.
      x[k] *= start_gain_ - static_cast<float>((1.0 - std::cos((w + 0.5) * angular_step_)) * 0.5);
    } else if (t < old_stop_ + 256) {
      // Once the old stream has stopped, 256 samples lift the gain from start_gain_ to 1; later
      // samples stay untouched.
      x[k] *= start_gain_ + static_cast<float>(t - old_stop_) * ramp_step_;
    }
  }
  return VIMO_RC_OK;
}

FlushBeforeHann::FlushBeforeHann(int32_t channel, const ChannelState& o, const ChannelState& n, int64_t s,
                                 const HannCurve& table)
    : SingleChannel(channel), table_(&table) {
  // The table is read at 4096 steps per window half, so a shorter one skips entries: length 1024
  // gives stride 4. make_transition admits powers of two up to 4096, which keeps the division
  // exact.
  stride_ = 4096 / static_cast<uint32_t>(n.length);
  flush_end_ = s + o.start();
  window_start_ = s + n.position - n.length;
  // The new window's value at the point where the old stream ends. An end 512 samples into a
  // window of length 1024 reads entry 2048.
  overlap_gain_ = table[stride_ * static_cast<uint64_t>(o.start() - n.position + n.length)];
}

// Lowers the old audio from 1 to overlap_gain_ before the new window opens, then subtracts the
// window's values, so the gain meets 0 at the flush end. The window start must lie strictly inside
// the stored frames, as the first ramp divides by n.
vimo_ReturnCode_t FlushBeforeHann::process_old(int64_t p, std::span<float> x) {
  const int64_t len = static_cast<int64_t>(x.size());
  const int64_t n = window_start_ - p;
  if (n <= 0 || n >= len) return VIMO_FAIL(VIMO_RC_ERROR, "flush window start outside the old frames");
  float c = 1.0f;
  const float down = overlap_gain_ / static_cast<float>(n);
  for (int64_t i = 0; i < n; ++i) {
    x[i] *= c;
    c -= down;
  }
  const int64_t m = flush_end_ - window_start_;
  if (len - n < m) return VIMO_FAIL(VIMO_RC_ERROR, "flush end beyond the old frames");
  for (int64_t i = 0; i < m; ++i) x[n + i] *= overlap_gain_ - (*table_)[static_cast<uint64_t>(i) * stride_];
  std::fill(x.begin() + n + m, x.end(), 0.0f);
  return VIMO_RC_OK;
}

namespace {

// Mixing adds onto channels that already hold their own samples, so an entry that passes a channel
// to itself at gain 1 needs no work, nor does a cross entry of gain 0.
bool non_trivial(const layout::MixEntry& e) { return e.source == e.target ? e.gain != 1.0f : e.gain != 0.0f; }

// dst[k] += g * src[k] * (weights ? weights[k] : 1), k < n.
void add_scaled(float* dst, const float* src, float g, const float* weights, int64_t n) {
  if (weights == nullptr) {
    for (int64_t k = 0; k < n; ++k) dst[k] += g * src[k];
  } else {
    for (int64_t k = 0; k < n; ++k) dst[k] += g * src[k] * weights[k];
  }
}

}  // namespace

Downmix::Downmix(const MixPair& mix, bool& ok) {
  source_mask_ = mix.downmix.source_mask;
  target_mask_ = mix.downmix.target_mask;
  // A mix from layout 3 to layout 4 has target-only mask 4 and vanishing mask 3; from 7 to 3
  // nothing is target-only and 4 vanishes.
  target_only_ = target_mask_ & ~source_mask_;
  vanishing_ = source_mask_ & ~target_mask_;
  for (uint64_t k = 0; k < mix.downmix.count; ++k)
    if (non_trivial(mix.downmix.entries[k])) list_a_.push_back(mix.downmix.entries[k]);
  for (uint64_t k = 0; k < mix.back.count; ++k)
    if (non_trivial(mix.back.entries[k])) list_b_.push_back(mix.back.entries[k]);
  ok = list_a_.size() <= layout::Mix::kCapacity && list_b_.size() <= layout::Mix::kCapacity;
}

// Must run for each block before channels_ is used, since it points into that block's frames.
// Target channels the frames lack get zeroed scratch memory. True means every buffer named by an
// entry or the vanishing mask exists, so the mixing loops index without checks.
bool Downmix::buffers(Frames& f) {
  const uint32_t only = target_only_ & ~[&] {
    uint32_t m = 0;
    for (uint32_t i = 0; i < 31; ++i)
      if (f.channels[i] != nullptr) m |= 1u << i;
    return m;
  }();
  // Sized for all missing channels at once, because growing it later would move the memory that
  // channels_ already points to.
  scratch_.assign(static_cast<uint64_t>(std::popcount(only)) * f.count, 0.0f);
  uint64_t next = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    channels_[i] = f.channels[i];
    if ((only >> i) & 1) channels_[i] = scratch_.data() + f.count * next++;
  }
  auto present = [&](int32_t id) { return id >= 0 && id < 31 && channels_[id] != nullptr; };
  for (const auto* list : {&list_a_, &list_b_})
    for (const layout::MixEntry& e : *list)
      if (!present(e.source) || !present(e.target)) return false;
  for (uint32_t i = 0; i < 31; ++i)
    if (((vanishing_ >> i) & 1) && channels_[i] == nullptr) return false;
  return true;
}

// The flush ends at the earliest start among the vanishing channels: starts 100 and 140 give s +
// 100. Without a state for any vanishing channel there is no end to derive, and ok turns false.
DownmixFlush::DownmixFlush(const SwitchState& outgoing, const MixPair& mix, int64_t s, bool& ok) : Downmix(mix, ok) {
  std::optional<int64_t> first;
  for (uint32_t c = 0; c < 31; ++c) {
    const ChannelState* t = ((vanishing_ >> c) & 1) ? outgoing.channel(c) : nullptr;
    if (t == nullptr) continue;
    positions_[c] = s + t->start();
    first = std::min(first.value_or(*positions_[c]), *positions_[c]);
  }
  ok = ok && first.has_value();
  flush_end_ = first.value_or(0);
}

// Moves the vanishing channels into the common layout over the first n frames. The downmix has to
// read them before they are faded and cleared, and the back mix comes last so that it carries the
// finished downmix.
vimo_ReturnCode_t DownmixFlush::apply_to_old(int64_t p, Frames& f) {
  const int64_t frames = static_cast<int64_t>(f.count);
  const int64_t n = flush_end_ - p;
  if (n <= 0 || n > frames || !buffers(f))
    return VIMO_FAIL(VIMO_RC_ERROR, "downmix flush end outside the frames, or channel buffers missing");
  ramp_.resize(static_cast<uint64_t>(n));
  const float q = static_cast<float>(1.0 / static_cast<double>(n));
  for (int64_t j = 0; j < n; ++j) ramp_[j] = static_cast<float>(j) * q;
  for (const layout::MixEntry& e : list_a_) {
    add_scaled(channels_[e.target], channels_[e.source], e.gain, ramp_.data(), n);
    if (positions_[e.source].has_value()) {
      // A channel that lasts beyond the common flush end still has audio there. With starts 100
      // and 140 the later one adds up to 40 more frames at full gain, before they are cleared
      // below.
      const int64_t extra = std::min(*positions_[e.source] - flush_end_, frames - n);
      if (extra > 0) add_scaled(channels_[e.target] + n, channels_[e.source] + n, e.gain, nullptr, extra);
    }
  }
  for (uint32_t c = 0; c < 31; ++c) {
    if (((vanishing_ >> c) & 1) == 0) continue;
    float* x = channels_[c];
    for (int64_t l = 0; l < n; ++l) x[l] *= 1.0f - ramp_[l];
    std::fill(x + n, x + frames, 0.0f);
  }
  for (const layout::MixEntry& e : list_b_) add_scaled(channels_[e.target], channels_[e.source], e.gain, nullptr, n);
  return VIMO_RC_OK;
}

// Until the ramp starts the listener gets the downmix; during the ramp the full layout takes over.
// Vanishing channels without a state are allowed here and simply have no leading part to silence.
DownmixStart::DownmixStart(const SwitchState& incoming, const MixPair& mix, int64_t s, bool& ok) : Downmix(mix, ok) {
  ramp_start_ = s + ramp_delay_;
  ramp_end_ = ramp_start_ + ramp_length_;
  for (uint32_t c = 0; c < 31; ++c) {
    const ChannelState* t = ((vanishing_ >> c) & 1) ? incoming.channel(c) : nullptr;
    if (t != nullptr) positions_[c] = s + t->end();
  }
  ramp_.resize(static_cast<uint64_t>(ramp_length_));
  for (int64_t k = 0; k < ramp_length_; ++k) ramp_[k] = static_cast<float>(k) * ramp_step_;
}

// Splits the block into full downmix, ramp and untouched rest. With a 50-frame ramp from 100, a
// block of 128 frames at 80 has e = 20, v = 0 and m = 50, leaving 58 frames as they are; a block
// at 130 has e = 0, v = 30 and m = 20.
vimo_ReturnCode_t DownmixStart::apply_to_new(int64_t p, Frames& f) {
  const int64_t frames = static_cast<int64_t>(f.count);
  if (!buffers(f)) return VIMO_FAIL(VIMO_RC_ERROR, "downmix start channel buffers missing");
  for (uint32_t c = 0; c < 31; ++c) {
    if (((vanishing_ >> c) & 1) == 0 || !positions_[c].has_value()) continue;
    std::fill(channels_[c], channels_[c] + std::min(frames, std::max<int64_t>(*positions_[c] - p, 0)), 0.0f);
  }
  const int64_t e = std::clamp<int64_t>(ramp_start_ - p, 0, frames);
  for (const layout::MixEntry& x : list_a_) add_scaled(channels_[x.target], channels_[x.source], x.gain, nullptr, e);
  // Clearing belongs between the two mixes: the downmix above still reads these channels, and the
  // back mix below may write into them.
  for (uint32_t c = 0; c < 31; ++c)
    if ((vanishing_ >> c) & 1) std::fill(channels_[c], channels_[c] + e, 0.0f);
  for (const layout::MixEntry& x : list_b_) add_scaled(channels_[x.target], channels_[x.source], x.gain, nullptr, e);
  if (e == frames) return VIMO_RC_OK;
  const int64_t v = p + e - ramp_start_;
  if (v < 0) return VIMO_FAIL(VIMO_RC_ERROR, "downmix ramp start after the frames");
  const int64_t m = std::min(frames - e, std::max<int64_t>(ramp_end_ - p - e, 0));
  const float* r = ramp_.data() + v;
  for (const layout::MixEntry& x : list_a_) {
    float* dst = channels_[x.target] + e;
    const float* src = channels_[x.source] + e;
    for (int64_t k = 0; k < m; ++k) dst[k] += (1.0f - r[k]) * x.gain * src[k];
  }
  // The vanishing channels rise by r while their downmix above falls by 1 - r. Scaling them
  // earlier would weight the downmix twice.
  for (uint32_t c = 0; c < 31; ++c) {
    if (((vanishing_ >> c) & 1) == 0) continue;
    float* dst = channels_[c] + e;
    for (int64_t k = 0; k < m; ++k) dst[k] *= r[k];
  }
  for (const layout::MixEntry& x : list_b_)
    add_scaled(channels_[x.target] + e, channels_[x.source] + e, x.gain, nullptr, m);
  return VIMO_RC_OK;
}

// Compares the old stream's start() with the new one's end(). A gap is faded or interpolated, an
// overlap with exactly one windowed side gets the matching Hann transition, and all else falls to
// Default, including a missing state. Null means the states do not fit the window, which callers
// report as an error.
std::unique_ptr<Interface> make_transition(int32_t channel, const ChannelState* o, const ChannelState* n, int64_t s,
                                           const HannCurve* table) {
  if (o == nullptr || n == nullptr) return std::make_unique<Default>(channel);
  const int64_t d = o->start();
  const int64_t f = n->end();
  if (d < f) {
    // Short gaps between unwindowed streams are interpolated: positions 100 and 109 differ by 9
    // and are bridged, while 100 and 110 use the fade.
    if (int64_t{n->position} - o->position >= 10 || o->windowed != 0 || n->windowed != 0)
      return std::make_unique<FadeOutIn>(channel, s + d, s + f);
    return std::make_unique<Interpolate>(channel, s + o->position, s + n->position);
  }
  if (d > f) {
    if (o->windowed != 0 && n->windowed == 0) {
      // Puts the entry point inside the falling half of the old window, between length and 2 *
      // length, as the StartAfterHann formula expects.
      if (!(o->position < f && f < int64_t{o->position} + o->length)) return nullptr;
      return std::make_unique<StartAfterHann>(channel, *o, *n, s);
    }
    if (n->windowed != 0 && o->windowed == 0) {
      const bool power_of_two = n->length > 0 && std::has_single_bit(static_cast<uint32_t>(n->length));
      // The last condition keeps the offset into the window between 0 and its length, so the table
      // index in FlushBeforeHann stays below 4096.
      if (table == nullptr || !power_of_two || n->length > 4096 ||
          !(int64_t{n->position} - n->length < d && d < n->position))
        return nullptr;
      return std::make_unique<FlushBeforeHann>(channel, *o, *n, s, *table);
    }
  }
  return std::make_unique<Default>(channel);
}

// A constructor has no return value, so it reports an unusable mix or state through ok, and the
// half-made object is dropped in favour of null.
std::unique_ptr<Interface> make_downmix_flush(const SwitchState& outgoing, const MixPair& mix, int64_t s) {
  bool ok = true;
  auto t = std::make_unique<DownmixFlush>(outgoing, mix, s, ok);
  return ok ? std::move(t) : nullptr;
}

std::unique_ptr<Interface> make_downmix_start(const SwitchState& incoming, const MixPair& mix, int64_t s) {
  bool ok = true;
  auto t = std::make_unique<DownmixStart>(incoming, mix, s, ok);
  return ok ? std::move(t) : nullptr;
}

// Turns the downmix from a to f around to lead from f back to a. Gains of each source outside a
// are scaled so that their squares sum to 1: two channels mixed into one at 0.5 each have norm
// 0.5, so both return at 0.5 / 0.7071 = 0.7071. No matrix, one that misses part of f, or too many
// entries gives nullopt.
std::optional<layout::Mix> build_transition_mix(uint32_t f, uint32_t a) {
  const std::optional<layout::Mix> d = downmix_matrix(a, f);
  if (!d.has_value() || d->target_mask != f) return std::nullopt;
  const uint32_t x = f & ~a;
  std::array<double, 31> norm{};
  for (uint64_t k = 0; k < d->count; ++k) {
    const layout::MixEntry& e = d->entries[k];
    if (e.target >= 0 && e.target < 31 && ((x >> e.target) & 1)) norm[e.target] += double{e.gain} * e.gain;
  }
  layout::Mix out;
  auto append = [&](int32_t source, int32_t target, float gain) {
    if (out.count == layout::Mix::kCapacity) return false;
    out.entries[out.count++] = {source, target, gain};
    out.source_mask |= 1u << source;
    out.target_mask |= 1u << target;
    return true;
  };
  for (uint64_t k = 0; k < d->count; ++k) {
    const layout::MixEntry& e = d->entries[k];
    if (e.target < 0 || e.target >= 31 || ((x >> e.target) & 1) == 0) continue;
    if (!append(e.target, e.source, e.gain / static_cast<float>(std::sqrt(norm[e.target])))) return std::nullopt;
  }
  // Shared channels pass at gain 1. Downmix skips these entries, but they put the channels into
  // target_mask, from which the manager selects its channel transitions.
  for (int32_t j = 0; j < 31; ++j)
    if (((f & a) >> j) & 1)
      if (!append(j, j, 1.0f)) return std::nullopt;
  return out;
}

}  // namespace transition

// Both directions are needed together, so a failure of either yields no pair. The arguments swap
// places for the back mix, which leads from the common layout to the target.
std::optional<transition::MixPair> transition_mix_for(uint32_t target, uint32_t common) {
  const std::optional<layout::Mix> down = downmix_matrix(target, common);
  if (!down.has_value()) return std::nullopt;
  const std::optional<layout::Mix> back = transition::build_transition_mix(common, target);
  if (!back.has_value()) return std::nullopt;
  return transition::MixPair{*down, *back};
}

}  // namespace vimo::zu::decoder::v1::multi_mode
