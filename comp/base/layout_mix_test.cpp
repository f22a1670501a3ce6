/*
 * Takes the default fold of 5.1 into L R C from plan to samples: first the gain rows, then both
 * sample formats applied to small buffers. The default gain table and the transcoder filter are
 * checked on their own.
 */
#include "comp/base/layout_mix.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace vimo::layout {
namespace comp_base_layout_mix_test {

constexpr uint32_t k51 = 0x3F;  // L R C LFE Ls Rs
constexpr uint32_t kLRC = 0x7;
constexpr float g3 = 0.70710677F;

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
Mix mix_51_to_lrc() {
  DownmixPlan plan;
  EXPECT_TRUE(plan_downmix(DownmixOptions{}, plan, k51, kLRC));
  Mix mix;
  EXPECT_TRUE(Mix::from_plan(mix, plan, default_mix_table()));
  return mix;
}

TEST(LayoutMix, RowsOfFiveOneToThree) {
  const Mix mix = mix_51_to_lrc();
  struct Row {
    int32_t source, target;
    float gain;
  };
  // Kept L, R and C come by id, then Ls, Rs and LFE in step order; LFE gives two entries.
  const Row expected[] = {{0, 0, 1.0F}, {1, 1, 1.0F}, {2, 2, 1.0F}, {4, 0, g3}, {5, 1, g3}, {3, 0, g3}, {3, 1, g3}};
  ASSERT_EQ(mix.count, std::size(expected));
  for (uint64_t i = 0; i < mix.count; ++i) {
    EXPECT_EQ(mix.entries[i].source, expected[i].source) << i;
    EXPECT_EQ(mix.entries[i].target, expected[i].target) << i;
    EXPECT_FLOAT_EQ(mix.entries[i].gain, expected[i].gain) << i;
  }
}

TEST(LayoutMix, ApplyFloatFoldsAndSilences) {
  const Mix mix = mix_51_to_lrc();
  std::vector<std::vector<float>> ch(6, std::vector<float>(3));
  for (int c = 0; c < 6; ++c) ch[c] = {static_cast<float>(c + 1), 0.0F, -1.0F};
  MixBuffers<float> buffers;
  buffers.sample_count = 3;
  for (int c = 0; c < 6; ++c) buffers.channels[c] = ch[c].data();
  ASSERT_TRUE(Mix::apply_float(mix, buffers));
  // L collects its own 1, 0.7071 * 5 from Ls and 0.7071 * 4 from LFE, about 7.364.
  EXPECT_FLOAT_EQ(ch[0][0], 1.0F + g3 * 5.0F + g3 * 4.0F);
  EXPECT_FLOAT_EQ(ch[1][0], 2.0F + g3 * 6.0F + g3 * 4.0F);
  EXPECT_FLOAT_EQ(ch[2][0], 3.0F);
  for (int c = 3; c < 6; ++c) EXPECT_EQ(ch[c], std::vector<float>(3, 0.0F));

  // The second run stops at the first LFE entry, after Ls and Rs have gone through their folds.
  buffers.channels[3] = nullptr;
  EXPECT_FALSE(Mix::apply_float(mix, buffers));
}

TEST(LayoutMix, ApplyInt32Saturates) {
  const Mix mix = mix_51_to_lrc();
  std::vector<std::vector<int32_t>> ch(6, std::vector<int32_t>(2, 0));
  ch[0] = {INT32_MAX - 10, INT32_MIN + 10};
  ch[4] = {1 << 30, -(1 << 30)};
  ch[2] = {-7, 7};
  MixBuffers<int32_t> buffers;
  buffers.sample_count = 2;
  for (int c = 0; c < 6; ++c) buffers.channels[c] = ch[c].data();
  ASSERT_TRUE(Mix::apply_int32(mix, buffers));
  // INT32_MAX - 10 already rounds to 2^31 as a float, so the entry with gain 1.0 saturates before
  // the Ls fold adds to it.
  EXPECT_EQ(ch[0][0], INT32_MAX);
  EXPECT_EQ(ch[0][1], INT32_MIN);
  EXPECT_EQ(ch[2][0], -7);
  EXPECT_EQ(ch[4][0], 0);
}

// A caller's own copy starts from exactly the shared gains, whatever the
// table held before.
TEST(LayoutMix, DefaultTableGains) {
  MixTable own;
  own.fill(-7.0F);
  default_mix_table_init(own);
  EXPECT_EQ(own, default_mix_table());
  const struct {
    uint32_t slot;
    float gain;
  } cases[] = {{79, 0.5F}, {80, 0.5F}, {90, 1.0F}, {91, 1.0F}, {96, g3}, {97, g3}, {17, 0.59460354F}, {67, 0.0F}};
  for (const auto& c : cases) EXPECT_EQ(own[c.slot], c.gain) << c.slot;
}

TEST(LayoutMix, TranscoderFilterIsSymmetric) {
  const FilterTable filter = transcoder_filter();
  ASSERT_EQ(filter.count, 26u);
  // The sum of the taps is the filter's gain for a constant signal, slightly below 1.
  double dc = 0.0;
  for (uint64_t i = 0; i < 26; ++i) {
    EXPECT_EQ(filter.taps[i], filter.taps[25 - i]);
    dc += filter.taps[i];
  }
  EXPECT_NEAR(dc, 0.986, 1e-3);
  EXPECT_FLOAT_EQ(filter.taps[12], 0.406624138F);
}

}  // namespace comp_base_layout_mix_test
}  // namespace vimo::layout
