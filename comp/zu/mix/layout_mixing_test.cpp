/*
 * Checks the downmix queries, the mix builder and the encoder choice on small masks whose results
 * can be followed by hand. Mix rows are compared as source, target and gain, exactly and in order,
 * so merely reordering a mix's entries fails here.
 */
#include "comp/zu/mix/layout_mixing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::zu::decoder {
namespace comp_zu_decoder_layout_mixing_test {

// The float nearest to the square root of one half; the row comparison has no tolerance, so the
// digits matter.
constexpr float kMinus3dB = 0.70710677F;

std::vector<std::tuple<int32_t, int32_t, float>> mix_rows(const layout::Mix& mix) {
  std::vector<std::tuple<int32_t, int32_t, float>> rows;
  for (uint64_t k = 0; k < mix.count; ++k)
    rows.emplace_back(mix.entries[k].source, mix.entries[k].target, mix.entries[k].gain);
  return rows;
}

TEST(LayoutMixing, FiveOneIntoThreeFrontChannels) {
  const auto mix = downmix_matrix(0x3f, 0x7);
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->source_mask, 0x3fU);
  EXPECT_EQ(mix->target_mask, 0x7U);
  const std::vector<std::tuple<int32_t, int32_t, float>> want{{0, 0, 1.0F},      {1, 1, 1.0F},      {2, 2, 1.0F},
                                                              {4, 0, kMinus3dB}, {5, 1, kMinus3dB}, {3, 0, kMinus3dB},
                                                              {3, 1, kMinus3dB}};
  EXPECT_EQ(mix_rows(*mix), want);
  EXPECT_EQ(mix_target_mask(0x3f, 0x7), std::optional<uint32_t>(0x7));
  const auto sums = target_gain_sums(*mix);
  // Target 0 gets channel 0 at 1.0 plus channels 4 and 3 at 0.7071 each, about 2.414 in all: the
  // sum is not normalised.
  EXPECT_FLOAT_EQ(*sums[0], 1.0F + 2 * kMinus3dB);
  EXPECT_FLOAT_EQ(*sums[2], 1.0F);
  EXPECT_FALSE(sums[3]);  // fed by nothing: absent, not 0
  EXPECT_FALSE(sums[4]);
}

TEST(LayoutMixing, DistinctFeeds) {
  struct Case {
    uint32_t source, target, feeds;
  };
  // 0x4 into 0x3 counts 1 because a single source channel feeds both outputs with the same signal.
  for (const Case& c : {Case{0x3f, 0x3f, 6}, Case{0x3, 0x3, 2}, Case{0x4, 0x3, 1}, Case{0x3f, 0x7, 3}})
    EXPECT_EQ(distinct_feed_count(c.source, c.target), std::optional<uint32_t>(c.feeds)) << c.source << " " << c.target;
  // A target without L/R, C or M has no plan.
  EXPECT_FALSE(downmix_matrix(0x3f, 0x8));
  EXPECT_FALSE(distinct_feed_count(0x3f, 0x8));
  EXPECT_FALSE(mix_target_mask(0x3f, 0x8));
}

TEST(LayoutMixing, MixRefusesBadSteps) {
  layout::DownmixPlan plan;
  plan.count = 1;
  plan.steps[0] = {0, 1, 200};  // slot beyond the table
  plan.source_mask = 3;
  plan.result_mask = 2;
  layout::Mix mix;
  EXPECT_FALSE(layout::Mix::from_plan(mix, plan, layout::default_mix_table()));
  // 40 cannot be a channel id in a 32-bit mask.
  plan.steps[0] = {40, 1, 0};
  EXPECT_FALSE(layout::Mix::from_plan(mix, plan, layout::default_mix_table()));
  // Channel 1 is in both masks and passes at 1.0; the step then adds channel 0 to it at slot 0's
  // gain, also 1.0.
  plan.steps[0] = {0, 1, 0};
  ASSERT_TRUE(layout::Mix::from_plan(mix, plan, layout::default_mix_table()));
  EXPECT_EQ(mix_rows(mix), (std::vector<std::tuple<int32_t, int32_t, float>>{{1, 1, 1.0F}, {0, 1, 1.0F}}));
}

TEST(LayoutMixing, MatrixSurroundChoice) {
  vimo_zu_schema_Program_t programme{};
  struct Case {
    bool has_mode;
    uint32_t stereo, surround, content, output;
    LtRtChoice want;
  };
  // Stereo 0 and surround 0 act as the LoRo values here. The first row has modes filled in but not
  // marked present, the third lacks ids 4 and 5, and the last shows the render mask cut to 0x7f.
  const Case cases[] = {
      {false, 2, 1, 0x3f, 3, {0, 3, 3}},
      {true, 2, 0, 0x3f, 3, {1, 0x3f, 3}},
      {true, 2, 0, 0x7, 3, {0, 3, 3}},
      {true, 0, 1, 0x3f, 3, {0, 3, 3}},
      {true, 0, 1, 0x1bf, 63, {2, 0x1bf, 0x3f}},
      {true, 1, 0, 0x1bf, 63, {0, 63, 63}},
      {true, 2, 1, 0xffff, 3, {1, 0xffff & 0xc1c007f, 3}},
  };
  for (const Case& c : cases) {
    programme.downmix_mode.valid = c.has_mode ? 1 : 0;
    programme.downmix_mode.value.stereo = static_cast<vimo_zu_schema_StereoDownmixMode_t>(c.stereo);
    programme.downmix_mode.value.surround = static_cast<vimo_zu_schema_SurroundDownmixMode_t>(c.surround);
    const auto got = choose_ltrt(c.content, c.output, programme);
    EXPECT_EQ(got.encoder_mode, c.want.encoder_mode) << c.content << " " << c.output;
    EXPECT_EQ(got.render_mask, c.want.render_mask) << c.content << " " << c.output;
    EXPECT_EQ(got.output_mask, c.want.output_mask) << c.content << " " << c.output;
  }
}

}  // namespace comp_zu_decoder_layout_mixing_test
}  // namespace vimo::zu::decoder
