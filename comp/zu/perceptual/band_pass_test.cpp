#include "comp/zu/perceptual/band_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/pwc/power_spectrum.h"
#include "core/math/testing/bit_hash.h"
#include "core/math/testing/blocks.h"

namespace vimo::zu::perceptual {
namespace comp_zu_perceptual_band_pass_test {

// Power spectra that reach the corners of the peak tests besides those of
// real blocks: a peak at every other line (the first and the last among
// them), a ramp peaking at the last line, peaks crowded at both ends.
std::vector<std::vector<float>> synthetic_spectra() {
  std::vector<std::vector<float>> spectra;
  std::vector<float> every_other(1024);
  for (uint64_t l = 0; l < 1024; ++l) every_other[l] = l % 2 == 1 ? 1.0F + 0.001F * static_cast<float>(l) : 0.01F;
  spectra.push_back(every_other);
  std::vector<float> ramp(1024);
  for (uint64_t l = 0; l < 1024; ++l) ramp[l] = static_cast<float>(l + 1) * 1e-3F;
  spectra.push_back(ramp);
  std::vector<float> ends(1024, 1e-6F);
  for (const uint64_t l : {0u, 2u, 3u, 5u, 1018u, 1020u, 1023u}) ends[l] = 10.0F;
  spectra.push_back(ends);
  const auto noise = ::vimo::testing::lcg_noise(1024, 99);
  std::vector<float> squared(1024);
  for (uint64_t l = 0; l < 1024; ++l) squared[l] = noise[l] * noise[l];
  spectra.push_back(squared);
  return spectra;
}

// Every window kind of every rate and resolution, over a sequence of corner
// blocks (the model's tonality and previous thresholds carried from window
// to window), gives the bits it gave when these hashes were taken: the band
// thresholds, the tonality of every line, the peaks and tonal components.
TEST(WindowBandThresholds, EveryWindowKindKeepsItsBits) {
  struct Case {
    uint64_t rate;
    int32_t resolution;
    uint64_t hash;
  };
  const std::vector<Case> cases = {
      {48000, 0, 14894587865085627454ULL}, {48000, 1, 4001812466220699011ULL}, {48000, 2, 11890078756195719072ULL},
      {44100, 1, 16439219543432575192ULL}, {32000, 2, 487145810001378561ULL},
  };
  for (const Case& c : cases) {
    Model model(c.rate, 1024, c.resolution);
    const pwc::BandLayout layout(c.rate, 1024, 128, c.resolution);
    // Sines at a few band edges, in cycles per sample (line l of 1024 sits
    // at l / 2048).
    std::vector<double> edges;
    for (const uint64_t b : {uint64_t{1}, uint64_t{4}, layout.long_bands / 2, layout.long_bands - 1})
      edges.push_back(static_cast<double>(layout.long_edges[b]) / 2048.0);
    std::vector<std::vector<float>> spectra;
    std::vector<uint64_t> lengths;
    pwc::PowerSpectrum power;
    for (const auto& block : ::vimo::testing::corner_blocks(2048, edges)) {
      for (const auto& w : {uint64_t{2048}, uint64_t{1600}, uint64_t{640}}) {
        std::vector<float> p(1024);
        ASSERT_TRUE(power.compute(block.values.data(), block.values.data() + w, p.data(), p.data() + 1024, 2048));
        spectra.push_back(p);
        lengths.push_back(w);
      }
    }
    for (const auto& p : synthetic_spectra()) {
      for (const auto& w : {uint64_t{2048}, uint64_t{640}}) {
        spectra.push_back(p);
        lengths.push_back(w);
      }
    }
    uint64_t h = ::vimo::testing::kBitHashSeed;
    std::vector<float> lines;
    for (uint64_t s = 0; s < spectra.size(); ++s) {
      const bool short_frame = lengths[s] == 640;
      const bool transient = s % 4 == 1;
      const float step = lengths[s] == 2048 ? 1024.0F : lengths[s] == 640 ? 512.0F : 576.0F;
      std::vector<float> out(short_frame ? layout.short_bands : layout.long_bands);
      ASSERT_TRUE(window_band_thresholds(model, spectra[s].data(), lengths[s], step / static_cast<float>(c.rate),
                                         transient, short_frame, layout, lines, out));
      h = ::vimo::testing::bit_hash_of(out, h);
      h = ::vimo::testing::bit_hash_of(model.tonality, h);
      h = ::vimo::testing::bit_hash_of(model.peak_lines, h);
      for (const Model::Component& k : model.components) {
        h = ::vimo::testing::bit_hash(std::span<const uint64_t>(&k.line, 1), h);
        h = ::vimo::testing::bit_hash(std::span<const float>(&k.level, 1), h);
      }
      h = ::vimo::testing::bit_hash_of(model.normalised_threshold, h);
      h = ::vimo::testing::bit_hash_of(model.previous_threshold, h);
    }
    EXPECT_EQ(h, c.hash) << c.rate << " " << c.resolution;
  }
}

// Spectra of powers far below hearing, down to subnormal ones (whose
// logarithms the level steps take one at a time), beside zeros and one
// audible line, give the bits they gave when these hashes were taken.
TEST(WindowBandThresholds, PowersFarBelowHearingKeepTheirBits) {
  Model model(48000, 1024, 2);
  const pwc::BandLayout layout(48000, 1024, 128, 2);
  uint64_t h = ::vimo::testing::kBitHashSeed;
  std::vector<float> lines;
  for (const float scale : {1e-33F, 1e-36F, 1e-40F}) {
    std::vector<float> power(1024, 0.0F);
    for (uint64_t l = 0; l < 600; ++l) power[l] = scale * static_cast<float>(l % 7 + 1);
    power[700] = 1e-9F;
    for (const bool short_frame : {false, true}) {
      std::vector<float> out(short_frame ? layout.short_bands : layout.long_bands);
      ASSERT_TRUE(window_band_thresholds(model, power.data(), short_frame ? 640 : 2048, 0.02F, false, short_frame,
                                         layout, lines, out));
      h = ::vimo::testing::bit_hash_of(out, h);
      h = ::vimo::testing::bit_hash_of(model.normalised_threshold, h);
    }
  }
  EXPECT_EQ(h, 11845462235327064690ULL);
}

}  // namespace comp_zu_perceptual_band_pass_test
}  // namespace vimo::zu::perceptual
