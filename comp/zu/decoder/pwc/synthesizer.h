#pragma once
// Block-switching synthesis of the lossy coder: per 1024-sample block one
// long inverse MDCT of 1024 coefficients (window modes 0, 2, 3) or eight
// short ones of 128 (mode 1), windowed and overlap-added. The transforms and
// windows come from the decoder's shared table and are only read; every
// buffer a block writes is the synthesizer's own, so synthesizers that share
// a table never touch the same memory.

#include <array>
#include <cstdint>
#include <span>

#include "comp/zu/decoder/tables.h"
#include "comp/zu/pwc/window_modes.h"
#include "core/std/return_code.h"
#include "core/std/shared_ptr.h"

namespace vimo::zu::lossy {

namespace synthesizer {

// The spectrum of one block: `windows` runs of `lines` coefficients back to
// back, and the block's window mode.
struct Spectrum {
  uint64_t windows = 0;
  uint64_t lines = 0;
  std::span<const float> values;
  vimo_filter_bank_lapped_transform_block_switching_window_Mode_t mode = 0;
};

// The work arrays of one N-point inverse transform.
template <uint32_t N>
struct Scratch {
  std::array<float, N / 2> output{};
  std::array<std::array<float, N / 4>, 4> work{};
};

// y = sqrt(2) * DCT-IV(x) of N/2 coefficients into scratch.output, through
// two real DFTs of N/4 points. False when the table has no DFT.
template <uint32_t N>
[[nodiscard]] bool transform(const InverseTransform<N>& t, const float* x, Scratch<N>& scratch);

// The windowed inverse MDCT of N/2 coefficients added into out[0, N):
// out[j] += w[j] * sqrt(2) * sum_k x[k] cos(2 pi/N (j + N/4 + 1/2)(k + 1/2)).
template <uint32_t N>
[[nodiscard]] bool add_windowed(const InverseTransform<N>& t, const float* x, const float* window, float* out,
                                Scratch<N>& scratch);

}  // namespace synthesizer

// Copies min(values, out) values to the front of out and zeroes the rest.
bool copy_padded(std::span<const float> values, std::span<float> out);

class Synthesizer {
 public:
  static constexpr uint64_t kLongLength = 2048;
  static constexpr uint64_t kShortLength = 256;
  static constexpr uint64_t kHop = kLongLength / 2;

  // Binds the table's windows and transforms for (n, m) and clears the
  // overlap. 1 for any pair but (2048, 256), a table without them, or a
  // transition length outside [1024, 2048].
  vimo_ReturnCode_t initialize(uint64_t n, uint64_t m, const synthesizer::Table& table);

  // Synthesises one block into `out` (kHop samples). False, `out` untouched,
  // when the output length, the window count or the coefficient count does
  // not fit the mode, or the mode is not 0 to 3.
  [[nodiscard]] bool synthesize(const synthesizer::Spectrum& in, std::span<float> out);

  // The pending output: the first min(out, kHop) overlap samples, the rest
  // of `out` zero.
  void flush_into(std::span<float> out) const;

  uint64_t hop() const { return hop_; }
  uint64_t transition() const { return transition_; }
  uint64_t short_start() const { return short_start_; }

 private:
  uint64_t hop_ = 0;
  uint64_t transition_ = 0;
  uint64_t short_start_ = 0;
  uint64_t short_count_ = 0;
  SharedPtr<synthesizer::WindowSet> windows_;
  SharedPtr<synthesizer::InverseTransform<2048>> long_;
  SharedPtr<synthesizer::InverseTransform<256>> short_;
  std::array<float, kLongLength> overlap_{};
  synthesizer::Scratch<2048> long_scratch_;
  synthesizer::Scratch<256> short_scratch_;
};

}  // namespace vimo::zu::lossy
