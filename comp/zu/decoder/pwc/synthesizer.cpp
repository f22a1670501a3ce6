/*
 * Turns blocks of MDCT coefficients into samples by inverse transform, windowing and overlap-add.
 * synthesize picks one long or eight short transforms by window mode; add_windowed runs transform
 * into scratch memory, then unfolds the result into the overlap buffer. The front hop of that
 * buffer is then complete and goes out, and the rest moves down to meet the next block. initialize
 * has to succeed first, and blocks must arrive in stream order because each one finishes the tail
 * of the one before.
 */
#include "comp/zu/decoder/pwc/synthesizer.h"

#include <algorithm>
#include <cstring>

#include "core/std/debug_check.h"

namespace vimo::zu::lossy {

namespace synthesizer {

namespace {

// (a, b) rotated by the twiddle triple with three multiplications.
inline void rotate(float& a, float& b, const std::array<float, 3>& t) {
  // Expands to a' = a * t[1] + b * (t[0] + t[1]) and b' = a * (t[1] + t[2]) + b * t[1]. Both
  // results need the old a and b, hence the temporaries.
  const float d = (a + b) * t[1];
  const float a2 = b * t[0] + d;
  const float b2 = a * t[2] + d;
  a = a2;
  b = b2;
}

}  // namespace

template <uint32_t N>
bool transform(const InverseTransform<N>& t, const float* x, Scratch<N>& scratch) {
  constexpr uint32_t Q = N / 4;
  constexpr uint32_t M = N / 2;
  if (!t.dft || t.dft->size() != Q) return false;
  float* A = scratch.work[0].data();
  float* B = scratch.work[1].data();
  float* C = scratch.work[2].data();
  float* D = scratch.work[3].data();
  // Even coefficients go up through A and odd ones down through B, so A[k] and B[k] pair x[2k]
  // with x[N/2 - 1 - 2k]. For N = 2048, k = 0 pairs x[0] with x[1023].
  for (uint32_t m = 0; m < Q; ++m) {
    A[m] = x[2 * m];
    B[Q - 1 - m] = x[2 * m + 1];
  }
  for (uint32_t k = 0; k < Q; ++k) rotate(A[k], B[k], t.twiddles[k]);
  if (!t.dft->transform({A, Q}) || !t.dft->transform({B, Q})) return false;
  // Each DFT leaves its packed spectrum in place: the real bins 0 and Q/2 in the first two slots,
  // then real and imaginary parts in pairs.
  C[0] = A[0];
  D[0] = B[0];
  C[Q / 2] = A[1];
  D[Q / 2] = B[1];
  // The spectrum of real input is conjugate symmetric, so bins k and Q - k of the combined result
  // both come from the one stored bin k of A and B.
  for (uint32_t k = 1; k < Q / 2; ++k) {
    const float ra = A[2 * k], ia = A[2 * k + 1];
    const float rb = B[2 * k], ib = B[2 * k + 1];
    C[k] = ra + ib;
    D[k] = rb - ia;
    C[Q - k] = ra - ib;
    D[Q - k] = rb + ia;
  }
  for (uint32_t k = 0; k < Q; ++k) rotate(C[k], D[k], t.twiddles[k]);
  float* y = scratch.output.data();
  // C fills the even outputs upwards and D, negated, the odd ones downwards, so every slot of y is
  // written once.
  for (uint32_t k = 0; k < Q; ++k) {
    y[2 * k] = t.scale * C[k];
    y[M - 1 - 2 * k] = -t.scale * D[k];
  }
  return true;
}

template <uint32_t N>
bool add_windowed(const InverseTransform<N>& t, const float* x, const float* window, float* out, Scratch<N>& scratch) {
  if (!transform(t, x, scratch)) return false;
  constexpr uint32_t Q = N / 4;
  const float* y = scratch.output.data();
  // The N/2 outputs unfold to N samples by symmetry. For N = 2048, out[0] takes y[512], out[512]
  // takes -y[1023], and out[1535] and out[1536] both take -y[0].
  for (uint32_t j = 0; j < Q; ++j) out[j] += window[j] * y[Q + j];
  for (uint32_t j = Q; j < 3 * Q; ++j) out[j] -= window[j] * y[3 * Q - 1 - j];
  for (uint32_t j = 3 * Q; j < N; ++j) out[j] -= window[j] * y[j - 3 * Q];
  return true;
}

// The template bodies live in this source file, so other files can link against these two sizes
// only.
template bool transform<2048>(const InverseTransform<2048>&, const float*, Scratch<2048>&);
template bool transform<256>(const InverseTransform<256>&, const float*, Scratch<256>&);
template bool add_windowed<2048>(const InverseTransform<2048>&, const float*, const float*, float*, Scratch<2048>&);
template bool add_windowed<256>(const InverseTransform<256>&, const float*, const float*, float*, Scratch<256>&);

}  // namespace synthesizer

bool copy_padded(std::span<const float> values, std::span<float> out) {
  const uint64_t n = std::min(values.size(), out.size());
  if (n > 0) std::memcpy(out.data(), values.data(), n * sizeof(float));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0F);
  return true;
}

