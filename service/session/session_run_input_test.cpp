#include "service/session/peak_limiter.h"
#include "service/session/testing/encode_test_support.h"
#include "service/tables/layout_channels.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

namespace service_session_session_run_input_test {

using io::swagger::server::model::Program_group_info;

// The input stage and the input loudness pass of one bare session: a bed
// layout, one frame of chosen samples per speaker, the limiter on.
class InputStage : public EncodeTest {
 protected:
  static constexpr std::int32_t n = 256;

  InputStage() { source = addWavSource(userDir() + "/in/stage.wav", 6, 8 * n); }

  std::shared_ptr<enc_session> stage(LayoutId layout, encoder_type encoderType) {
    server->sessionStore.clear();
    auto made = std::make_unique<enc_session>(12, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), 12);
    const auto session = asEncSession(server->getSession(12));
    session->mSetup.bedLayout = layout;
    session->mSetup.frameSize = n;
    session->mRun.setLimiterOn(1);
    session->mEncoderType = encoder_type{encoderType};
    session->mRun.setChannelGains(session_run::filledArray<float, session_run::maxChannelIds>(1.0f));
    session->mRun.resetGains();
    session->mRun.allocChannelBuffers(n);
    for (float* channel : session->mRun.mixChannels()) std::fill_n(channel, n, 0.0f);
    return session;
  }

  static float* speaker(enc_session& session, std::int32_t id) {
    const ChannelInfo* info = findLayoutChannel(session.mSetup.bedLayout, id);
    return info == nullptr ? nullptr : session.mRun.mixChannels()[static_cast<std::size_t>(info->index)];
  }

  // The first `count` samples of the speaker at `value`, the rest silent.
  static void loud(enc_session& session, std::int32_t id, float value, std::int32_t count = n) {
    float* channel = speaker(session, id);
    ASSERT_NE(channel, nullptr) << "speaker " << id << " in layout " << session.mSetup.bedLayout;
    std::fill_n(channel, n, 0.0f);
    std::fill_n(channel, count, value);
  }

  std::shared_ptr<enc_source> source;
};

// With "T" every base-height pair is limited together with it; "T" itself
// takes the strongest of the four reductions, whichever pair asked for it.
TEST_F(InputStage, TheTopTakesTheStrongestOfItsFourReductions) {
  const auto session = stage(layoutVimo10_1, encTypeZu);
  // Left pair loud, right surround pair louder, right and left surround pairs quiet.
  const float l = 0.6f, rs = 1.5f, top = 0.3f;
  loud(*session, 0, l);
  loud(*session, 9, l);
  loud(*session, 4, rs);
  loud(*session, 13, rs);
  loud(*session, 17, top);
  // The reductions a fresh limiter gives each loud pair with "T".
  const auto reductionOfT = [](float base, float height, float third) {
    peak_limiter limiter;
    std::vector<float> b(n, base), h(n, height), t(n, third);
    float rb = 0.0f, rh = 0.0f, rt = 0.0f, meanSquare = 0.0f;
    limiter.computeTripleGains(b.data(), h.data(), t.data(), n, rb, rh, rt, meanSquare);
    return rt;
  };
  const float left = reductionOfT(l, l, top), rightSurround = reductionOfT(rs, rs, top);
  ASSERT_LT(rightSurround, left);  // the fourth pair reduces most
  ASSERT_LT(left, 0.0f);

  ASSERT_EQ(session->mRun.applyInputStage(*source, session->mRun.mixChannels()), 0);
  EXPECT_NEAR(session->mRun.inputStage().appliedGains[17], std::pow(10.0f, rightSurround / 20.0f), 1e-6f);
  const float topDb =
      session->mRun.inputStage().channelGainDb[static_cast<std::size_t>(findLayoutChannel(layoutVimo10_1, 17)->index)];
  EXPECT_NEAR(topDb, rightSurround, 1e-4f);
  // The quiet pairs keep their gain.
  EXPECT_EQ(session->mRun.inputStage().appliedGains[2], 1.0f);
  EXPECT_EQ(session->mRun.inputStage().appliedGains[3], 1.0f);
}

