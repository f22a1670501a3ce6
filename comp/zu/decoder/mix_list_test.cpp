#include "comp/zu/decoder/mix_list.h"

#include <gtest/gtest.h>

namespace vimo::zu {
namespace comp_zu_decoder_mix_list_test {

TEST(MixList, AppliesGainsAcrossBitDepths) {
  using streams::details::FloatStreams;
  FloatStreams a(2, 48000.0, 24);
  FloatStreams b(2, 48000.0, 16);
  float* s24 = a.get_or_create(0, 24)->data();
  float* d24 = a.get_or_create(1, 24)->data();
  float* s16 = a.get_or_create(2, 16)->data();
  float* d16 = b.get_or_create(3, 16)->data();
  s24[0] = 1.0F;
  s24[1] = 2.0F;
  s16[0] = 0.5F;

  MixList list{vector::Dynamic<MixEntry>(memory::Manager::heap())};
  ASSERT_TRUE(list.entries.push_back({0, 0, 0x800000, 0}));  // same stream: skipped
  ASSERT_TRUE(list.entries.push_back({9, 1, 0x800000, 0}));  // absent source: skipped
  ASSERT_TRUE(list.entries.push_back({0, 1, 0x800000, 0}));  // unity
  ASSERT_TRUE(list.entries.push_back({0, 3, -3, 0}));        // 24 -> 16 bits: -3 / 256 -> 0
  ASSERT_TRUE(list.entries.push_back({2, 1, 0x800000, 0}));  // 16 -> 24 bits: scale 256
  ASSERT_TRUE(MixList::apply(list, a, b));
  EXPECT_EQ(d24[0], 1.0F + 0.5F * 256.0F);
  EXPECT_EQ(d24[1], 2.0F);
  EXPECT_EQ(d16[0], 0.0F);
  EXPECT_EQ(d16[1], 0.0F);

  MixList missing{vector::Dynamic<MixEntry>(memory::Manager::heap())};
  ASSERT_TRUE(missing.entries.push_back({0, 7, 0x800000, 0}));
  EXPECT_FALSE(MixList::apply(missing, a, b));
}

}  // namespace comp_zu_decoder_mix_list_test
}  // namespace vimo::zu
