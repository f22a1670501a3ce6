#include "comp/zu/lpc/predictor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace vimo::zu::lpc {
namespace comp_zu_lpc_predictor_test {

TEST(LpcReflection, TableLevels) {
  EXPECT_EQ(reflection_q23[0], -8382982);
  EXPECT_EQ(reflection_q23[32], 0);
  EXPECT_EQ(reflection_q23[40], 6388715);
  EXPECT_EQ(reflection_q23[63], 8381384);
  for (uint32_t i = 0; i < 64; ++i)
    EXPECT_EQ(reflection_q23[i], std::llround(std::tanh((int(i) - 32) / 8.0) * 8388608.0)) << i;
  EXPECT_EQ(reflection_float(40), 6388715.0f / 8388608.0f);
}

TEST(LpcLossless, OrderOneIndexFortyTruncatesTowardZero) {
  lossless::Encoder encoder(1);
  const uint32_t idx[] = {40};
  ASSERT_TRUE(encoder.set_coefficients(idx));
  EXPECT_EQ(encoder.coefficients()[0], 6388715);
  const std::vector<int32_t> x = {1000, 1000, -1000, -1000};
  std::vector<int32_t> prediction(4);
  encoder.reset_history();
  ASSERT_TRUE(encoder.predict(x, prediction));
  // The first sample is predicted from silence.
  EXPECT_EQ(prediction, (std::vector<int32_t>{0, 761, 761, -761}));
  encoder.reset_history();
  std::vector<int32_t> e(4);
  ASSERT_TRUE(encoder.residuals(x, e));
  EXPECT_EQ(e, (std::vector<int32_t>{1000, 239, -1761, -239}));
}

// The step-up against the textbook recursion, stage by stage into a fresh
// list (a[m] = old[m] - k old[k - 1 - m] / 2^23, truncating), on random
// lists of every order and every parity of stage; and the order fit against
// the first stage whose coefficients leave 32 bits.
TEST(LpcLossless, StepUpFollowsTheRecursionAndTheFitCutsAtTheFirstWideStage) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const uint32_t order = 1 + static_cast<uint32_t>(round % 16);
    std::vector<uint32_t> idx(order);
    // Mostly strong coefficients, so that some lists grow past 32 bits.
    for (auto& i : idx) i = rng() % 3 == 0 ? static_cast<uint32_t>(rng() % 64) : 56 + static_cast<uint32_t>(rng() % 8);
    std::array<int64_t, kMaxOrder> want{};
    uint64_t wide_stage = order;
    for (uint64_t k = 0; k < order; ++k) {
      std::array<int64_t, kMaxOrder> next{};
      next[k] = reflection_q23[idx[k]];
      for (uint64_t m = 0; m < k; ++m) {
        next[m] = want[m] - (next[k] * want[k - 1 - m]) / (int64_t{1} << 23);
        if (wide_stage == order && (next[m] < INT32_MIN || next[m] > INT32_MAX)) wide_stage = k;
      }
      want = next;
    }
    std::array<int64_t, kMaxOrder> got{};
    ASSERT_TRUE(step_up_q23(idx, got));
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + order, got.begin())) << "round " << round;
    std::vector<uint32_t> fitted = idx;
    EXPECT_EQ(fit_order_q23(fitted), wide_stage == order) << "round " << round;
    for (uint64_t k = 0; k < order; ++k)
      EXPECT_EQ(fitted[k], k < wide_stage ? idx[k] : kZeroIndex) << "round " << round << " stage " << k;
  }
}

TEST(LpcLossless, RefusesWrongCountsAndKeepsTheOldPredictor) {
  lossless::Encoder encoder(2);
  const uint32_t good[] = {40, 30};
  ASSERT_TRUE(encoder.set_coefficients(good));
  const auto kept = encoder.coefficients();
  const uint32_t one[] = {40};
  const uint32_t bad_index[] = {40, 64};
  EXPECT_FALSE(encoder.set_coefficients(one));
  EXPECT_FALSE(encoder.set_coefficients(bad_index));
  EXPECT_EQ(encoder.coefficients(), kept);
  std::vector<uint32_t> seventeen(17, 32);
  std::array<int64_t, 17> a{};
  EXPECT_FALSE(step_up_q23(seventeen, a));
}

