/*
 * Checks the text for named masks, unnamed masks, and masks without a usable channel bit.
 */
#include "v3denc/layout/describe.h"

#include <gtest/gtest.h>

namespace vimo::zu::layout {
namespace v3denc_layout_describe_test {

TEST(LayoutDescribe, NamesLabelsAndNone) {
  struct Case {
    uint32_t mask;
    const char* separator;
    const char* text;
  };
  // Mask 5 is bits 0 and 2 and has no layout name; 0x80000005 adds bit 31, which must change
  // nothing.
  const Case cases[] = {
      {63, " ", "5.1"},          {3, " ", "2.0"},    {5, " ", "L C"},
      {5, ", ", "L, C"},         {0, " ", "<none>"}, {0x80000000u, " ", "<none>"},
      {0x80000005u, " ", "L C"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.mask, c.separator), c.text) << c.mask;
  // One unnamed channel gives its own label.
  EXPECT_EQ(describe(1u << 9, " "), "HL");
}

}  // namespace v3denc_layout_describe_test
}  // namespace vimo::zu::layout
