#include "service/sources/engines/v3denc_wrapper.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"

#include "comp/vpm/diagnostics.h"
#include "comp/vpm/validation/validator.h"
#include "service/core/temp_folder.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace v3denc_test {

class V3dencWrapper : public testing::Test {
 protected:
  void SetUp() override { log = engine_log{}; }
  std::string path(const std::string& name) const { return temp.path() + "/" + name; }
  temp_folder temp;
};

TEST_F(V3dencWrapper, MissingTablesLeaveAnUnusableAdapterThatFailsClearly) {
  auto tables = fakeTables();
  tables.writer = nullptr;
  v3dencWrapper noWriter(tables);
  EXPECT_EQ(noWriter.status(), -1);
  EXPECT_FALSE(noWriter.hasEncoder());
  EXPECT_EQ(noWriter.configure(), VIMO_RC_INVALID_ARGUMENT);
  EXPECT_EQ(noWriter.processFrame(nullptr, 1024), VIMO_RC_OK);  // nothing to encode with
  EXPECT_EQ(noWriter.formatDetector().openFormatDetector(), VIMO_RC_INVALID_ARGUMENT);

  tables = fakeTables();
  tables.detector = nullptr;
  EXPECT_EQ(v3dencWrapper(tables).status(), -1);

  log.refuseConstruct = true;
  EXPECT_EQ(v3dencWrapper(fakeTables()).status(), -2);
  log.refuseConstruct = false;

  // The registry of the service's own tests has no encoder.
  EXPECT_EQ(v3dencWrapper().status(), -1);
}

TEST_F(V3dencWrapper, SettingsKeepTheirRanges) {
  v3dencWrapper w(fakeTables());
  ASSERT_EQ(w.status(), 0);
  EXPECT_EQ(w.inputLayout(), layoutVimo11_1);
  EXPECT_EQ(w.inputChannels(), getLayoutNrChannels(layoutVimo11_1));
  w.setInputLayout(layoutNone);
  EXPECT_EQ(w.inputLayout(), layoutVimo11_1);
  w.setOriginalLayout(layoutMono);
  EXPECT_EQ(w.originalMask(), 0U);
  w.setOriginalLayout(layoutSurround5_1);
  EXPECT_NE(w.originalMask(), 0U);

  const std::pair<int32_t, int32_t> standards[] = {{0, 0}, {1, 5}, {2, 1},  {3, 3},  {4, 2},
                                                   {5, 5}, {9, 5}, {15, 5}, {16, 0}, {-1, 0}};
  for (const auto& [id, stored] : standards) {
    w.setLoudnessStandard(id);
    EXPECT_EQ(w.loudnessStandard(), stored) << id;
  }
  w.headphones().setHeadphoneRoom(0.3F, 0.5F, 0.5F, -3, -6, 0.5F, 0);
  EXPECT_EQ(w.headphones().headphoneRoom().headSize, 0.5F);
  w.headphones().setHeadphoneRoom(2.5F, 0.5F, 0.5F, -3, -6, 0.5F, 0);
  EXPECT_EQ(w.headphones().headphoneRoom().headSize, 2.0F);

  w.setApplicationVersion("Dec 17 2026 - 08:00:00");
  EXPECT_EQ(w.toolText(), "Vimo Encoder Service v0.0.0 Dec 17 2026 - 08:00:00");
  w.setServiceVersion();
  EXPECT_EQ(w.toolText(), "Vimo Encoder Service v2.3.0 beta1 Dec 17 2026 - 08:00:00");
}

