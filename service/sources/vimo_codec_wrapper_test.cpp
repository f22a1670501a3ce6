/*
 * Checks all eight positions for eight carrier sizes, and that the positions just outside the
 * range give -1.
 */
#include "service/sources/vimo_codec_wrapper.h"

#include <gtest/gtest.h>

namespace {

TEST(CarrierChannelIndex, EachCarrierSizeHasItsChannelOrder) {
  struct Case {
    int32_t channels;
    int32_t ids[8];
  } cases[] = {{1, {0, 2, 2, 3, 4, 5, 7, 8}}, {2, {0, 2, 2, 3, 4, 5, 7, 8}}, {3, {0, 2, 8, 3, 4, 5, 7, 8}},
               {4, {0, 2, 3, 4, 4, 5, 7, 8}}, {5, {0, 1, 2, 3, 4, 5, 7, 8}}, {6, {0, 1, 2, 3, 4, 8, 7, 8}},
               {8, {0, 1, 2, 3, 4, 5, 7, 8}}, {12, {0, 1, 2, 3, 4, 5, 7, 8}}};
  // Sizes 5, 8 and 12 share the general row; the streamed text names the size and position that
  // failed.
  for (const Case& c : cases) {
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(carrierChannelIndex(k, c.channels), c.ids[k]) << c.channels << " " << k;
  }
  EXPECT_EQ(carrierChannelIndex(8, 8), -1);
  EXPECT_EQ(carrierChannelIndex(-1, 8), -1);
}

}  // namespace