vimo_ReturnCode_t Synthesizer::initialize(uint64_t n, uint64_t m, const synthesizer::Table& table) {
  if (n != kLongLength || m != kShortLength)
    return VIMO_FAIL(VIMO_RC_ERROR, "synthesizer transform lengths other than the long and short");
  auto windows = table.transform_for(n, m);
  if (!windows || !table.long_transform || !table.short_transform)
    return VIMO_FAIL(VIMO_RC_ERROR, "synthesizer transforms missing from the table");
  // synthesize indexes the windows by mode, 0 to 3.
  if (windows->window_count < 4) return VIMO_FAIL(VIMO_RC_ERROR, "synthesizer window set of fewer than 4 windows");
  hop_ = n / 2;
  transition_ = windows->transition;
  // With a transition of 1600 the short windows start at 448, and the last of the eight ends at
  // 448 + 7 * 128 + 256 = 1600.
  short_start_ = n - transition_;
  short_count_ = n >> 8;
  windows_ = std::move(windows);
  long_ = table.long_transform;
  short_ = table.short_transform;
  overlap_.fill(0.0F);
  return transition_ > n || transition_ < n / 2
             ? VIMO_FAIL(VIMO_RC_ERROR, "synthesizer window transition outside half to all of the long length")
             : VIMO_RC_OK;
}

bool Synthesizer::synthesize(const synthesizer::Spectrum& in, std::span<float> out) {
  if (!windows_ || out.size() != hop_ || in.mode > 3) return false;
  const auto& w = windows_->windows[in.mode];
  float* overlap = overlap_.data();
  if (in.mode == 1) {
    constexpr uint64_t kLines = kShortLength / 2;
    if (in.windows != short_count_ || in.lines != kLines || w.size() != kShortLength ||
        in.values.size() < short_count_ * kLines)
      return false;
    for (uint64_t i = 0; i < short_count_; ++i) {
      const uint64_t pos = short_start_ + kLines * i;
      // The first half of this window's span overlaps earlier output and must be kept. The second
      // half is new ground and is cleared, because add_windowed only adds.
      std::fill(overlap + pos + kLines, overlap + pos + kShortLength, 0.0F);
      if (!synthesizer::add_windowed(*short_, in.values.data() + i * kLines, w.data(), overlap + pos, short_scratch_))
        return false;
    }
  } else {
    if (in.windows != 1 || in.lines != hop_ || w.size() != kLongLength || in.values.size() < hop_) return false;
    // The shift at the end of a block copies the upper half down but leaves the old samples there;
    // without this they would be added in again.
    std::fill(overlap + hop_, overlap + kLongLength, 0.0F);
    if (!synthesizer::add_windowed(*long_, in.values.data(), w.data(), overlap, long_scratch_)) return false;
  }
  // The next block starts one hop later, so nothing more will be added to these samples. They must
  // be copied out before the shift overwrites them.
  std::memcpy(out.data(), overlap, hop_ * sizeof(float));
  std::memmove(overlap, overlap + hop_, (kLongLength - hop_) * sizeof(float));
  return true;
}

// Neither clears nor advances the overlap, so a repeated call gives the same samples.
void Synthesizer::flush_into(std::span<float> out) const { (void)copy_padded({overlap_.data(), hop_}, out); }

}  // namespace vimo::zu::lossy
