/*
 * Converts between 512-sample blocks and 513-bin spectra through windowed 1024-point transforms
 * that overlap by half. Analysis keeps the previous input block and synthesis the second half of
 * its last result, so each object serves one channel, with blocks in order.
 */
#include "comp/zu/decoder/pcc/stft.h"

#include <algorithm>
#include <span>

namespace vimo::zu::decoder {

bool StftAnalysis::initialize(const pxc::Table& table) {
  window_ = table.window_for(1024, false);
  dft_ = table.dft_for(1024, 0);
  history_.fill(0.0f);
  return window_ && dft_;
}

bool StftAnalysis::analyze(const float* input, Spectrum& out) {
  if (!window_ || !dft_) return false;
  const pxc::SineWindow& w = *window_;
  for (uint64_t k = 0; k < kStftHop; ++k) {
    out[k] = w[k] * history_[k];
    out[kStftHop + k] = w[kStftHop + k] * input[k];
  }
  if (!dft_->transform(std::span<float>(out.data(), 1024))) return false;
  // The packed Nyquist value moves to the real part of bin 512.
  out[1024] = out[1];
  // Bins 0 and 512 are real; slot 1 is cleared only after its Nyquist value is copied out.
  out[1] = 0.0f;
  out[1025] = 0.0f;
  for (uint64_t k = 3; k < 1024; k += 2) out[k] = -out[k];
  std::copy_n(input, kStftHop, history_.begin());
  return true;
}

bool StftSynthesis::initialize(const pxc::Table& table) {
  window_ = table.window_for(1024, true);
  dft_ = table.dft_for(1024, 1);
  overlap_.fill(0.0f);
  return window_ && dft_;
}

bool StftSynthesis::synthesize(Spectrum& y, float* out) {
  if (!window_ || !dft_) return false;
  // Undoes the sign flip and packing of analyze, overwriting the caller's spectrum.
  for (uint64_t k = 3; k < 1024; k += 2) y[k] = -y[k];
  y[1] = y[1024];
  if (!dft_->transform(std::span<float>(y.data(), 1024))) return false;
  const pxc::SineWindow& ws = *window_;
  for (uint64_t k = 0; k < kStftHop; ++k) {
    // The old overlap must be added before the next line replaces it.
    out[k] = ws[k] * y[k] + overlap_[k];
    overlap_[k] = ws[kStftHop + k] * y[kStftHop + k];
  }
  return true;
}

// Folds a 1024-step circle onto entries 0 to 256: step 700 gives -values[188].
float table_sin(const table::Trigonometric<float>& t, uint32_t step) {
  step &= 1023U;
  if (step <= 256) return t.values[step];
  if (step <= 512) return t.values[512 - step];
  if (step <= 768) return -t.values[step - 512];
  return -t.values[1024 - step];
}

// Unsigned wrap is harmless under the mask: step 300 becomes 980, giving -values[44].
float table_cos(const table::Trigonometric<float>& t, uint32_t step) { return table_sin(t, 256U - step); }

}  // namespace vimo::zu::decoder