// The session sets the adapter up in one call: every setting of the record
// lands (the head size within its range), a second set-up replaces the
// outputs rather than adding to them, and the segment time comes back
// aligned to the outputs' blocks; the first frame's values and the end come
// back as reports.
TEST_F(V3dencWrapper, OneSetUpTakesTheWholeRecordAndTheCallsReportWhatTheyDid) {
  v3dencWrapper::Settings settings;
  settings.sampleRate = 48000.0F;
  settings.frameSize = 1024;
  settings.frameCount = 2;
  settings.sourceLength = 1500;
  settings.inputLayout = layoutSurround5_1;
  settings.originalLayout = layoutSurround5_1;
  settings.channelGainsDb = std::vector<float>(6, -30.0F);
  settings.loudnessStandard = 2;
  settings.applicationVersion = "X";
  settings.serviceVersion = true;
  settings.writeMp4 = true;
  v3dencHeadphoneRender::HeadphoneRoom room;
  room.headSize = 2.5F;
  settings.headphoneRoom = room;
  settings.segmentTargetMs = 3000;
  settings.outputs = {output(v3dencWrapper::kindLossless, path("a.mp4")), output(v3dencWrapper::kindHeadphones, "")};

  v3dencWrapper w(fakeTables());
  const v3dencWrapper::Report& ready = w.setUp(settings);
  EXPECT_EQ(ready.code, 0);
  EXPECT_EQ(ready.segmentMs, 3008);
  EXPECT_EQ(w.frameSize(), 1024);
  EXPECT_EQ(w.inputLayout(), layoutSurround5_1);
  EXPECT_EQ(w.inputChannels(), 6);
  EXPECT_NE(w.originalMask(), 0U);
  EXPECT_EQ(w.loudnessStandard(), 1);
  EXPECT_EQ(w.toolText(), "Vimo Encoder Service v2.3.0 beta1 X");
  EXPECT_EQ(w.headphones().headphoneRoom().headSize, 2.0F);
  // A second set-up replaces: the outputs, and the detected stream's layout
  // (the document then carries plain PCM with its loudness and gains).
  settings.originalLayout = layoutUnset;
  EXPECT_EQ(w.setUp(settings).code, 0);
  ASSERT_EQ(w.outputs().size(), 2U);
  EXPECT_EQ(w.originalMask(), 0U);

  v3dencWrapper::Start start;
  start.programmeLoudness = {-23.0F};
  start.albumLoudness = {-22.0F};
  const v3dencWrapper::Report& configured = w.configure(start);
  ASSERT_EQ(configured.code, VIMO_RC_OK);
  EXPECT_FALSE(configured.outputFailed);
  ASSERT_EQ(configured.outputs.size(), 2U);
  const auto& update = w.initialUpdates().at(0);
  ASSERT_EQ(update.programs.count, 1U);
  EXPECT_EQ(update.programs.data[0].loudness.value.programme_data_set.value.levels[0].value, -23.0F);
  EXPECT_EQ(update.programs.data[0].loudness.value.album_data_set.value.levels[0].value, -22.0F);
  ASSERT_EQ(update.beds.count, 1U);
  ASSERT_GE(update.beds.data[0].channels.count, 1U);
  EXPECT_EQ(update.beds.data[0].channels.data[0].gain.value.value_in_dB, -24.0F);
  // Stopped before any unit reached the writer: the file is reported empty.
  const v3dencWrapper::Report& finished = w.finish();
  EXPECT_FALSE(finished.outputFailed);
  EXPECT_EQ(std::vector<std::string>(finished.emptyFiles.begin(), finished.emptyFiles.end()),
            std::vector<std::string>{path("a.mp4")});

  // Without outputs the target is the segment time; without tables the
  // set-up reports the adapter unusable.
  settings.outputs.clear();
  EXPECT_EQ(v3dencWrapper(fakeTables()).setUp(settings).segmentMs, 3000);
  auto tables = fakeTables();
  tables.encoder = nullptr;
  EXPECT_EQ(v3dencWrapper(tables).setUp(settings).code, -1);
}

TEST_F(V3dencWrapper, SegmentsAlignToTheBlocksOfEveryStream) {
  v3dencWrapper w(fakeTables());
  EXPECT_EQ(w.alignSegmentTime(3000, {{1024, 48000}}), 3008);
  v3dencWrapper refused(fakeTables());
  EXPECT_EQ(refused.alignSegmentTime(3000, {{1024, 22050}}), 0);
  auto tables = fakeTables();
  tables.aligner = nullptr;
  EXPECT_EQ(v3dencWrapper(tables).alignSegmentTime(3000, {{1024, 48000}}), 0);
}

TEST_F(V3dencWrapper, ConfigureHandsTheEncoderAValidDocumentAndOpensAWriterPerOutput) {
  v3dencWrapper w(fakeTables());
  v3dencWrapper::Settings settings;
  settings.binauralOff = false;
  w.setUp(settings);
  w.setServiceVersion();
  w.setChannelGains(std::vector<float>(12, -30.0F));
  w.setProgrammeLoudness({-23.0F});
  w.setAlbumLoudness({-22.0F});
  w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4")),
                output(v3dencWrapper::kindTransparent, path("b.mp4"), encQualityMedium),
                output(v3dencWrapper::kindTransparent, path("c.mp4"), encQualityCustom),
                output(v3dencWrapper::kindHeadphones, ""), output(v3dencWrapper::kindHeadphones, ""),
                output(v3dencWrapper::kindVimoCodec, path("d.mp4"))});
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  EXPECT_EQ(log.documentCheck, VIMO_RC_OK) << log.documentError;
  EXPECT_EQ(log.sampleRate, 48000U);
  EXPECT_EQ(log.bitDepth, 24U);
  EXPECT_EQ(log.inputBlock, 32 * 2048);
  EXPECT_EQ(w.latency(), 2048);

  // Two headphone outputs make one headphone encode.
  ASSERT_EQ(log.encodeList.size(), 5U);
  EXPECT_EQ(w.headphoneEncode(), 3);
  EXPECT_EQ(log.encodeList[3].parameters.tag, VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2);
  // The headphone encode carries all seven room settings.
  const auto& room = log.encodeList[3].parameters.vhpv2.parameters;
  const auto& set = w.headphones().headphoneRoom();
  EXPECT_EQ((std::vector<float>{room.head_size.value, room.room_size.value, room.speaker_distance.value,
                                room.lfe_level.value, room.er_level.value, room.lr_level.value, room.damping.value}),
            (std::vector<float>{set.headSize, set.roomSize, set.speakerDistance, set.lfeLevelDb, set.earlyLevelDb,
                                set.lateLevelDb, set.damping}));
  EXPECT_TRUE(room.lr_level.has_value() && room.damping.has_value());
  EXPECT_EQ(log.encodeList[4].id, 5U);
  // Bit rates: lossless -1, a queried transparent one, a kept custom one.
  EXPECT_EQ(w.outputs()[0].targetBitRate, -1.0F);
  EXPECT_EQ(w.outputs()[1].targetBitRate, 640000.0F);
  EXPECT_EQ(w.outputs()[2].targetBitRate, 500000.0F);
  EXPECT_EQ(w.outputs()[5].targetBitRate, -1.0F);
  EXPECT_EQ(log.encodeList[2].parameters.vzuv1.encode_groups.data[0].bit_rate.value, 500000U);

  // A writer per output that is not a headphone render, in fast start.
  EXPECT_EQ(w.writerCount(), 4U);
  EXPECT_EQ(log.writerPaths, (std::vector<std::string>{path("a.mp4"), path("b.mp4"), path("c.mp4"), path("d.mp4")}));
  EXPECT_EQ(log.writerModes, (std::vector<int32_t>(4, 2)));
  EXPECT_EQ(log.contentLengths[0], 240U * 2048U);
  EXPECT_EQ(log.toolTexts[0], "Vimo Encoder Service v2.3.0 beta1 0");

  // The document: one programme, one bed of the input channels, the gains
  // raised to -24 dB, the loudness in the first update.
  const vimo_vpm_v1_Config_t& document = w.document();
  EXPECT_EQ(document.programs.count, 1U);
  ASSERT_EQ(document.beds.count, 1U);
  EXPECT_EQ(document.beds.data[0].variants.data[0].channels.plain.channels.count,
            static_cast<uint64_t>(getLayoutNrChannels(layoutVimo11_1)));
  EXPECT_EQ(document.sources.count, static_cast<uint64_t>(getLayoutNrChannels(layoutVimo11_1)));
  EXPECT_TRUE(document.vimo_headphones.has_value());
  EXPECT_FALSE(document.vimo_matic.has_value());
  const auto& update = w.initialUpdates().at(0);
  EXPECT_EQ(update.beds.data[0].channels.data[0].gain.value.value_in_dB, -24.0F);
  ASSERT_EQ(update.programs.count, 1U);
  EXPECT_EQ(update.programs.data[0].loudness.value.programme_data_set.value.levels[0].value, -23.0F);
  EXPECT_EQ(update.programs.data[0].loudness.value.album_data_set.value.levels[0].value, -22.0F);
}

