#pragma once
// Test support: the energy of each long scale-factor band of a rate in a
// stretch of decoded or input audio, to compare the two band by band.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "comp/zu/pwc/band_tables.h"
#include "core/math/transform/real_dft.h"

namespace vimo::app::testing {

// Samples per stretch: the bins of its transform are the bands' lines.
inline constexpr size_t kBandStretch = 2048;

// Energies of the long scale-factor bands of `rate` (resolution 0) in the
// Hann-windowed kBandStretch samples from x.
inline std::vector<double> band_energies(const int32_t* x, uint32_t rate) {
  constexpr auto kN = static_cast<int32_t>(kBandStretch);
  std::vector<float> a(kBandStretch);
  for (int32_t i = 0; i < kN; ++i)
    a[static_cast<size_t>(i)] = static_cast<float>(x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kN)));
  std::vector<int32_t> ip(2 + 33, 0);
  std::vector<float> w(kBandStretch / 2, 0.0F);
  ::vimo::oourafft::rdft(kN, 1, a.data(), ip.data(), w.data());
  const auto edges = ::vimo::zu::pwc::long_band_edges(rate, 0);
  std::vector<double> out(edges.empty() ? 0 : edges.size() - 1, 0.0);
  for (size_t b = 0; b < out.size(); ++b)
    for (uint64_t k = std::max<uint64_t>(edges[b], 1); k < edges[b + 1]; ++k)
      out[b] += double{a[2 * k]} * a[2 * k] + double{a[2 * k + 1]} * a[2 * k + 1];
  return out;
}

// One band's deviation: the decoded energy against the input's, in dB.
struct BandDeviation {
  size_t band = 0;
  double db = 0.0;
};

// The bands of a stretch that carry its signal (within `range_db` of its
// strongest band) with the decoded energy's deviation from the input's.
inline std::vector<BandDeviation> signal_band_deviations(const int32_t* input, const int32_t* decoded, uint32_t rate,
                                                         double range_db = 30.0) {
  const auto in = band_energies(input, rate);
  const auto out = band_energies(decoded, rate);
  std::vector<BandDeviation> list;
  if (in.empty()) return list;
  const double floor = *std::max_element(in.begin(), in.end()) * std::pow(10.0, -range_db / 10.0);
  for (size_t b = 0; b < in.size(); ++b)
    if (in[b] >= floor && in[b] > 0) list.push_back({b, 10.0 * std::log10(std::max(out[b], 1.0) / in[b])});
  return list;
}

}  // namespace vimo::app::testing