// Without "T" the centre, alone, has a slot of its own: the pairs after it
// move one slot on, so that no two limiters share a state or a clip count.
TEST_F(InputStage, WithoutTheTopEveryLimitedChannelKeepsItsOwnSlot) {
  const auto session = stage(layoutVimo9_1, encTypeVimoCodec);  // no "T", no "HC"; LFE
  // A distinct number of loud samples per slot (a pair is loud where its sum is).
  loud(*session, 0, 0.8f, 5);  // L + HL: slot 0
  loud(*session, 9, 0.8f, 5);
  loud(*session, 1, 2.0f, 10);  // C alone: slot 1
  loud(*session, 2, 0.8f, 20);  // R + HR: slot 2
  loud(*session, 11, 0.8f, 20);
  loud(*session, 3, 0.8f, 30);  // Ls + HLs: slot 3
  loud(*session, 12, 0.8f, 30);
  loud(*session, 4, 0.8f, 40);  // Rs + HRs: slot 4
  loud(*session, 13, 0.8f, 40);
  loud(*session, 8, 2.0f, 50);  // LFE alone: the next free slot, 5
  ASSERT_EQ(session->mRun.applyInputStage(*source, session->mRun.mixChannels()), 0);
  const std::int32_t expected[] = {5, 10, 20, 30, 40, 50, 0, 0};
  for (std::size_t slot = 0; slot < 8; ++slot)
    EXPECT_EQ(session->mRun.inputStage().limiterClips[slot], expected[slot]) << "slot " << slot;
  EXPECT_EQ(session->mRun.inputStage().clipCount, 155);
}

// The backs and the LFE are limited alone, but not for Zu encodes, with or
// without "T".
TEST_F(InputStage, BacksAndLfeAreLimitedAloneExceptForZu) {
  for (const LayoutId layout : {layoutVimo13_1Ext, layoutSurround7_1}) {
    for (const encoder_type type : {encTypeVimoCodec, encTypeZu, encTypeConvert}) {
      const auto session = stage(layout, type);
      for (const std::int32_t id : {5, 7, 8}) loud(*session, id, 2.0f);
      ASSERT_EQ(session->mRun.applyInputStage(*source, session->mRun.mixChannels()), 0);
      for (const std::int32_t id : {5, 7, 8}) {
        const float late = speaker(*session, id)[n - 1];
        if (type == encTypeZu)
          EXPECT_EQ(late, 2.0f) << "layout " << layout << " speaker " << id;
        else
          EXPECT_LT(late, 1.0f) << "layout " << layout << " type " << encTypeNumber(type) << " speaker " << id;
      }
      EXPECT_EQ(session->mRun.inputStage().clipCount, type == encTypeZu ? 0 : 3 * n)
          << "layout " << layout << " type " << encTypeNumber(type);
    }
  }
}

// "TL" and "TR" report the gains of the left and the right height.
TEST_F(InputStage, TopSidesReportTheGainsOfTheirHeights) {
  const auto session = stage(layout7_1_2, encTypeZu);
  session->mRun.setAppliedGain(9, 0.5f);
  session->mRun.setAppliedGain(11, 0.25f);
  session->mRun.updateChannelGainDb(layout7_1_2);
  EXPECT_NEAR(
      session->mRun.inputStage().channelGainDb[static_cast<std::size_t>(findLayoutChannel(layout7_1_2, 27)->index)],
      20.0f * std::log10(0.5f), 1e-5f);
  EXPECT_NEAR(
      session->mRun.inputStage().channelGainDb[static_cast<std::size_t>(findLayoutChannel(layout7_1_2, 28)->index)],
      20.0f * std::log10(0.25f), 1e-5f);
  EXPECT_EQ(
      session->mRun.inputStage().channelGainDb[static_cast<std::size_t>(findLayoutChannel(layout7_1_2, 0)->index)],
      0.0f);
}

