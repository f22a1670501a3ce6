/*
 * Cuts a stream into frames of N samples that overlap by half and turns each into N/2
 * coefficients, as one long block or as a run of short ones. Analyzer::analyse picks the window
 * mode from transient flags, windows and transforms the stored history, and only then shifts the
 * new half in, so the coefficients come from samples of earlier calls. configure has to succeed
 * before that. The fold at the top windows and folds in a single pass, while Analyzer windows into
 * its own work array.
 */
#include "core/math/transform/mdxt.h"

#include <algorithm>
#include <cmath>

#include "core/std/vector_clones.h"

namespace vimo::frequency_transform::detail {

namespace {

// The loops of fold_windowed with the sign fixed, so that each is one
// vector loop (the upper half read backward).
template <bool kSine>
[[gnu::always_inline]] inline void fold_windowed_loops(const float* __restrict s, const float* __restrict w,
                                                       float* __restrict u, uint64_t q) {
  // With q = 1 the four products x[0..3] give u[0] = -x[2] - x[3] and u[1] = x[0] - x[1], or plus
  // x[2] and plus x[1] for the sine form. u must not overlap s or w.
  const uint64_t h = 2 * q;
  for (uint64_t j = 0; j < q; ++j) {
    const float middle = s[h + q - 1 - j] * w[h + q - 1 - j];
    const float last = s[3 * q + j] * w[3 * q + j];
    // Starting from 0.0F is not redundant: 0.0F + -0.0F is +0.0F, so dropping it could change the
    // sign of a zero result.
    u[j] = (kSine ? 0.0F + middle : 0.0F - middle) - last;
  }
  for (uint64_t j = 0; j < q; ++j) {
    const float first = s[j] * w[j];
    const float middle = s[h - 1 - j] * w[h - 1 - j];
    u[q + j] = kSine ? first + middle : first - middle;
  }
}

}  // namespace

VIMO_VECTOR_CLONES void fold_windowed(const float* s, const float* w, float* u, uint64_t q, bool sine) {
  if (sine)
    fold_windowed_loops<true>(s, w, u, q);
  else
    fold_windowed_loops<false>(s, w, u, q);
}

}  // namespace vimo::frequency_transform::detail

