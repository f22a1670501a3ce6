/*
 * Checks the mask helpers on hexadecimal masks with fixed expected results: the layer split, the
 * standard layouts found inside a mask, and the mono or centre family test.
 */
#include "comp/base/layout_mask.h"

#include <gtest/gtest.h>

namespace vimo::layout {
namespace comp_base_layout_mask_test {

TEST(LayoutMask, SplitsIntoScalableLayers) {
  struct Case {
    bool drop_lfe;
    uint32_t mask;
    MaskLayers layers;
  };
  const Case cases[] = {
      {false, 0x3F, {0x3, 0x3F, 0x3F, 0x3F}},                  // 5.1
      {false, 0x663F, {0x3, 0x3F, 0x663F, 0x663F}},            // 5.1 with four heights
      {false, 0x8, {0x40000000, 0x8, 0x8, 0x8}},               // LFE alone: mono family
      {false, 0x0, {0x40000000, 0, 0, 0}},                     // empty
      {false, 0x30, {0x30, 0x30, 0x30, 0x30}},                 // Ls Rs: no core
      {false, 0x4, {0x4, 0x4, 0x4, 0x4}},                      // C
      {false, 0x10000C, {0x4, 0x10000C, 0x10000C, 0x10000C}},  // C with LFE and LFE2
      {false, 0x47, {0x3, 0x7, 0x7, 0x47}},                    // Cs is beyond layer 2
      {true, 0x3F, {0x3, 0x37, 0x37, 0x37}},
      {true, 0x100008, {0x40000000, 0, 0, 0}},
  };
  // Rows without drop_lfe run through classify_mask_simple too, since both entry points must agree
  // when LFE and LFE2 are kept.
  for (const Case& c : cases) {
    EXPECT_EQ(classify_mask(c.drop_lfe, c.mask), c.layers) << std::hex << c.mask << " drop " << c.drop_lfe;
    if (!c.drop_lfe) {
      EXPECT_EQ(classify_mask_simple(c.mask), c.layers) << std::hex << c.mask;
    }
  }
}

// 0x67BF holds 5.1, Lb/Rb and four heights, so all seven layouts fit; 0x5 lacks R, which each
// layout needs. With the restriction to 5.1, mask 0x37 gives none, as it lacks LFE.
TEST(LayoutMask, ListsTheContainedStandardLayouts) {
  EXPECT_EQ(contained_layouts(std::nullopt, 0x3F).flags, (std::array<uint32_t, 7>{1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(contained_layouts(std::nullopt, 0x67BF).flags, (std::array<uint32_t, 7>{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(contained_layouts(std::nullopt, 0x5).flags, (std::array<uint32_t, 7>{}));
  StandardLayouts only_51;
  only_51.flags[4] = 1;
  EXPECT_EQ(contained_layouts(only_51, 0x3F).flags, (std::array<uint32_t, 7>{0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(contained_layouts(only_51, 0x37).flags, (std::array<uint32_t, 7>{}));
}

// An LFE-only mask fails, as nothing is left once LFE is removed; M together with C fails because
// the remainder must be exactly one of them.
TEST(LayoutMask, FrontOrSurroundFamily) {
  EXPECT_TRUE(is_front_or_surround_family(0xC));         // C + LFE
  EXPECT_TRUE(is_front_or_surround_family(0x40100008));  // M + LFE + LFE2
  EXPECT_FALSE(is_front_or_surround_family(0x3));
  EXPECT_FALSE(is_front_or_surround_family(0x8));
  EXPECT_FALSE(is_front_or_surround_family(0x40000004));
}

}  // namespace comp_base_layout_mask_test
}  // namespace vimo::layout
