/*
 * Measures every frame of a block over all streams and cuts the block where a frame jumps above
 * the one before it. detect_subblocks takes the grid from frame_grid, fills peaks, energies and
 * sample boundaries in the caller's work areas, then walks the segments and hands every cut to
 * close_subblock. The subblocks point into the signal's samples, so they are usable no longer than
 * that storage. A failure at any stage clears the output, which leaves no partial cut behind.
 */
#include "comp/zu/encoder/model/waveform_coding/autoregressive/subblocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

namespace {

// Of the two lengths that cut `length` into whole pieces nearest to
// `target`, the nearer one (ties to the longer).
double nearest_length(double length, double target) {
  // For 1024 samples and a target of 960, g is 1 and the candidates are 1024 and 512; 1024 is 64
  // away and 512 is 448 away, which selects 1024.
  const double g = std::floor(length / target);
  const double h2 = length / (g + 1.0);
  // A length below the target stays whole, and h1 would divide by zero: 256 against 960 gives 256
  // / 1.
  if (g == 0.0) return h2;
  const double h1 = length / g;
  return h1 - target <= target - h2 ? h1 : h2;
}

// floor(length / piece), where piece was made as length / k: the quotient
// is k up to rounding, which must not lose a piece.
uint64_t whole_pieces(double length, double piece) { return static_cast<uint64_t>(std::floor(length / piece + 1e-9)); }

template <typename T>
T magnitude(T x) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(x);
  } else {
    // The magnitude of the lowest int32_t does not fit in 32 bits, so it saturates to 2147483647.
    return x == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(x);
  }
}

// Subblock `index` of `out` as views of [start, end) of every stream.
template <typename T>
bool close_subblock(streams::details::Streams<T, uint64_t>& signal, uint64_t start, uint64_t end, uint64_t index,
                    std::vector<streams::details::Streams<T, uint64_t>>& out) {
  using S = streams::details::Streams<T, uint64_t>;
  if (end < start) return false;
  const uint64_t length = end - start;
  // The caller counts the index up from 0, so at most one new entry is appended here.
  if (index == out.size()) out.emplace_back(length, signal.sample_rate(), signal.bit_depth(), signal.key_limit());
  S& sub = out[index];
  if (sub.key_limit() != signal.key_limit()) {
    sub = S(length, signal.sample_rate(), signal.bit_depth(), signal.key_limit());
  } else {
    // Every slot is emptied before the new length is set, so no view of an earlier cut survives
    // under a key.
    for (uint64_t key = sub.slot_count(); key-- > 0;) sub.erase(key);
    if (!sub.set_block_size(length)) return false;
    sub.set_sample_rate(signal.sample_rate());
    sub.set_bit_depth(signal.bit_depth());
  }
  for (auto& stream : signal) {
    if (stream.size() < end) return false;
    if (sub.emplace(stream.key(), stream.data() + start, length, stream.bit_depth()) == nullptr) return false;
  }
  return true;
}

}  // namespace

FrameGrid frame_grid(uint64_t block_size, double sample_rate) {
  FrameGrid grid;
  // The negated comparison also refuses a NaN rate.
  if (block_size == 0 || !(sample_rate > 0.0)) return grid;
  const auto b = static_cast<double>(block_size);
  grid.segment_length = nearest_length(b, sample_rate * 20.0 * 0.001);
  grid.segments = whole_pieces(b, grid.segment_length);
  grid.frame_length = nearest_length(grid.segment_length, sample_rate * 10.0 * 0.001);
  grid.frames_per_segment = whole_pieces(grid.segment_length, grid.frame_length);
  return grid;
}

template <typename T>
bool detect_subblocks(streams::details::Streams<T, uint64_t>& signal, uint64_t listed_streams, FrameWork<T>& work,
                      std::vector<streams::details::Streams<T, uint64_t>>& out) {
  const uint64_t block = signal.block_size();
  const FrameGrid grid = frame_grid(block, signal.sample_rate());
  const uint64_t frames = grid.frames();
  if (listed_streams != signal.size() || frames == 0) {
    out.clear();
    return false;
  }
  work.peaks.assign(frames, T{0});
  work.energies.assign(frames, 0.0);
  work.boundaries.assign(frames + 1, 0);

  uint64_t m = 0;
  // Boundaries round up: 4096 samples at 32000 Hz give frames of 341.33, the first ending at 342
  // and the second at 683. An empty frame keeps peak and energy 0.
  for (uint64_t k = 0; k < frames; ++k) {
    work.boundaries[k] = m;
    // The last frame ends the block, whatever the rounding of the grid.
    uint64_t l = k + 1 == frames
                     ? block
                     : std::min<uint64_t>(
                           block, static_cast<uint64_t>(std::ceil(static_cast<double>(k + 1) * grid.frame_length)));
    l = std::max(l, m);
    if (l > m) {
      for (const auto& stream : signal) {
        if (stream.size() < l) {
          out.clear();
          return false;
        }
        const T* x = stream.data();
        T peak = work.peaks[k];
        double energy = 0.0;
        for (uint64_t i = m; i < l; ++i) {
          peak = std::max(peak, magnitude(x[i]));
          const auto v = static_cast<double>(x[i]);
          energy += v * v;
        }
        work.peaks[k] = peak;
        // Dividing by the real length keeps frames that differ by a sample comparable; the means
        // of the streams add up.
        work.energies[k] += energy / static_cast<double>(l - m);
      }
    }
    m = l;
  }
  work.boundaries[frames] = m;

  uint64_t count = 0;
  const uint64_t per_segment = grid.frames_per_segment;
  for (uint64_t o0 = 0; o0 < frames; o0 += per_segment) {
    uint64_t r = work.boundaries[o0];
    // The segment's first frame is not compared, because a cut already falls there.
    for (uint64_t f = o0 + 1; f < o0 + per_segment; ++f) {
      const auto peak = static_cast<float>(work.peaks[f]);
      const auto previous_peak = static_cast<float>(work.peaks[f - 1]);
      const auto energy = static_cast<float>(work.energies[f]);
      const auto previous_energy = static_cast<float>(work.energies[f - 1]);
      // Both tests are strict: after a silent frame a nonzero peak is a jump, since 0 times the
      // factor stays 0, while silence after silence is none.
      const bool jump = peak > 5.0F * previous_peak || energy > 30.0F * previous_energy;
      if (jump && work.boundaries[f] > r) {
        if (!close_subblock(signal, r, work.boundaries[f], count++, out)) {
          out.clear();
          return false;
        }
        r = work.boundaries[f];
      }
    }
    if (!close_subblock(signal, r, work.boundaries[o0 + per_segment], count++, out)) {
      out.clear();
      return false;
    }
  }
  while (out.size() > count) out.pop_back();
  return true;
}

template bool detect_subblocks<int32_t>(streams::details::Streams<int32_t, uint64_t>&, uint64_t, FrameWork<int32_t>&,
                                        std::vector<streams::details::Streams<int32_t, uint64_t>>&);
template bool detect_subblocks<float>(streams::details::Streams<float, uint64_t>&, uint64_t, FrameWork<float>&,
                                      std::vector<streams::details::Streams<float, uint64_t>>&);

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
