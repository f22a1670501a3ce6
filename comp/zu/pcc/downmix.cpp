/*
 * Builds lists of gain entries between source and target channels. build_from_config extracts the
 * real downmixes from a channel mix, and build and build_prediction turn such a list around into
 * an upmix, writing its entries in reverse order. Additions go through push, which refuses an
 * entry beyond kCapacity. A builder that returns false can leave a partly filled list, so its
 * result counts only on true.
 */
#include "comp/zu/pcc/downmix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "comp/zu/mix/channel_mix.h"

namespace vimo::zu::pcc {

bool Downmix::push(float gain, uint32_t source, uint32_t target) {
  if (count >= kCapacity) return false;
  entries[count++] = {gain, source, target};
  return true;
}

void Downmix::swap(Downmix& other) noexcept {
  std::swap(count, other.count);
  std::swap(entries, other.entries);
}

bool Downmix::build_from_config(const ChannelMix& mix) {
  count = 0;
  source_mask = 0;
  target_mask = 0;
  // Feeds are counted in a pass of their own, because an entry is kept only if its target has at
  // least two. From 0 to 0, 2 to 0 and 1 to 1, the last is dropped, leaving source mask 5 and
  // target mask 1.
  std::array<uint32_t, 32> feeds{};
  for (uint64_t i = 0; i < mix.entries.size(); ++i) {
    const auto t = static_cast<uint32_t>(mix.entries[i].target_channel);
    if (t < feeds.size()) ++feeds[t];
  }
  for (uint64_t i = 0; i < mix.entries.size(); ++i) {
    const auto& e = mix.entries[i];
    const auto s = static_cast<uint32_t>(e.source_channel);
    const auto t = static_cast<uint32_t>(e.target_channel);
    if (t >= feeds.size() || s >= 32 || feeds[t] < 2) continue;
    // Mix gains are integers scaled by 2^23, so 4194304 becomes 0.5.
    const float gain = static_cast<float>(static_cast<double>(e.gain) / 8388608.0);
    if (!push(gain, s, t)) return false;
    source_mask |= 1U << s;
    target_mask |= 1U << t;
  }
  return true;
}

bool Downmix::build(const Downmix& d, uint32_t mode) {
  // The input is copied when it is this object, since resetting count below would erase it.
  if (&d == this) {
    const Downmix copy = d;
    return build(copy, mode);
  }
  count = 0;
  source_mask = d.target_mask;
  target_mask = d.source_mask;
  const uint64_t n = std::min<uint64_t>(d.count, kCapacity);
  for (uint64_t i = 0; i < n; ++i)
    if (d.entries[i].source >= 32 || d.entries[i].target >= 32) return false;
  // Mode 0 divides each gain by the gain sums of its target and its source. Two sources at 0.5
  // into one target give 0.5 / (1.0 * 0.5) = 1. A zero product fails the build.
  if (mode == 0) {
    std::array<float, 32> by_source{};
    std::array<float, 32> by_target{};
    for (uint64_t i = 0; i < n; ++i) {
      by_source[d.entries[i].source] += d.entries[i].gain;
      by_target[d.entries[i].target] += d.entries[i].gain;
    }
    for (uint64_t i = n; i > 0; --i) {
      const auto& e = d.entries[i - 1];
      const float c = by_target[e.target] * by_source[e.source];
      if (c == 0.0F || !push(e.gain / c, e.target, e.source)) return false;
    }
    return true;
  }
  if (mode == 1) {
    // Mode 1 takes only sources with exactly one non-zero entry and ignores the size of that gain.
    // Two such sources sharing a target each get 1 / sqrt(2), about 0.707.
    std::array<uint32_t, 32> used{};
    std::array<uint32_t, 32> alone{};
    for (uint64_t i = 0; i < n; ++i)
      if (d.entries[i].gain != 0.0F) ++used[d.entries[i].source];
    for (uint64_t i = 0; i < n; ++i)
      if (used[d.entries[i].source] == 1) ++alone[d.entries[i].target];
    for (uint64_t i = n; i > 0; --i) {
      const auto& e = d.entries[i - 1];
      if (used[e.source] != 1) continue;
      const float gain = 1.0F / std::sqrt(static_cast<float>(alone[e.target]));
      if (!push(gain, e.target, e.source)) return false;
    }
    return true;
  }
  return false;
}

bool build_prediction(const Downmix& downmix, Downmix& prediction) {
  Downmix empty;
  // This clears the output before the input is read, so the two must be different objects. swap
  // leaves the masks alone, hence the assignments below.
  prediction.swap(empty);
  prediction.source_mask = downmix.target_mask;
  prediction.target_mask = downmix.source_mask;
  std::array<float, 32> energy{};
  for (uint64_t i = 0; i < downmix.count; ++i) {
    const auto& e = downmix.entries[i];
    if (e.source >= energy.size()) return false;
    energy[e.source] += e.gain * e.gain;
  }
  for (uint64_t i = downmix.count; i > 0; --i) {
    const auto& e = downmix.entries[i - 1];
    // A source without energy gets no entry, which avoids dividing by zero. A single gain of 0.5
    // has energy 0.25 and yields 2, undoing the downmix.
    if (energy[e.source] == 0.0F) continue;
    if (!prediction.push(e.gain / energy[e.source], e.target, e.source)) return false;
  }
  return true;
}

}  // namespace vimo::zu::pcc
