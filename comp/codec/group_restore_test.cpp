/*
 * Checks the gain table and the one-, two- and three-channel restoring against hand-traceable
 * numbers. Most cases use 16 audio bits, so s is 8 and an audio value v appears in the output as v
 * * 256. Splitting a unit into pieces is checked too, because the state carried between calls must
 * make the cuts invisible.
 */
#include "comp/codec/group_restore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vimo::codec::v3 {
namespace comp_codec_group_restore_test {

using stream::decoder::GroupRestorer;

TEST(GroupRestore, GainTable) {
  const float* g = gain_table();
  EXPECT_EQ(g[0], 1.0f);
  EXPECT_EQ(g[60], 2.0f);
  EXPECT_EQ(g[120], 4.0f);
  EXPECT_EQ(g[180], 8.0f);
  EXPECT_EQ(g[240], 16.0f);
  // The comparison is exact, so the table has to round its exponent to float before std::exp, as
  // done here.
  EXPECT_EQ(g[1], std::exp(static_cast<float>(0.011512925465)));
  EXPECT_NEAR(g[20], std::pow(10.0, 0.1), 1e-6);
  // Also guards the replaced entries: 2.0 at 60 has to stay below its neighbour at 61, about
  // 2.018.
  for (uint32_t i = 1; i < kGainCodeCount; ++i) EXPECT_GT(g[i], g[i - 1]) << i;
}

TEST(GroupRestore, OneChannelClearsDataBitsAndClamps) {
  GroupSetup setup;
  setup.c = 1;
  setup.d = 16;
  GroupRestorer r;
  r.start(setup);
  // The last value stays -0x800000 after clearing, one below the lowest allowed sample, so it
  // reaches the lower clamp even at gain 1.
  const int32_t x[] = {0x123456, -0x123456, 0x7FFFFF, -0x800000};
  int32_t o[4];
  r.restore(x, nullptr, o, nullptr, nullptr, 4);
  EXPECT_EQ(o[0], 0x123400);
  EXPECT_EQ(o[1], -0x123500);  // arithmetic shift rounds toward minus infinity
  EXPECT_EQ(o[2], 0x7FFF00);
  EXPECT_EQ(o[3], -0x7FFFFF);  // the clamp is symmetric
  setup.gains[0] = gain_of_code(60);
  // start copies the setup, so the changed gain has no effect until it is called again. At gain 2,
  // 0x500000 becomes 0xA00000 and is clamped.
  r.start(setup);
  const int32_t y[] = {0x100000, 0x500000, -0x500000};
  r.restore(y, nullptr, o, nullptr, nullptr, 3);
  EXPECT_EQ(o[0], 0x200000);
  EXPECT_EQ(o[1], kSampleLimit);
  EXPECT_EQ(o[2], -kSampleLimit);
}

TEST(GroupRestore, TwoChannelRecurrence) {
  GroupSetup setup;
  setup.c = 2;
  setup.d = 16;
  setup.W[0] = 10;
  setup.W[1] = 20;
  const int32_t xs[] = {100, 200, 300, 400};
  int32_t x[4];
  for (int i = 0; i < 4; ++i) x[i] = xs[i] * 256 + 0x55;  // data bits do not matter
  const int32_t res[] = {1, 2, 3, 4};
  // The fourth column follows from the state left by the third: B = 2 * (359 - 3) - 188 = 524 and
  // A = 400 - 524 = -124.
  const int32_t A[] = {79, 12, -59, -124};
  const int32_t B[] = {21, 188, 359, 524};
  GroupRestorer whole;
  whole.start(setup);
  int32_t o0[4], o1[4];
  whole.restore(x, res, o0, o1, nullptr, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(o0[i], A[i] * 256) << i;
    EXPECT_EQ(o1[i], B[i] * 256) << i;
  }
  // Split after the first sample: the same outputs.
  GroupRestorer split;
  split.start(setup);
  int32_t p0[4], p1[4];
  // The cut falls between the two seeded samples, so the second call must resume at index 1 and
  // take W[0], not start over with W[1].
  split.restore(x, res, p0, p1, nullptr, 1);
  split.restore(x + 1, res + 1, p0 + 1, p1 + 1, nullptr, 3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p0[i], o0[i]);
    EXPECT_EQ(p1[i], o1[i]);
  }
  // Gains apply per slot and clamp after the shift.
  setup.gains[1] = 16.0f;
  setup.W[1] = 30000;
  // Restarting returns to sample 0, which reads W[1]: B = 30000 + 1, times 16 is 480016, and the
  // shift by 8 takes it far past the limit.
  split.start(setup);
  split.restore(x, res, p0, p1, nullptr, 1);
  EXPECT_EQ(p1[0], kSampleLimit);
}

TEST(GroupRestore, ThreeChannelRecurrenceSumsToTheCarrier) {
  GroupSetup setup;
  setup.c = 3;
  setup.d = 16;
  for (int i = 0; i < 5; ++i) setup.W[i] = i + 1;
  const int32_t xs[] = {100, 200, 300, 400, 500, 600, 700};
  int32_t x[7];
  for (int i = 0; i < 7; ++i) x[i] = xs[i] * 256;
  std::vector<int32_t> zero(14, 0);
  int32_t o0[7], o1[7], o2[7];
  GroupRestorer r;
  r.start(setup);
  r.restore(x, zero.data(), o0, o1, o2, 7);
  // Sample 3 is the first without a seed from W: o1 = 3 * 5 - 2 * 193 = -371, o0 = -279 was
  // predicted a sample earlier, and o2 = 400 + 371 + 279 = 1050.
  const int32_t e0[] = {97, 3, -185, -279};
  const int32_t e1[] = {1, 193, 5, -371};
  const int32_t e2[] = {2, 4, 480, 1050};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(o0[i], e0[i] * 256) << i;
    EXPECT_EQ(o1[i], e1[i] * 256) << i;
    EXPECT_EQ(o2[i], e2[i] * 256) << i;
  }
  // With residuals, in pieces of 2, 1 and 4: every sample still sums to x'.
  std::vector<int32_t> res(14);
  for (int i = 0; i < 14; ++i) res[i] = (i * 7) % 5 - 2;
  r.start(setup);
  r.restore(x, res.data(), o0, o1, o2, 2);
  // Residuals advance two per sample, hence the offset 4 for sample 2. This piece holds just the
  // last seeded sample, and the next one starts in the rotating part.
  r.restore(x + 2, res.data() + 4, o0 + 2, o1 + 2, o2 + 2, 1);
  r.restore(x + 3, res.data() + 6, o0 + 3, o1 + 3, o2 + 3, 4);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o0[i] + o1[i] + o2[i], xs[i] * 256) << i;
}

}  // namespace comp_codec_group_restore_test
}  // namespace vimo::codec::v3