// The carrier rows of the limited downmix: a whole pair with "T", the
// centre pair without it; a pair with one speaker gives that speaker alone.
TEST_F(InputStage, LimitedDownmixRows) {
  const auto session = stage(layoutVimo10_1, encTypeVimoCodec);
  session->mSetup.speakerToEncChannel = {{0, 0}, {2, 1}, {1, 2}, {8, 3}, {3, 4}, {4, 5}};
  const std::int32_t ids[] = {0, 1, 2, 3, 4, 8, 9, 11, 12, 13, 17};
  for (const std::int32_t id : ids) {
    loud(*session, id, 0.01f * static_cast<float>(id + 1));
    session->mRun.setAppliedGain(static_cast<std::size_t>(id), 1.0f - 0.02f * static_cast<float>(id));
  }
  const auto value = [&](std::int32_t id) {
    return session->mRun.inputStage().appliedGains[static_cast<std::size_t>(id)] * 0.01f * static_cast<float>(id + 1);
  };
  // The left height is missing from the frame: the left row is "L" alone, without "T".
  auto input = session->mRun.mixChannels();
  input[static_cast<std::size_t>(findLayoutChannel(layoutVimo10_1, 9)->index)] = nullptr;
  std::array<float*, enc_session::maxChannels> rows{};
  std::vector<std::vector<float>> storage(6, std::vector<float>(n, 9.0f));
  for (std::size_t r = 0; r < storage.size(); ++r) rows[r] = storage[r].data();
  session->mRun.mixLimitedDownmix(input, rows);
  const float expected[] = {value(0), value(2) + value(11) + value(17), value(1),
                            value(8), value(3) + value(12) + value(17), value(4) + value(13) + value(17)};
  for (std::size_t r = 0; r < 6; ++r) EXPECT_NEAR(storage[r][n / 2], expected[r], 1e-7f) << "row " << r;

  // A 5.1 bed has no heights at all: every carrier row is its speaker alone.
  const auto plain = stage(layoutSurround5_1, encTypeVimoCodec);
  plain->mSetup.speakerToEncChannel = session->mSetup.speakerToEncChannel;
  for (const std::int32_t id : {0, 1, 2, 3, 4, 8}) {
    loud(*plain, id, 0.01f * static_cast<float>(id + 1));
    plain->mRun.setAppliedGain(static_cast<std::size_t>(id), 0.5f);
  }
  for (auto& row : storage) std::fill(row.begin(), row.end(), 9.0f);
  plain->mRun.mixLimitedDownmix(plain->mRun.mixChannels(), rows);
  const std::int32_t carried[] = {0, 2, 1, 8, 3, 4};
  for (std::size_t r = 0; r < 6; ++r)
    EXPECT_NEAR(storage[r][n / 2], 0.5f * 0.01f * static_cast<float>(carried[r] + 1), 1e-7f) << "row " << r;
}

// The input loudness pass measures every whole frame up to the measured
// end, the last one included; a shorter rest is not measured.
TEST_F(InputStage, TheLoudnessPassMeasuresEveryWholeFrame) {
  struct Case {
    std::int64_t total, trailing;
    std::size_t frames;
  };
  const Case cases[] = {{4 * n, 0, 4}, {4 * n + n / 2, 0, 4}, {4 * n - 1, 0, 3}, {5 * n, n, 4}, {n, 0, 1}};
  for (const Case& c : cases) {
    const auto session = stage(layoutSurround5_1, encTypeConvert);
    {
      frame_plan frames = session->mRun.framePlan();
      frames.totalSamples = c.total;
      frames.trailingSilence = c.trailing;
      session->mRun.takeFrames(frames);
    }
    ASSERT_EQ(startInputLoudness(*session, *source), 0);
    std::size_t calls = 1;
    while (session->mLoudness.calcPreEncInpLoudness(*source) == 0 && calls < 100) ++calls;
    EXPECT_EQ(calls, c.frames) << "total " << c.total << " trailing " << c.trailing;
    EXPECT_EQ(session->mRun.passInputMeter().blockPowerCount(), c.frames) << "total " << c.total;
    EXPECT_EQ(session->mRun.framePlan().sampleStart, 0);
  }
}

