#include "comp/zu/pcc/downmix.h"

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

bool Downmix::build_from_mix(const ChannelMix& mix) {
  count = 0;
  source_mask = 0;
  target_mask = 0;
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
    const float gain = static_cast<float>(static_cast<double>(e.gain) / 8388608.0);
    if (!push(gain, s, t)) return false;
    source_mask |= 1U << s;
    target_mask |= 1U << t;
  }
  return true;
}

bool build_prediction(const Downmix& downmix, Downmix& prediction) {
  Downmix empty;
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
    if (energy[e.source] == 0.0F) continue;
    if (!prediction.push(e.gain / energy[e.source], e.target, e.source)) return false;
  }
  return true;
}

}  // namespace vimo::zu::pcc
