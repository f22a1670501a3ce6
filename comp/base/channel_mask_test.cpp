#include "comp/base/channel_mask.h"

#include <gtest/gtest.h>

namespace vimo {
namespace comp_base_channel_mask_test {

constexpr uint32_t chan_bit(int id) { return uint32_t{1} << id; }

TEST(ChannelMask, Count) {
  struct Case {
    uint32_t mask;
    int count;
  };
  for (const Case c : {Case{0, 0}, Case{0xFFFFFFFFu, 31}, Case{0x80000000u, 0}, Case{0x3F, 6}, Case{0x40000000u, 1}}) {
    EXPECT_EQ(channel_mask_count(c.mask), c.count) << std::hex << c.mask;
  }
}

TEST(ChannelMask, Class) {
  struct Case {
    uint32_t mask;
    int klass;
  };
  const Case cases[] = {
      {0, 0},
      {chan_bit(2), 0},                         // C
      {chan_bit(3), 0},                         // LFE
      {kCentreAndLfeMask, 0},                   // C + LFE + LFE2
      {0x3, 1},                                 // L + R
      {0x3 | chan_bit(3), 1},                   // L + R + LFE
      {chan_bit(0), 1},                         // L
      {0x7, 2},                                 // L + R + C
      {0x3F, 2},                                // 5.1
      {chan_bit(12), 3},                        // T alone
      {0x3F | chan_bit(28) | chan_bit(29), 3},  // with TL + TR
      {chan_bit(30), 0},                        // M
      {chan_bit(31), 0},                        // bit 31
      {chan_bit(30) | chan_bit(3), 0},          // M + LFE
      {chan_bit(30) | chan_bit(2), 2},          // M + C
  };
  for (const Case& c : cases) EXPECT_EQ(channel_mask_class(c.mask), c.klass) << std::hex << c.mask;
  // Every elevated channel makes class 3 whatever else is there.
  for (int id = 0; id < 31; ++id) {
    if (kElevatedMask & chan_bit(id)) {
      EXPECT_EQ(channel_mask_class(chan_bit(id)), 3) << id;
      EXPECT_EQ(channel_mask_class(chan_bit(id) | 0x3F | chan_bit(30)), 3) << id;
    }
  }
}

}  // namespace comp_base_channel_mask_test
}  // namespace vimo