// A one-source album measured as one output: each frame goes to the track
// whose [start, start + length) holds it; frames outside every track are
// not measured at all.
TEST_F(InputStage, AnAlbumFrameIsMeasuredByTheTrackItLiesIn) {
  const auto session = stage(layoutSurround5_1, encTypeConvert);
  session->mAlbum.oneSource = 1;
  session->mAlbum.trackCount = 2;
  session->mAlbum.totalSamples = 6 * n;
  session->mAlbum.trackStarts = {0, 3 * n};
  session->mAlbum.trackLengths = {2 * n, 2 * n};
  {
    session_loudness::figures_record figures = session->mLoudness.figures();
    figures.tracksIn.resize(2);
    session->mLoudness.restoreFigures(figures);
  }
  {
    frame_plan frames = session->mRun.framePlan();
    frames.totalSamples = 6 * n;
    session->mRun.takeFrames(frames);
  }
  ASSERT_EQ(startInputLoudness(*session, *source), 0);
  std::size_t calls = 1;
  while (session->mLoudness.calcPreEncInpLoudness(*source) == 0 && calls < 100) ++calls;
  EXPECT_EQ(calls, 5u);  // up to the end of the last track
  ASSERT_EQ(session->mRun.passTrackMeters(), 2u);
  EXPECT_EQ(session->mRun.passTrackMeter(0).blockPowerCount(), 2u);
  EXPECT_EQ(session->mRun.passTrackMeter(1).blockPowerCount(), 2u);
  EXPECT_EQ(session->mRun.passInputMeter().blockPowerCount(), 4u);  // the gap at 2n is left out
}

// One frame read into the bed: switch groups, backs for surrounds, embedded
// earlier-codec streams.
class FrameRead : public EncodeTest {
 protected:
  std::shared_ptr<enc_session> reader(LayoutId bedLayout) {
    server->sessionStore.clear();
    auto made = std::make_unique<enc_session>(12, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), 12);
    const auto session = asEncSession(server->getSession(12));
    session->mSetup.bedLayout = bedLayout;
    session->mSetup.frameSize = 1024;
    session->mRun.allocChannelBuffers(1024);
    return session;
  }

  static void program(enc_source& source, std::int32_t id, double gainDb) {
    std::lock_guard<std::mutex> guard(source.programLock);
    source.programs.front().setGroups({Program_group_info(id, static_cast<float>(gainDb))});
  }

  // The mix channel of a speaker over the read channel of another, at a few samples.
  static void expectScaled(enc_session& session, std::int32_t mixId, LayoutId readLayout, std::int32_t readId,
                           float factor) {
    const float* mixed =
        session.mRun.mixChannels()[static_cast<std::size_t>(findLayoutChannel(session.mSetup.bedLayout, mixId)->index)];
    const float* read =
        session.mRun.readChannels()[static_cast<std::size_t>(findLayoutChannel(readLayout, readId)->index)];
    float peak = 0.0f;
    for (int k = 0; k < 1024; k += 61) {
      EXPECT_NEAR(mixed[k], factor * read[k], 1e-6f) << "speaker " << mixId << " from " << readId << " at " << k;
      peak = std::max(peak, std::fabs(read[k]));
    }
    EXPECT_GT(peak, 0.0f);
  }
};

