#pragma once
// The analysis transform of the parametric coders: each hop of 512 new
// samples follows the 512 remembered ones through a 1024-point sine window
// and a real FFT into 513 bins; only band energies are read from the result.

#include <cstdint>

#include "comp/zu/pcc/spectrum_set.h"
#include "core/math/transform/transform_setup.h"

namespace vimo::zu::pcc {

inline constexpr uint64_t kHopLength = 512;

// One hop into `out`; the new samples become the remembered ones. False for
// null samples or a record not set up for hop 512.
[[nodiscard]] bool transform_hop(transform::Mdct& t, const float* samples, SpectrumSet::Spectrum& out);

// Sum of |X|^2 over bins [begin, end), in single precision.
float band_energy(const SpectrumSet::Spectrum& s, uint64_t begin, uint64_t end);

}  // namespace vimo::zu::pcc
