/*
 * Checks the steps that turn quantised MDCT lines into a finished spectrum: dequantisation, pair
 * rotation, band replication, noise filling and group mixing, plus the gain table and noise
 * generator behind them. Small builders make payloads, stream records and spectra, mostly of one
 * repeated value, so that expected results can be worked out by hand. dequantise gives the frame
 * spectra their shape, so the rotation test runs it before touching a line. The noise checks run a
 * second generator in step with the tested one, which makes the number and order of draws part of
 * what is verified.
 */
#include "comp/zu/decoder/pwc/reconstruct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/zu/pwc/band_tables.h"

namespace vimo::zu::decoder::pwc {
namespace comp_zu_decoder_pwc_reconstruct_test {

// A payload of one frame and one group of n streams, every line q, every
// scale factor sf.
Payload one_frame(uint32_t mode, uint64_t n, int32_t q, int32_t sf, uint32_t rate = 48000) {
  // Both shapes hold 1024 lines per stream: 8 windows of 128 in mode 1, otherwise 1 window of
  // 1024.
  const bool is_short = mode == 1;
  const uint64_t W = is_short ? 8 : 1, L = is_short ? 128 : 1024;
  Payload p;
  p.group_sizes = {n};
  p.frames.resize(1);
  p.frames[0].window_mode = mode;
  GroupRecord& g = p.frames[0].groups.emplace_back();
  g.bandwidth = L;
  // Short frames carry two rows of scale factors, the first for windows 0 to 3 and the second for
  // windows 4 to 7. Long frames carry one row.
  g.scale_factors.reset(is_short ? 2 : 1, zu::pwc::band_count(rate, 0, static_cast<int32_t>(mode)));
  std::fill(g.scale_factors.data.begin(), g.scale_factors.data.end(), sf);
  for (uint64_t k = 0; k < n; ++k) {
    StreamRecord& s = g.streams.emplace_back();
    s.stream_index = k;
    s.mdct_coeffs.reset(W, L);
    std::fill(s.mdct_coeffs.data.begin(), s.mdct_coeffs.data.end(), q);
  }
  return p;
}

std::vector<FrameList> lists(uint64_t n, uint64_t frames = 1) { return std::vector<FrameList>(n, FrameList(frames)); }

TEST(PwcReconstruct, ScaleFactorGainsFollowTheFormula) {
  const auto g = scale_factor_gains();
  ASSERT_EQ(g.size(), 256u);
  EXPECT_EQ(g[0], std::ldexp(1.0F, -20));
  EXPECT_EQ(g[255], 0.25F);
  // Index 85 is a third of the way up: -20 + 18 * 85 / 255 = -14, so its gain is 2^-14. Index 255
  // reaches 2^-2, the 0.25 checked above.
  for (uint32_t i : {1u, 85u, 128u, 200u})
    EXPECT_FLOAT_EQ(g[i], static_cast<float>(std::exp2(-20.0 + 18.0 * i / 255.0))) << i;
}

TEST(PwcReconstruct, DequantisationAppliesGainAndScaleFactors) {
  struct Case {
    int32_t global_gain;
    int32_t sf;
    float want;  // per unit line
  };
  const Case cases[] = {
      {0, 255, 0.25F},
      {16, 255, 0.5F},  // +16 doubles
      {-16, 255, 0.125F},
      {0, 0, std::ldexp(1.0F, -20)},
  };
  for (const Case& c : cases) {
    // Every line is quantised to 3, and the result is expected to be plainly proportional to it:
    // global gain 16 with scale factor 255 gives 3 * 0.5 = 1.5.
    Payload p = one_frame(0, 1, 3, c.sf);
    p.frames[0].groups[0].streams[0].global_gain = c.global_gain;
    auto spectra = lists(1);
    ASSERT_EQ(dequantise(p, scale_factor_gains(), 48000, 0, spectra), VIMO_RC_OK);
    const FrameSpectrum& f = spectra[0][0];
    ASSERT_TRUE((f.windows == 1 && f.lines == 1024));
    EXPECT_FLOAT_EQ(f.values[0], 3 * c.want) << c.global_gain << " " << c.sf;
    EXPECT_FLOAT_EQ(f.values[1023], 3 * c.want);
  }
  // A scale factor beyond the table is refused.
  Payload p = one_frame(0, 1, 1, 256);
  auto spectra = lists(1);
  EXPECT_EQ(dequantise(p, scale_factor_gains(), 48000, 0, spectra), VIMO_RC_ERROR);
  // A stream whose frame list has the wrong length.
  p = one_frame(0, 1, 1, 10);
  // Two frame slots for the stream, while the payload has one frame.
  spectra = lists(1, 2);
  EXPECT_EQ(dequantise(p, scale_factor_gains(), 48000, 0, spectra), VIMO_RC_ERROR);
}

TEST(PwcReconstruct, ShortFramesChangeScaleFactorsBetweenWindowsThreeAndFour) {
  Payload p = one_frame(1, 1, 1, 255, 44100);
  Matrix& sf = p.frames[0].groups[0].scale_factors;
  // Row 0 stays at 255 (gain 0.25) and row 1 drops to 0 (gain 2^-20), so the window at which the
  // gain changes shows which row was used.
  std::fill(sf.row(1), sf.row(1) + sf.columns, 0);
  auto spectra = lists(1);
  ASSERT_EQ(dequantise(p, scale_factor_gains(), 44100, 0, spectra), VIMO_RC_OK);
  FrameSpectrum& f = spectra[0][0];
  ASSERT_EQ(f.windows, 8u);
  for (uint64_t w = 0; w < 8; ++w) EXPECT_EQ(f.window(w)[5], w < 4 ? 0.25F : std::ldexp(1.0F, -20)) << w;
}

TEST(PwcReconstruct, PairRotationTurnsTheExtensionBands) {
  for (uint32_t angle : {0u, 16u}) {
    Payload p = one_frame(0, 2, 0, 255);
    GroupRecord& g = p.frames[0].groups[0];
    g.pca_pairs.push_back({0, 1, 0, std::vector<uint32_t>(5, angle)});
    auto spectra = lists(2);
    ASSERT_EQ(dequantise(p, scale_factor_gains(), 48000, 0, spectra), VIMO_RC_OK);
    // The payload's lines are all 0, so after dequantisation both spectra are silent and this is
    // the only input to the rotation.
    spectra[0][0].values[100] = 1.0F;  // (x, y) = (1, 0)
    RotationWork work;
    ASSERT_EQ(rotate_pairs(p, 48000, 0, spectra, work), VIMO_RC_OK);
    if (angle == 0) {
      EXPECT_EQ(spectra[0][0].values[100], 1.0F);
      EXPECT_EQ(spectra[1][0].values[100], 0.0F);
    } else {
      // Angle index 16 acts as 45 degrees: (1, 0) becomes (cos 45, sin 45), about (0.7071,
      // 0.7071).
      EXPECT_NEAR(spectra[0][0].values[100], 0.70710678F, 1e-6);
      EXPECT_NEAR(spectra[1][0].values[100], 0.70710678F, 1e-6);
    }
  }
  // Only one of the pair with replication levels.
  Payload p = one_frame(0, 2, 0, 255);
  GroupRecord& g = p.frames[0].groups[0];
  g.pca_pairs.push_back({0, 1, 0, std::vector<uint32_t>(5, 3)});
  // Stream 0 gets levels and stream 1 has none; the rotation must refuse such a pair.
  g.streams[0].bwe_gains.reset(1, 64);
  auto spectra = lists(2);
  ASSERT_EQ(dequantise(p, scale_factor_gains(), 48000, 0, spectra), VIMO_RC_OK);
  RotationWork work;
  EXPECT_EQ(rotate_pairs(p, 48000, 0, spectra, work), VIMO_RC_ERROR);
}

// A stream of grid 0 (64 bands of 16 lines) whose extension starts at band
// `start`, replicating from [b0, b1) with every level `level`.
StreamRecord replicated(uint64_t start, uint64_t b0, uint64_t b1, int32_t level, uint32_t step) {
  StreamRecord s;
  s.bwe_grid = 0;
  s.bwe_start = start;
  s.bwe_source_begin = b0;
  s.bwe_source_end = b1;
  s.bwe_gain_step = step;
  s.bwe_gains.reset(1, 64 - start);
  std::fill(s.bwe_gains.data.begin(), s.bwe_gains.data.end(), level);
  return s;
}

// Each line's value is its own index, so a copied line reveals which source line it came from.
FrameSpectrum ramp() {
  FrameSpectrum f{1, 1024, 0, std::vector<float>(1024, 0.0F)};
  for (uint64_t l = 0; l < 1024; ++l) f.values[l] = static_cast<float>(l);
  return f;
}

TEST(PwcReconstruct, ReplicationWalksTheSourceBackAndForth) {
  WorkRecord work;
  work.coded_rate = 48000;
  // O = 1 at 3 dB: 10^(-57/20).
  FrameSpectrum f = ramp();
  ASSERT_TRUE(replicate_bands(work, replicated(60, 2, 5, 1, 2), f));
  const int order[] = {4, 3, 2, 3, 4, 3, 2, 3};
  const double g = std::pow(10.0, -57.0 / 20.0);
  for (uint64_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(f.values[960 + i], static_cast<float>(order[i] * g)) << i;
  EXPECT_EQ(f.values[959], 959.0F);  // below the extension
  // The sentinel keeps the coded lines; level 0 keeps them too.
  for (int32_t level : {30, 0}) {
    FrameSpectrum kept = ramp();
    ASSERT_TRUE(replicate_bands(work, replicated(60, 2, 5, level, 2), kept));
    EXPECT_EQ(kept.values[1000], 1000.0F) << level;
  }
  // A one-line source repeats that line and never leaves it.
  FrameSpectrum one = ramp();
  ASSERT_TRUE(replicate_bands(work, replicated(62, 7, 8, 1, 2), one));
  for (uint64_t l = 992; l < 1024; ++l) EXPECT_FLOAT_EQ(one.values[l], static_cast<float>(7 * g));
  // Empty or oversized sources and bad steps are refused.
  FrameSpectrum bad = ramp();
  // In turn: a source with no lines, a source ending one past the 1024 lines of the frame, and a
  // gain step of 4.
  EXPECT_FALSE(replicate_bands(work, replicated(60, 5, 5, 1, 2), bad));
  EXPECT_FALSE(replicate_bands(work, replicated(60, 5, 1025, 1, 2), bad));
  EXPECT_FALSE(replicate_bands(work, replicated(60, 2, 5, 1, 4), bad));
  // No levels: nothing to do.
  EXPECT_TRUE(replicate_bands(work, StreamRecord{}, bad));
}

TEST(PwcReconstruct, NoiseGeneratorSumsEightDraws) {
  NoiseGenerator gen;
  // The default seed must match the generator's own, and its state must run on between calls: five
  // values use up 40 draws.
  std::mt19937 ref;
  for (int k = 0; k < 5; ++k) {
    float s = 0.0F;
    // Each draw keeps 24 bits, which a float holds exactly, scaled into [0, 1). Eight of them have
    // mean 4 and variance 8/12, so the expression below has mean 0 and variance 1. The comparison
    // is exact, so the order of the float operations matters.
    for (int i = 0; i < 8; ++i) s += static_cast<float>(ref() & 0xFFFFFFu) * 0x1p-24F;
    EXPECT_EQ(gen.next(), (s - 4.0F) * (1.0F / std::sqrt(8.0F / 12.0F))) << k;
  }
}

TEST(PwcReconstruct, NoiseFillsBandsByLevelAndReference) {
  const std::span<const float> reference = noise_reference(48000, 0, false);
  ASSERT_EQ(reference.size(), 64u);
  EXPECT_TRUE(noise_reference(22050, 0, false).empty());
  EXPECT_EQ(noise_reference(48000, 1, true).size(), 8u);
  // Level 1 in band 63 only: amplitude sqrt(E / 16) times the noise.
  WorkRecord work;
  work.coded_rate = 48000;
  StreamRecord s;
  s.bwe_grid = 0;
  s.bwe_start = 60;
  s.bwe_power_step = 2;
  s.bwe_powers.reset(1, 4);
  s.bwe_powers.data = {0, 0, 0, 1};
  FrameSpectrum f{1, 1024, 0, std::vector<float>(1024, 0.0F)};
  NoiseGenerator replica;
  ASSERT_TRUE(fill_noise(work, s, f));
  const double A = std::sqrt(reference[63] / 16.0F);
  for (uint64_t l = 1008; l < 1024; ++l)
    EXPECT_FLOAT_EQ(f.values[l], static_cast<float>(static_cast<double>(replica.next()) * A)) << l;
  EXPECT_EQ(f.values[1007], 0.0F);
  // With replication levels the coded noise levels skip the explicitly
  // coded bands, and a replicated band takes the fixed floor energy.
  s.bwe_gain_step = 2;  // sentinel 30
  s.bwe_gains.reset(1, 4);
  // Bands 60 and 63 hold the sentinel and stay free of noise, band 61 is replicated, and band 62
  // has level 0 and takes noise scaled by its reference energy.
  s.bwe_gains.data = {30, 5, 0, 30};
  s.bwe_powers.data = {1, 1, 9, 9};  // the last two are surplus
  FrameSpectrum g{1, 1024, 0, std::vector<float>(1024, 0.0F)};
  ASSERT_TRUE(fill_noise(work, s, g));
  for (uint64_t l = 960; l < 976; ++l) EXPECT_EQ(g.values[l], 0.0F);
  for (uint64_t l = 1008; l < 1024; ++l) EXPECT_EQ(g.values[l], 0.0F);
  const double floor = std::sqrt(1.2589255e-10F / 16.0F);
  for (uint64_t l = 976; l < 992; ++l)
    EXPECT_FLOAT_EQ(g.values[l], static_cast<float>(static_cast<double>(replica.next()) * floor));
  const double band62 = std::sqrt(reference[62] / 16.0F);
  for (uint64_t l = 992; l < 1008; ++l)
    EXPECT_FLOAT_EQ(g.values[l], static_cast<float>(static_cast<double>(replica.next()) * band62));
}

TEST(PwcReconstruct, GroupMixesRespectLayers) {
  auto spectra = lists(2);
  for (FrameList& l : spectra) {
    l[0] = {1, 1024, 0, std::vector<float>(1024, 1.0F)};
  }
  // The first two fields are source and target group, the third the gain, with 0x800000 as unity
  // and so 0x400000 as one half.
  std::vector<context::PlanStep> steps = {
      {0, 1, 0x400000, 1, 0},  // target layer 2 above the step's 1: skipped
      {1, 0, 0x800000, 4, 0},  // unity, the target's own layer
  };
  const std::vector<uint32_t> layers = {4, 2};
  ASSERT_EQ(remix_groups(steps, layers, 0, spectra), VIMO_RC_OK);
  EXPECT_EQ(steps[0].skip, 1);
  EXPECT_EQ(steps[1].skip, 0);
  EXPECT_EQ(spectra[1][0].values[5], 1.0F);
  EXPECT_EQ(spectra[0][0].values[5], 2.0F);
  // Without a layer entry the half-gain step mixes.
  const std::vector<uint32_t> none = {kNoLayer, kNoLayer};
  steps[0].skip = 0;
  // The span covers the first step alone. Group 0 now holds 2, so group 1 becomes 1 + 0.5 * 2 = 2.
  ASSERT_EQ(remix_groups({steps.data(), 1}, none, 0, spectra), VIMO_RC_OK);
  EXPECT_EQ(spectra[1][0].values[5], 2.0F);
}

}  // namespace comp_zu_decoder_pwc_reconstruct_test
}  // namespace vimo::zu::decoder::pwc