// The session hands the adapter its channels in the layout's channel order
// (each row's position), which differs from the order of the table's rows in
// most layouts: every bed channel of the document reads the source of its
// own position, and a gain given for a position lands on that channel.
TEST_F(V3dencWrapper, EveryBedChannelReadsTheBufferOfItsPosition) {
  for (const LayoutId layout : {layoutStereo, layoutSurround5_1, layoutSurround7_1, layoutVimo9_1, layoutVimo11_1,
                                layoutVimo11_1Ext, layoutVimo13_1Ext, layout5_1_2, layout9_1_6}) {
    SCOPED_TRACE(testing::Message() << "layout " << layout);
    v3dencWrapper w(fakeTables());
    w.setInputLayout(layout);
    const auto table = getLayoutChannelTable(layout);
    std::vector<float> gains(table.size());
    for (std::size_t p = 0; p < gains.size(); ++p) gains[p] = -1.0F - static_cast<float>(p);
    w.setChannelGains(gains);
    w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
    w.buildEncodes();
    w.buildBedDescription();
    const auto& channels = w.document().beds.data[0].variants.data[0].channels.plain.channels;
    ASSERT_EQ(channels.count, table.size());
    const auto& updates = w.initialUpdates().at(0).beds.data[0].channels;
    ASSERT_EQ(updates.count, table.size());
    for (const ChannelInfo& row : table) {
      const int32_t engine = w.engineChannelOfIndex(row.index);
      ASSERT_GE(engine, 0) << row.label;
      bool found = false;
      for (uint64_t k = 0; k < channels.count; ++k) {
        if (channels.data[k].id != engine) continue;
        found = true;
        EXPECT_EQ(channels.data[k].source_id, static_cast<uint32_t>(row.index)) << row.label;
        EXPECT_EQ(w.document().sources.data[channels.data[k].source_id].audio_stream_idx,
                  static_cast<uint32_t>(row.index))
            << row.label;
        EXPECT_EQ(updates.data[k].gain.value.value_in_dB, std::max(gains[static_cast<std::size_t>(row.index)], -24.0F))
            << row.label;
      }
      EXPECT_TRUE(found) << row.label;
    }
  }
}

// Silence and material shorter than a gating block measure -144 LUFS or
// stay unmeasured (-145): the stream cannot carry such a level (an encode
// given one fails on its first block), so the document leaves it out.
TEST_F(V3dencWrapper, AnUnmeasuredLoudnessStaysOutOfTheDocument) {
  struct Case {
    float programme;
    float album;
    bool programme_kept;
    bool album_kept;
  } cases[] = {{-144.0F, -22.0F, false, false},
               {-145.0F, -145.0F, false, false},
               {-23.0F, -144.0F, true, false},
               {-102.0F, -30.0F, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.programme);
    v3dencWrapper w(fakeTables());
    w.setProgrammeLoudness({c.programme});
    w.setAlbumLoudness({c.album});
    w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
    ASSERT_EQ(w.configure(), VIMO_RC_OK);
    const auto& update = w.initialUpdates().at(0);
    const bool programme = update.programs.count != 0 && update.programs.data[0].loudness.has_value() &&
                           update.programs.data[0].loudness.value.programme_data_set.has_value();
    EXPECT_EQ(programme, c.programme_kept);
    const bool album = programme && update.programs.data[0].loudness.value.album_data_set.has_value();
    EXPECT_EQ(album, c.album_kept);
  }
}

