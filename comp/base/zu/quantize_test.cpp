/*
 * Fixes the exact results of the quantisers, the mute rules of gain differences, position order
 * and arithmetic, field limits and the downmix rules. Most cases sit on an edge: halves,
 * saturation, NaN, absent values and the narrowest and widest fields. A change in rounding or in a
 * limit shows up here as a different integer.
 */
#include "comp/base/zu/quantize.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vimo::zu::schema {
namespace comp_base_zu_quantize_test {

TEST(QuantizePosition, LowAndHighResolution) {
  struct Case {
    vimo_zu_schema_Position_t in;
    uint32_t r;
    QuantizedPosition out;
  };
  // 2 and -3 saturate to 127 and -127, and NaN becomes 0. At resolution 1 the value -1 gives
  // -32767, not -32768, because the scale is symmetric.
  const Case cases[] = {
      {{0.f, 1.f, 0.f}, 0, {0, 127, 0}},   {{0.5f, -0.5f, 2.f}, 0, {64, -64, 127}},  // 63.5 rounds away from zero
      {{-3.f, 0.f, 0.f}, 0, {-127, 0, 0}}, {{1.f, -1.f, 0.f}, 1, {32767, -32767, 0}}, {{NAN, 0.f, 0.f}, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const QuantizedPosition q = quantize_position(c.in, c.r);
    EXPECT_TRUE(positions_equal(q, c.out)) << q.x << "," << q.y << "," << q.z;
  }
}

TEST(QuantizePosition, InverseAndSpreads) {
  EXPECT_EQ(dequantize_position({127, -64, 0}, 0).x, 1.0f);
  // The expected value is divided in double and then narrowed, as the code does it, so exact
  // comparison holds.
  EXPECT_EQ(dequantize_position({127, -64, 0}, 0).y, static_cast<float>(-64.0 / 127.0));
  EXPECT_EQ(dequantize_position({32767, 0, 0}, 1).x, 1.0f);
  EXPECT_EQ(quantize_spread_axis(0.5f), 128u);  // 127.5 rounds up
  EXPECT_EQ(quantize_spread_axis(1.5f), 255u);
  EXPECT_EQ(quantize_spread_axis(-1.f), 0u);
  // 0.25 / 0.5 = 0.5, times 127 is 63.5, which rounds to 64.
  EXPECT_EQ(quantize_symmetric(0.25f, 0.5f, 8), 64);
  EXPECT_EQ(quantize_symmetric(-1e9f, 1.f, 32), -2147483647);
}

TEST(GainDelta, MuteRules) {
  // The muted gains hold 5 and 9 so that a difference taken from the values would show as -4
  // instead of 0.
  const vimo_IntegralGain_t a{0, -100}, b{0, -40}, ma{1, 5}, mb{1, 9};
  EXPECT_EQ(gain_delta(a, b), -60);
  EXPECT_EQ(gain_delta(ma, mb), 0);
  EXPECT_FALSE(gain_delta(ma, a).has_value());
  EXPECT_EQ(gain_add_delta(a, 60).value_in_cB, -40);
  EXPECT_EQ(gain_add_delta(ma, 60).value_in_cB, 5);
}

TEST(PositionOrder, LexicographicAndArithmetic) {
  EXPECT_TRUE(position_less({0, 5, 5}, {1, 0, 0}));
  EXPECT_TRUE(position_less({1, 0, 5}, {1, 1, 0}));
  EXPECT_FALSE(position_less({1, 1, 1}, {1, 1, 1}));
  EXPECT_TRUE(positions_differ({1, 1, 1}, {1, 1, 2}));
  // The delta is {4, 4, 4}; adding it to the subtracted position gives the first one back.
  const QuantizedPosition d = position_delta({5, 6, 7}, {1, 2, 3});
  EXPECT_TRUE(positions_equal(position_sum({1, 2, 3}, d), {5, 6, 7}));
}

TEST(FieldLimits, SignedWidths) {
  struct Case {
    uint32_t n;
    int64_t max;
    int64_t min;
  };
  // One bit holds just 0 and -1; 0 and 64 bits take the branches that do no shift.
  const Case cases[] = {
      {0, 0, 0}, {1, 0, -1}, {8, 127, -128}, {32, 2147483647, -2147483648LL}, {64, INT64_MAX, INT64_MIN}};
  for (const auto& c : cases) {
    EXPECT_EQ(signed_max(c.n), c.max) << c.n;
    EXPECT_EQ(signed_min(c.n), c.min) << c.n;
  }
}

TEST(Downmix, IntraLayerCountsAndDataSets) {
  struct Case {
    int id;
    uint32_t count;
  };
  const Case cases[] = {{0, 0}, {3, 0}, {4, 2},  {5, 2},  {26, 2}, {27, 2}, {6, 1},
                        {7, 1}, {8, 1}, {15, 1}, {16, 1}, {17, 1}, {30, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(intra_layer_gain_count(static_cast<vimo_channel_Id_t>(c.id)), c.count) << c.id;
  }
  for (uint32_t kind = 0; kind < 9; ++kind) {
    vimo_zu_user_LoudnessDataSet_t set{};
    // One level is present at a time (flag 1, value -23), so the result depends on that kind alone
    // and both functions must agree on it.
    set.levels[kind] = {1, -23.f};
    const bool allowed = kind == 0 || kind == 4 || kind == 5 || kind == 6 || kind == 8;
    EXPECT_EQ(is_downmix_level_kind(kind), allowed) << kind;
    EXPECT_EQ(is_valid_downmix_data_set(set), allowed) << kind;
  }
}

TEST(OptionalIndex, Equality) {
  // The leftover values 0 and 7 differ on purpose: with both flags 0 they must not be compared.
  EXPECT_TRUE(optional_index_equals({0, 0}, {0, 7}));
  EXPECT_TRUE(optional_index_equals({1, 3}, {1, 3}));
  EXPECT_FALSE(optional_index_equals({1, 3}, {1, 4}));
  EXPECT_FALSE(optional_index_equals({1, 3}, {0, 3}));
}

}  // namespace comp_base_zu_quantize_test
}  // namespace vimo::zu::schema
