#include "comp/zu/encoder/model/waveform_coding/autoregressive/icc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"
#include "comp/zu/icp/pair_prediction.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {
namespace comp_zu_encoder_model_waveform_coding_autoregressive_icc_test {

std::vector<int32_t> wave(uint64_t n, double amplitude, double phase = 0.0) {
  std::vector<int32_t> v(n);
  for (uint64_t i = 0; i < n; ++i)
    v[i] = static_cast<int32_t>(std::lround(amplitude * std::sin(0.05 * static_cast<double>(i) + phase)));
  return v;
}

TEST(InterChannelPrediction, TangentTableIsQ23) {
  for (uint32_t i = 0; i < 63; ++i)
    EXPECT_EQ(icp::factor_q23[i], std::llround(std::tan((static_cast<double>(i) - 31.0) * M_PI / 64.0) * 8388608.0))
        << i;
  EXPECT_EQ(icp::factor_q23[47], 1 << 23);
  EXPECT_EQ(icp::factor_q23[15], -(1 << 23));
}

TEST(InterChannelPrediction, PairDecisions) {
  const uint64_t n = 256;
  std::optional<pdu::generation::awc::PcaPair> item;
  // Identical streams: 45 degrees, index 47, factor 1: the second is zero.
  {
    auto x = wave(n, 1000), y = x;
    ASSERT_TRUE(predict_pair(x.data(), 16, y.data(), 16, n, 2, 5, n, item));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->a, 2u);
    EXPECT_EQ(item->b, 5u);
    EXPECT_EQ(item->angle, 47u);
    EXPECT_EQ(y, std::vector<int32_t>(n, 0));
    EXPECT_EQ(x, wave(n, 1000));
  }
  // Uncorrelated (quadrature) streams: no item, nothing changes.
  {
    auto x = wave(n * 4, 1000), y = wave(n * 4, 1000, M_PI / 2);
    const auto kept = y;
    ASSERT_TRUE(predict_pair(x.data(), 16, y.data(), 16, n * 4, 0, 1, n * 4, item));
    EXPECT_FALSE(item.has_value());
    EXPECT_EQ(y, kept);
  }
  // The second dominating: the roles swap and the first is predicted.
  {
    auto x = wave(n, 1000), y = wave(n, 2000);
    const auto y_kept = y;
    ASSERT_TRUE(predict_pair(x.data(), 16, y.data(), 16, n, 0, 1, n, item));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->a, 1u);
    EXPECT_EQ(item->b, 0u);
    EXPECT_GE(item->angle, 15u);
    EXPECT_LE(item->angle, 47u);
    EXPECT_EQ(y, y_kept);
    EXPECT_NE(x, wave(n, 1000));
  }
  // Silence: no item.
  {
    std::vector<int32_t> x(n, 0), y(n, 0);
    ASSERT_TRUE(predict_pair(x.data(), 16, y.data(), 16, n, 0, 1, n, item));
    EXPECT_FALSE(item.has_value());
  }
  // 16 and 24 bits: the factor follows the widths, so the 24-bit copy of a
  // 16-bit stream is predicted to zero.
  {
    auto x = wave(n, 1000);
    std::vector<int32_t> y(n);
    for (uint64_t i = 0; i < n; ++i) y[i] = x[i] * 256;
    ASSERT_TRUE(predict_pair(x.data(), 16, y.data(), 24, n, 0, 1, n, item));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->angle, 47u);
    EXPECT_EQ(y, std::vector<int32_t>(n, 0));
  }
  // Streams of different lengths fail once an item is due.
  {
    auto x = wave(n, 1000), y = x;
    EXPECT_FALSE(predict_pair(x.data(), 16, y.data(), 16, n, 0, 1, n - 1, item));
  }
}

// The correlation limit 0.4: a pair whose streams correlate at about 0.45
// is predicted, one at about 0.35 gets no item and keeps its signal. The
// second stream is the first shifted in phase by acos(rho), at a smaller
// level so the principal axis stays clear of 45 degrees.
TEST(InterChannelPrediction, CorrelationLimit) {
  const uint64_t n = 4096;
  struct Case {
    double rho;
    bool predicted;
  };
  for (const Case& c : {Case{0.45, true}, Case{0.35, false}}) {
    auto x = wave(n, 1000), y = wave(n, 800, std::acos(c.rho));
    const auto x_kept = x, y_kept = y;
    const pca::PairAngle estimate = pca::angle_of_pair(x.data(), n, y.data(), 1.0);
    ASSERT_NEAR(estimate.correlation, c.rho, 0.01) << c.rho;
    std::optional<pdu::generation::awc::PcaPair> item;
    ASSERT_TRUE(predict_pair(x.data(), 16, y.data(), 16, n, 0, 1, n, item)) << c.rho;
    EXPECT_EQ(item.has_value(), c.predicted) << c.rho;
    EXPECT_EQ(x, x_kept) << c.rho;
    if (c.predicted) {
      EXPECT_EQ(item->a, 0u);
      EXPECT_EQ(item->b, 1u);
      EXPECT_NE(y, y_kept);
    } else {
      EXPECT_EQ(y, y_kept) << c.rho;
    }
  }
}

TEST(InterChannelPrediction, UnitItemsPerSubblock) {
  using Signal = IntStreams;
  std::vector<int32_t> a = wave(512, 1000), b = a, c = wave(512, 1000, M_PI / 2);
  std::vector<Signal> subblocks;
  for (uint64_t j = 0; j < 2; ++j) {
    subblocks.emplace_back(256, 48000, 16);
    subblocks[j].emplace(10, a.data() + 256 * j, 256);
    subblocks[j].emplace(11, b.data() + 256 * j, 256);
    subblocks[j].emplace(12, c.data() + 256 * j, 256);
  }
  planner::UnitPlan unit;
  unit.stream_order = {12, 10, 11};
  unit.pca_pairs = {{1, 2}, {0, 1}};
  SolutionSet::Cache cache;
  ASSERT_TRUE(predict_unit_pairs(subblocks, unit, cache));
  for (uint64_t j = 0; j < 2; ++j) {
    const auto& items = *std::static_pointer_cast<vimo_zu_schema_pdu_awc_SubblockICC_t>(cache.at(keys::icc_data(j)));
    ASSERT_EQ(items.size(), 1u) << j;
    EXPECT_EQ(items[0].a, 1u);
    EXPECT_EQ(items[0].b, 2u);
  }
  EXPECT_EQ(b, std::vector<int32_t>(512, 0));
  unit.pca_pairs = {{0, 3}};
  EXPECT_FALSE(predict_unit_pairs(subblocks, unit, cache));
}

}  // namespace comp_zu_encoder_model_waveform_coding_autoregressive_icc_test
}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