TEST_F(V3dencWrapper, VimoCodecOutputsChooseTheirCarrier) {
  struct carrier_case {
    float rate;
    LayoutId layout;
    uint32_t coding;
    LayoutId carrierLayout;
  };
  const carrier_case cases[] = {
      {96000.0F, layoutVimo10_1, 1, layoutVimo9_1},        {96000.0F, layoutVimo11_1Ext, 0, layoutVimo9_1},
      {96000.0F, layoutVimo13_1Ext, 1, layoutVimo11_1Ext}, {48000.0F, layoutVimo10_1, 0, layoutVimo9_1},
      {48000.0F, layout7_1_2, 1, layoutVimo11_1Ext},       {48000.0F, layoutSurround5_1, 0, layoutVimo9_1},
  };
  v3dencWrapper w14(fakeTables()), w17(fakeTables());
  w14.setInputLayout(layoutVimo9_1);
  w17.setInputLayout(layoutVimo11_1Ext);
  for (const auto& c : cases) {
    log = engine_log{};
    v3dencWrapper w(fakeTables());
    w.setSampleRate(c.rate);
    w.setInputLayout(c.layout);
    w.setOutputs({output(v3dencWrapper::kindVimoCodec, path("v.mp4"))});
    ASSERT_EQ(w.configure(), VIMO_RC_OK);
    ASSERT_EQ(log.pccEnabled.size(), 1U);
    EXPECT_EQ(log.pccEnabled[0], c.coding) << c.rate << " " << c.layout;
    // The carrier mask is that of the 10- or 12-channel layout.
    v3dencWrapper& reference = c.carrierLayout == layoutVimo9_1 ? w14 : w17;
    reference.setOriginalLayout(c.carrierLayout);
    EXPECT_EQ(log.pccCarrier[0], reference.originalMask()) << c.rate << " " << c.layout;
  }
}

// The carrier choice over every id from below the catalogue to past its end,
// at and above 48 kHz, against the rule as written in ids: below 14 no coding
// in 14's carrier; above 48 kHz 14, 17, 35 and 38 uncoded in 14's, any other
// coded in 17's from 18 on, else in 14's; at 48 kHz and below 14 to 18 and
// 35 to 39 uncoded in 14's, any other coded in 17's.
TEST(V3dencWrapperCarrier, TheCarrierChoiceIsTheRuleOfTheIdsOnEveryId) {
  const auto byIds = [](int32_t l, bool high) -> std::pair<bool, int32_t> {
    if (l < 14) return {false, 14};
    if (high) {
      if (l == 14 || l == 17 || l == 35 || l == 38) return {false, 14};
      return {true, l >= 18 ? 17 : 14};
    }
    if ((l >= 14 && l <= 18) || (l >= 35 && l <= 39)) return {false, 14};
    return {true, 17};
  };
  for (const float rate : {44100.0F, 48000.0F, 88200.0F, 96000.0F, 192000.0F}) {
    for (int32_t number = -2; number <= 49; ++number) {
      const auto [coding, carrier] = byIds(number, rate > 48000.0F);
      const v3dencWrapper::VimoCodecCarrier chosen = v3dencWrapper::vimoCodecCarrier(LayoutId{number}, rate);
      EXPECT_EQ(chosen.coding, coding) << rate << " " << number;
      EXPECT_EQ(chosen.carrier, LayoutId{carrier}) << rate << " " << number;
    }
  }
}

