/*
 * Checks the constant tables against values recomputed from their formulas, and checks that
 * lookups return the table's own objects or an empty handle. Pointer comparisons show that DFTs
 * are shared and that a second initialize keeps what the first one built.
 */
#include "comp/zu/decoder/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vimo::zu {
namespace comp_zu_decoder_tables_test {

TEST(DecoderTables, LossySynthesisTable) {
  lossy::synthesizer::Table table;
  ASSERT_EQ(table.initialize(memory::Manager::heap()), VIMO_RC_OK);
  ASSERT_TRUE(table.window_set);
  EXPECT_EQ(table.transform_for(2048, 256).get(), table.window_set.get());
  // Both lengths must match; one correct length is not enough.
  EXPECT_FALSE(table.transform_for(2048, 128));
  EXPECT_FALSE(table.transform_for(1024, 256));
  ASSERT_TRUE(table.long_transform && table.short_transform);
  EXPECT_EQ(table.long_transform->dft.get(), table.dft512.get());
  EXPECT_EQ(table.short_transform->dft.get(), table.dft64.get());
  EXPECT_EQ(table.long_transform->scale, 1.4142135F);
  // First and last rotation of each length.
  const auto check = [](const auto& twiddles, double first, double last) {
    const double angles[] = {first, last};
    const std::array<float, 3>* rows[] = {&twiddles.front(), &twiddles.back()};
    for (int i = 0; i < 2; ++i) {
      const double c = std::cos(-M_PI * angles[i]);
      const double s = std::sin(-M_PI * angles[i]);
      // A tolerance is needed because the table rounds the angle to float first, while this check
      // stays in double.
      EXPECT_NEAR((*rows[i])[0], -(c + s), 1e-6);
      EXPECT_NEAR((*rows[i])[1], c, 1e-6);
      EXPECT_NEAR((*rows[i])[2], s - c, 1e-6);
    }
  };
  // The fractions of pi are (8k + 1) / (4N): k = 511 gives 4089/8192 here, and k = 63 with N = 256
  // gives 505/1024 below.
  check(table.long_transform->twiddles, 1.0 / 8192, 4089.0 / 8192);
  check(table.short_transform->twiddles, 1.0 / 1024, 505.0 / 1024);
  // A second call keeps what exists.
  const auto* before = table.long_transform.get();
  ASSERT_EQ(table.initialize(memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(table.long_transform.get(), before);
}

TEST(DecoderTables, ParametricTable) {
  pxc::Table table;
  ASSERT_EQ(table.initialize(memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(table.dft_for(1024, 0).get(), table.forward_dft.get());
  EXPECT_EQ(table.dft_for(1024, 1).get(), table.inverse_dft.get());
  // The sign is the opposite of what the direction number may suggest: direction 0 reports 1 and
  // direction 1 reports -1.
  EXPECT_EQ(table.forward_dft->sign(), 1);
  EXPECT_EQ(table.inverse_dft->sign(), -1);
  EXPECT_EQ(table.forward_dft->size(), 1024U);
  EXPECT_FALSE(table.dft_for(1024, 2));
  EXPECT_FALSE(table.dft_for(512, 0));
  EXPECT_FALSE(table.window_for(512, true));
  EXPECT_FALSE(table.window_for(512, false));
  const auto& w = *table.window_for(1024, false);
  const auto& scaled = *table.window_for(1024, true);
  for (size_t n = 0; n < 1024; ++n) {
    // Exact equality holds because dividing by 512 only changes the exponent.
    EXPECT_EQ(scaled[n], w[n] / 512.0F) << n;
    EXPECT_EQ(w[n], w[1023 - n]) << n;
  }
  const auto& trig = *table.trigonometric;
  EXPECT_EQ(trig.values[0], 0.0F);
  EXPECT_EQ(trig.values[256], 1.0F);
  EXPECT_EQ(trig.values[128], static_cast<float>(std::sin(M_PI / 4)));
  // The argument is doubled, so this asks for size 6, which is not a power of two, and the failure
  // arrives as an empty handle.
  EXPECT_FALSE(pxc::make_dft(3, 0, memory::Manager::heap()));
}

TEST(DecoderTables, TransitionHannCurve) {
  decoder::v1::multi_mode::transition::Table table;
  ASSERT_EQ(table.initialize(memory::Manager::heap()), VIMO_RC_OK);
  const auto& w = *table.curve;
  // Half a step is x = pi/8192, and 0.5 (1 - cos x) is close to x * x / 4, about 3.7e-8.
  EXPECT_NEAR(w[0], 3.7e-8, 0.1e-8);
  // The step is pi/4096 rounded to float, so the two ends agree to about
  // 1e-3 of their value, not exactly.
  EXPECT_NEAR(w[8191], w[0], 1e-10);
  // Samples 4095 and 4096 lie half a step on either side of the peak, so they are compared with
  // the largest value present and not with 1.
  const float top = *std::max_element(w.begin(), w.end());
  EXPECT_EQ(w[4095], top);
  EXPECT_EQ(w[4096], top);
  const auto* before = table.curve.get();
  ASSERT_EQ(table.initialize(memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(table.curve.get(), before);
}

}  // namespace comp_zu_decoder_tables_test
}  // namespace vimo::zu