// Sixteen reflection coefficients of +0.999 step up to coefficients that
// grow like the binomials: stage 13 is the first whose coefficients leave
// 32 bits, and with it the encoder refuses the list. The order is lowered
// to the twelve stages that fit: the stages after them become
// zero reflection coefficients, the count stays, and the predictor is that
// of the first ten stages. A list that fits stays as it is.
TEST(LpcLossless, APredictorBeyondThirtyTwoBitsIsCodedAtTheHighestOrderThatFits) {
  lossless::Encoder encoder(16);
  std::vector<uint32_t> steep(16, 63);
  ASSERT_FALSE(encoder.set_coefficients(steep));
  EXPECT_FALSE(fit_order_q23(steep));
  std::vector<uint32_t> want(16, kZeroIndex);
  std::fill_n(want.begin(), 12, 63u);
  EXPECT_EQ(steep, want);
  ASSERT_TRUE(encoder.set_coefficients(steep));
  lossless::Encoder first(12);
  ASSERT_TRUE(first.set_coefficients(std::span<const uint32_t>(steep.data(), 12)));
  EXPECT_EQ(encoder.coefficients(), first.coefficients());
  EXPECT_TRUE(fit_order_q23(steep)) << "a fitted list fits";

  std::vector<uint32_t> fits = {63, 5, 40, 30, 20, 50, 10, 44, 32, 33, 28, 36};
  const auto kept = fits;
  EXPECT_TRUE(fit_order_q23(fits));
  EXPECT_EQ(fits, kept);
  lossless::Encoder twelve(12);
  EXPECT_TRUE(twelve.set_coefficients(fits));
}

TEST(LpcLossless, ZeroIndicesPassSamplesAndHistoryCarriesAcrossSubblocks) {
  lossless::Encoder flat(3);
  const uint32_t zeros[] = {32, 32, 32};
  ASSERT_TRUE(flat.set_coefficients(zeros));
  const std::vector<int32_t> x = {5, -7, INT32_MIN, INT32_MAX};
  std::vector<int32_t> e(4);
  ASSERT_TRUE(flat.residuals(x, e));
  EXPECT_EQ(e, x);

  // One call over 600 samples equals two calls over a split of them (the
  // history carries; chunks inside a call are invisible).
  std::mt19937 rng(5);
  std::vector<int32_t> s(600);
  for (auto& v : s) v = static_cast<int32_t>(rng());  // full-scale noise: the sums wrap
  lossless::Encoder a(8), b(8);
  const std::vector<uint32_t> idx = {50, 20, 40, 10, 33, 60, 1, 45};
  ASSERT_TRUE(a.set_coefficients(idx));
  ASSERT_TRUE(b.set_coefficients(idx));
  std::vector<int32_t> whole(600), parts(600);
  ASSERT_TRUE(a.residuals(s, whole));
  ASSERT_TRUE(b.residuals(std::span(s).first(5), std::span(parts).first(5)));
  ASSERT_TRUE(b.residuals(std::span(s).subspan(5), std::span(parts).subspan(5)));
  EXPECT_EQ(whole, parts);
  // Splits with pieces shorter than, as long as and longer than the order,
  // and residuals written over their own samples, give the same residuals.
  const std::vector<std::vector<size_t>> splits = {{1, 1, 1, 597}, {8, 8, 584}, {3, 9, 7, 16, 565}, {600}};
  for (const bool in_place : {false, true}) {
    for (const auto& split : splits) {
      lossless::Encoder c(8);
      ASSERT_TRUE(c.set_coefficients(idx));
      std::vector<int32_t> got = s;
      size_t at = 0;
      for (const size_t n : split) {
        const auto from = std::span<const int32_t>(s).subspan(at, n);
        ASSERT_TRUE(
            c.residuals(in_place ? std::span<const int32_t>(got).subspan(at, n) : from, std::span(got).subspan(at, n)));
        at += n;
      }
      EXPECT_EQ(got, whole) << "split of " << split.size() << (in_place ? ", in place" : "");
    }
  }
  // A decoder's inverse with wrapping sums restores the samples exactly.
  lossless::Encoder inverse(8);
  ASSERT_TRUE(inverse.set_coefficients(idx));
  std::vector<int32_t> restored(600);
  for (uint64_t k = 0; k < 600; ++k) {
    // Sample k predicted from the restored past.
    int32_t p = 0;
    if (k > 0) {
      int32_t window[16] = {};
      for (uint32_t j = 0; j < 8; ++j) window[j] = k >= 8 - j ? restored[k - 8 + j] : 0;
      p = predict_one(inverse.coefficients().data(), 8, window + 7);
    }
    restored[k] = static_cast<int32_t>(static_cast<uint32_t>(whole[k]) + static_cast<uint32_t>(p));
  }
  EXPECT_EQ(restored, s);
}