// The engine takes a coding mode as the waveform coding type of its number,
// which the streams and the engine's bit-rate query carry; a value outside
// the modes codes lossless rather than reaching the engine as it is, and the
// headphone render has no coding type.
TEST(V3dencWrapperCoding, EachCodingModeIsTheEngineTypeOfItsNumber) {
  for (const zu_mode mode : {zuModeLossless, zuModeTransparent, zuModeLossy, zuModeVcc}) {
    EXPECT_EQ(v3dencWrapper::kindNumber(v3dencWrapper::outputKind(mode)), zuModeNumber(mode));
    EXPECT_EQ(static_cast<int32_t>(v3dencWrapper::engineCoding(v3dencWrapper::outputKind(mode))), zuModeNumber(mode));
  }
  EXPECT_EQ(v3dencWrapper::outputKind(zu_mode{-1}), v3dencWrapper::kindLossless);
  EXPECT_EQ(v3dencWrapper::outputKind(zu_mode{4}), v3dencWrapper::kindLossless);
  EXPECT_EQ(v3dencWrapper::engineCoding(v3dencWrapper::output_kind{-1}),
            VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  EXPECT_EQ(v3dencWrapper::engineCoding(v3dencWrapper::kindHeadphones),
            VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
}

// The Top channel declares the default movement, which folds it with no
// gains of its own: its updates carry the downmix entries with none, and the
// document stays valid.
TEST_F(V3dencWrapper, TheTopChannelCarriesItsGainInEveryGainOfItsDownmix) {
  for (const float set : {-10.0F, -30.0F}) {
    v3dencWrapper w(fakeTables());
    w.setFrameSize(1024);
    w.setFrameCount(4);
    w.setInputLayout(layoutVimo11_1);
    w.setChannelGains(std::vector<float>(12, set));
    w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
    ASSERT_EQ(w.configure(), VIMO_RC_OK);
    EXPECT_EQ(log.documentCheck, VIMO_RC_OK) << log.documentError;
    const std::vector<float> top{std::max(set, -24.0F)};

    // The first update.
    const auto& bed = w.initialUpdates().at(0).beds.data[0];
    std::vector<float> initial;
    int topChannels = 0;
    for (const auto& channel : std::span(bed.channels.data, bed.channels.count)) {
      if (channel.id != VIMO_CHANNEL_ID_TOP) {
        EXPECT_FALSE(channel.downmix.has_value()) << channel.id;
        continue;
      }
      ++topChannels;
      initial.push_back(channel.gain.value.value_in_dB);
      ASSERT_TRUE(channel.downmix.has_value());
      for (const auto* entry : {&channel.downmix.value.top_to_height, &channel.downmix.value.top_to_lower}) {
        ASSERT_TRUE(entry->has_value());
        EXPECT_FALSE(entry->value.is_default);
        for (const vimo_Gain_t& gain : entry->value.gains) initial.push_back(gain.value_in_dB);
      }
    }
    EXPECT_EQ(topChannels, 1);
    EXPECT_EQ(initial, top) << set;

    // Every frame's update.
    std::vector<std::vector<int32_t>> channels(static_cast<std::size_t>(w.inputChannels()),
                                               std::vector<int32_t>(1024, 0));
    std::vector<const int32_t*> buffers;
    for (const auto& c : channels) buffers.push_back(c.data());
    ASSERT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
    EXPECT_EQ(log.topGains, top) << set;
  }
}

// Lost output is noted wherever it happens, also when the file is completed
// only as the adapter stops (an encode whose last frame never reached the
// encoder): a writer that could not be made, a write or a finish that fails.
// A file completed at the end of the encode is not completed again.
TEST_F(V3dencWrapper, LostOutputIsNotedWhereverTheWriterFails) {
  enum Fault { none, construct, write, finishAtStop, finishAtEnd };
  for (const Fault fault : {none, construct, write, finishAtStop, finishAtEnd}) {
    SCOPED_TRACE(testing::Message() << "fault " << fault);
    log = engine_log{};
    log.refuseWriter = fault == construct;
    log.failWriterWrite = fault == write ? VIMO_RC_ERROR : VIMO_RC_OK;
    log.failFinish = fault == finishAtStop || fault == finishAtEnd ? VIMO_RC_ERROR : VIMO_RC_OK;
    v3dencWrapper w(fakeTables());
    w.setFrameSize(1024);
    w.setFrameCount(fault == finishAtEnd ? 2 : 3);
    w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
    const int32_t configured = w.configure();
    EXPECT_EQ(configured != VIMO_RC_OK, fault == construct);
    if (configured == VIMO_RC_OK) {
      std::vector<std::vector<int32_t>> channels(static_cast<std::size_t>(w.inputChannels()),
                                                 std::vector<int32_t>(1024, 1));
      std::vector<const int32_t*> buffers;
      for (const auto& c : channels) buffers.push_back(c.data());
      // Two of three frames: the third never comes, unless the encode ends
      // after two.
      for (int frame = 0; frame < 2; ++frame) static_cast<void>(w.processFrame(&buffers, 1024));
    }
    const int finishedBeforeStop = log.finished;
    w.stop();
    EXPECT_EQ(w.outputFailed(), fault != none);
    EXPECT_EQ(log.finished, fault == construct ? 0 : 1);
    if (fault == finishAtEnd) EXPECT_EQ(finishedBeforeStop, 1);
  }
}

// A stop before the encoder handed a writer its first unit: there is no
// file to complete, so none is finished, nothing counts as lost and the
// writer's path is reported empty; a writer that had units is completed.
TEST_F(V3dencWrapper, AStopBeforeTheFirstUnitLeavesNoFileToComplete) {
  for (const int frames : {0, 1}) {
    SCOPED_TRACE(testing::Message() << frames << " frames before the stop");
    log = engine_log{};
    v3dencWrapper w(fakeTables());
    w.setFrameSize(1024);
    w.setFrameCount(3);
    w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
    ASSERT_EQ(w.configure(), VIMO_RC_OK);
    std::vector<std::vector<int32_t>> channels(static_cast<std::size_t>(w.inputChannels()),
                                               std::vector<int32_t>(1024, 1));
    std::vector<const int32_t*> buffers;
    for (const auto& c : channels) buffers.push_back(c.data());
    for (int frame = 0; frame < frames; ++frame) ASSERT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
    w.stop();
    EXPECT_FALSE(w.outputFailed());
    EXPECT_EQ(log.finished, frames == 0 ? 0 : 1);
    EXPECT_EQ(w.emptyFiles(), frames == 0 ? std::vector<std::string>{path("a.mp4")} : std::vector<std::string>{});
  }
}

// The engine pulls each frame's own samples: a channel without a buffer,
// or a frame without any, is silence, never what an earlier frame held.
TEST_F(V3dencWrapper, AFrameWithoutABufferPullsSilenceNotTheFrameBefore) {
  v3dencWrapper w(fakeTables());
  w.setFrameSize(4);
  w.setFrameCount(8);
  w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  ASSERT_GE(w.inputChannels(), 2);
  std::vector<std::vector<int32_t>> channels(static_cast<std::size_t>(w.inputChannels()),
                                             std::vector<int32_t>{5, 6, 7, 8});
  channels[1] = {-1, -2, -3, -4};
  std::vector<const int32_t*> buffers;
  for (const auto& c : channels) buffers.push_back(c.data());
  std::vector<const int32_t*> leftOnly = buffers;
  leftOnly[1] = nullptr;

  ASSERT_EQ(w.processFrame(&buffers, 4), VIMO_RC_OK);
  ASSERT_EQ(w.processFrame(&leftOnly, 4), VIMO_RC_OK);
  ASSERT_EQ(w.processFrame(nullptr, 4), VIMO_RC_OK);
  // The caller's buffers change between frames: each frame's are read then.
  channels[0] = {9, 10, 11, 12};
  ASSERT_EQ(w.processFrame(&buffers, 4), VIMO_RC_OK);
  EXPECT_EQ(log.pulled[0], (std::vector<int32_t>{5, 6, 7, 8, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12}));
  EXPECT_EQ(log.pulled[1], (std::vector<int32_t>{-1, -2, -3, -4, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -3, -4}));
}

TEST_F(V3dencWrapper, SingleTrackEndsByFlushingDrainingAndFinishingEveryWriter) {
  v3dencWrapper w(fakeTables());
  w.setFrameSize(1024);
  w.setFrameCount(3);
  w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4")), output(v3dencWrapper::kindHeadphones, ""),
                output(v3dencWrapper::kindLossy, path("b.mp4"))});
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  std::vector<std::vector<int32_t>> channels(static_cast<std::size_t>(w.inputChannels()),
                                             std::vector<int32_t>(1024, 0));
  channels[1][0] = 77;
  std::vector<const int32_t*> buffers;
  for (const auto& c : channels) buffers.push_back(c.data());

  EXPECT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.firstSamples, (std::vector<int32_t>{0, 77}));
  EXPECT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.flushes, 0);
  EXPECT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.flushes, 1);
  EXPECT_EQ(log.reads, 3 + 2048 / 1024);  // a read per frame, then the latency drain
  EXPECT_EQ(log.finished, 2);
  EXPECT_FALSE(w.hasEncoder());

  // Blobs of both Zu encodes reached their writers with their durations.
  ASSERT_EQ(log.written.size(), 6U);
  EXPECT_EQ(log.written[0], (std::pair<uint64_t, uint32_t>{10, 1024}));
  EXPECT_EQ(log.written[1], (std::pair<uint64_t, uint32_t>{12, 1024}));
  EXPECT_EQ(w.outputs()[0].bytes, 30U);
  EXPECT_EQ(w.outputs()[1].bytes, 0U);
  EXPECT_EQ(w.outputs()[2].bytes, 36U);
  EXPECT_EQ(w.outputs()[0].bitRate, 96000U);
  EXPECT_EQ(w.largestPeakBitRate(), 128000U);

  // After the end nothing is encoded.
  EXPECT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.writes, 3);
  w.stop();
  EXPECT_EQ(log.destructed, 2);
}

