#pragma once
// Test support: the LFE of a transparent or lossy Zu stream as the codec
// makes it, to hold a decoded LFE against. The encoder advances the source by
// the delays its decimation and interpolation chains declare (so its first
// that many samples never reach the chain), filters it with the decimation
// chain and keeps every `factor`-th sample, carries those as 16-bit samples;
// the decoder interpolates them back. The chains are minimum phase: they
// line up at the peaks of their impulse responses, the delays they declare,
// while the low band they keep leaves them earlier, so the LFE is this
// band-limited, dispersed copy of the source, not the source. The filters
// come from the coefficient tables, not from the chains the codec runs.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comp/audio/multirate/delays.h"
#include "comp/audio/multirate/testing/combined_response.h"

namespace vimo::app::testing {

// One carried LFE sample per 160 at 44.1 and 48 kHz.
inline constexpr uint64_t kLfeFactor48k = 160;

// `bound` is what the 16-bit carriage may add to a sample: under one step of
// 16 bits per carried sample through the interpolation filter's largest sum
// of magnitudes over one output phase, plus the output's rounding.
struct LfePath {
  std::vector<double> samples;
  double bound = 0.0;
};

// With `keep_head`, the samples before the advance reach the chain as well,
// on the same grid.
inline LfePath lfe_path(const std::vector<int32_t>& x, uint32_t bit_depth, uint64_t factor, bool keep_head = false) {
  namespace mr = ::vimo::zu::multirate::testing;
  const auto down = mr::decimation_response(factor);
  const auto up = mr::interpolation_response(factor);
  const auto f = static_cast<int64_t>(factor);
  const auto advance =
      static_cast<int64_t>(::vimo::multirate::resampler_delay_a(factor) + ::vimo::multirate::resampler_delay_b(factor));
  const auto n = static_cast<int64_t>(x.size());
  // Carried samples sit every f samples of the source from `first` on; the
  // one at position p comes back at output p - advance.
  const int64_t head = keep_head ? 0 : advance;
  const int64_t first = keep_head ? advance % f : advance;
  LfePath out;
  out.samples.assign(x.size(), 0.0);
  for (int64_t p = first; p - advance < n; p += f) {
    double carried = 0.0;
    for (int64_t k = std::max<int64_t>(0, p - n + 1); k < static_cast<int64_t>(down.size()) && p - k >= head; ++k)
      carried += down[static_cast<size_t>(k)] * x[static_cast<size_t>(p - k)];
    for (int64_t k = std::max<int64_t>(0, advance - p); k < static_cast<int64_t>(up.size()) && p - advance + k < n; ++k)
      out.samples[static_cast<size_t>(p - advance + k)] += up[static_cast<size_t>(k)] * carried;
  }
  double widest = 0.0;
  for (size_t r = 0; r < factor; ++r) {
    double sum = 0.0;
    for (size_t k = r; k < up.size(); k += factor) sum += std::abs(up[k]);
    widest = std::max(widest, sum);
  }
  out.bound = std::ldexp(1.0, static_cast<int>(bit_depth) - 16) * widest + 1.0;
  return out;
}

// How far a decoded LFE (from `latency` on) lies from its path: the largest
// difference over the source's samples [from, to) (infinite when the decode
// is shorter), against the bound of its 16-bit carriage.
struct LfeMatch {
  double worst = 0.0;
  double bound = 0.0;
};

struct LfeStretch {
  size_t from = 0;
  size_t to = SIZE_MAX;
  // The whole Zu encoder delays the LFE by what its latency leaves over the
  // two chains instead of advancing it, so the source's head reaches the
  // chain too. (Its first units come out otherwise still, for some 4,600
  // samples at 48 kHz: hold it against the path past those.)
  bool keep_head = false;
};

inline LfeMatch match_lfe(const std::vector<int32_t>& source, const std::vector<int32_t>& decoded, size_t latency,
                          uint32_t bit_depth, const LfeStretch& stretch = {}, uint64_t factor = kLfeFactor48k) {
  const LfePath want = lfe_path(source, bit_depth, factor, stretch.keep_head);
  LfeMatch m;
  m.bound = want.bound;
  const size_t to = std::min(stretch.to, want.samples.size());
  if (decoded.size() < latency + to) {
    m.worst = INFINITY;
    return m;
  }
  for (size_t t = stretch.from; t < to; ++t)
    m.worst = std::max(m.worst, std::abs(decoded[latency + t] - want.samples[t]));
  return m;
}

}  // namespace vimo::app::testing