// The predictions and residuals of every order (each order has its own
// unrolled loop) over lengths that fill the wide lanes and leave tails
// equal the one-sample prediction: on full-scale noise whose sums wrap, on
// runs of the extremes, on alternating extremes and on silence.
TEST(LpcLossless, ResidualsOfEveryOrderEqualOneSamplePredictions) {
  std::mt19937 rng(9);
  enum Fill { Noise, Lowest, Highest, Alternating, Silence };
  for (uint32_t order = 1; order <= kMaxOrder; ++order) {
    for (Fill fill : {Noise, Lowest, Highest, Alternating, Silence}) {
      for (uint64_t n : {0u, 1u, 7u, 8u, 9u, 17u, 263u, 700u}) {
        if (fill != Noise && n != 17 && n != 263) continue;
        std::vector<uint32_t> idx(order);
        for (auto& i : idx) i = 24 + rng() % 17;
        lossless::Encoder encoder(order);
        ASSERT_TRUE(encoder.set_coefficients(idx)) << order;
        std::vector<int32_t> x(n);
        for (uint64_t k = 0; k < n; ++k) {
          switch (fill) {
            case Noise:
              x[k] = static_cast<int32_t>(rng());
              break;
            case Lowest:
              x[k] = INT32_MIN;
              break;
            case Highest:
              x[k] = INT32_MAX;
              break;
            case Alternating:
              x[k] = k % 2 == 0 ? INT32_MAX : INT32_MIN;
              break;
            case Silence:
              x[k] = 0;
              break;
          }
        }
        std::vector<int32_t> e(n);
        ASSERT_TRUE(encoder.residuals(x, e));
        lossless::Encoder predictor(order);
        ASSERT_TRUE(predictor.set_coefficients(idx));
        std::vector<int32_t> pred(n);
        ASSERT_TRUE(predictor.predict(x, pred));
        std::vector<int32_t> window(order + n, 0);
        std::copy(x.begin(), x.end(), window.begin() + order);
        for (uint64_t k = 0; k < n; ++k) {
          const int32_t p = predict_one(encoder.coefficients().data(), order, window.data() + order + k - 1);
          ASSERT_EQ(pred[k], p) << "order " << order << " fill " << fill << " n " << n << " k " << k;
          ASSERT_EQ(e[k], static_cast<int32_t>(static_cast<uint32_t>(x[k]) - static_cast<uint32_t>(p)))
              << "order " << order << " fill " << fill << " n " << n << " k " << k;
        }
      }
    }
  }
}

TEST(LpcTransparent, ZeroIndicesQuantiseTheSignalItself) {
  transparent::Encoder encoder;
  ASSERT_EQ(encoder.init(2, 2, 16), VIMO_RC_OK);
  const uint32_t idx[] = {32, 32};
  ASSERT_TRUE(encoder.set_coefficients(idx));
  ASSERT_TRUE(encoder.set_noise_shaping(idx, 0.5));
  const float step = 4.0f / 32768.0f;
  encoder.set_step(step, 4);
  encoder.reset();
  const std::vector<float> x = {0.0f, 0.5f, -0.25f, 3.0f / 32768.0f, -1.0f / 32768.0f, 0.125f};
  std::vector<int32_t> t(x.size());
  ASSERT_TRUE(encoder.encode(x, t));
  for (size_t k = 0; k < x.size(); ++k) {
    EXPECT_EQ(t[k], static_cast<int32_t>(std::floor(x[k] / step + 0.5f))) << k;  // u = x, no feedback
    EXPECT_EQ(encoder.reconstruction()[k], t[k] * 4) << k;
  }
}

TEST(LpcTransparent, FineStepReconstructsWithinTheShapedRoundingError) {
  // 24 bits, precision 1, code 0: step 2^-23, p = 1.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> x(512);
  float y = 0.0f;
  for (auto& v : x) v = y = 0.9f * y + noise(rng);
  transparent::Encoder encoder;
  ASSERT_EQ(encoder.init(2, 2, 24), VIMO_RC_OK);
  const uint32_t idx[] = {50, 28};
  ASSERT_TRUE(encoder.set_coefficients(idx));
  ASSERT_TRUE(encoder.set_noise_shaping(idx, 0.5));
  encoder.set_step(1.0f / 8388608.0f, 1);
  encoder.reset();
  std::vector<int32_t> t(x.size());
  ASSERT_TRUE(encoder.encode(x, t));
  EXPECT_EQ(std::vector<uint32_t>(encoder.indices().begin(), encoder.indices().end()), (std::vector<uint32_t>{50, 28}));
  // A decoder's reconstruction from the indices and t.
  lossless::Encoder predictor(2);
  ASSERT_TRUE(predictor.set_coefficients(idx));
  predictor.reset_history();
  std::vector<int32_t> rebuilt(x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    const int64_t* a = predictor.coefficients().data();
    const int32_t pred = k == 0 ? 0 : (k == 1 ? predict_one(a, 1, &rebuilt[0]) : predict_one(a, 2, &rebuilt[k - 1]));
    rebuilt[k] = pred + t[k];
    EXPECT_EQ(rebuilt[k], encoder.reconstruction()[k]) << k;
    EXPECT_NEAR(rebuilt[k] / 8388608.0, x[k], 8.0 / 8388608.0) << k;
  }
}

