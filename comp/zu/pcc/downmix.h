#pragma once
// vimo::zu::pcc::Downmix: a fixed-size list of float gains from source
// channels into target channels, with the masks of the channels it joins.
// The parametric channel coder keeps two: the downmix of the parametric
// channels into their carrier channels and the prediction back from them.

#include <array>
#include <cstdint>

namespace vimo::zu {
class ChannelMix;
}

namespace vimo::zu::pcc {

struct Downmix {
  static constexpr uint64_t kCapacity = 32;

  struct Entry {
    float gain;
    uint32_t source;  // channel id
    uint32_t target;  // channel id
  };

  uint32_t source_mask = 0;
  uint32_t target_mask = 0;
  uint64_t count = 0;
  std::array<Entry, kCapacity> entries{};

  // Appends one entry; false when the list is full.
  [[nodiscard]] bool push(float gain, uint32_t source, uint32_t target);
  // Exchanges entries and counts with `other`; the masks stay.
  void swap(Downmix& other) noexcept;
  // Clears the list and takes, in mix order, every entry of `mix` whose
  // target channel is fed by two or more entries (gain Q23 -> float); the
  // masks become the channels of the taken entries. Channels that pass one to
  // one are left out. False when more than kCapacity entries qualify.
  [[nodiscard]] bool build_from_config(const ChannelMix& mix);
  // Rebuilds this list as the inverse of `d` (the decoder's side), walking
  // d's entries from the last to the first; the masks are d's swapped.
  // Mode 0 inverts the gains: (g / (T(t) S(s)), t, s) with S and T the sums
  // of d's gains per source and per target (a zero product fails). Mode 1
  // splits each target evenly over the sources that feed only it: (1 /
  // sqrt(n(t)), t, s) for every source with exactly one non-zero entry, n(t)
  // counting those sources per target. Any other mode fails, as does a full
  // list; what was pushed stays.
  [[nodiscard]] bool build(const Downmix& d, uint32_t mode);
};

// The prediction upmix of a downmix: for every entry (g, s, t), walked from
// the last to the first, the entry (g / S(s), t, s) with S(s) the sum of the
// squared gains leaving s (skipped when 0). Applied to the carrier it gives
// back every channel that is alone in its carrier channels. The masks are
// those of `downmix` swapped; false when the result would overflow.
[[nodiscard]] bool build_prediction(const Downmix& downmix, Downmix& prediction);

}  // namespace vimo::zu::pcc
