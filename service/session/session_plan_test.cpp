#include "service/session/session_plan.h"

#include "service/core/enc_config.h"
#include "service/core/session_codes.h"
#include "service/session/session_vocabulary.h"
#include "service/sources/enc_source.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The set-up's decisions as functions of their inputs: no server, session,
// source or engine.
namespace service_session_plan_test {

using io::swagger::server::model::Conf_group_settings;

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

// (album, source length, post-roll) to the range: a whole source takes its
// post-roll; an album track reads its place in its source, is refused where
// the source ends before it (30) or, by the set-up's rules, where a track
// starts beyond the end (29); a cut warns (2) the session of the track that
// was cut, or, in one file, the album's session of any cut track; a range
// without samples is refused (24).
TEST(SessionPlan, SampleRangeOfTheSourceOrTheTrack) {
  struct Case {
    const char* name;
    bool inAlbum;
    std::int32_t trackNr, sameFile;
    std::set<std::int32_t> cut, beyond;
    std::int64_t longest;
    bool codecRules;
    // expected
    std::int64_t start, total, silence;
    std::uint64_t warnings;
    enc_session_error refusal;
    float durationSec;
  };
  constexpr std::uint64_t cutWarning = sesWarnTocDuration;
  const Case cases[] = {
      {"whole source", false, 1, 0, {}, {}, 48000, true, 0, 48000 + 24000, 0, 0, sesErrOk, 1.5f},
      {"no album id", false, 0, 0, {1}, {1}, 9600, false, 0, 9600 + 24000, 0, 0, sesErrOk, 0.7f},
      {"track out of the tables", true, 3, 0, {}, {}, 9600, false, 0, 9600 + 24000, 0, 0, sesErrOk, 0.7f},
      {"track 2", true, 1, 0, {}, {}, 9600, false, 2400, 2400 + 480, 480, 0, sesErrOk, 0.06f},
      {"own track cut", true, 1, 0, {1}, {}, 9600, false, 2400, 2880, 480, cutWarning, sesErrOk, 0.06f},
      {"another track cut", true, 1, 0, {0}, {}, 9600, false, 2400, 2880, 480, 0, sesErrOk, 0.06f},
      {"one file, another track cut", true, 0, 1, {1}, {}, 9600, false, 0, 2400, 0, cutWarning, sesErrOk, 0.25f},
      {"one file, codec", true, 0, 1, {}, {}, 9600, true, 0, 2400, 0, 0, sesErrOk, 0.05f},
      {"source ends in the track", true, 1, 0, {}, {}, 4799, false, 2400, 2880, 480, 0, sesErrTocDuration, 0.0f},
      {"source ends with the track", true, 1, 0, {}, {}, 4800, false, 2400, 2880, 480, 0, sesErrOk, 0.06f},
      {"own track beyond", true, 1, 0, {}, {1}, 9600, false, 2400, 2880, 480, 0, sesErrTocStart, 0.0f},
      {"another track beyond", true, 1, 0, {}, {0}, 9600, false, 2400, 2880, 480, 0, sesErrOk, 0.06f},
      {"one file, another track beyond", true, 0, 1, {}, {1}, 9600, false, 0, 2400, 0, 0, sesErrTocStart, 0.0f},
      {"one file, codec, another beyond", true, 0, 1, {}, {1}, 9600, true, 0, 2400, 0, 0, sesErrOk, 0.05f},
      {"one file, codec, own beyond", true, 0, 1, {1}, {0}, 9600, true, 0, 2400, 0, cutWarning, sesErrTocStart, 0.0f},
  };
  for (const Case& c : cases) {
    session_album album;
    album.trackNr = c.trackNr;
    album.outToSameFile = c.sameFile;
    album.totalSamples = 12000;
    album.trackStarts = {0, 2400};
    album.trackLengths = {2400, 2400};
    album.trackSilences = {0, 480};
    album.tracksCut = c.cut;
    album.tracksStartBeyondEnd = c.beyond;
    frame_plan previous;
    previous.postrollSilenceSec = 0.5f;
    previous.prerollSamples = 7;
    previous.sampleStart = 99;
    const range_plan range = planSampleRange(album, c.inAlbum, previous, c.longest, 48000.0f, c.codecRules);
    EXPECT_EQ(range.refusal, c.refusal) << c.name;
    EXPECT_EQ(range.warnings, c.warnings) << c.name;
    EXPECT_EQ(range.frames.sampleStart, c.start) << c.name;
    EXPECT_EQ(range.subSessionStart, c.start) << c.name;
    EXPECT_EQ(range.frames.totalSamples, c.total) << c.name;
    EXPECT_EQ(range.frames.trailingSilence, c.silence) << c.name;
    EXPECT_EQ(range.track.has_value(), c.inAlbum && c.trackNr < 2) << c.name;
    if (c.refusal != sesErrTocDuration && c.refusal != sesErrTocStart)
      EXPECT_FLOAT_EQ(range.durationSec, c.durationSec) << c.name;
    // What the range does not decide stays as it was.
    EXPECT_EQ(range.frames.prerollSamples, 7) << c.name;
    EXPECT_FLOAT_EQ(range.frames.postrollSilenceSec, 0.5f) << c.name;
  }
  // A source without samples and no post-roll.
  const range_plan empty = planSampleRange(session_album{}, false, frame_plan{}, 0, 48000.0f, false);
  EXPECT_EQ(empty.refusal, sesErrZeroSamples);
  EXPECT_EQ(empty.frames.totalSamples, 0);
  EXPECT_EQ(empty.frames.postrollSamples, 0);
}

// A gapless album with a file per track reads every track but the last in
// whole frames; an album in one file, one that is not gapless, a frame size
// not yet known or an album without a total keep their total.
TEST(SessionPlan, AlbumTotalInWholeFrames) {
  struct Case {
    std::int32_t gapless, sameFile, frameSize;
    std::int64_t total, expected;
  };
  const Case cases[] = {
      // 1000+25 -> 2048, 2000 -> 2048, the last 1500 as it is.
      {1, 0, 1024, 4524, 2048 + 2048 + 1500},
      {1, 0, 1000, 4524, 2000 + 2000 + 1500},
      {1, 0, 1, 4524, 4525},
      {1, 0, 0, 4524, 4524},
      {1, 1, 1024, 4524, 4524},
      {0, 0, 1024, 4524, 4524},
      {1, 0, 1024, 0, 0},
  };
  for (const Case& c : cases) {
    session_album album;
    album.gapless = c.gapless;
    album.outToSameFile = c.sameFile;
    album.totalSamples = c.total;
    album.trackLengths = {1000, 2000, 1500};
    album.trackSilences = {25, 0, 0};
    EXPECT_EQ(planAlbumTotal(album, c.frameSize), c.expected) << c.gapless << c.sameFile << " " << c.frameSize;
  }
}

// The earlier codec's carrier of each bed layout: its layout, and the
// speaker each carrier channel carries (channel ids: 0 L, 1 R, 2 C, 3 LFE,
// 4 Ls, 5 Rs, 7 Lb, 8 Rb); a bed's own channels are its layout's.
TEST(SessionPlan, EncoderChannelsOfTheBed) {
  struct Case {
    LayoutId bed;
    std::int32_t channels;
    LayoutId carrier;
    std::vector<std::int32_t> speakers;
  };
  const Case cases[] = {
      {layoutSurround5_0, 5, layoutStereo, {0, 2}},
      {layoutSurround5_1, 6, layoutLcr, {0, 2, 8}},
      {layoutVimo8_0, 8, layoutQuad, {0, 2, 3, 4}},
      {layoutVimo9_0, 9, layoutSurround5_0, {0, 1, 2, 3, 4}},
      {layoutVimo9_1, 10, layoutSurround5_1, {0, 1, 2, 3, 4, 8}},
      {layoutVimo11_0Ext, 11, layoutSurround7_0, {0, 1, 2, 3, 4, 5, 7}},
      {layoutStereo, 2, layoutStereo, {0, 2}},
      {layoutVimo13_1Ext, 14, layoutSurround7_1, {0, 1, 2, 3, 4, 5, 7, 8}},
  };
  for (const Case& c : cases) {
    const encoder_channels carrier = planCarrierChannels(c.bed, c.channels);
    EXPECT_EQ(carrier.layout, c.carrier) << c.bed;
    ASSERT_EQ(carrier.count, static_cast<std::int32_t>(c.speakers.size())) << c.bed;
    for (std::size_t j = 0; j < c.speakers.size(); ++j) {
      EXPECT_EQ(carrier.toSpeaker[j], c.speakers[j]) << c.bed << " channel " << j;
      EXPECT_EQ(carrier.ofSpeaker.at(c.speakers[j]), static_cast<std::int32_t>(j)) << c.bed;
    }
    for (std::size_t j = c.speakers.size(); j < carrier.toSpeaker.size(); ++j) EXPECT_EQ(carrier.toSpeaker[j], -1);
  }
  const encoder_channels bed = planBedChannels(layoutSurround7_1, 8);
  EXPECT_EQ(bed.layout, layoutSurround7_1);
  EXPECT_EQ(bed.count, 8);
  for (const ChannelInfo& channel : getLayoutChannelTable(layoutSurround7_1)) {
    EXPECT_EQ(bed.toSpeaker[static_cast<std::size_t>(channel.index)], channel.channelId);
    EXPECT_EQ(bed.ofSpeaker.at(channel.channelId), channel.index);
  }
  EXPECT_EQ(bed.ofSpeaker.size(), 8u);
}

// (codec settings, bed, rate, range) to the earlier-codec encode: the
// layouts it refuses (10.1, 11.1 and 13.1 above 48 kHz: 27; below quad and
// 22.2: 26), its pre-roll in samples rounded (none in "Movie", nor on a
// later track of an album that takes it on track 1 only), the carrier's
// tail after a source that is no album track (a decoder latency: 2048
// samples of blocks of 1024, 3000 of 1000), the group's upmix.
TEST(SessionPlan, EarlierCodecEncode) {
  struct Case {
    const char* name;
    LayoutId bed;
    float rate;
    std::int32_t frameSize;
    bool preroll;
    std::string profile;
    bool albumTrack, laterTrackWithoutPreroll;
    // expected
    enc_session_error refusal;
    std::int32_t prerollSamples;
    std::int64_t tail;
  };
  const Case cases[] = {
      {"5.1 at 48k", layoutSurround5_1, 48000.0f, 1024, false, "Music", false, false, sesErrOk, 0, 2048},
      {"pre-roll 20.02 ms at 48k", layoutSurround5_1, 48000.0f, 1024, true, "Music", false, false, sesErrOk, 961, 2048},
      {"pre-roll at 44.1k", layoutSurround5_1, 44100.0f, 1024, true, "Music", false, false, sesErrOk, 883, 2048},
      {"no pre-roll in Movie", layoutSurround5_1, 48000.0f, 1000, true, "Movie", false, false, sesErrOk, 0, 3000},
      {"album track", layoutSurround5_1, 48000.0f, 1024, true, "Music", true, false, sesErrOk, 961, 0},
      {"later track, track 1 only", layoutSurround5_1, 48000.0f, 1024, true, "Music", true, true, sesErrOk, 0, 0},
      {"11.1 at 48k", layoutVimo11_1, 48000.0f, 1024, false, "Music", false, false, sesErrOk, 0, 2048},
      {"11.1 at 96k", layoutVimo11_1, 96000.0f, 1024, false, "Music", false, false, sesErrVimoCodecLayout96k, 5, 0},
      {"10.1 at 96k", layoutVimo10_1, 96000.0f, 1024, false, "Music", false, false, sesErrVimoCodecLayout96k, 5, 0},
      {"13.1 at 96k", layoutVimo13_1Ext, 96000.0f, 1024, false, "Music", false, false, sesErrVimoCodecLayout96k, 5, 0},
      {"11.1 ext at 96k", layoutVimo11_1Ext, 96000.0f, 1024, false, "Music", false, false, sesErrOk, 0, 2048},
      {"stereo", layoutStereo, 48000.0f, 1024, false, "Music", false, false, sesErrVimoCodecLayout, 5, 0},
      {"22.2", layout22_2, 48000.0f, 1024, false, "Music", false, false, sesErrVimoCodecLayout, 5, 0},
      {"quad", layoutQuad, 48000.0f, 1024, false, "Music", false, false, sesErrOk, 0, 2048},
  };
  for (const Case& c : cases) {
    io::swagger::server::model::Enc_settings vc;
    vc.setPreRollActivate(c.preroll);
    vc.setPreRollTime(20.02);
    vc.setProfile(c.profile);
    frame_plan range;
    range.totalSamples = 48000;
    range.trailingSilence = 100;
    range.prerollSamples = 5;
    const codec_encode_plan plan =
        planCodecEncoder(vc, nullptr, c.bed, c.rate, c.frameSize, range, c.albumTrack, c.laterTrackWithoutPreroll);
    EXPECT_EQ(plan.refusal, c.refusal) << c.name;
    EXPECT_EQ(plan.frames.prerollSamples, c.prerollSamples) << c.name;
    EXPECT_EQ(plan.frames.totalSamples, 48000 + c.tail) << c.name;
    EXPECT_EQ(plan.frames.trailingSilence, 100 + c.tail) << c.name;
    if (c.refusal != sesErrOk) continue;
    EXPECT_EQ(plan.codec.sampleRate, c.rate) << c.name;
    EXPECT_EQ(plan.codec.bitRate, c.frameSize) << c.name;
    EXPECT_EQ(plan.codec.inputLayout, c.bed) << c.name;
    EXPECT_FALSE(plan.codec.upmix) << c.name;
  }
  // The group's upmix preset and strength; a preset it does not name, none.
  Conf_group_settings group;
  group.setVimomaticPreset("Movie");
  group.setVimomaticStrength(7);
  io::swagger::server::model::Enc_settings vc;
  const codec_encode_plan upmixed = planCodecEncoder(vc, &group, layoutSurround5_1, 48000.0f, 1024, {}, false, false);
  ASSERT_TRUE(upmixed.codec.upmix);
  EXPECT_EQ(upmixed.codec.upmix->preset, 3);
  EXPECT_EQ(upmixed.codec.upmix->strength, 7);
  group.setVimomaticPreset("Huge");
  EXPECT_FALSE(planCodecEncoder(vc, &group, layoutSurround5_1, 48000.0f, 1024, {}, false, false).codec.upmix);
}

// (group, album figures, album form) to the loudness an encode takes: the
// earlier codec's set-up keeps the settings in force without a group, and
// normalises to the album only in album mode; the Zu set-up takes the
// group's mode always, normalises a track mode to the album too where the
// album is read as one (gapless, one source), and a carried stream not at
// all. Either normalises to the album only where both its figures are
// measured (above -144 dB); a normalisation measures the output's true peak.
TEST(SessionPlan, LoudnessOfTheGroupAndTheAlbum) {
  struct Case {
    const char* name;
    bool zu, group;
    max_il_mode mode;
    float integrated, truePeak;
    bool joined, carried;
    // expected
    max_il_mode normMode;
    std::int32_t albumNormalize, measureOutTruePeak;
  };
  constexpr max_il_mode kept = maxILModeTrack;  // the mode in force before the set-up
  const Case cases[] = {
      {"codec, no group", false, false, maxILModeAlbum, -20.0f, -1.0f, false, false, kept, 5, 1},
      {"codec, album", false, true, maxILModeAlbum, -20.0f, -1.0f, false, false, maxILModeAlbum, 1, 1},
      {"codec, album unmeasured", false, true, maxILModeAlbum, -144.0f, -1.0f, false, false, maxILModeAlbum, 0, 1},
      {"codec, album peak unmeasured", false, true, maxILModeAlbum, -20.0f, -144.0f, false, false, maxILModeAlbum, 0,
       1},
      {"codec, track joined", false, true, maxILModeTrack, -20.0f, -1.0f, true, false, maxILModeTrack, 0, 1},
      {"codec, off", false, true, maxILModeOff, -20.0f, -1.0f, false, false, maxILModeOff, 0, 0},
      {"zu, album", true, true, maxILModeAlbum, -20.0f, -1.0f, false, false, maxILModeAlbum, 1, 1},
      {"zu, album at -143.9", true, true, maxILModeAlbum, -143.9f, -143.9f, false, false, maxILModeAlbum, 1, 1},
      {"zu, album peak unmeasured", true, true, maxILModeAlbum, -20.0f, -144.0f, false, false, maxILModeAlbum, 0, 1},
      {"zu, track", true, true, maxILModeTrack, -20.0f, -1.0f, false, false, maxILModeTrack, 0, 1},
      {"zu, track joined", true, true, maxILModeTrack, -20.0f, -1.0f, true, false, maxILModeTrack, 1, 1},
      {"zu, track joined unmeasured", true, true, maxILModeTrack, -145.0f, -145.0f, true, false, maxILModeTrack, 0, 1},
      {"zu, carried stream", true, true, maxILModeAlbum, -20.0f, -1.0f, true, true, maxILModeOff, 0, 0},
      {"zu, off", true, true, maxILModeOff, -20.0f, -1.0f, true, false, maxILModeOff, 0, 0},
  };
  const enc_source source(1, 1);
  for (const Case& c : cases) {
    Conf_group_settings settings;
    settings.setLdsMaxILmode(c.mode);
    settings.setLdsStandard("Mine");
    loudness_request request;
    request.current.normMode = kept;
    request.current.albumNormalize = 5;
    request.current.standardId = 3;
    request.group = c.group ? &settings : nullptr;
    request.albumIntegratedIn = c.integrated;
    request.albumTruePeakIn = c.truePeak;
    request.albumJoined = c.joined;
    request.carriedStream = c.carried;
    request.customStandards = {{3, LoudnessStandardDef("Mine", -20.0f, -22.0f, 0.0f, 0.0f, -2.0f, 0.0f)}};
    const loudness_plan plan = c.zu ? planZuLoudness(request, source) : planCodecLoudness(request, source);
    EXPECT_EQ(plan.normMode, c.normMode) << c.name;
    EXPECT_EQ(plan.albumNormalize, c.albumNormalize) << c.name;
    EXPECT_EQ(plan.measureOutTruePeak, c.measureOutTruePeak) << c.name;
    // The group's standard, or the one in force without a group.
    EXPECT_EQ(plan.standardId, c.group ? 16 : 3) << c.name;
  }
  // The owner's loudness setting off measures nothing.
  loudness_request off;
  off.calc = -1;
  Conf_group_settings album;
  album.setLdsMaxILmode(maxILModeAlbum);
  off.group = &album;
  EXPECT_EQ(planZuLoudness(off, source).measureOutTruePeak, 0);
  EXPECT_EQ(planCodecLoudness(off, source).measureOutTruePeak, 0);
}

// (config, encode) to one output of a Zu encode: a second headphone config
// and a VCC config of a mono or stereo bed are left out with their warning
// (a VCC config's place in the ladder kept); a lossy output above 48 kHz
// codes at 48 kHz, its MP4 files keeping the source's rate where the group
// asks, in blocks of 1024, as every output does beside a lossy one; an
// output's file type ("frag" and "HLS" are MP4 files too), its estimated bit
// rate, and a headphone config's room.
TEST(SessionPlan, ZuOutputOfAConfig) {
  struct Case {
    const char* name;
    encoder_type type;
    std::string mode, fileType;
    std::int32_t inAbr;
    float rate;
    LayoutId bed;
    bool headphoneTaken, anyLossy, keepSourceRate;
    // expected
    std::uint64_t skipWarning;
    v3dencWrapper::output_kind kind;
    float outputRate;
    std::int32_t block;
    bool mp4, raw;
    std::int32_t originalRate;  // 0: none
  };
  using K = v3dencWrapper::output_kind;
  const Case cases[] = {
      {"lossless mp4", encTypeZu, "Lossless", "mp4", 1, 48000.0f, layoutSurround5_1, false, false, false, 0,
       K::kindLossless, 48000.0f, 2000, true, false, 0},
      {"lossless beside a lossy one", encTypeZu, "Lossless", "mp4a", 0, 48000.0f, layoutSurround5_1, false, true, false,
       0, K::kindLossless, 48000.0f, 1024, true, false, 0},
      {"lossy at 96k", encTypeZu, "Perceptual", "frag", 1, 96000.0f, layoutSurround5_1, false, true, false, 0,
       K::kindLossy, 48000.0f, 1024, true, false, 0},
      {"lossy at 96k keeping the rate", encTypeZu, "Perceptual", "HLS", 1, 96000.0f, layoutSurround5_1, false, true,
       true, 0, K::kindLossy, 48000.0f, 1024, true, false, 96000},
      {"lossy at 48k keeping the rate", encTypeZu, "Perceptual", "mp4", 1, 48000.0f, layoutSurround5_1, false, true,
       true, 0, K::kindLossy, 48000.0f, 1024, true, false, 0},
      {"raw stream", encTypeZu, "Lossless", "v3ds", 0, 48000.0f, layoutSurround5_1, false, false, false, 0,
       K::kindLossless, 48000.0f, 2000, false, true, 0},
      {"unknown file type", encTypeZu, "Lossless", "wav", 0, 48000.0f, layoutSurround5_1, false, false, false, 0,
       K::kindLossless, 48000.0f, 2000, false, false, 0},
      {"vcc of 5.1", encTypeZu, "VCC", "mp4", 1, 48000.0f, layoutSurround5_1, false, false, false, 0, K::kindVimoCodec,
       48000.0f, 2000, true, false, 0},
      {"vcc of stereo", encTypeZu, "VCC", "mp4", 1, 48000.0f, layoutStereo, false, false, false, sesWarnVccSkipped,
       K::kindLossless, 48000.0f, 1024, false, false, 0},
      {"vcc of mono", encTypeZu, "VCC", "mp4", 0, 48000.0f, layoutMono, false, false, false, sesWarnVccSkipped,
       K::kindLossless, 48000.0f, 1024, false, false, 0},
      {"headphones", encTypeHeadphone, "Lossless", "mp4", 1, 48000.0f, layoutSurround5_1, false, false, false, 0,
       K::kindHeadphones, 48000.0f, 2000, false, false, 0},
      {"second headphones", encTypeHeadphone, "Lossless", "mp4", 1, 48000.0f, layoutSurround5_1, true, false, false,
       sesWarnOneHeadphoneConfig, K::kindLossless, 48000.0f, 1024, false, false, 0},
  };
  for (const Case& c : cases) {
    enc_config config(7, 1);
    config.enc_type = c.type;
    config.zuSettings.setEncType(c.mode);
    config.zuSettings.setOutFileType(c.fileType);
    config.zuSettings.setInABR(c.inAbr);
    config.hpSettings.setRoomPreset(2);
    config.hpSettings.setHeadSize(0.6f);
    zu_output_context context;
    context.sampleRate = c.rate;
    context.frameSize = 2000;
    context.bedLayout = c.bed;
    context.layoutChannels = 6;
    context.hasLfe = true;
    context.headphoneTaken = c.headphoneTaken;
    context.anyLossy = c.anyLossy;
    context.keepSourceRate = c.keepSourceRate;
    const zu_output_plan plan = planZuOutput(config, context);
    EXPECT_EQ(plan.skipWarning, c.skipWarning) << c.name;
    EXPECT_EQ(plan.inAbr, c.type != encTypeHeadphone && c.inAbr != 0) << c.name;
    if (c.skipWarning != 0) continue;
    const bool headphones = c.type == encTypeHeadphone;
    EXPECT_EQ(plan.headphones, headphones) << c.name;
    EXPECT_EQ(plan.output.group, 7) << c.name;
    EXPECT_EQ(plan.output.kind, c.kind) << c.name;
    EXPECT_EQ(plan.output.sampleRate, c.outputRate) << c.name;
    EXPECT_EQ(plan.output.blockSize, c.block) << c.name;
    EXPECT_EQ(plan.mp4, c.mp4) << c.name;
    EXPECT_EQ(plan.raw, c.raw) << c.name;
    EXPECT_EQ(plan.originalSampleRate.value_or(0), c.originalRate) << c.name;
    const float estimate = headphones ? 0.0f
                                      : zuBitRateEstimate(config.zuSettings.codingMode().value_or(zuModeLossless),
                                                          config.zuSettings.quality(), c.rate, 6, true);
    EXPECT_EQ(plan.bitRate, estimate) << c.name;
    EXPECT_EQ(plan.output.targetBitRate, estimate * 1000.0f) << c.name;
    EXPECT_EQ(plan.room.has_value(), headphones) << c.name;
    if (headphones) {
      EXPECT_FLOAT_EQ(plan.room->headSize, 0.6f) << c.name;
      EXPECT_EQ(plan.roomPreset, 2) << c.name;
    }
  }
}

// A group's configs as a whole: the first Zu config whose mode refuses the
// rate refuses the encode, saying which and at what rates it codes (VCC
// takes 176.4 kHz, lossy does not; a headphone config codes no Zu mode);
// the counts the set-up takes.
TEST(SessionPlan, ZuConfigsOfAGroup) {
  const auto config = [](std::int32_t id, encoder_type type, const std::string& mode) {
    auto made = std::make_shared<enc_config>(id, 1);
    made->enc_type = type;
    made->zuSettings.setEncType(mode);
    return made;
  };
  const std::vector<std::shared_ptr<enc_config>> ladder = {
      config(1, encTypeZu, "Lossless"), config(2, encTypeZu, "VCC"), config(3, encTypeHeadphone, "Perceptual"),
      config(4, encTypeZu, "Perceptual"), config(5, encTypeZu, "VCC")};
  const zu_configs_plan at48 = planZuConfigs(ladder, 48000.0f);
  EXPECT_EQ(at48.refusal, "");
  EXPECT_EQ(at48.headphoneCount, 1);
  EXPECT_EQ(at48.vccCount, 2);
  EXPECT_TRUE(at48.anyLossy);
  const zu_configs_plan at176 = planZuConfigs(ladder, 176400.0f);
  EXPECT_EQ(at176.refusal,
            "invalid sample rate 176400 Hz for Zu \"Perceptual\" of config 4 (it takes sources at 32000, 44100, "
            "48000, 96000 and 192000 Hz)");
  // A headphone config is no Zu config: its mode refuses nothing.
  const zu_configs_plan headphones = planZuConfigs({config(3, encTypeHeadphone, "Perceptual")}, 176400.0f);
  EXPECT_EQ(headphones.refusal, "");
  EXPECT_FALSE(headphones.anyLossy);
  EXPECT_EQ(planZuConfigs({}, 48000.0f).headphoneCount, 0);
}

// The frames the 3D encoder is told of: the range's of a track or source,
// the album's (read as one: one file, or gapless) with the tracks' lengths
// of a gapless album written as a file per track.
TEST(SessionPlan, EngineFramesOfTheRangeOrTheAlbum) {
  struct Case {
    std::int32_t sameFile, gapless;
    std::int64_t length;
    std::int32_t frames;
    std::vector<std::uint64_t> tracks;
  };
  const Case cases[] = {
      {0, 0, 3000, 3, {}},
      {1, 0, 10000, 10, {}},
      {1, 1, 10000, 10, {}},
      {0, 1, 10000, 10, {2100, 7000}},
  };
  for (const Case& c : cases) {
    session_album album;
    album.outToSameFile = c.sameFile;
    album.gapless = c.gapless;
    album.totalSamples = 10000;
    album.trackLengths = {2000, 7000, 900};
    album.trackSilences = {100, 0};
    const engine_frames frames = planEngineFrames(album, 3000, 1024);
    EXPECT_EQ(frames.sourceLength, c.length) << c.sameFile << c.gapless;
    EXPECT_EQ(frames.frameCount, c.frames) << c.sameFile << c.gapless;
    EXPECT_EQ(frames.trackLengths, c.tracks) << c.sameFile << c.gapless;
  }
  // Whole frames: 1024 samples are one, 1025 two.
  EXPECT_EQ(planEngineFrames(session_album{}, 1024, 1024).frameCount, 1);
  EXPECT_EQ(planEngineFrames(session_album{}, 1025, 1024).frameCount, 2);
  EXPECT_EQ(planEngineFrames(session_album{}, 0, 1024).frameCount, 0);
}

// (config, type, medium) to the WAV outputs of an encode that writes them:
// the earlier codec converts a source of at most three channels unless it
// is mono WAV files; the codec and a conversion take the codec settings'
// form (mono files: the codec's own, a conversion the input settings'),
// the others the input settings' (no multichannel file: no file type).
TEST(SessionPlan, CodecOutputsOfTheConfig) {
  struct Case {
    const char* name;
    encoder_type type;
    file_type media;
    int channels;
    // expected
    encoder_type encoderType;
    file_type fileType;
    std::string order;
    bool monoWavs;
  };
  const Case cases[] = {
      {"codec of 5.1", encTypeVimoCodec, fileTypeMultiWav, 6, encTypeVimoCodec, fileTypeWavFlac, "codec", true},
      {"codec of 4", encTypeVimoCodec, fileTypeMultiWav, 4, encTypeVimoCodec, fileTypeWavFlac, "codec", true},
      {"codec of 3", encTypeVimoCodec, fileTypeMultiWav, 3, encTypeConvert, fileTypeWavFlac, "codec", false},
      {"codec of stereo FLAC", encTypeVimoCodec, fileTypeFlac, 2, encTypeConvert, fileTypeWavFlac, "codec", false},
      {"codec of mono WAVs", encTypeVimoCodec, fileTypeMonoWav, 2, encTypeVimoCodec, fileTypeWavFlac, "codec", true},
      {"conversion", encTypeConvert, fileTypeMultiWav, 6, encTypeConvert, fileTypeMultiWav, "input", false},
      {"metadata", encTypeMeta, fileTypeMultiWav, 2, encTypeMeta, fileTypeMultiWav, "input", false},
  };
  for (const Case& c : cases) {
    enc_config config(1, 1);
    config.vcSettings.setChannelOrder("codec");
    config.vcSettings.setOutputMultiWav(true);
    config.vcSettings.setOutputFlac(true);
    config.vcSettings.setOutputMonoWavs(true);
    config.inputSettings.setChannelOrder("input");
    config.inputSettings.setOutputMultiWav(true);
    config.inputSettings.setOutputMonoWavs(false);
    const codec_outputs outputs = planCodecOutputs(config, c.type, c.media, c.channels);
    EXPECT_EQ(outputs.encoderType, c.encoderType) << c.name;
    EXPECT_EQ(outputs.converted, c.encoderType == encTypeConvert && c.type == encTypeVimoCodec) << c.name;
    EXPECT_EQ(outputs.fileType, c.fileType) << c.name;
    EXPECT_EQ(outputs.channelOrder, c.order) << c.name;
    EXPECT_EQ(outputs.monoWavs, c.monoWavs) << c.name;
  }
  // The file type of the choices: WAV, FLAC, both or neither.
  struct Form {
    bool multi, flac, inputMulti;
    file_type codec, input;
  };
  const Form forms[] = {{true, false, false, fileTypeMultiWav, fileTypeUnknown},
                        {false, true, true, fileTypeFlac, fileTypeMultiWav},
                        {false, false, false, fileTypeUnknown, fileTypeUnknown}};
  for (const Form& f : forms) {
    enc_config config(1, 1);
    config.vcSettings.setOutputMultiWav(f.multi);
    config.vcSettings.setOutputFlac(f.flac);
    config.inputSettings.setOutputMultiWav(f.inputMulti);
    EXPECT_EQ(planCodecOutputs(config, encTypeVimoCodec, fileTypeMultiWav, 6).fileType, f.codec);
    EXPECT_EQ(planCodecOutputs(config, encTypeZu, fileTypeMultiWav, 6).fileType, f.input);
  }
}

// The output meter's surrounds: Ls and Rs of the encoder's layout, none of
// a layout without both; the carrier's channels of them, 0 for one it lacks.
TEST(SessionPlan, MeterSurroundsOfTheEncoderLayout) {
  const auto position = [](LayoutId layout, channel_id id) {
    return findLayoutChannel(layout, channelNumber(id))->index;
  };
  EXPECT_EQ(planMeterSurrounds(layoutSurround5_1, {}, false),
            std::make_pair(position(layoutSurround5_1, channelLs), position(layoutSurround5_1, channelRs)));
  EXPECT_EQ(planMeterSurrounds(layoutStereo, {}, false), std::make_pair(-1, -1));
  const encoder_channels carrier = planCarrierChannels(layoutVimo9_1, 10);  // 5.1: Ls at 3, Rs at 4
  EXPECT_EQ(planMeterSurrounds(carrier.layout, carrier.ofSpeaker, true), std::make_pair(3, 4));
  const encoder_channels lcr = planCarrierChannels(layoutSurround5_1, 6);  // L, C, Rb: no surrounds
  EXPECT_EQ(planMeterSurrounds(lcr.layout, lcr.ofSpeaker, true), std::make_pair(0, 0));
}

// A group's rendering of a Zu encode: the segment time rounded to ms (3000
// for none), the upmix of a custom setting (an unknown preset the first),
// the binaural rendering of a custom headphone setting with its preset's
// room and the group's LFE level, unless a headphone config brought a room.
TEST(SessionPlan, ZuRenderingOfTheGroup) {
  Conf_group_settings settings;
  settings.setABRSegmentTime_s(2.0006f);
  zu_rendering plain = planZuRendering(settings, false);
  EXPECT_EQ(plain.segmentTargetMs, 2001);
  EXPECT_TRUE(plain.upmixOff);
  EXPECT_EQ(plain.upmixStrength, 1.0f);
  EXPECT_EQ(plain.upmixPreset, 0);
  EXPECT_TRUE(plain.binauralOff);
  EXPECT_FALSE(plain.room);
  settings.setABRSegmentTime_s(0.0f);
  EXPECT_EQ(planZuRendering(settings, false).segmentTargetMs, 3000);

  settings.setVimomaticSetting("Custom");
  settings.setVimomaticPreset("Large");
  settings.setVimomaticStrength(9);
  settings.setHeadphoneSetting("Custom");
  settings.setHeadphonePreset("Concert Hall");
  settings.setHeadphoneLFElevel(-6.0);
  const zu_rendering custom = planZuRendering(settings, false);
  EXPECT_FALSE(custom.upmixOff);
  EXPECT_EQ(custom.upmixStrength, 9.0f);
  EXPECT_EQ(custom.upmixPreset, 2);
  EXPECT_FALSE(custom.binauralOff);
  ASSERT_TRUE(custom.room);
  io::swagger::server::model::Enc_hp_settings hall;
  hall.setRoomPreset(hpRoomPresetNumber(hpRoomConcertHall));
  EXPECT_EQ(custom.room->roomSize, hall.getRoomSize());
  EXPECT_EQ(custom.room->lfeLevelDb, -6.0f);
  EXPECT_FALSE(planZuRendering(settings, true).room);
  EXPECT_FALSE(planZuRendering(settings, true).binauralOff);
  settings.setHeadphonePreset("Cave");
  EXPECT_FALSE(planZuRendering(settings, false).room);
  settings.setVimomaticPreset("Huge");
  EXPECT_EQ(planZuRendering(settings, false).upmixPreset, 0);
}

// A Zu encode without outputs, or with an output that writes no file, is
// refused, naming the config and its "OutFileType"; a headphone output
// writes through its own exporter.
TEST(SessionPlan, ZuOutputsThatWriteNothing) {
  const auto config = [](std::int32_t id, const std::string& type) {
    auto made = std::make_shared<enc_config>(id, 1);
    made->zuSettings.setOutFileType(type);
    return made;
  };
  const std::vector<std::shared_ptr<enc_config>> configs = {config(1, "mp4"), config(2, "v3ds"), config(3, "wav")};
  const auto output = [](std::int32_t group, const std::string& mp4, const std::string& raw) {
    v3dencWrapper::Output made;
    made.group = group;
    made.mp4Path = mp4;
    made.rawStreamPath = raw;
    return made;
  };
  EXPECT_EQ(refuseUnwrittenOutputs({}, configs).error, sesErrZuVccLayout);
  EXPECT_EQ(refuseUnwrittenOutputs({}, configs).reason, "");
  const session_refusal fine = refuseUnwrittenOutputs({output(1, "a.mp4", ""), output(2, "", "b.v3ds")}, configs);
  EXPECT_EQ(fine.error, sesErrOk);
  const session_refusal second = refuseUnwrittenOutputs({output(1, "a.mp4", ""), output(2, "", "")}, configs);
  EXPECT_EQ(second.error, sesErrCodecInit);
  EXPECT_EQ(second.reason,
            "\"OutFileType\" \"v3ds\" of config 2 gives no output: an encode writes one raw stream, its group's first "
            "config's");
  const session_refusal unknown = refuseUnwrittenOutputs({output(3, "", "")}, configs);
  EXPECT_EQ(unknown.reason,
            "\"OutFileType\" \"wav\" of config 3 gives no output file (it takes \"mp4a\", \"mp4\", \"v3ds\", \"HLS\" "
            "or \"frag\")");
  v3dencWrapper::Output headphones = output(4, "", "");
  headphones.kind = v3dencWrapper::kindHeadphones;
  EXPECT_EQ(refuseUnwrittenOutputs({headphones}, configs).error, sesErrOk);
}

}  // namespace service_session_plan_test

TEST(SessionPlan, EncoderTypeOfAnOutput) {
  enc_config headphone(7, 1);
  headphone.enc_type = encTypeHeadphone;
  struct Case {
    encoder_type current;
    const enc_config* config;
    bool inGroup;
    encoder_type expected;
  };
  const Case cases[] = {
      // A group's output is its config's type, whatever the session had.
      {encTypeZu, &headphone, true, encTypeHeadphone},
      {encTypeConvert, &headphone, true, encTypeHeadphone},
      // A stand-alone config keeps the type the set-up chose (a conversion).
      {encTypeConvert, &headphone, false, encTypeConvert},
      // A group without a config to name keeps it too.
      {encTypeZu, nullptr, true, encTypeZu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(encTypeShortName(c.current));
    EXPECT_EQ(planOutputEncoderType(c.current, c.config, c.inGroup), c.expected);
  }
}