TEST(LpcTransparent, ResonantIndicesOnNoiseFallBackToPlainQuantisation) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> white(-0.5f, 0.5f);
  std::vector<float> x(256);
  for (auto& v : x) v = white(rng);
  transparent::Encoder encoder;
  ASSERT_EQ(encoder.init(2, 2, 16), VIMO_RC_OK);
  const uint32_t idx[] = {60, 4};  // a strong resonance the noise does not have
  ASSERT_TRUE(encoder.set_coefficients(idx));
  ASSERT_TRUE(encoder.set_noise_shaping(idx, 0.5));
  encoder.set_step(64.0f / 32768.0f, 64);
  encoder.reset();
  std::vector<int32_t> t(x.size());
  ASSERT_TRUE(encoder.encode(x, t));
  EXPECT_EQ(std::vector<uint32_t>(encoder.indices().begin(), encoder.indices().end()), (std::vector<uint32_t>{32, 32}));
}

// White noise coded with the indices of a resonance it does not have, one
// first subblock of 64 samples at 16 bits with a step of 64.
struct ShapedNoise {
  ShapedNoise(unsigned seed, uint32_t first, uint32_t second) : x(64), t(64) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> white(-0.5f, 0.5f);
    for (auto& v : x) v = white(rng);
    EXPECT_EQ(encoder.init(2, 2, 16), VIMO_RC_OK);
    const uint32_t idx[] = {first, second};
    EXPECT_TRUE(encoder.set_coefficients(idx));
    EXPECT_TRUE(encoder.set_noise_shaping(idx, 0.5));
    encoder.set_step(kStep, 64);
    encoder.reset();
    EXPECT_TRUE(encoder.encode(x, t));
  }
  int32_t plain(size_t k) const { return static_cast<int32_t>(std::floor(x[k] / kStep + 0.5f)); }
  static constexpr float kStep = 64.0f / 32768.0f;
  std::vector<float> x;
  std::vector<int32_t> t;
  transparent::Encoder encoder;
};

// Shaped coding that gains less than 0.1 dB, though not nothing, falls back
// to plain quantisation with all indices 32.
TEST(LpcTransparent, AGainBelowATenthOfADecibelFallsBackToPlainQuantisation) {
  ShapedNoise f(7, 34, 32);
  ASSERT_GE(f.encoder.measured_gain_db(), 0.0);
  ASSERT_LT(f.encoder.measured_gain_db(), 0.1);
  EXPECT_EQ(std::vector<uint32_t>(f.encoder.indices().begin(), f.encoder.indices().end()),
            (std::vector<uint32_t>{32, 32}));
  for (size_t k = 0; k < f.x.size(); ++k) EXPECT_EQ(f.t[k], f.plain(k)) << k;
}

// The fallback runs on from the state the shaped pass left: the history and
// the shaping memory are not restored, so the pass's last feedback reaches
// the first sample (after a reset a restored state would have none); from
// the second sample on the zero weights quantise the signal itself.
TEST(LpcTransparent, TheFallbackRunsOnFromTheStateTheShapedPassLeft) {
  ShapedNoise f(1, 60, 32);
  ASSERT_LT(f.encoder.measured_gain_db(), 0.1);
  EXPECT_EQ(std::vector<uint32_t>(f.encoder.indices().begin(), f.encoder.indices().end()),
            (std::vector<uint32_t>{32, 32}));
  EXPECT_NE(f.t[0], f.plain(0));
  for (size_t k = 1; k < f.x.size(); ++k) EXPECT_EQ(f.t[k], f.plain(k)) << k;
}

TEST(LpcTransparent, Refusals) {
  transparent::Encoder encoder;
  EXPECT_NE(encoder.init(17, 17, 16), VIMO_RC_OK);
  EXPECT_NE(encoder.init(2, 3, 16), VIMO_RC_OK);
  ASSERT_EQ(encoder.init(2, 2, 16), VIMO_RC_OK);
  const uint32_t idx[] = {32, 32};
  ASSERT_TRUE(encoder.set_coefficients(idx));
  EXPECT_FALSE(encoder.set_coefficients(std::span<const uint32_t>(idx, 1)));
  encoder.set_step(1.0f / 32768.0f, 1);
  std::vector<int32_t> t(2);
  const std::vector<float> short_first = {0.1f, 0.2f};
  EXPECT_FALSE(encoder.encode(short_first, t));  // the first subblock must exceed the order
  for (const float bad : {std::nanf(""), INFINITY, 1e30f}) {
    encoder.reset();
    std::vector<float> x = {0.1f, 0.2f, bad, 0.3f};
    std::vector<int32_t> out(x.size());
    EXPECT_FALSE(encoder.encode(x, out)) << bad;
  }
}

}  // namespace comp_zu_lpc_predictor_test
}  // namespace vimo::zu::lpc
