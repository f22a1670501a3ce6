/*
 * Checks the rate and block-size limits, the code conversions at their edges, and that the layout
 * tables agree with one another. Single lookups are pinned to literal masks, and a final sweep
 * over the 8-bit codes ties the code table to the carrier table.
 */
#include "comp/codec/layouts.h"

#include <gtest/gtest.h>

namespace vimo::codec::v3 {
namespace comp_codec_layouts_test {

TEST(CodecLayouts, RatesAndBlockSizes) {
  for (uint32_t r : {44100u, 48000u, 88200u, 96000u}) EXPECT_TRUE(is_supported_sample_rate(r)) << r;
  for (uint32_t r : {0u, 32000u, 176400u}) EXPECT_FALSE(is_supported_sample_rate(r)) << r;
  // 976 and 1008 are the multiples of 16 on either side of the excluded 992.
  for (uint32_t b : {256u, 976u, 1000u, 1008u, 1024u}) EXPECT_TRUE(is_supported_block_size(b)) << b;
  for (uint32_t b : {0u, 240u, 992u, 1040u, 1001u}) EXPECT_FALSE(is_supported_block_size(b)) << b;
  uint8_t code = 0;
  ASSERT_TRUE(block_size_code(&code, 1000));
  EXPECT_EQ(code, 61);
  EXPECT_EQ(block_size_of_code(61), 1000u);
  // The ordinary rule resumes right after the special code: (62 + 1) * 16 = 1008.
  EXPECT_EQ(block_size_of_code(62), 1008u);
  EXPECT_EQ(block_size_of_code(63), 1024u);
  EXPECT_FALSE(block_size_code(&code, 0));
  EXPECT_FALSE(block_size_code(&code, 1001));
  ASSERT_TRUE(audio_bit_code(&code, 16));
  EXPECT_EQ(code, 6);
  EXPECT_FALSE(audio_bit_code(&code, 9));
}

TEST(CodecLayouts, CarriersOriginalsAndCodes) {
  uint32_t out = 7;
  ASSERT_TRUE(carrier_layout_of(&out, 3));
  EXPECT_EQ(out, 4u);
  ASSERT_TRUE(carrier_layout_of(&out, 63));
  EXPECT_EQ(out, 11u);
  // 7 is a marker: the failed lookup below must leave it in place.
  out = 7;
  // 1655 is the largest output of carrier 3 but has no entry as an original.
  EXPECT_FALSE(carrier_layout_of(&out, 1655));
  EXPECT_EQ(out, 7u);
  EXPECT_FALSE(carrier_layout_of(nullptr, 3));
  EXPECT_FALSE(canonical_original_layout(&out, 63));
  ASSERT_TRUE(canonical_original_layout(&out, 26163));
  EXPECT_EQ(out, 26163u);
  ASSERT_TRUE(canonical_original_layout(&out, 32703));
  EXPECT_EQ(out, 26559u);
  ASSERT_TRUE(max_output_layout_of_carrier(&out, 3));
  EXPECT_EQ(out, 1655u);
  EXPECT_FALSE(max_output_layout_of_carrier(&out, 7));
  EXPECT_TRUE(is_supported_carrier_layout(447));
  // 7 is an original carried by 3, not a carrier itself.
  EXPECT_FALSE(is_supported_carrier_layout(7));
  EXPECT_TRUE(is_supported_original_layout(6148));
  EXPECT_FALSE(is_supported_original_layout(3));

  uint32_t mask = 0, code = 0;
  // The same code succeeds below once legacy is true, so the flag alone decides.
  ASSERT_TRUE(layout::mask_of_layout_code(61, &mask, false) == false);
  ASSERT_TRUE(layout::mask_of_layout_code(60, &mask, true));
  EXPECT_EQ(mask, 65151u);
  ASSERT_TRUE(layout::mask_of_layout_code(61, &mask, true));
  EXPECT_EQ(mask, 98111u);
  ASSERT_TRUE(layout::mask_of_layout_code(130, &mask, false));
  EXPECT_EQ(mask, 6148u);
  ASSERT_TRUE(layout::layout_code_of_mask(1983, &code));
  EXPECT_EQ(code, 75u);
  EXPECT_FALSE(layout::layout_code_of_mask(65151, &code));
  // Every standard code's carrier is the carrier of its mask.
  for (uint32_t c = 0; c < 256; ++c) {
    uint32_t carrier = 0, expected = 0;
    // On failure mask keeps its value from an earlier round, so it is used only under has.
    const bool has = layout::mask_of_layout_code(c, &mask, false);
    EXPECT_EQ(vc::carrier_mask_of_layout_code(c, &carrier), has) << c;
    if (has) {
      ASSERT_TRUE(carrier_layout_of(&expected, mask));
      EXPECT_EQ(carrier, expected) << c;
      ASSERT_TRUE(layout::layout_code_of_mask(mask, &code));
      EXPECT_EQ(code, c);
    }
  }
}

}  // namespace comp_codec_layouts_test
}  // namespace vimo::codec::v3