// The frames fill whole frames of 1,024 samples, the file ends with the
// source: the unit holding its last sample lasts only to that sample.
TEST_F(V3dencWrapper, TheLastUnitEndsWithTheSource) {
  v3dencWrapper w(fakeTables());
  w.setSampleRate(48000.0F);
  w.setFrameSize(1024);
  w.setFrameCount(3);
  w.setSourceLength(2600);
  w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  std::vector<std::vector<int32_t>> channels(static_cast<std::size_t>(w.inputChannels()),
                                             std::vector<int32_t>(1024, 0));
  std::vector<const int32_t*> buffers;
  for (const auto& c : channels) buffers.push_back(c.data());
  for (int f = 0; f < 3; ++f) ASSERT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
  uint64_t total = 0;
  for (const auto& [bytes, samples] : log.written) total += samples;
  EXPECT_EQ(total, 2600U);
  ASSERT_FALSE(log.written.empty());
  EXPECT_EQ(log.written.back().second, 2600U - 2048U);
}

// The material's word length is declared on every source above 48 kHz,
// where the scalable set codes its bands at one word length for the whole
// encode; not at 48 kHz (the zero low bits are found block by block), not
// for 24-bit material, and not under a channel gain (which leaves the word
// length). A declared encode refuses a frame wider than its word length or
// under a gain, whose low bits the sources would drop.
TEST_F(V3dencWrapper, SixteenBitMaterialAboveFortyEightKilohertzIsDeclaredAndHeldToIt) {
  struct Case {
    float rate;
    int32_t bits;
    float gain;
    int32_t declared;
  } cases[] = {{96000.0F, 16, 0.0F, 16}, {192000.0F, 16, 0.0F, 16}, {88200.0F, 16, 0.0F, 16}, {48000.0F, 16, 0.0F, 0},
               {96000.0F, 24, 0.0F, 0},  {96000.0F, 0, 0.0F, 0},    {96000.0F, 16, -1.0F, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bits << " bits, gain " << c.gain);
    v3dencWrapper w(fakeTables());
    w.setSampleRate(c.rate);
    w.setFrameSize(1024);
    w.setFrameCount(4);
    w.setInputLayout(layoutStereo);
    w.setMaterialBitDepth(c.bits);
    if (c.gain != 0.0F) w.setChannelGains({c.gain, c.gain});
    w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
    ASSERT_EQ(w.configure(), VIMO_RC_OK);
    EXPECT_EQ(w.declaredBitDepth(), c.declared);
    const auto& sources = w.document().sources;
    ASSERT_EQ(sources.count, 2U);
    for (uint64_t k = 0; k < sources.count; ++k) {
      EXPECT_EQ(sources.data[k].quantization_bit_depth.has_value(), c.declared != 0);
      if (c.declared != 0) EXPECT_EQ(sources.data[k].quantization_bit_depth.value, 16U);
    }
    std::vector<std::vector<int32_t>> channels(2, std::vector<int32_t>(1024, 256 * 1000));
    std::vector<const int32_t*> buffers{channels[0].data(), channels[1].data()};
    EXPECT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_OK);
    // One sample with a bit below 16 of 24: the lowest (bit 0) or the
    // highest of them (bit 7, just under the 16-bit grid of steps of 256).
    for (const int32_t bit : {1, 128}) {
      SCOPED_TRACE(bit);
      channels[1][700] += bit;
      EXPECT_EQ(w.processFrame(&buffers, 1024), c.declared != 0 ? VIMO_RC_INVALID_ARGUMENT : VIMO_RC_OK);
      channels[1][700] -= bit;
    }
    if (c.declared == 0) continue;
    w.setChannelGains({-2.0F, 0.0F});
    EXPECT_EQ(w.processFrame(&buffers, 1024), VIMO_RC_INVALID_ARGUMENT);
  }
}

