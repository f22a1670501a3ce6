/*
 * Checks the stereo fold by giving each channel of a layout a constant of its own, so that a sum
 * tells which channels went into it. The output buffers start at 9, which makes stale contents
 * show up as a wrong sum.
 */
#include "service/sources/media/stereo_downmix.h"

#include <gtest/gtest.h>

#include <vector>

#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

namespace service_sources_media_stereo_downmix_test {

// Every channel of a layout carries its own position + 1 so that each output
// sample shows which channels reached it.
struct Mix {
  // The outer vector has its final size before data() is taken, so the pointers stay valid; a
  // copied Mix would still point into the original's buffers.
  explicit Mix(LayoutId layout) : buffers(static_cast<std::size_t>(getLayoutNrChannels(layout))) {
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      buffers[i].assign(2, static_cast<float>(i + 1));
      pointers.push_back(buffers[i].data());
    }
  }
  std::vector<std::vector<float>> buffers;
  std::vector<const float*> pointers;
};

TEST(StereoDownmix, SidesGoToTheirOutputAndTheRestToBothAtMinusThreeDecibels) {
  const LayoutId layout = layoutSurround5_1;
  Mix mix(layout);
  float expectLeft = 0;
  float expectRight = 0;
  // Sides are picked by channel id and values by position in the layout, so the expectation holds
  // for whatever order the table has.
  for (const ChannelInfo& c : getLayoutChannelTable(layout)) {
    const float v = static_cast<float>(c.index + 1);
    const bool left = c.channelId == 0 || c.channelId == 3;
    const bool right = c.channelId == 2 || c.channelId == 4;
    expectLeft += left ? v : (right ? 0 : v * 0.70710677F);
    expectRight += right ? v : (left ? 0 : v * 0.70710677F);
  }
  float l[2] = {9, 9};
  float r[2] = {9, 9};
  // A limit of 99 lies above the channel count and cuts nothing.
  EXPECT_EQ(downmixToStereo(layout, mix.pointers.data(), l, r, 2, 99), 0);
  EXPECT_FLOAT_EQ(l[1], expectLeft);
  EXPECT_FLOAT_EQ(r[1], expectRight);
}

TEST(StereoDownmix, LimitNullChannelsAndUnknownLayoutsAreSkipped) {
  Mix mix(layoutStereo);  // stereo: positions 0 and 1
  float l[2] = {9, 9};
  float r[2] = {9, 9};
  // Limit 1 admits position 0 only, so the right output must be cleared to 0.
  downmixToStereo(layoutStereo, mix.pointers.data(), l, r, 2, 1);
  EXPECT_EQ(r[0], 0.0F);
  mix.pointers[0] = nullptr;
  downmixToStereo(layoutStereo, mix.pointers.data(), l, r, 2, 2);
  EXPECT_EQ(l[0], 0.0F);
  // With position 0 null only position 1 is left, whose samples are 2.
  EXPECT_EQ(r[0] + l[0], 2.0F);
  downmixToStereo(LayoutId{999}, mix.pointers.data(), l, r, 2, 2);
  EXPECT_EQ(l[0] + r[0], 0.0F);
}

TEST(StereoDownmix, SameBufferGivesAMonoFold) {
  Mix mix(layoutStereo);
  float m[2] = {9, 9};
  downmixToStereo(layoutStereo, mix.pointers.data(), m, m, 2, 2);
  // 1 + 2: both sides are added into the one buffer, neither overwriting the other.
  EXPECT_FLOAT_EQ(m[0], 3.0F);
}

}  // namespace service_sources_media_stereo_downmix_test
