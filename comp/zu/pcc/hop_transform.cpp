/*
 * Windows and transforms one hop at a time, carrying the last 512 samples in the transform record
 * between calls, and sums the energy of bin ranges, so the hops of a channel must arrive in order
 * through the same record.
 */
#include "comp/zu/pcc/hop_transform.h"

#include <algorithm>

namespace vimo::zu::pcc {

namespace {
constexpr uint64_t kWindowLength = 2 * kHopLength;
}  // namespace

bool transform_hop(transform::Mdct& t, const float* samples, SpectrumSet::Spectrum& out) {
  if (samples == nullptr || t.size() != kHopLength || t.buffer().size() != kHopLength ||
      t.frame_buffer().size() != kWindowLength || t.window().size() != kWindowLength) {
    return false;
  }
  float* work = t.frame_buffer().data();
  float* remembered = t.buffer().data();
  const float* window = t.window().data();
  std::copy(remembered, remembered + kHopLength, work);
  std::copy(samples, samples + kHopLength, work + kHopLength);
  for (uint64_t j = 0; j < kWindowLength; ++j) work[j] *= window[j];
  // A failed transform returns before the remembered samples are replaced.
  if (!t.fft().forward(work)) return false;
  // Packed as bin 0, bin 512 (both real), then (re, im) of bins 1 to 511.
  constexpr uint64_t kBins = SpectrumSet::kBins;
  out[0] = {work[0], 0.0F};
  out[kBins - 1] = {work[1], 0.0F};
  for (uint64_t j = 1; j < kBins - 1; ++j) out[j] = {work[2 * j], work[2 * j + 1]};
  // The unwindowed input is kept, because the next hop applies the window's first half to it.
  std::copy(samples, samples + kHopLength, remembered);
  return true;
}

float band_energy(const SpectrumSet::Spectrum& s, uint64_t begin, uint64_t end) {
  const float* p = reinterpret_cast<const float*>(s.data());
  float sum = 0.0F;
  // Each bin is two adjacent floats, so bins [begin, end) are floats [2 begin, 2 end); an empty
  // range gives 0.
  for (uint64_t j = 2 * begin; j < 2 * end; ++j) sum += p[j] * p[j];
  return sum;
}

}  // namespace vimo::zu::pcc
