// The transparent coder's per-record encoder: the widening of the noise
// shaping towards the gain target, the fall back to plain quantisation and
// the state that carries a stream from unit to unit.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/zu/lpc/predictor.h"
#include "comp/zu/scale_factor_levels.h"

namespace vimo::zu::lpc::transparent {
namespace comp_zu_encoder_model_waveform_coding_transparent_record_test {

std::vector<float> music(size_t n, uint32_t seed, double noise_level = 0.003) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, noise_level);
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    x[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1250 * t) + noise(rng));
  }
  return x;
}

// An order-6 predictor that fits the material above reasonably.
const std::vector<uint32_t> kIndices = {8, 56, 30, 36, 31, 33};

struct Coded {
  std::vector<int32_t> levels;
  uint32_t passes = 0;
  double gamma = 0.0;
  double gain_db = 0.0;
  std::vector<uint32_t> indices;
};

Coded code(const std::vector<float>& x, std::optional<double> target, std::vector<uint32_t> indices = kIndices,
           uint32_t k = 120) {
  Encoder e;
  EXPECT_EQ(e.init(6, 6, 16), VIMO_RC_OK);
  e.set_step(vimo::zu::scale_factor_levels_16[k], static_cast<int32_t>(vimo::zu::awc::step_table[k]));
  e.set_target(target);
  EXPECT_TRUE(e.set_coefficients(indices));
  EXPECT_TRUE(e.set_noise_shaping(indices, 0.5));
  Coded c;
  c.levels.resize(x.size());
  EXPECT_TRUE(e.encode(x, c.levels));
  c.passes = e.passes();
  c.gamma = e.gamma();
  c.gain_db = e.measured_gain_db();
  c.indices.assign(e.indices().begin(), e.indices().end());
  return c;
}

TEST(TransparentRecord, ShapingWidensUntilTheGainComesWithinOneDecibel) {
  const std::vector<float> x = music(512, 1);
  const Coded plain = code(x, std::nullopt);
  ASSERT_EQ(plain.passes, 1u);
  EXPECT_DOUBLE_EQ(plain.gamma, 0.5);
  const double h = plain.gain_db;

  // 1.5 dB short of the target (18.5 against 20): a second run at 0.55.
  const Coded short_by_more = code(x, h + 1.5);
  EXPECT_GE(short_by_more.passes, 2u);
  EXPECT_NEAR(short_by_more.gamma, 0.5 + 0.05 * (short_by_more.passes - 1), 1e-12);
  // 0.5 dB short (19.5 against 20): within the dB, no rerun.
  const Coded short_by_less = code(x, h + 0.5);
  EXPECT_EQ(short_by_less.passes, 1u);
  EXPECT_EQ(short_by_less.levels, plain.levels);
  // Out of reach: four runs (0.5, 0.55, 0.6, 0.65), the last one kept.
  const Coded unreachable = code(x, h + 100.0);
  EXPECT_EQ(unreachable.passes, 4u);
  EXPECT_NEAR(unreachable.gamma, 0.65, 1e-12);
}

TEST(TransparentRecord, NoShapedGainFallsBackToPlainQuantisation) {
  // White noise against a predictor that claims a strong resonance: the
  // residual is louder than the signal, so the record drops its prediction.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.2);
  std::vector<float> x(256);
  for (auto& v : x) v = static_cast<float>(noise(rng));
  const std::vector<uint32_t> strong = {60, 4, 60, 4, 60, 4};
  const Coded c = code(x, std::nullopt, strong);
  EXPECT_LT(c.gain_db, 0.1);
  EXPECT_EQ(c.indices, std::vector<uint32_t>(6, kZeroIndex));
  // Without prediction the levels are the samples quantised by the step;
  // only the first one still carries the last feedback of the shaped pass,
  // whose state the fallback runs on from.
  const float step = vimo::zu::scale_factor_levels_16[120];
  for (size_t k = 1; k < x.size(); ++k)
    EXPECT_EQ(c.levels[k], static_cast<int32_t>(std::floor(x[k] / step + 0.5f))) << k;
}

TEST(TransparentRecord, SavedStateContinuesTheStream) {
  const std::vector<float> x = music(1024, 3);
  const std::span<const float> first(x.data(), 512);
  const std::span<const float> second(x.data() + 512, 512);
  Encoder a;
  ASSERT_EQ(a.init(6, 6, 16), VIMO_RC_OK);
  a.set_step(vimo::zu::scale_factor_levels_16[100], static_cast<int32_t>(vimo::zu::awc::step_table[100]));
  ASSERT_TRUE(a.set_coefficients(kIndices));
  ASSERT_TRUE(a.set_noise_shaping(kIndices, 0.5));
  std::vector<int32_t> levels(512);
  ASSERT_TRUE(a.encode(first, levels));
  Encoder::State state;
  a.save(state);
  EXPECT_EQ(state.history.size(), 6u);
  EXPECT_EQ(state.noise.size(), 14u);  // 2 (N + 1)

  std::vector<int32_t> continued(512);
  ASSERT_TRUE(a.encode(second, continued));
  Encoder b = a;
  ASSERT_EQ(b.init(6, 6, 16), VIMO_RC_OK);
  b.set_step(vimo::zu::scale_factor_levels_16[100], static_cast<int32_t>(vimo::zu::awc::step_table[100]));
  ASSERT_TRUE(b.set_coefficients(kIndices));
  ASSERT_TRUE(b.set_noise_shaping(kIndices, 0.5));
  b.restore(state);
  std::vector<int32_t> resumed(512);
  ASSERT_TRUE(b.encode(second, resumed));
  EXPECT_EQ(resumed, continued);
  // A restored stream counts as a unit's first subblock again: a run no
  // longer than the order is refused.
  b.restore(state);
  std::vector<int32_t> few(6);
  EXPECT_FALSE(b.encode(std::span<const float>(x.data(), 6), few));
}

}  // namespace comp_zu_encoder_model_waveform_coding_transparent_record_test
}  // namespace vimo::zu::lpc::transparent
