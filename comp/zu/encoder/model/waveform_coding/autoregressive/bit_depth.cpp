#include "comp/zu/encoder/model/waveform_coding/autoregressive/bit_depth.h"

#include <algorithm>
#include <bit>

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

uint32_t effective_bit_depth(const int32_t* samples, uint64_t n, uint64_t bit_depth, uint64_t signal_bit_depth) {
  if (bit_depth != signal_bit_depth) return static_cast<uint32_t>(bit_depth);
  // The fewest trailing zeros of any sample are those of all the samples
  // ORed together: the OR runs in vector lanes, a run at a time, and stops
  // at the first run that sets the lowest bit (24-bit material mostly does
  // so in its first run, 16-bit material handed over as 24-bit never).
  constexpr uint64_t kRun = 64;
  uint32_t any = 0;
  uint64_t i = 0;
  for (; i + kRun <= n && (any & 1u) == 0; i += kRun) {
    uint32_t run = 0;
    for (uint64_t k = 0; k < kRun; ++k) run |= static_cast<uint32_t>(samples[i + k]);
    any |= run;
  }
  for (; i < n && (any & 1u) == 0; ++i) any |= static_cast<uint32_t>(samples[i]);
  const uint64_t wasted = std::min<uint64_t>(bit_depth, any == 0 ? 32 : static_cast<uint64_t>(std::countr_zero(any)));
  const uint64_t significant = bit_depth - wasted;
  if (significant == 0) return static_cast<uint32_t>(signal_bit_depth);
  // Narrow material is coded at 16 bits, but a stream is never widened past
  // its container: the payload cannot carry a depth above the signal's.
  return static_cast<uint32_t>(std::min<uint64_t>(bit_depth, std::max<uint64_t>(significant, 16)));
}

bool rescale(int32_t* samples, uint64_t n, uint64_t from, uint64_t to) {
  if (from > 32 || to > 32) return false;
  if (to > from) {
    const uint32_t shift = static_cast<uint32_t>(to - from);
    for (uint64_t i = 0; i < n; ++i) samples[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) << shift);
  } else if (to < from) {
    const int64_t divisor = int64_t{1} << (from - to);
    for (uint64_t i = 0; i < n; ++i) samples[i] = static_cast<int32_t>(int64_t{samples[i]} / divisor);
  }
  return true;
}

bool reduce_bit_depth(streams::details::Streams<int32_t, uint64_t>& signal, Bitdepth& out) {
  const uint64_t a = signal.bit_depth();
  for (auto& stream : signal) {
    const uint64_t o = stream.bit_depth();
    if (o == a && o > 32) return false;
    out.bit_depths[stream.key()] = effective_bit_depth(stream.data(), stream.size(), o, a);
  }

  bool any = false;
  bool common = true;
  uint32_t first = 0;
  for (const auto& [key, depth] : out.bit_depths) {
    if (depth == 0) continue;
    if (!any) {
      any = true;
      first = depth;
    } else if (depth != first) {
      common = false;
    }
  }
  const auto signal_depth = static_cast<uint32_t>(a);
  if (!any || (common && first == signal_depth)) {
    out.mode = 0;
    out.value = 0;
    for (auto& entry : out.bit_depths) entry.second = signal_depth;
  } else if (common) {
    out.mode = 1;
    out.value = first;
    for (auto& entry : out.bit_depths) entry.second = first;
  } else {
    out.mode = 2;
    out.value = 0;
    for (auto& entry : out.bit_depths)
      if (entry.second == 0) entry.second = signal_depth;
  }

  for (auto& stream : signal) {
    const auto found = out.bit_depths.find(stream.key());
    if (found == out.bit_depths.end()) return false;
    const uint64_t n = found->second;
    if (n == stream.bit_depth()) continue;
    if (!rescale(stream.data(), stream.size(), stream.bit_depth(), n)) return false;
    stream.set_bit_depth(n);
  }
  return true;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
