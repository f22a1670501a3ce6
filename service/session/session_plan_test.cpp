#include "service/session/session_plan.h"

#include "service/core/enc_config.h"
#include "service/core/session_codes.h"
#include "service/sources/enc_source.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

// The set-up's decisions as functions of their inputs: no server, session,
// source or engine.
namespace service_session_plan_test {

// The bed layout of a source layout (L), backs mode (M), encoder type (T),
// top routing (A), object count (F) and embedded layout (B).
TEST(SessionPlan, BedLayoutChoice) {
  struct Case {
    LayoutId L;
    std::int32_t M, T, A, F;
    LayoutId B;
    int useMediaLayout;
    LayoutId expected;
    bool remapped;
  };
  const Case cases[] = {
      // 1: an embedded earlier-codec layout of a 5.1 or 7.1 medium.
      {layoutSurround5_1, 0, 0, 0, 0, layoutVimo222, 0, layoutVimo222, false},
      {layoutSurround7_1, 0, 3, 0, 0, layoutVimo222, 0, layoutVimo222, false},
      {layoutSurround5_1, 0, 1, 0, 0, layoutVimo222, 0, layoutSurround5_1, false},
      {layoutSurround5_1, 0, 1, 0, 0, layoutVimo222, 1, layoutVimo222, false},
      // 2: a conversion keeps its layout unless objects ask for a bed.
      {layout7_1_2, 0, 2, 0, 0, layoutUnset, 0, layout7_1_2, false},
      {layout7_1_2, 0, 2, 0, 1, layoutUnset, 0, layoutVimo11_1Ext, true},
      {layout9_1_2, 0, 2, 0, 1, layoutUnset, 0, layoutVimo11_1Ext, true},
      {layout5_1_2, 0, 2, 0, 1, layoutUnset, 0, layoutVimo9_1, true},
      {layout9_1_6, 0, 2, 0, 1, layoutUnset, 0, layout9_1_6, false},
      {layoutSurround5_1, 0, 2, 0, 1, layoutUnset, 0, layoutSurround5_1, false},
      // 3: earlier codec and headphones.
      {layout7_1_6, 0, 0, 1, 0, layoutUnset, 0, layoutVimo13_1Ext, true},
      {layout9_1_6, 0, 3, 0, 0, layoutUnset, 0, layoutVimo11_1Ext, true},
      {layout7_1_2, 0, 0, 0, 0, layoutUnset, 0, layoutVimo11_1Ext, true},
      {layout5_1_2, 0, 0, 0, 0, layoutUnset, 0, layoutVimo9_1, true},
      {layoutSurround7_1, 0, 0, 0, 0, layoutUnset, 0, layoutSurround7_1, false},
      // 3 then 5: with a back mode the candidate loses its backs.
      {layout7_1_6, 1, 0, 0, 0, layoutUnset, 0, layoutVimo9_1, true},
      {layoutSurround7_1, 2, 0, 0, 0, layoutUnset, 0, layoutSurround5_1, false},
      // 4: other types keep their layout in mode 0.
      {layout7_1_6, 0, 1, 1, 0, layoutUnset, 0, layout7_1_6, false},
      {layout7_1_6, 1, 1, 1, 0, layoutUnset, 0, layoutVimo11_1, true},
      {layout7_1_2, 1, 1, 0, 0, layoutUnset, 0, layoutVimo9_1, true},
      {layout5_1_2, 1, 1, 0, 0, layoutUnset, 0, layoutVimo9_1, true},
      {layoutSurround7_0, 1, 1, 0, 0, layoutUnset, 0, layoutSurround5_0, false},
      {layoutVimo13_1Ext, 3, 1, 0, 0, layoutUnset, 0, layoutVimo11_1, false},
      // 5: a bed with backs loses them: 17 becomes 14, its form without backs.
      {layoutVimo11_1Ext, 1, 0, 0, 0, layoutUnset, 0, layoutVimo9_1, false},
      {layoutVimo11_1Ext, 2, 1, 0, 0, layoutUnset, 0, layoutVimo9_1, false},
  };
  for (const auto& c : cases) {
    const bed_choice choice = chooseBedLayout(c.L, backs_mode{c.M}, encoder_type{c.T}, top_mid_dmix_mode{c.A}, c.F, c.B,
                                              c.useMediaLayout != 0);
    EXPECT_EQ(choice.layout, c.expected) << c.L << " mode " << c.M << " type " << c.T;
    EXPECT_EQ(choice.remapped, c.remapped) << c.L << " type " << c.T;
  }
}

TEST(SessionPlan, DiscardSurroundsMapsTheSurroundsToTheBacks) {
  // 7.1 (11) in mode 3 becomes 5.1 (7) whose Ls and Rs come from Lb and Rb.
  const bed_choice choice = chooseBedLayout(layoutSurround7_1, backsModeDiscardSurrounds, encTypeZu,
                                            topMidDmixToHeights, 0, layoutUnset, false);
  EXPECT_EQ(choice.layout, layoutSurround5_1);
  const auto positionIn = [](LayoutId layout, std::int32_t id) { return findLayoutChannel(layout, id)->index; };
  EXPECT_EQ(choice.channelMap[static_cast<std::size_t>(positionIn(layoutSurround5_1, 3))],
            positionIn(layoutSurround7_1, 5));
  EXPECT_EQ(choice.channelMap[static_cast<std::size_t>(positionIn(layoutSurround5_1, 4))],
            positionIn(layoutSurround7_1, 7));
  EXPECT_EQ(choice.channelMap[static_cast<std::size_t>(positionIn(layoutSurround5_1, 0))],
            positionIn(layoutSurround7_1, 0));
  EXPECT_EQ(choice.channelMap[6], -1);
  // A choice that keeps the backs moves no speaker.
  EXPECT_EQ(chooseBedLayout(layoutSurround7_1, backsModeKeepAll, encTypeZu, topMidDmixToHeights, 0, layoutUnset, false)
                .channelMap,
            unmappedChannelMap());
}

// (source, group) to the layout plan: a custom render layout is taken or
// refused (warning 512) by the source's own layout and the set-up's rules,
// and a bed of 7.1.2 to 9.1.2 encoded in another layout than its own says
// it was remapped on every road (5.1.2 and 7.1.2 are programmed as 9.1 and
// 11.1, their heights split); a bed kept as it is says nothing.
TEST(SessionPlan, BedLayoutOfTheSourceAndTheGroup) {
  struct Case {
    LayoutId own, programmed;
    encoder_type type;
    LayoutId render;  // layoutUnset: no custom render layout
    LayoutId from, bed;
    std::uint64_t warnings;
  };
  constexpr LayoutId none = layoutUnset;
  constexpr std::uint64_t smaller = sesWarnCustomLayoutSmaller;
  constexpr std::uint64_t remapped = sesWarnLayoutRemapped;
  const Case cases[] = {
      // A custom layout for 7.1.2 is refused below 17, for the codec and Zu.
      {layout7_1_2, layoutVimo11_1Ext, encTypeVimoCodec, layoutVimo9_1, layoutVimo11_1Ext, layoutVimo11_1Ext,
       smaller | remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeVimoCodec, layoutVimo11_1, layoutVimo11_1Ext, layoutVimo11_1Ext,
       smaller | remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeVimoCodec, layoutVimo11_1Ext, layoutVimo11_1Ext, layoutVimo11_1Ext,
       remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeVimoCodec, layoutVimo13_1Ext, layoutVimo13_1Ext, layoutVimo13_1Ext,
       remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeZu, layoutVimo9_1, layoutVimo11_1Ext, layoutVimo11_1Ext,
       smaller | remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeZu, layoutVimo11_1, layoutVimo11_1Ext, layoutVimo11_1Ext,
       smaller | remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeZu, layoutVimo11_1Ext, layoutVimo11_1Ext, layoutVimo11_1Ext, remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeZu, layoutVimo13_1Ext, layoutVimo13_1Ext, layoutVimo13_1Ext, remapped},
      // The remapping warning on every road, without a custom layout.
      {layout5_1_2, layoutVimo9_1, encTypeZu, none, layoutVimo9_1, layoutVimo9_1, remapped},
      {layout5_1_2, layoutVimo9_1, encTypeConvert, none, layoutVimo9_1, layoutVimo9_1, remapped},
      {layout5_1_2, layoutVimo9_1, encTypeVimoCodec, none, layoutVimo9_1, layoutVimo9_1, remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeZu, none, layoutVimo11_1Ext, layoutVimo11_1Ext, remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeConvert, none, layoutVimo11_1Ext, layoutVimo11_1Ext, remapped},
      {layout7_1_2, layoutVimo11_1Ext, encTypeHeadphone, none, layoutVimo11_1Ext, layoutVimo11_1Ext, remapped},
      {layout9_1_6, layout9_1_6, encTypeConvert, none, layout9_1_6, layout9_1_6, 0},
      {layoutVimo11_1Ext, layoutVimo11_1Ext, encTypeZu, none, layoutVimo11_1Ext, layoutVimo11_1Ext, 0},
      {layoutSurround5_1, layoutSurround5_1, encTypeConvert, none, layoutSurround5_1, layoutSurround5_1, 0},
      // A custom layout the chooser lays out anew says so for a source of
      // another layout too.
      {layoutSurround5_1, layoutSurround5_1, encTypeVimoCodec, layout7_1_6, layout7_1_6, layoutVimo11_1Ext, remapped},
  };
  for (const Case& c : cases) {
    layout_request request;
    request.own = c.own;
    request.programmed = c.programmed;
    request.encoderType = c.type;
    request.zuRules = c.type == encTypeZu;
    request.customRender = c.render != none;
    request.renderLayout = c.render;
    const layout_plan plan = planBedLayout(request);
    const std::string row = std::to_string(layoutNumber(c.own)) + " type " + std::to_string(encTypeNumber(c.type)) +
                            " render " + std::to_string(layoutNumber(c.render));
    EXPECT_EQ(plan.programmed, c.from) << row;
    EXPECT_EQ(plan.bed.layout, c.bed) << row;
    EXPECT_EQ(plan.warnings, c.warnings) << row;
  }
}

// The standard a group names: a built-in one by its own id, a custom one of
// the owner by the custom id, and a name of neither keeps the standard the
// plan had (under the custom id).
TEST(SessionPlan, LoudnessStandardOfItsName) {
  const std::map<std::int32_t, LoudnessStandardDef> custom = {
      {3, LoudnessStandardDef("Mine", -20.0f, -22.0f, 0.0f, 0.0f, -2.0f, 0.0f)}};
  const std::string builtInName = loudnessStandards.get().at(2).Name;
  struct Case {
    std::string name;
    std::int32_t id;
    std::string standard;
  };
  const Case cases[] = {{builtInName, 2, builtInName}, {"Mine", 16, "Mine"}, {"Nobody's", 16, "Kept"}};
  for (const Case& c : cases) {
    loudness_plan plan;
    plan.standard = LoudnessStandardDef("Kept", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    chooseLoudnessStandard(plan, c.name, custom);
    EXPECT_EQ(plan.standardId, c.id) << c.name;
    ASSERT_TRUE(plan.standard) << c.name;
    EXPECT_EQ(plan.standard->Name, c.standard) << c.name;
  }
}

// (config, rate, source) to the frame size: an earlier-codec "Movie" profile
// takes its video frame rate's size (truncated: 29.97 is 29, 59.94 is 59),
// any other profile 1024; a lossy Zu mode its rate's block, a Zu "Movie"
// profile its frame rate's, or the source video's when asked; everything
// else, no config among them, 1024.
TEST(SessionPlan, FrameSizeOfTheConfig) {
  struct Case {
    encoder_type type;
    std::string profile;  // the codec's or Zu's "Profile"
    double frameRate;
    std::string zuMode;  // "EncType" of a Zu config
    float sampleRate;
    int fpsFromVideo;
    float videoRate;  // the source's video frame rate, 0: no video
    std::int32_t expected;
  };
  const Case cases[] = {
      {encTypeVimoCodec, "Movie", 23.976, "", 48000.0f, 0, 0.0f, 1000},
      {encTypeVimoCodec, "Movie", 24.0, "", 48000.0f, 0, 0.0f, 1000},
      {encTypeVimoCodec, "Movie", 25.0, "", 48000.0f, 0, 0.0f, 960},
      {encTypeVimoCodec, "Movie", 29.97, "", 48000.0f, 0, 0.0f, 800},
      {encTypeVimoCodec, "Movie", 30.0, "", 48000.0f, 0, 0.0f, 800},
      {encTypeVimoCodec, "Movie", 48.0, "", 48000.0f, 0, 0.0f, 1000},
      {encTypeVimoCodec, "Movie", 50.0, "", 48000.0f, 0, 0.0f, 1024},
      {encTypeVimoCodec, "Movie", 59.94, "", 48000.0f, 0, 0.0f, 1024},
      {encTypeVimoCodec, "Movie", 60.0, "", 48000.0f, 0, 0.0f, 800},
      {encTypeVimoCodec, "Movie", 72.0, "", 48000.0f, 0, 0.0f, 1000},
      {encTypeVimoCodec, "Music", 25.0, "", 48000.0f, 0, 0.0f, 1024},
      // The codec's frame size follows no source video.
      {encTypeVimoCodec, "Music", 25.0, "", 48000.0f, 1, 30.0f, 1024},
      {encTypeZu, "Music", 25.0, "Perceptual", 48000.0f, 0, 0.0f, 1024},
      {encTypeZu, "Music", 25.0, "Perceptual", 48001.0f, 0, 0.0f, 2048},
      {encTypeZu, "Music", 25.0, "Perceptual", 88200.0f, 0, 0.0f, 2048},
      {encTypeZu, "Music", 25.0, "Perceptual", 96000.0f, 0, 0.0f, 2048},
      {encTypeZu, "Music", 25.0, "Perceptual", 192000.0f, 0, 0.0f, 4096},
      // A lossy mode's block wins over a "Movie" profile.
      {encTypeZu, "Movie", 25.0, "Perceptual", 48000.0f, 0, 0.0f, 1024},
      {encTypeZu, "Movie", 59.94, "Lossless", 48000.0f, 0, 0.0f, 1024},
      {encTypeZu, "Movie", 25.0, "Lossless", 48000.0f, 0, 0.0f, 960},
      {encTypeZu, "Movie", 59.94, "Lossless", 48000.0f, 1, 30.0f, 800},
      // Asked for the video's rate without a video: the profile's own.
      {encTypeZu, "Movie", 25.0, "Lossless", 48000.0f, 1, 0.0f, 960},
      {encTypeZu, "Movie", 25.0, "Lossless", 48000.0f, 0, 30.0f, 960},
      {encTypeZu, "Music", 25.0, "Lossless", 48000.0f, 1, 30.0f, 1024},
      {encTypeConvert, "Movie", 25.0, "", 48000.0f, 0, 0.0f, 1024},
      {encTypeHeadphone, "Movie", 25.0, "", 48000.0f, 0, 0.0f, 1024},
  };
  for (const Case& c : cases) {
    enc_config config(1, 1);
    config.enc_type = c.type;
    config.vcSettings.setProfile(c.profile);
    config.vcSettings.setFramerate(c.frameRate);
    config.zuSettings.setProfile(c.profile);
    config.zuSettings.setFramerate(c.frameRate);
    config.zuSettings.setUseFPSfromVideo(c.fpsFromVideo);
    if (!c.zuMode.empty()) config.zuSettings.setEncType(c.zuMode);
    enc_source source(1, 1);
    source.video.frameRate = c.videoRate;
    EXPECT_EQ(planFrameSize(&config, &source, c.sampleRate), c.expected)
        << encTypeNumber(c.type) << " " << c.profile << " " << c.frameRate << " " << c.zuMode << " at " << c.sampleRate;
  }
  EXPECT_EQ(planFrameSize(nullptr, nullptr, 48000.0f), 1024);
}

}  // namespace service_session_plan_test