// A switch group plays only its selected member; a plain group, or a switch
// group whose selection is gone, plays every member.
TEST_F(FrameRead, ASwitchGroupReadsOnlyItsSelectedMember) {
  const auto source = addWavSource(userDir() + "/in/sw.wav", 6, 2048);
  ASSERT_TRUE(source);
  const auto first = source->getLoudnessElement();
  ASSERT_TRUE(first);
  const auto second = source->getElement(source->createElement());
  second->type = enc_source_element::typeBed;
  ASSERT_EQ(second->setMediaId(first->mediaId), 0);
  const auto group = source->getGroup(source->createGroup());
  ASSERT_TRUE(group);
  group->groupElements = {first->id, second->id};
  program(*source, group->id, 0.0);
  struct Case {
    element_type type;
    std::int32_t selected;
    float copies;
  };
  const Case cases[] = {{enc_source_element::typeSwitchGroup, second->id, 1.0f},
                        {enc_source_element::typeSwitchGroup, 999, 2.0f},
                        {enc_source_element::typeGroup, second->id, 2.0f}};
  for (const Case& c : cases) {
    group->type = c.type;
    group->selectedSwGroupElement = c.selected;
    const auto session = reader(layoutSurround5_1);
    ASSERT_EQ(session->mRun.getSamples(*source), 0);
    for (const std::int32_t id : {0, 1, 4}) expectScaled(*session, id, layoutSurround5_1, id, c.copies);
  }
}

// "Discard Surrounds": the surrounds of the bed are the backs of the medium,
// at the element's programme gain, in place of the surrounds they fold into.
TEST_F(FrameRead, DiscardSurroundsTakesTheBacksAtTheProgrammeGain) {
  const auto source = addWavSource(userDir() + "/in/eight.wav", 8, 2048);
  ASSERT_TRUE(source);
  const auto bed = source->getLoudnessElement();
  source->getMediaElement(bed->mediaId)->setLayout(layoutSurround7_1);
  program(*source, bed->id, -6.0);
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  const auto session = reader(layoutSurround5_1);
  session->mSetup.backsMode = backsModeDiscardSurrounds;
  ASSERT_EQ(session->mRun.getSamples(*source), 0);
  expectScaled(*session, 3, layoutSurround7_1, 5, g);
  expectScaled(*session, 4, layoutSurround7_1, 7, g);
  expectScaled(*session, 0, layoutSurround7_1, 0, g);
  expectScaled(*session, 8, layoutSurround7_1, 8, g);
}

// Every frame starts from silence in both sets, the channels an earlier
// frame read beyond the bed's included: a frame past the medium's end reads
// nothing and mixes nothing.
TEST_F(FrameRead, AFrameReadsNothingOfTheFrameBeforeIt) {
  const auto source = addWavSource(userDir() + "/in/wide.wav", 8, 2048);
  ASSERT_TRUE(source);
  const auto bed = source->getLoudnessElement();
  source->getMediaElement(bed->mediaId)->setLayout(layoutSurround7_1);
  const auto session = reader(layoutSurround5_1);
  ASSERT_EQ(session->mRun.getSamples(*source), 0);
  expectScaled(*session, 0, layoutSurround7_1, 0, 1.0f);
  const auto silent = [](const float* channel) {
    return std::all_of(channel, channel + 1024, [](float v) { return v == 0.0f; });
  };
  ASSERT_FALSE(silent(session->mRun.readChannels()[7]));
  {
    frame_plan frames = session->mRun.framePlan();
    frames.sampleStart = 2048;
    session->mRun.takeFrames(frames);
  }
  ASSERT_EQ(session->mRun.getSamples(*source), 0);
  for (std::size_t k = 0; k < static_cast<std::size_t>(session_run::maxChannels); ++k) {
    EXPECT_TRUE(silent(session->mRun.mixChannels()[k])) << "mix channel " << k;
    EXPECT_TRUE(silent(session->mRun.readChannels()[k])) << "read channel " << k;
  }
}

