#pragma once
// Lapped transforms with block switching: the MDCT and the MDST of a stream
// over a two-half history, in one of four window modes (long, eight short,
// start, stop). One analyzer per stream and transform kind; each call takes
// the next N/2 samples and transient flags and returns the coefficients of
// the frame formed by the two previous halves.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/math/transform/dct4.h"
#include "core/math/transform/window_set.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::frequency_transform {

namespace detail {

// u[0 .. 2q) of the fold of L = 4q samples x[n] = s[n] w[n], each product
// and each sum as the plain fold takes them in turn: u[j] = (0 -+ x[3q - 1 -
// j]) - x[3q + j] and u[q + j] = x[j] -+ x[2q - 1 - j] for j < q, the signs
// those of the MDCT (sine false) or of the MDST.
void fold_windowed(const float* s, const float* w, float* u, uint64_t q, bool sine);

// Folds L windowed samples into L/2 and runs the type-IV kernel. The sign
// of the middle fold term is the only difference between MDCT and MDST.
template <typename Kernel, bool kSine>
class FoldedForward {
 public:
  FoldedForward() = default;
  FoldedForward(FoldedForward&&) noexcept = default;
  FoldedForward& operator=(FoldedForward&&) noexcept = default;

  int configure(uint64_t length, float gain, const memory::Manager& manager) {
    if (kSine ? (length == 0 || length % 4 != 0) : (length == 0 || (length & (length - 1)) != 0)) return 1;
    length_ = length;
    half_ = length / 2;
    quarter_ = length / 4;
    if (kernel_.configure(half_, gain, manager) != 0) return 1;
    fold_.set_manager(manager);
    return fold_.resize(half_) ? 0 : 1;
  }
  static constexpr uint64_t kStackFold = 2048;

  // X[k] = g sum_n x[n] cos (or sin)(2 pi/L (n + 1/2 + L/4)(k + 1/2)).
  [[nodiscard]] bool transform(const float* x, std::span<float> out) {
    if (length_ == 0 || out.size() != half_) return false;
    float* u = fold_.data();
    const uint64_t q = quarter_;
    const uint64_t h = half_;
    for (uint64_t i = 0; i < q; ++i) u[i] = 0.0F;
    for (uint64_t i = 0; i < q; ++i) u[q + i] = x[i];
    if constexpr (kSine) {
      for (uint64_t i = 0; i < h; ++i) u[h - 1 - i] += x[q + i];
    } else {
      for (uint64_t i = 0; i < h; ++i) u[h - 1 - i] -= x[q + i];
    }
    for (uint64_t k = 0; k < q; ++k) u[k] -= x[3 * q + k];
    return kernel_.transform(std::span<const float>(u, h), out);
  }
  // The same transform of samples[n] window[n], the window applied as the
  // samples are folded (the same values as windowing them first).
  // A fold of up to kStackFold values is made on the stack, whose lines the
  // transforms a thread runs one after another share (and find in cache),
  // instead of in the object's own array.
  [[nodiscard]] bool transform_windowed(const float* samples, const float* window, std::span<float> out) {
    if (length_ == 0 || out.size() != half_) return false;
    alignas(64) float stack[kStackFold];
    float* u = half_ <= kStackFold ? stack : fold_.data();
    fold_windowed(samples, window, u, quarter_, kSine);
    return kernel_.transform(std::span<const float>(u, half_), out);
  }
  uint64_t length() const { return length_; }

 private:
  uint64_t length_ = 0;
  uint64_t half_ = 0;
  uint64_t quarter_ = 0;
  vector::Dynamic<float> fold_;
  Kernel kernel_;
};

}  // namespace detail

namespace mdct::dct4_based {
using Forward = detail::FoldedForward<dct::type4::dft_based::details::DCT4, false>;
}
namespace mdst::dst4_based {
using Forward = detail::FoldedForward<dst::type4::dft_based::details::DST4, true>;
}

}  // namespace vimo::frequency_transform

namespace vimo::filter_bank::lapped_transform::block_switching::details::mdxt {

struct Range {
  uint64_t begin = 0;
  uint64_t end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// The result of one call, reused from call to call by its owner.
struct Analysis {
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::vector<float> coefficients;  // rows x cols, one row per block in time order
  int32_t mode = 0;
  std::vector<float> frame;  // the N analysed history samples, not windowed
  std::vector<Range> ranges;
  std::vector<bool> flags;

  float at(uint64_t r, uint64_t c) const { return coefficients[r * cols + c]; }
};

template <typename Forward>
class Analyzer {
 public:
  Analyzer() = default;
  Analyzer(Analyzer&&) noexcept = default;
  Analyzer& operator=(Analyzer&&) noexcept = default;

  // 0 on success, 1 when M > N, N or M is not a multiple of 4, a transform
  // rejects its length (in effect both must be powers of two) or memory
  // runs out.
  int configure(uint64_t n, uint64_t m, float long_gain, float short_gain);
  // 1 on success, 0 when the coefficients cannot be stored or a kernel
  // rejects a length (history and flags then not advanced). samples and
  // flags hold exactly N/2 values each (else 0, nothing changed).
  int analyse(Analysis& out, std::span<const float> samples, std::span<const uint8_t> flags);

  // The window mode of the frame about to be transformed, from the stored
  // flags, the first new ones and the previous mode; kept as the previous
  // mode.
  int32_t next_window_mode(std::span<const uint8_t> new_flags);

  uint64_t long_length() const { return n_; }
  uint64_t short_length() const { return m_; }
  uint64_t transition() const { return transition_; }
  int32_t previous_mode() const { return previous_mode_; }
  const window::SineSet& windows() const { return windows_; }

 private:
  int transform_frame_(Analysis& out, int32_t mode);

  uint64_t n_ = 0;
  uint64_t m_ = 0;
  uint64_t hop_ = 0;
  window::SineSet windows_;
  uint64_t transition_ = 0;
  uint64_t long_lookahead_start_ = 0;
  uint64_t short_lookahead_start_ = 0;
  uint64_t new_flag_count_ = 0;
  uint64_t short_start_ = 0;
  uint64_t short_blocks_ = 0;
  Forward long_;
  Forward short_;
  std::vector<float> history_;
  std::vector<bool> flags_;
  int32_t previous_mode_ = 0;
  std::vector<float> work_;
};

using MdctAnalyzer = Analyzer<frequency_transform::mdct::dct4_based::Forward>;
using MdstAnalyzer = Analyzer<frequency_transform::mdst::dst4_based::Forward>;

}  // namespace vimo::filter_bank::lapped_transform::block_switching::details::mdxt

namespace vimo::zu::pwc {

// The analyzers of the lossy model: N = 2048, M = 256, gains sqrt(2)/1024
// (long) and sqrt(2)/128 (short). The model's keyed store holds one per
// stream, made by these on first use.
filter_bank::lapped_transform::block_switching::details::mdxt::MdctAnalyzer make_mdct_analyzer();
filter_bank::lapped_transform::block_switching::details::mdxt::MdstAnalyzer make_mdst_analyzer();

}  // namespace vimo::zu::pwc