// An album with a file per track: the encoder delivers its units a latency
// after their input, so each track is an encode of its own, flushed and
// drained into its own files before they are completed, and the next
// track's encode begins anew (a file that began inside a running encode
// would not decode its first samples). Each file holds its track to its
// last sample and no more.
TEST_F(V3dencWrapper, EachAlbumTrackIsDrainedIntoItsOwnFiles) {
  v3dencWrapper w(fakeTables());
  w.setSampleRate(48000.0F);
  w.setFrameSize(1024);
  w.setTrackLengths({1000, 5000});
  auto o = output(v3dencWrapper::kindLossless, path("album.mp4"));
  o.trackPaths = {path("t1.mp4"), path("t2.mp4")};
  w.setOutputs({o});
  log.heldBack = 2048;
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  EXPECT_EQ(log.writerPaths, (std::vector<std::string>{path("t1.mp4"), path("t2.mp4")}));
  EXPECT_EQ(log.contentLengths, (std::vector<uint32_t>{1024, 5120}));
  EXPECT_EQ(log.initializations, 1);

  EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.flushes, 1);
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(log.initializations, 2);
  EXPECT_EQ(w.trackIndex(), 1);
  EXPECT_TRUE(w.hasEncoder());
  for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.flushes, 2);
  EXPECT_EQ(log.finished, 2);
  EXPECT_EQ(log.initializations, 2);
  EXPECT_FALSE(w.hasEncoder());

  // The first track's one unit in its file, cut to its 1,000 samples; the
  // second's five units in its own, the last cut to its 5,000.
  EXPECT_EQ(log.writtenTo, (std::vector<int>{0, 1, 1, 1, 1, 1}));
  std::vector<uint32_t> durations;
  for (const auto& [bytes, samples] : log.written) durations.push_back(samples);
  EXPECT_EQ(durations, (std::vector<uint32_t>{1000, 1024, 1024, 1024, 1024, 904}));
}

// Without files per track (a render only) the album is one encode: it is
// flushed and drained once, after its last track.
TEST_F(V3dencWrapper, AnAlbumWithoutTrackFilesIsOneEncodeDrainedAtItsEnd) {
  v3dencWrapper w(fakeTables());
  w.setFrameSize(1024);
  w.setTrackLengths({1000, 2000});
  w.setOutputs({output(v3dencWrapper::kindHeadphones, "")});
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  EXPECT_EQ(w.trackIndex(), 1);
  EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.flushes, 0);
  EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  EXPECT_EQ(log.flushes, 1);
  EXPECT_EQ(log.reads, 3 + 2048 / 1024);  // a read per frame, then the latency drain
  EXPECT_EQ(log.initializations, 1);
  EXPECT_FALSE(w.hasEncoder());
}

TEST_F(V3dencWrapper, RawStreamOutputsKeepEveryBlob) {
  v3dencWrapper w(fakeTables());
  w.setFrameSize(1024);
  w.setFrameCount(2);
  auto raw = output(v3dencWrapper::kindLossless, "");
  raw.rawStreamPath = path("out.v3ds");
  w.setOutputs({raw});
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  EXPECT_EQ(w.writerCount(), 0U);  // no MP4 path: no writer
  EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  EXPECT_EQ(w.processFrame(nullptr, 1024), VIMO_RC_OK);
  w.stop();
  std::ifstream file(path("out.v3ds"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), 20U);  // two blobs of 10 bytes
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(w.outputs()[0].bytes, 20U);
}

TEST_F(V3dencWrapper, FaultsEndTheEncodeWithTheirCodeInsteadOfThrowingOrLooping) {
  v3dencWrapper w(fakeTables());
  w.setFrameSize(1024);
  w.setFrameCount(4);
  w.setOutputs({output(v3dencWrapper::kindLossless, path("a.mp4"))});
  ASSERT_EQ(w.configure(), VIMO_RC_OK);
  std::vector<int32_t> one(1024);
  const std::vector<const int32_t*> tooFew = {one.data()};
  EXPECT_EQ(w.processFrame(&tooFew, 1024), VIMO_RC_INVALID_ARGUMENT);

  log.failWrite = static_cast<vimo_ReturnCode_t>(153);
  EXPECT_EQ(w.processFrame(nullptr, 1024), 153);
  EXPECT_EQ(w.samplesWritten(), 4 * 1024);
  log.failWrite = VIMO_RC_OK;

  // An end reached with an empty frame still drains, in frame steps.
  v3dencWrapper empty(fakeTables());
  empty.setFrameSize(512);
  empty.setFrameCount(0);
  empty.setOutputs({output(v3dencWrapper::kindLossless, path("e.mp4"))});
  ASSERT_EQ(empty.configure(), VIMO_RC_OK);
  log.reads = 0;
  EXPECT_EQ(empty.processFrame(nullptr, 0), VIMO_RC_OK);
  EXPECT_EQ(log.reads, 1 + 2048 / 512);
  EXPECT_FALSE(empty.hasEncoder());
}