// An embedded earlier-codec stream is decoded for a bed above 7.1, and for
// any other bed when it carries more channels than its carrier (7.1 in 5.1);
// otherwise the carrier is read as it is. The stand-in decoder decodes
// nothing: a decoded frame is silent.
TEST_F(FrameRead, AnEmbeddedStreamIsDecodedWhenItCarriesMoreThanItsCarrier) {
  const auto source = addWavSource(userDir() + "/in/carrier.wav", 6, 2048);
  ASSERT_TRUE(source);
  const auto bed = source->getLoudnessElement();
  const auto media = source->getMediaElement(bed->mediaId);
  ASSERT_EQ(media->layout, layoutSurround5_1);
  struct Case {
    LayoutId bedLayout, encodedLayout;
    std::int32_t encodedChannels;
    bool decoded;
  };
  const Case cases[] = {{layoutSurround7_1, layoutSurround7_1, 8, true},
                        {layoutSurround7_1, layoutSurround5_1, 6, false},
                        {layoutVimo9_1, layoutSurround5_1, 6, true},
                        {layoutSurround5_1, layoutSurround7_1, 8, false}};
  for (const Case& c : cases) {
    media->codecScan.detected = 1;
    media->codecScan.encodedLayout = c.encodedLayout;
    media->codecScan.encodedNrChannels = c.encodedChannels;
    const auto session = reader(c.bedLayout);
    session->mRun.useDecoder(std::make_unique<vimoDecoderWrapper>(nullptr));
    ASSERT_EQ(session->mRun.getSamples(*source), 0);
    const float* left = session->mRun.mixChannels()[static_cast<std::size_t>(findLayoutChannel(c.bedLayout, 0)->index)];
    const float peak =
        std::fabs(*std::max_element(left, left + 1024, [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    EXPECT_EQ(peak == 0.0f, c.decoded) << "bed " << c.bedLayout << " carrying " << c.encodedChannels;
  }
  media->codecScan = {};
}

// The Zu encoder is told an encode is of 16-bit material (and then codes
// without the low byte) only when every sample it gets is a 16-bit sample
// of the source as it is: one element, read from files of 16 bits or fewer
// at the session's own rate (a file at another rate is resampled), with no
// limiter, no downmix gains and no split top pair changing the samples.
class SixteenBitDeclaration : public EncodeTest {
 protected:
  std::shared_ptr<enc_session> session(const enc_source& source) {
    server->sessionStore.clear();
    auto made = std::make_unique<enc_session>(30, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), 30);
    const auto s = asEncSession(server->getSession(30));
    EXPECT_EQ(s->setSourceId(source.srcId), sesErrOk);
    s->mSetup.sampleRate = 48000.0f;
    s->mRun.setLimiterOn(0);
    s->mRun.setCustomDownmixGains(0);
    return s;
  }
};

TEST_F(SixteenBitDeclaration, OnlyUntouchedSixteenBitFilesAtTheSessionsRateAreDeclared) {
  const std::string path = userDir() + "/in/Sixteen.wav";
  ASSERT_TRUE(writeSixteenBitWav(path, 2, 4800));
  const auto source = addWavFileSource(path, 2, "Sixteen");
  ASSERT_TRUE(source);
  const auto wide = addWavSource(userDir() + "/in/TwentyFour.wav", 2, 4800, "TwentyFour");
  ASSERT_TRUE(wide);
  const auto media = source->getMediaElement(source->getLoudnessElement()->mediaId);
  ASSERT_TRUE(media);
  struct Case {
    const char* name;
    std::function<void(enc_session&)> change;
    int bits;
  };
  const Case cases[] = {
      {"as it is", [](enc_session&) {}, 16},
      {"at another rate than the session's", [](enc_session& s) { s.mSetup.sampleRate = 96000.0f; }, 0},
      {"with the limiter on", [](enc_session& s) { s.mRun.setLimiterOn(1); }, 0},
      {"with downmix gains", [](enc_session& s) { s.mRun.setCustomDownmixGains(1); }, 0},
      {"with a split top pair",
       [&media](enc_session&) {
         std::lock_guard<std::recursive_mutex> guard(media->fileLock);
         media->heightSourceChannels[1] = 1;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = session(*source);
    c.change(*s);
    EXPECT_EQ(s->mRun.zuMaterialBitDepth(*source), c.bits);
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    media->heightSourceChannels[0] = media->heightSourceChannels[1] = -1;
  }
  EXPECT_EQ(session(*wide)->mRun.zuMaterialBitDepth(*wide), 0);
  // A second element (an object beside the bed) mixes into the bed.
  ASSERT_GT(source->createElement(), 0);
  EXPECT_EQ(session(*source)->mRun.zuMaterialBitDepth(*source), 0);
}

}  // namespace service_session_session_run_input_test
