/*
 * Checks the pair rotation on sine and cosine waves, whose correlation and principal axis are
 * known in advance. The first three tests call the single-pair function and look at the item and
 * the samples; the last one drives whole subblocks through the solution cache.
 */
#include "comp/zu/encoder/model/waveform_coding/transparent/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "comp/zu/encoder/model/waveform_coding/autoregressive/icc.h"
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"

namespace vimo::zu::encoder::model::waveform_coding::transparent {
namespace comp_zu_encoder_model_waveform_coding_transparent_rotation_test {

// Zero-mean and orthogonal over whole periods.
std::vector<float> wave(size_t n, bool cosine) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    // One period is 64 samples, so the lengths 256 and 64 used below hold four periods and one.
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / 64.0;
    x[i] = static_cast<float>(cosine ? std::cos(phase) : std::sin(phase));
  }
  return x;
}

// For b = a the axis lies at 45 degrees, which is 16 steps of pi / 64. The first output is (a + b)
// / sqrt(2) = sqrt(2) a, and the second cancels to zero.
TEST(TransparentRotation, EqualStreamsTurnByAQuarterPi) {
  std::vector<float> a = wave(256, false);
  std::vector<float> b = a;
  const std::vector<float> original = a;
  std::optional<PairItem> item;
  ASSERT_TRUE(rotate_pair(a.data(), b.data(), a.size(), 3, 5, item));
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->a, 3u);
  EXPECT_EQ(item->b, 5u);
  EXPECT_EQ(item->angle, 16u);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i], 1.4142135f * original[i], 1e-6f);
    EXPECT_NEAR(b[i], 0.0f, 1e-6f);
  }
}

// The axis at 20 steps is 56.25 degrees, past the limit of 16, so the item names the streams in
// reverse with 32 - 20 = 12.
TEST(TransparentRotation, PastFortyFiveDegreesTheRolesSwap) {
  // b = tan(20 pi / 64) a: the axis quantises to 20, sent as {second, first, 12}.
  const double t = std::tan(20.0 * std::numbers::pi / 64.0);
  std::vector<float> a = wave(256, false);
  std::vector<float> b(a.size());
  for (size_t i = 0; i < a.size(); ++i) b[i] = static_cast<float>(t * a[i]);
  std::optional<PairItem> item;
  ASSERT_TRUE(rotate_pair(a.data(), b.data(), a.size(), 0, 1, item));
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->a, 1u);
  EXPECT_EQ(item->b, 0u);
  EXPECT_EQ(item->angle, 12u);
  // The first stream of the item (b) took the whole signal.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], 0.0f, 2e-6f);
}

// The first case fails the correlation limit of 0.99. The second is fully correlated, but
// atan(100) is about 31.8 steps, and it stays as it is because of its angle.
TEST(TransparentRotation, WeakOrNearlyVerticalPairsStayAsTheyAre) {
  struct Case {
    const char* what;
    double second_scale;  // b = scale x a + noise x cos
    double noise;
  };
  // Correlation 1 / sqrt(1 + e^2) = 0.98 with e = 0.2031.
  const Case cases[] = {{"correlation 0.98", 1.0, 0.2031}, {"axis nearer pi / 2 than 31 pi / 64", 100.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> a = wave(256, false);
    const std::vector<float> v = wave(256, true);
    std::vector<float> b(a.size());
    for (size_t i = 0; i < a.size(); ++i) b[i] = static_cast<float>(c.second_scale * a[i] + c.noise * v[i]);
    const std::vector<float> a0 = a;
    const std::vector<float> b0 = b;
    std::optional<PairItem> item;
    ASSERT_TRUE(rotate_pair(a.data(), b.data(), a.size(), 0, 1, item));
    EXPECT_FALSE(item.has_value());
    // Exact equality, since a pair without an item must not be written at all.
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
  }
}

TEST(TransparentRotation, UnitPairsGoToEachSubblocksEntry) {
  planner::UnitPlan unit;
  unit.stream_order = {7, 9};
  // Pairs hold positions in stream_order, not stream numbers: {0, 1} means streams 7 and 9.
  unit.pca_pairs = {{0, 1}};
  std::vector<FloatStreams> subblocks(2);
  const std::vector<float> x = wave(64, false);
  for (auto& sub : subblocks) {
    ASSERT_TRUE(sub.set_block_size(64));
    for (uint64_t s : {7u, 9u}) {
      auto* stream = sub.get_or_create(s);
      ASSERT_NE(stream, nullptr);
      std::copy(x.begin(), x.end(), stream->data());
    }
  }
  // The second subblock's pair is uncorrelated.
  const std::vector<float> v = wave(64, true);
  std::copy(v.begin(), v.end(), subblocks[1].get(9)->data());
  SolutionSet::Cache cache;
  ASSERT_TRUE(rotate_unit_pairs(subblocks, unit, cache));
  const auto* first =
      static_cast<vimo_zu_schema_pdu_awc_SubblockICC_t*>(cache[details::autoregressive::keys::icc_data(0)].get());
  const auto* second =
      static_cast<vimo_zu_schema_pdu_awc_SubblockICC_t*>(cache[details::autoregressive::keys::icc_data(1)].get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].angle, 16u);
  // An uncorrelated pair is no failure: the subblock still gets its cache entry, with an empty
  // list.
  EXPECT_TRUE(second->empty());

  // A pair whose stream the subblock lacks fails the step.
  unit.stream_order = {7, 8};
  EXPECT_FALSE(rotate_unit_pairs(subblocks, unit, cache));
  // Position 2 lies past the end of the two-entry stream order.
  unit.pca_pairs = {{0, 2}};
  EXPECT_FALSE(rotate_unit_pairs(subblocks, unit, cache));
}

}  // namespace comp_zu_encoder_model_waveform_coding_transparent_rotation_test
}  // namespace vimo::zu::encoder::model::waveform_coding::transparent