TEST_F(V3dencWrapper, FormatDetectorReportsTheCarriedLayoutAndGains) {
  std::vector<int32_t> marked(32, 0), plain(32, 0);
  marked[0] = 5;
  struct mask_case {
    uint32_t mask;
    LayoutId layout;
  };
  // 12 channels with the left back (bit 7) give 17, without it 16; 9 leave it.
  const mask_case cases[] = {{0xFFFU, layoutVimo11_1Ext}, {0x1F7FU, layoutVimo11_1}, {0x1FFU, layoutUnset}};
  for (const auto& c : cases) {
    detectorMask = c.mask;
    v3dencWrapper w(fakeTables());
    ASSERT_EQ(w.formatDetector().openFormatDetector(), VIMO_RC_OK);
    // stereo layout, no codec
    EXPECT_FALSE(w.formatDetector().detectFormat({plain.data(), plain.data()}, layoutStereo));
    EXPECT_EQ(w.formatDetector().detectedLayout(), layoutUnset);
    EXPECT_TRUE(w.formatDetector().detectFormat({marked.data(), plain.data()}, layoutStereo));
    EXPECT_EQ(w.formatDetector().detectedLayout(), c.layout) << std::hex << c.mask;
    EXPECT_EQ(w.formatDetector().detectedMask(), c.mask);
    // An ear-level gain is the first, the top channel's the third.
    EXPECT_EQ(w.formatDetector().detectedFlags(), 1 | 4);
    EXPECT_EQ(w.formatDetector().detectedGains()[0], -1.5F);
    EXPECT_EQ(w.formatDetector().detectedGains()[2], -3.0F);
  }
}

// The scan hands its blocks by layout position (a media read's order); each
// must reach the detector at its own channel's engine index, or a carried
// channel is examined in another channel's slot.
TEST_F(V3dencWrapper, FormatDetectorTakesEachPositionAtItsOwnChannel) {
  struct position_case {
    LayoutId layout;
    std::vector<int32_t> engineOfPosition;  // L 0, R 1, C 2, LFE 3, Ls 4, Rs 5, Lb 7, Rb 8
  };
  const position_case cases[] = {
      {layoutStereo, {0, 1}},                         // stereo: positions and rows agree
      {layoutSurround5_1, {4, 5, 0, 2, 1, 3}},        // 5.1: Ls Rs L C R LFE
      {layoutSurround7_1, {7, 8, 4, 5, 0, 2, 1, 3}},  // 7.1, the default carrier: Lb Rb Ls Rs L C R LFE
  };
  for (const auto& c : cases) {
    std::vector<std::vector<int32_t>> blocks(c.engineOfPosition.size(), std::vector<int32_t>(32, 0));
    std::vector<const int32_t*> buffers;
    for (const auto& block : blocks) buffers.push_back(block.data());
    v3dencWrapper w(fakeTables());
    ASSERT_EQ(w.formatDetector().openFormatDetector(), VIMO_RC_OK);
    static_cast<void>(w.formatDetector().detectFormat(buffers, c.layout));
    uint32_t mask = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      const int32_t engine = c.engineOfPosition[i];
      EXPECT_EQ(detectorChannels[static_cast<std::size_t>(engine)], buffers[i])
          << "layout " << c.layout << " position " << i;
      mask |= 1U << engine;
    }
    EXPECT_EQ(detectorLayoutMask, mask) << "layout " << c.layout;
  }
}

// One detector handed blocks of one layout, then another, then the first
// again (as a scan's intake may), routes each block by its own layout; a
// position without a buffer is left out of the channels and the mask.
TEST_F(V3dencWrapper, FormatDetectorRoutesEachBlockByItsOwnLayout) {
  v3dencWrapper w(fakeTables());
  ASSERT_EQ(w.formatDetector().openFormatDetector(), VIMO_RC_OK);
  struct block_case {
    LayoutId layout;
    std::vector<int32_t> engineOfPosition;  // -1: no buffer at that position
  };
  const block_case cases[] = {
      {layoutSurround5_1, {4, 5, 0, 2, 1, 3}},
      {layoutSurround7_1, {7, 8, 4, 5, 0, 2, 1, 3}},
      {layoutSurround5_1, {4, -1, 0, 2, 1, 3}},
      {layoutStereo, {0, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<int32_t>> blocks(c.engineOfPosition.size(), std::vector<int32_t>(32, 0));
    std::vector<const int32_t*> buffers;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      buffers.push_back(c.engineOfPosition[i] < 0 ? nullptr : blocks[i].data());
    static_cast<void>(w.formatDetector().detectFormat(buffers, c.layout));
    uint32_t mask = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      const int32_t engine = c.engineOfPosition[i];
      if (engine < 0) continue;
      EXPECT_EQ(detectorChannels[static_cast<std::size_t>(engine)], buffers[i])
          << "layout " << c.layout << " position " << i;
      mask |= 1U << engine;
    }
    EXPECT_EQ(detectorLayoutMask, mask) << "layout " << c.layout;
  }
}

}  // namespace v3denc_test