namespace vimo::filter_bank::lapped_transform::block_switching::details::mdxt {

namespace {
using window::kLong;
using window::kLongStart;
using window::kLongStop;
using window::kShort;
}  // namespace

// For N = 2048 and M = 256 the transition is 1536 + 64 = 1600, the short blocks start at 2048 -
// 1600 = 448, and 1600 - 1024 = 576 new flags are looked at. The 8 blocks step by 128, so the last
// covers 1344 to 1600 and ends exactly on the transition.
template <typename Forward>
int Analyzer<Forward>::configure(uint64_t n, uint64_t m, float long_gain, float short_gain) {
  n_ = n;
  m_ = m;
  hop_ = n / 2;
  if (m > n) return 1;
  if (windows_.initialize(n, m, memory::Manager::heap()) != VIMO_RC_OK) return 1;
  transition_ = (3 * n) / 4 + m / 4;
  long_lookahead_start_ = transition_;
  short_lookahead_start_ = n - transition_;
  new_flag_count_ = transition_ - n / 2;
  short_start_ = n - transition_;
  short_blocks_ = n / m;
  if (long_.configure(n, long_gain, memory::Manager::heap()) != 0) return 1;
  if (short_.configure(m, short_gain, memory::Manager::heap()) != 0) return 1;
  try {
    history_.assign(n, 0.0F);
    flags_.assign(n, false);
    work_.assign(n, 0.0F);
  } catch (...) {
    return 1;
  }
  previous_mode_ = 0;
  return n < transition_ || transition_ < n / 2 ? 1 : 0;
}

// Call once per frame, since the result becomes the previous mode. Long (0) and stop (3) lead to
// start (2) or long, start leads to short (1), and short repeats or leaves through stop. With N =
// 2048 and M = 256, the new flags reach stream position 2048 + 576 = 2624, the end of the next
// frame's short blocks (1024 + 1600), so a start frame comes one frame ahead of them.
template <typename Forward>
int32_t Analyzer<Forward>::next_window_mode(std::span<const uint8_t> new_flags) {
  const auto any = [&](uint64_t history_from) {
    for (uint64_t i = history_from; i < n_; ++i) {
      if (flags_[i]) return true;
    }
    const uint64_t count = std::min<uint64_t>(new_flag_count_, new_flags.size());
    for (uint64_t i = 0; i < count; ++i) {
      if (new_flags[i] != 0) return true;
    }
    return false;
  };
  int32_t mode = 0;
  switch (previous_mode_) {
    case 0:
    case 3:
      mode = any(long_lookahead_start_) ? 2 : 0;
      break;
    case 1:
      mode = any(short_lookahead_start_) ? 1 : 3;
      break;
    // A start window commits the next frame to short blocks, whatever the flags say.
    case 2:
      mode = 1;
      break;
    default:
      mode = 0;
      break;
  }
  previous_mode_ = mode;
  return mode;
}

template <typename Forward>
int Analyzer<Forward>::transform_frame_(Analysis& out, int32_t mode) {
  out.ranges.clear();
  const auto& w = windows_.windows;
  try {
    if (mode == 1) {
      out.rows = short_blocks_;
      out.cols = m_ / 2;
      out.coefficients.assign(out.rows * out.cols, 0.0F);
      const float* ws = w[kShort].data();
      for (uint64_t b = 0; b < short_blocks_; ++b) {
        // Neighbouring blocks overlap by half their length; s counts from the start of the
        // history.
        const uint64_t s = short_start_ + b * (m_ / 2);
        for (uint64_t i = 0; i < m_; ++i) work_[i] = history_[s + i] * ws[i];
        out.ranges.push_back({s, s + m_});
        if (!short_.transform(work_.data(), {out.coefficients.data() + b * out.cols, out.cols})) return 0;
      }
      return 1;
    }
    out.rows = 1;
    out.cols = n_ / 2;
    out.coefficients.assign(out.cols, 0.0F);
    const uint32_t index = mode == 2 ? kLongStart : mode == 3 ? kLongStop : kLong;
    const float* wl = w[index].data();
    for (uint64_t i = 0; i < n_; ++i) work_[i] = history_[i] * wl[i];
    out.ranges.push_back({windows_.spans[index].begin, windows_.spans[index].end});
    return long_.transform(work_.data(), {out.coefficients.data(), out.cols}) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

template <typename Forward>
int Analyzer<Forward>::analyse(Analysis& out, std::span<const float> samples, std::span<const uint8_t> flags) {
  if (n_ == 0 || samples.size() != hop_ || flags.size() != hop_) return 0;
  try {
    out.frame.assign(history_.begin(), history_.end());
    out.flags.assign(flags_.begin(), flags_.end());
  } catch (...) {
    return 0;
  }
  // The mode must be chosen before the flags shift, because its lookahead positions refer to the
  // history about to be transformed.
  const int32_t mode = next_window_mode(flags);
  out.mode = mode;
  if (transform_frame_(out, mode) == 0) return 0;
  const uint64_t keep = n_ - hop_;
  for (uint64_t i = 0; i < keep; ++i) flags_[i] = flags_[i + hop_];
  for (uint64_t i = 0; i < hop_; ++i) flags_[keep + i] = flags[i] != 0;
  std::copy(history_.begin() + static_cast<std::ptrdiff_t>(hop_), history_.end(), history_.begin());
  std::copy(samples.begin(), samples.end(), history_.begin() + static_cast<std::ptrdiff_t>(keep));
  return 1;
}

// The member bodies are defined in this source file, so an Analyzer over another Forward type
// needs its own instantiation here to link.
template class Analyzer<frequency_transform::mdct::dct4_based::Forward>;
template class Analyzer<frequency_transform::mdst::dst4_based::Forward>;

}  // namespace vimo::filter_bank::lapped_transform::block_switching::details::mdxt

namespace vimo::zu::pwc {

namespace {
// Both gains are sqrt(2) over half the block length: 2048 / 2 = 1024 and 256 / 2 = 128.
template <typename Analyzer>
Analyzer make_lossy() {
  Analyzer analyzer;
  // These lengths and gains always configure.
  (void)analyzer.configure(2048, 256, static_cast<float>(std::sqrt(2.0) / 1024.0),
                           static_cast<float>(std::sqrt(2.0) / 128.0));
  return analyzer;
}
}  // namespace

filter_bank::lapped_transform::block_switching::details::mdxt::MdctAnalyzer make_mdct_analyzer() {
  return make_lossy<filter_bank::lapped_transform::block_switching::details::mdxt::MdctAnalyzer>();
}
filter_bank::lapped_transform::block_switching::details::mdxt::MdstAnalyzer make_mdst_analyzer() {
  return make_lossy<filter_bank::lapped_transform::block_switching::details::mdxt::MdstAnalyzer>();
}

}  // namespace vimo::zu::pwc
