/*
 * Small gain lists are filled by hand and the gain, source, target and order of the results are
 * compared with values that can be worked out on paper. Both inversion modes are tried, along with
 * a source whose gains cancel and a mode number that is refused. The last test starts from a
 * ChannelMix and checks that a list already in use ends up empty.
 */
#include "comp/zu/pcc/downmix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "comp/zu/mix/channel_mix.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::pcc {
namespace comp_zu_pcc_downmix_test {

TEST(PccDownmix, PushHoldsThirtyTwoEntries) {
  Downmix d;
  for (uint32_t i = 0; i < 32; ++i) ASSERT_TRUE(d.push(1.0F, i, 0));
  EXPECT_FALSE(d.push(1.0F, 0, 1));
  EXPECT_EQ(d.count, 32u);
  EXPECT_EQ(d.entries[31].source, 31u);
}

TEST(PccDownmix, InverseByGains) {
  Downmix d;
  d.source_mask = 1u << 4;
  d.target_mask = 1u << 2;
  ASSERT_TRUE(d.push(0.5F, 4, 2));
  Downmix inverse;
  ASSERT_TRUE(inverse.build(d, 0));
  ASSERT_EQ(inverse.count, 1u);
  // Source 4 and target 2 each sum to 0.5, so the inverse gain is 0.5 / (0.5 * 0.5) = 2.
  EXPECT_FLOAT_EQ(inverse.entries[0].gain, 2.0F);
  EXPECT_EQ(inverse.entries[0].source, 2u);
  EXPECT_EQ(inverse.entries[0].target, 4u);
  EXPECT_EQ(inverse.source_mask, 1u << 2);
  EXPECT_EQ(inverse.target_mask, 1u << 4);

  // A source whose gains cancel has nothing to invert.
  Downmix cancel;
  ASSERT_TRUE(cancel.push(0.5F, 0, 1));
  ASSERT_TRUE(cancel.push(-0.5F, 0, 2));
  EXPECT_FALSE(inverse.build(cancel, 0));
}

TEST(PccDownmix, PowerPreservingSplitInReverseOrder) {
  Downmix d;
  ASSERT_TRUE(d.push(0.7F, 0, 2));
  ASSERT_TRUE(d.push(0.7F, 1, 2));
  ASSERT_TRUE(d.push(0.3F, 4, 0));  // source 4 feeds two targets: not split back
  ASSERT_TRUE(d.push(0.3F, 4, 1));
  Downmix inverse;
  ASSERT_TRUE(inverse.build(d, 1));
  ASSERT_EQ(inverse.count, 2u);
  // Sources 0 and 1 feed only target 2, so each gets 1 / sqrt(2); the backward walk puts source 1
  // first.
  const float g = 1.0F / std::sqrt(2.0F);
  EXPECT_FLOAT_EQ(inverse.entries[0].gain, g);
  EXPECT_EQ(inverse.entries[0].source, 2u);
  EXPECT_EQ(inverse.entries[0].target, 1u);
  EXPECT_FLOAT_EQ(inverse.entries[1].gain, g);
  EXPECT_EQ(inverse.entries[1].target, 0u);

  EXPECT_FALSE(inverse.build(d, 2));
  // Inverting in place works from a copy.
  ASSERT_TRUE(d.build(d, 1));
  EXPECT_EQ(d.count, 2u);
}

TEST(PccDownmix, OneToOneMixGivesAnEmptyDescription) {
  ChannelMix mix(memory::Manager::heap());
  ASSERT_TRUE(mix.entries.push_back({100, 0, 100, 0, 0x800000}));
  ASSERT_TRUE(mix.entries.push_back({101, 1, 101, 1, 0x800000}));
  Downmix d;
  // An old entry and mask are planted so that a build that only appended would be noticed.
  ASSERT_TRUE(d.push(1.0F, 3, 3));
  d.source_mask = 8;
  ASSERT_TRUE(d.build_from_config(mix));
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(d.source_mask, 0u);
  EXPECT_EQ(d.target_mask, 0u);
}

}  // namespace comp_zu_pcc_downmix_test
}  // namespace vimo::zu::pcc
