/*
 * Checks an encode session object by itself: its defaults, its state-file entry, its links to
 * configs, groups, albums and sources, its output files, gains and batch name, and how it takes
 * over set-up decisions. The persistence tests fill a session, send its entry through JSON text
 * and read it into a second session built from the server alone. The writer puts out nothing
 * without a positive session id, a source, and a config or group, so these tests make a session
 * storable first. Reading returns -1 when no listed output file is left, even though the other
 * fields were restored. The link tests work on the server's own stores and mostly check both ends:
 * the id in the session and the session id in the linked object.
 */
#include "service/session/enc_session.h"

#include "service/core/service_vocabulary.h"
#include "service/session/session_setup.h"
#include "service/session/testing/session_test_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace service_session_enc_session_test {

using io::swagger::server::model::Output_settings;

// The entry as a state-file text and parsed back, so values pass through
// the same writer and reader as the state file.
juce::var throughText(const enc_session& session) {
  // The counted pointer keeps the object alive while toJson fills it and the var made from it is
  // turned into text.
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  session.toJson(*entry);
  return juce::JSON::parse(juce::JSON::toString(juce::var(entry.get())));
}

// Properties come in the order they were added, so the result can be compared for key order as
// well. Anything but an object gives an empty list.
juce::StringArray keysOf(const juce::var& entry) {
  juce::StringArray keys;
  if (auto* object = entry.getDynamicObject())
    for (const auto& property : object->getProperties()) keys.add(property.name.toString());
  return keys;
}

// A session that the writer stores: positive id, source and config.
void makeStorable(enc_session& s) {
  // Replaces whatever id the constructor was given, so a test that needs another id sets it again
  // afterwards. The ids go straight into the fields, so no such source or config has to exist.
  s.mSessionId = 7;
  s.mSourceId = 3;
  s.mConfigId = 2;
}

using EncSession = SessionTest;

TEST_F(EncSession, NewSessionHasTheDocumentedDefaults) {
  // The two constructors differ in session id and user only; all the other defaults checked in the
  // loop are the same for both.
  const enc_session restored(server.get());
  const enc_session created(12, admin, server.get());

  EXPECT_EQ(restored.mSessionId, -1);
  EXPECT_EQ(restored.mUserId, 0);
  EXPECT_EQ(created.mSessionId, 12);
  EXPECT_EQ(created.mUserId, admin);
  for (const enc_session* s : {&restored, &created}) {
    EXPECT_EQ(s->mSourceId, -1);
    EXPECT_EQ(s->mConfigId, -1);
    EXPECT_EQ(s->mConfigGroupId, -1);
    EXPECT_EQ(s->mAlbumId, -1);
    EXPECT_EQ(s->mSubSessionIndex, -1);
    EXPECT_EQ(s->mParentSessionId, -1);
    EXPECT_EQ(s->mAlbum.trackNr, 0);
    EXPECT_EQ(s->mEncodingStatus, sesStatusIdle);
    EXPECT_EQ(s->mUpdateCounter, 0);
    EXPECT_EQ(s->mSetup.encLayout, layoutSurround5_1);
    EXPECT_EQ(s->mSetup.encChannelCount, 6);
    EXPECT_EQ(s->mSetup.bedLayout, layoutMono);
    EXPECT_EQ(s->mSetup.sampleRate, 48000.0f);
    EXPECT_TRUE(s->mLoudness.logsLoudness());
    EXPECT_EQ(s->mLoudness.decision().gain, 1.0f);
    EXPECT_EQ(s->mLoudness.figures().input.getLoudnessIntegrated(), -145.0);
    EXPECT_EQ(s->mLoudness.figures().output.getLoudnessMaxShortTerm(), -145.0);
    // The range starts at 0 while the other loudness figures start at -145. Reading an entry
    // without the key gives -145 for the range as well, so a new and a restored session can differ
    // here.
    EXPECT_EQ(s->mLoudness.figures().input.getLoudnessRange(), 0.0);
    const auto album = s->mLoudness.figures().album;
    for (float v : {album.peakIn, album.integratedIn, album.truePeakIn, album.integratedOut, album.truePeakOut})
      EXPECT_EQ(v, -145.0f);
    for (std::int32_t v : s->mSetup.bedChannelMap) EXPECT_EQ(v, -1);
    for (float v : s->mRun.inputStage().channelGains) EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(s->mServer, server.get());
  }
}

TEST_F(EncSession, SessionWithoutIdSourceOrConfigWritesNothing) {
  struct Case {
    const char* what;
    std::int32_t session, source, config, group;
  };
  // Each case breaks one condition and keeps the others, so a non-empty entry points to the check
  // that failed.
  const Case cases[] = {
      {"session id 0", 0, 3, 2, -1},
      {"no source", 7, 0, 2, -1},
      {"neither config nor group", 7, 3, 0, -1},
  };
  for (const Case& c : cases) {
    enc_session s(c.session, admin, server.get());
    s.mSourceId = c.source;
    s.mConfigId = c.config;
    s.mConfigGroupId = c.group;
    juce::DynamicObject entry;
    s.toJson(entry);
    EXPECT_EQ(entry.getProperties().size(), 0) << c.what;
  }

  // The config id is still the constructor's -1 here: a group id alone is enough for the entry to
  // be written.
  enc_session withGroup(7, admin, server.get());
  withGroup.mSourceId = 3;
  withGroup.mConfigGroupId = 4;
  EXPECT_EQ(keysOf(throughText(withGroup))[0], "ses_id");
}

TEST_F(EncSession, WritesKeysInOrderLeavingOutAnEmptyBatchName) {
  enc_session s(server.get());
  makeStorable(s);
  // The comparison is exact in names and order, so a key added to the writer has to be added here
  // at the same place.
  const juce::StringArray expected = juce::StringArray::fromTokens(
      "ses_id usr_id alb_id alb_trk_nr src_id conf_id confgrp_id confgrpconf_ids postroll_silence_s "
      "alb_out2same_file alb_gapless alb_1source ses_added_nr enc_stat enc_err enc_progr enc_speed "
      "enc_nr_chan enc_layout enc_time_ms enc_type enc_warn sub_ses_start sub_timestamp bedlayout "
      "zu_bitrate calc_segment_ms confgrpconf_bitrates confgrpconf_measured_peak_bitrates ves_version "
      "lds_integr_inp lds_integr_outp lds_truep_inp lds_truep_outp lds_range_inp lds_range_outp "
      "lds_maxmom_inp lds_maxmom_outp lds_maxshort_inp lds_maxshort_outp album_lds_integr album_lds_tp "
      "lds_adj_gain_db enc_started enc_done enc_ch_2_spkr max_levels nr_clips nr_clips_hp nr_clips_input nr_clips_adm "
      "outbasename out_settings files",
      false);
  const juce::var entry = throughText(s);
  EXPECT_EQ(keysOf(entry), expected);
  // A session without outputs still writes the key, with an empty array.
  ASSERT_NE(entry["files"].getArray(), nullptr);
  EXPECT_TRUE(entry["files"].getArray()->isEmpty());
  // Only the start is compared, because what follows depends on the build.
  EXPECT_TRUE(entry["ves_version"].toString().startsWith("v2.3.0  built "));

  s.setBatchName("night run");
  const juce::StringArray withBatch = keysOf(throughText(s));
  EXPECT_EQ(withBatch.indexOf("batch_name"), withBatch.indexOf("ses_added_nr") + 1);
}

// Gives nearly every saved field a value other than its default, so that a key which is not
// written or not read shows up as a difference. The fractions used, such as 256.5 and 300.25, are
// exact in binary, which lets the results be compared for equality.
TEST_F(EncSession, ReadsBackWhatItWrote) {
  enc_session s(server.get());
  makeStorable(s);
  s.mUserId = admin;
  s.mAlbumId = 4;
  s.mAlbum.trackNr = 2;
  s.mConfigGroupId = 9;
  s.mGroupConfigIds = {5, 1, 3};
  // Bit rates and peaks cover only some of the group's configs on purpose. Config 3 has no bit
  // rate, and configs 1 and 5 have no peak.
  s.mGroupConfigBitrates = {{1, 256.5f}, {5, 512.0f}};
  s.mGroupConfigPeakBitrates = {{3, 300.25f}};
  s.mRun.setPostrollSilence(1.5f);
  s.mAlbum.outToSameFile = 1;
  s.mAlbum.gapless = 1;
  s.mAlbum.oneSource = 1;
  s.mAddedNr = 11;
  s.mEncodingStatus = sesStatusFailed;
  s.mEncodingError = sesErrCodecInit;
  s.mProgress = 42.5f;
  s.mSpeed = 96000;
  // Three channels are written, so the channel map below fills indexes 0 to 2 and index 3 has to
  // come back as -1.
  s.mSetup.encChannelCount = 3;
  s.mSetup.encLayout = layoutVimo9_1;
  s.mEncodingTimeMs = 1234;
  s.mEncoderType = encTypeZu;
  // Bit 40 shows that the warnings survive beyond 32 bits on their way through the text.
  s.mWarnings = sesWarnTocDuration | sesWarnVideoSkipped | (std::uint64_t(1) << 40);
  // Larger than 32 bits can hold, so a narrowing in the writer or the reader would change it.
  s.mSubSessionStart = 5'000'000'000LL;
  s.mSubTimestamp = "20260102_030405";
  s.mSetup.bedLayout = layoutVimo11_1Ext;
  s.mZuBitrate = 768.0f;
  s.mCalcSegmentMs = 2000;
  {
    // The figures are copied out, changed and handed back as a whole. Members not touched here
    // keep their defaults, which is why the output range is expected as 0 and its momentary
    // maximum as -145.
    session_loudness::figures_record figures = s.mLoudness.figures();
    figures.input.setLoudnessIntegrated(-23.5);
    figures.input.setLoudnessTruePeak(-1.25);
    figures.input.setLoudnessRange(7.5);
    figures.input.setLoudnessMaxMomentary(-12.0);
    figures.input.setLoudnessMaxShortTerm(-15.0);
    figures.output.setLoudnessIntegrated(-24.0);
    figures.output.setLoudnessTruePeak(-2.0);
    figures.album.integratedIn = -20.0f;
    figures.album.truePeakIn = -3.0f;
    figures.adjustmentGainDb = -1.5f;
    s.mLoudness.restoreFigures(figures);
  }
  s.mSetup.encChannelToSpeaker[0] = 4;
  s.mSetup.encChannelToSpeaker[1] = -1;
  s.mSetup.encChannelToSpeaker[2] = 9;
  {
    // Same pattern as for the loudness: changes to the copy take effect only through
    // restoreFigures.
    session_run::figures_record figures = s.mRun.figures();
    figures.maxLevels[0] = 0.5f;
    figures.maxLevels[2] = 0.25f;
    figures.clipCount = 17;
    figures.headphoneClips = 3;
    figures.inputClips = 5;
    figures.admRenderClips = 9;
    s.mRun.restoreFigures(figures);
  }
  s.mOutputs.chooseName("song_VZU");
  Output_settings settings;
  settings.setName("mine");
  settings.setCustomBaseName("base");
  s.mOutputSettings = settings;
  s.setBatchName("batch A");

  enc_session r(server.get());
  EXPECT_EQ(r.fromJson(throughText(s)), -1);  // no output files
  EXPECT_EQ(r.mSessionId, 7);
  EXPECT_EQ(r.mUserId, admin);
  EXPECT_EQ(r.mAlbumId, 4);
  EXPECT_EQ(r.mAlbum.trackNr, 2);
  EXPECT_EQ(r.mSourceId, 3);
  EXPECT_EQ(r.mConfigId, 2);
  EXPECT_EQ(r.mConfigGroupId, 9);
  EXPECT_EQ(r.mGroupConfigIds, (std::set<std::int32_t>{1, 3, 5}));
  // Each config of the group gets an entry on reading, and one without a stored rate gets -1. The
  // written {1, 5} therefore comes back as {1, 3, 5}.
  EXPECT_EQ(r.mGroupConfigBitrates, (std::map<std::int32_t, float>{{1, 256.5f}, {3, -1.0f}, {5, 512.0f}}));
  EXPECT_EQ(r.mGroupConfigPeakBitrates, (std::map<std::int32_t, float>{{1, -1.0f}, {3, 300.25f}, {5, -1.0f}}));
  EXPECT_EQ(r.mRun.framePlan().postrollSilenceSec, 1.5f);
  EXPECT_EQ(r.mAlbum.outToSameFile, 1);
  EXPECT_EQ(r.mAlbum.gapless, 1);
  EXPECT_EQ(r.mAlbum.oneSource, 1);
  EXPECT_EQ(r.mAddedNr, 11);
  EXPECT_EQ(r.mBatchName, "batch A");
  EXPECT_EQ(r.mEncodingStatus, sesStatusFailed);
  EXPECT_EQ(r.mEncodingError, sesErrCodecInit);
  EXPECT_EQ(r.mProgress, 42.5f);
  EXPECT_EQ(r.mSpeed, 96000);
  EXPECT_EQ(r.mSetup.encChannelCount, 3);
  EXPECT_EQ(r.mSetup.encLayout, layoutVimo9_1);
  EXPECT_EQ(r.mEncodingTimeMs, 1234);
  EXPECT_EQ(r.mEncoderType, encTypeZu);
  EXPECT_EQ(r.mWarnings, s.mWarnings);
  EXPECT_EQ(r.mSubSessionStart, 5'000'000'000LL);
  EXPECT_EQ(r.mSubTimestamp, "20260102_030405");
  EXPECT_EQ(r.mSetup.bedLayout, layoutVimo11_1Ext);
  EXPECT_EQ(r.mZuBitrate, 768.0f);
  EXPECT_EQ(r.mCalcSegmentMs, 2000);
  EXPECT_EQ(r.mLoudness.figures().input.getLoudnessIntegrated(), -23.5);
  EXPECT_EQ(r.mLoudness.figures().input.getLoudnessTruePeak(), -1.25);
  EXPECT_EQ(r.mLoudness.figures().input.getLoudnessRange(), 7.5);
  EXPECT_EQ(r.mLoudness.figures().input.getLoudnessMaxMomentary(), -12.0);
  EXPECT_EQ(r.mLoudness.figures().input.getLoudnessMaxShortTerm(), -15.0);
  EXPECT_EQ(r.mLoudness.figures().output.getLoudnessIntegrated(), -24.0);
  EXPECT_EQ(r.mLoudness.figures().output.getLoudnessTruePeak(), -2.0);
  EXPECT_EQ(r.mLoudness.figures().output.getLoudnessRange(), 0.0);
  EXPECT_EQ(r.mLoudness.figures().output.getLoudnessMaxMomentary(), -145.0);
  EXPECT_EQ(r.mLoudness.figures().album.integratedIn, -20.0f);
  EXPECT_EQ(r.mLoudness.figures().album.truePeakIn, -3.0f);
  EXPECT_EQ(r.mLoudness.figures().adjustmentGainDb, -1.5f);
  EXPECT_EQ(r.mSetup.encChannelToSpeaker[0], 4);
  EXPECT_EQ(r.mSetup.encChannelToSpeaker[1], -1);
  EXPECT_EQ(r.mSetup.encChannelToSpeaker[2], 9);
  EXPECT_EQ(r.mSetup.encChannelToSpeaker[3], -1);  // beyond the written channels
  // The entry has no key for this reverse map; reading rebuilds it from the channel map. Channel 0
  // on speaker 4 and channel 2 on speaker 9 give {4: 0, 9: 2}, and channel 1 with -1 is passed
  // over.
  EXPECT_EQ(r.mSetup.speakerToEncChannel, (std::map<std::int32_t, std::int32_t>{{4, 0}, {9, 2}}));
  // Levels and the clip count put back through restoreFigures are visible in the input stage too,
  // not only in the figures.
  EXPECT_EQ(r.mRun.inputStage().maxLevels[0], 0.5f);
  EXPECT_EQ(r.mRun.inputStage().maxLevels[2], 0.25f);
  EXPECT_EQ(r.mRun.inputStage().clipCount, 17);
  EXPECT_EQ(r.mRun.figures().headphoneClips, 3);
  EXPECT_EQ(r.mRun.figures().inputClips, 5);
  EXPECT_EQ(r.mRun.figures().admRenderClips, 9);
  EXPECT_EQ(r.mOutputs.chosenName(), "song_VZU");
  EXPECT_EQ(r.mOutputSettings.toJsonString(), settings.toJsonString());
  // The chosen name was restored, but with no output file left there is no folder to build a log
  // path from.
  EXPECT_TRUE(r.mOutputs.sessionLog().empty());
}

// Each clip warning names the samples it counted, after a restart too; a
// warning whose count is unknown (0) keeps its text alone.
TEST_F(EncSession, ClipWarningsNameTheirCounts) {
  enc_session s(server.get());
  makeStorable(s);
  s.mWarnings = sesWarnLayoutRemapped | sesWarnRenderClipped | sesWarnInputClipped | sesWarnAdmRenderClipped;
  {
    // The three clip texts draw on three separate counters of the run figures: headphoneClips,
    // inputClips and admRenderClips. The remapping warning has no count.
    session_run::figures_record figures = s.mRun.figures();
    figures.headphoneClips = 2;
    figures.inputClips = 576;
    figures.admRenderClips = 543;
    s.mRun.restoreFigures(figures);
  }
  const std::vector<std::string> expected = {
      "One or More Element Source Layouts Have Been Remapped!",
      "Headphone render clipped: samples capped at full scale in the written file: 2",
      "Input clipped: source samples beyond full scale capped at it in the written files: 576",
      "ADM render clipped: bed and objects summed beyond full scale, capped there in the written files: 543"};
  EXPECT_EQ(s.warningTexts(), expected);
  enc_session r(server.get());
  EXPECT_EQ(r.fromJson(throughText(s)), -1);  // no output files
  // The texts themselves are not saved. They are put together again from the saved warning bits
  // and clip counts.
  EXPECT_EQ(r.warningTexts(), expected);
  {
    session_run::figures_record figures = r.mRun.figures();
    figures.inputClips = 0;
    r.mRun.restoreFigures(figures);
  }
  // Index 2 is the input warning. With a count of 0 the text ends before the colon instead of
  // saying ": 0".
  EXPECT_EQ(r.warningTexts()[2], "Input clipped: source samples beyond full scale capped at it in the written files");
}

// A client is told the first reason a session was refused for: an engine's
// refusal that comes after the set-up's own keeps the set-up's.
TEST_F(EncSession, TheFirstRefusalReasonIsTheOneKept) {
  // Takes what follows the first ": " of the error text as the reason; a text without that
  // separator has none and gives an empty string.
  const auto reasonOf = [](const enc_session& s) {
    const std::string text = s.errorText();
    const auto colon = text.find(": ");
    return colon == std::string::npos ? std::string() : text.substr(colon + 2);
  };
  enc_session refused(server.get());
  static_cast<void>(refused.setError(sesErrCodecInit));
  refused.setErrorReason("no time range bound");
  refused.setErrorReasonIfNone("the engine refused the stream");
  EXPECT_EQ(reasonOf(refused), "no time range bound");
  // The counterpart: with no reason recorded before, the same call does set one.
  enc_session engine(server.get());
  static_cast<void>(engine.setError(sesErrCodecInit));
  engine.setErrorReasonIfNone("the engine refused the stream");
  EXPECT_EQ(reasonOf(engine), "the engine refused the stream");
}

TEST_F(EncSession, RestoredSessionIsNeverQueuedOrRunning) {
  // Left is the saved status, right what reading makes of it. Queued and paused become idle and
  // encoding becomes stopped, as no encode goes on after a restart; the other five stay as they
  // are.
  const std::pair<enc_session_status, enc_session_status> cases[] = {
      {sesStatusIdle, sesStatusIdle},        {sesStatusQueued, sesStatusIdle},
      {sesStatusEncoding, sesStatusStopped}, {sesStatusStopped, sesStatusStopped},
      {sesStatusPaused, sesStatusIdle},      {sesStatusDone, sesStatusDone},
      {sesStatusFailed, sesStatusFailed},    {sesStatusDoneOutputsMissing, sesStatusDoneOutputsMissing},
  };
  for (const auto& [saved, restored] : cases) {
    enc_session s(server.get());
    makeStorable(s);
    s.mEncodingStatus = saved;
    enc_session r(server.get());
    static_cast<void>(r.fromJson(throughText(s)));  // whether outputs remain is not the point here
    EXPECT_EQ(r.mEncodingStatus, restored) << "saved " << sesStatusNumber(saved);
  }
}

TEST_F(EncSession, ReadingToleratesMissingKeysBadValuesAndOversizedArrays) {
  enc_session empty(server.get());
  // A value that is no object is read as an entry in which every key is missing. The fields are
  // overwritten all the same, so the session id ends at 0 and not at the constructor's -1.
  EXPECT_EQ(empty.fromJson(juce::var()), -1);
  EXPECT_EQ(empty.mSessionId, 0);
  EXPECT_EQ(empty.mSetup.encLayout, layoutMono);  // a missing key reads as 0, not the constructor's 7
  EXPECT_EQ(empty.mSetup.encChannelCount, 0);
  EXPECT_EQ(empty.mLoudness.figures().input.getLoudnessIntegrated(), -145.0);
  EXPECT_EQ(empty.mLoudness.figures().input.getLoudnessRange(), -145.0);
  EXPECT_EQ(empty.mLoudness.figures().album.integratedIn, -145.0f);

  // Combines a number given as text, a count beyond 32 bits, a word in place of a number, settings
  // that do not parse, an object in place of the file array, and arrays that are too long: 41
  // channel entries and 61 levels.
  const juce::var odd =
      juce::JSON::parse(R"({"ses_id":"12","enc_nr_chan":1e12,"enc_progr":"fast","out_settings":"{not json",)"
                        R"("confgrpconf_ids":[2,1],"confgrpconf_bitrates":[1,2,3,4],)"
                        R"("enc_ch_2_spkr":[)" +
                        juce::String::repeatedString("1,", 40) +
                        R"(1],)"
                        R"("max_levels":[)" +
                        juce::String::repeatedString("0.5,", 60) + R"(0.5],"files":{}})");
  enc_session r(server.get());
  EXPECT_EQ(r.fromJson(odd), -1);
  EXPECT_EQ(r.mSessionId, 12);
  // The count of 1e12 is limited to the largest 32-bit value; it does not wrap around.
  EXPECT_EQ(r.mSetup.encChannelCount, 2147483647);
  EXPECT_EQ(r.mProgress, 0.0f);
  // Rates are matched to the group's ids in ascending order, not in the order the entry lists
  // them. Ids [2,1] with rates [1,2,3,4] give 1 to config 1 and 2 to config 2, and the surplus
  // rates are dropped.
  EXPECT_EQ(r.mGroupConfigBitrates, (std::map<std::int32_t, float>{{1, 1.0f}, {2, 2.0f}}));
  EXPECT_EQ(r.mSetup.encChannelToSpeaker[30], 1);
  EXPECT_EQ(r.mRun.inputStage().maxLevels[44], 0.5f);
  // Every channel names speaker 1 and a later channel replaces an earlier one. The 30 therefore
  // also shows that reading stopped at the table's last index, although 41 values were given.
  EXPECT_EQ(r.mSetup.speakerToEncChannel, (std::map<std::int32_t, std::int32_t>{{1, 30}}));

  // The absurd channel count is written back within the tables' sizes.
  makeStorable(r);
  // Source and config were missing from the entry and read as 0, so without makeStorable nothing
  // would be written here.
  const juce::var again = throughText(r);
  EXPECT_EQ(again["enc_ch_2_spkr"].getArray()->size(), enc_session::maxChannels);
  EXPECT_EQ(again["max_levels"].getArray()->size(), enc_session::maxChannelIds);
}

TEST_F(EncSession, OutputFilesBelongToTheSessionOwner) {
  enc_session s(4, admin, server.get());
  auto shared = std::make_shared<enc_file>("out/a.mp4");
  EXPECT_EQ(s.addFile(shared), 0);
  EXPECT_EQ(s.addFile(enc_file("out/a-2.mp4")), 0);
  ASSERT_EQ(s.mFiles.size(), 2u);
  // The list holds the very object passed in, so a caller that keeps the shared pointer sees the
  // owner and role set by addFile.
  EXPECT_EQ(s.mFiles[0], shared);
  for (const auto& file : s.mFiles) {
    EXPECT_EQ(file->usrId, admin);
    EXPECT_EQ(file->role, 1);
  }
  // Paths are compared whole and case-sensitively; neither other capitals nor a path without its
  // extension match.
  EXPECT_TRUE(s.hasFile("out/a.mp4"));
  EXPECT_FALSE(s.hasFile("out/A.mp4"));
  EXPECT_FALSE(s.hasFile("out/a"));
}

TEST_F(EncSession, UniqueFileNamesNumberTheBaseBeforeTheExtension) {
  enc_session s(4, admin, server.get());
  // These names are taken only in the session's own list; the test creates none of them on disk.
  for (const char* path : {"out/a.mp4", "out/a-2.mp4", "out/a", "my.dir/out"}) s.addFile(enc_file(path));

  const std::pair<const char*, const char*> cases[] = {
      {"out/b.mp4", "out/b.mp4"},  // free: kept
      {"out/a.mp4", "out/a-3.mp4"},
      {"out/a", "out/a-2"},            // no extension
      {"my.dir/out", "my.dir/out-2"},  // a dot in a folder is no extension
  };
  // For out/a.mp4 the number 2 is taken as well, so the search goes on to 3. The number goes
  // before the extension, or at the end of the name if there is none.
  for (const auto& [path, expected] : cases) EXPECT_EQ(s.makeUniqueFileName(path), expected) << path;

  enc_session full(5, admin, server.get());
  full.addFile(enc_file("x.wav"));
  // Takes every number the search can try. Numbering ends at 999, and the last name tried is what
  // comes back.
  for (int n = 2; n <= 999; ++n) full.addFile(enc_file("x-" + std::to_string(n) + ".wav"));
  EXPECT_EQ(full.makeUniqueFileName("x.wav"), "x-999.wav");
}

TEST_F(EncSession, RestoreKeepsTheOutputFilesThatStillExist) {
  const std::string folder = temp.path() + "/out";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the restore looks for it. The file gone.wav is never created.
  std::ofstream(folder + "/song.mp4") << "x";

  enc_session s(6, admin, server.get());
  makeStorable(s);
  // Set again because makeStorable has just put 7 here; the message expected below names session
  // 6.
  s.mSessionId = 6;
  s.mOutputs.chooseName("song");
  enc_file present(folder + "/song.mp4");
  present.channel = 1;
  present.type = fileTypeMp4;
  present.sampleRate = 96000.0f;
  present.length = 123456789012LL;
  s.addFile(enc_file(folder + "/gone.wav"));
  s.addFile(present);

  const juce::var entry = throughText(s);
  // Index 1 is the file that exists, since the missing one was added first.
  const juce::var written = entry["files"][1];
  // Owner and role are not part of a file's entry. On reading, the owner comes from the session.
  EXPECT_EQ(keysOf(written), juce::StringArray::fromTokens("path chan type samplerate nr_smpls", false));
  EXPECT_EQ(static_cast<double>(written["samplerate"]), 96000.0);
  EXPECT_EQ(static_cast<juce::int64>(written["nr_smpls"]), 123456789012LL);

  // Drops what was printed so far, so the next call returns the restore's message alone.
  printed();
  enc_session r(server.get());
  // One remaining file is enough for success; the missing one is reported and left out of the
  // list.
  EXPECT_EQ(r.fromJson(entry), 0);
  EXPECT_EQ(printed(), "\nvse_server : Session Id 6  out file not found : " + folder + "/gone.wav");
  ASSERT_EQ(r.mFiles.size(), 1u);
  EXPECT_EQ(r.mFiles[0]->path, folder + "/song.mp4");
  EXPECT_EQ(r.mFiles[0]->channel, 1);
  EXPECT_EQ(fileTypeNumber(r.mFiles[0]->type), 8);
  EXPECT_EQ(r.mFiles[0]->sampleRate, 48000.0f);  // not read back
  EXPECT_EQ(r.mFiles[0]->usrId, admin);
  EXPECT_EQ(r.mOutputs.folder(), folder);
  // The log paths are made from the folder of the remaining output and the chosen name "song", in
  // a logs folder below it.
  EXPECT_EQ(r.mOutputs.sessionLog(), folder + "/logs/song_session_log.json");
  EXPECT_EQ(r.mLoudness.inputLog(), folder + "/logs/song_lds_in.txt");
  EXPECT_EQ(r.mLoudness.outputLog(), folder + "/logs/song_lds_out.txt");

  // With every output gone the restore reports it and sets no log paths.
  std::filesystem::remove(folder + "/song.mp4");
  // Reads the same entry once more, now with both of its files missing.
  enc_session none(server.get());
  EXPECT_EQ(none.fromJson(entry), -1);
  EXPECT_TRUE(none.mFiles.empty());
  EXPECT_TRUE(none.mOutputs.sessionLog().empty());
}

// A session saved while it encodes (then cut by a crash or kill) lists
// outputs its encode had only begun: the restart neither lists nor serves
// them, and removes them from the user's folder. The outputs of a session
// that ended stay listed.
TEST_F(EncSession, RestoreDropsTheOutputsOfAnEncodeThatNeverEnded) {
  const std::string folder = server->paths.publicDir + "/usr_0/Exports/Q_6_x";
  std::filesystem::create_directories(folder);
  struct Case {
    enc_session_status saved;
    enc_session_status restored;
    bool listed;
  };
  // The saved status decides, not the restored one. An entry saved as encoding comes back as
  // stopped and loses its output, while one saved as stopped keeps it. Paused counts as not ended,
  // too.
  for (const Case& c : {Case{sesStatusEncoding, sesStatusStopped, false}, Case{sesStatusPaused, sesStatusIdle, false},
                        Case{sesStatusStopped, sesStatusStopped, true}, Case{sesStatusDone, sesStatusDone, true}}) {
    const std::string path = folder + "/song.mp4a";
    // Written anew for each case, because a case that drops its output has deleted the file.
    std::ofstream(path) << "header only";
    enc_session s(6, admin, server.get());
    makeStorable(s);
    s.mSessionId = 6;
    s.mEncodingStatus = c.saved;
    s.addFile(enc_file(path));
    const juce::var entry = throughText(s);
    // Clears earlier output, so the text searched below comes from this case's restore only.
    printed();
    enc_session r(server.get());
    static_cast<void>(r.fromJson(entry));
    const std::string said = printed();
    EXPECT_EQ(r.mEncodingStatus, c.restored) << "saved " << sesStatusNumber(c.saved);
    EXPECT_EQ(r.mFiles.size(), c.listed ? 1u : 0u) << "saved " << sesStatusNumber(c.saved);
    EXPECT_EQ(std::filesystem::exists(path), c.listed) << "saved " << sesStatusNumber(c.saved);
    if (!c.listed) EXPECT_NE(said.find("removing unfinished output " + path), std::string::npos) << said;
  }
}

TEST_F(EncSession, OutputGainsFromThreeLevels) {
  enc_session s(server.get());
  s.setOutputGains(-144.0f, -144.0f, -144.0f);
  for (int ch = 0; ch < enc_session::maxChannelIds; ++ch) {
    // A level of -144 mutes completely: the gain is exactly 0, not the tiny value the formula
    // would give. Channel 8 and the channels from 18 up belong to none of the three levels and
    // keep gain 1.
    const bool muted = ch <= 7 || (ch >= 9 && ch <= 17);
    EXPECT_EQ(s.mRun.inputStage().channelGains[ch], muted ? 0.0f : 1.0f) << "channel " << ch;
  }

  s.setOutputGains(0.0f, -6.0f, -20.0f);
  EXPECT_EQ(s.mRun.inputStage().channelGains[0], 1.0f);
  // The level is in dB of amplitude: 10^(-6/20) is 0.501187, and -20 dB gives 0.1 for channel 17.
  // Channel 0 follows the first level.
  EXPECT_NEAR(s.mRun.inputStage().channelGains[12], 0.501187f, 1e-6);
  EXPECT_NEAR(s.mRun.inputStage().channelGains[17], 0.1f, 1e-7);
  EXPECT_EQ(s.mRun.inputStage().channelGains[8], 1.0f);
  EXPECT_EQ(s.mRun.inputStage().channelGains[18], 1.0f);
}

TEST_F(EncSession, ConfigLinkFollowsTheSessionAndRefusesMissingConfigs) {
  const std::int32_t first = server->configs.createConfig(admin);
  const std::int32_t second = server->configs.createConfig(admin);
  // Differs from the first config's type, so that the session can be seen taking over the type of
  // the config it moves to.
  server->configs.getConfig(second)->enc_type = encTypeZu;
  enc_session s(5, admin, server.get());

  // An unknown id is refused before anything changes, so the session keeps its -1.
  EXPECT_EQ(s.setConfigId(99), sesErrNoConfig);
  EXPECT_EQ(s.mConfigId, -1);

  EXPECT_EQ(s.setConfigId(first), sesErrOk);
  EXPECT_EQ(server->configs.getConfig(first)->sessionIds, (std::set<std::int32_t>{5}));
  // Moving takes the session out of the old config's set and puts it into the new one's, so it is
  // never listed in both.
  EXPECT_EQ(s.setConfigId(second), sesErrOk);
  EXPECT_TRUE(server->configs.getConfig(first)->sessionIds.empty());
  EXPECT_EQ(server->configs.getConfig(second)->sessionIds, (std::set<std::int32_t>{5}));
  EXPECT_EQ(s.mEncoderType, encTypeZu);

  // With its current config gone, the session keeps its link.
  ASSERT_EQ(server->configs.deleteConfig(second, true), 0);
  // The first config exists, yet the move fails: the session must be taken out of its current
  // config, and that one can no longer be found.
  EXPECT_EQ(s.setConfigId(first), sesErrNoConfig);
  EXPECT_EQ(s.mConfigId, second);
  EXPECT_EQ(s.setConfigId(second), sesErrNoConfig);  // the same id: nothing to leave, nothing to find

  enc_session other(6, admin, server.get());
  ASSERT_EQ(other.setConfigId(first), sesErrOk);
  // An id of 0 unlinks. The old config drops the session, and no new config is looked up.
  EXPECT_EQ(other.setConfigId(0), sesErrOk);
  EXPECT_EQ(other.mConfigId, 0);
  EXPECT_TRUE(server->configs.getConfig(first)->sessionIds.empty());
}

TEST_F(EncSession, ConfigGroupLinkFollowsTheSessionAndRefusesMissingGroups) {
  const std::int32_t a = server->configs.createConfigGroup(admin);
  const std::int32_t b = server->configs.createConfigGroup(admin);
  enc_session s(8, admin, server.get());

  EXPECT_EQ(s.setConfigGroupId(42), sesErrNoConfig);
  EXPECT_EQ(s.mConfigGroupId, -1);
  EXPECT_EQ(s.setConfigGroupId(a), sesErrOk);
  EXPECT_EQ(s.setConfigGroupId(b), sesErrOk);
  EXPECT_TRUE(server->configs.getConfigGroup(a, 0)->sessionIds.empty());
  EXPECT_EQ(server->configs.getConfigGroup(b, 0)->sessionIds, (std::set<std::int32_t>{8}));
  // A group that still lists a session refuses to be deleted, so the move above has to keep both
  // groups' sets exact.
  EXPECT_EQ(server->configs.deleteConfigGroup(b), -2);  // in use

  // A missing new group leaves the old link removed and the id as it was.
  EXPECT_EQ(s.setConfigGroupId(42), sesErrNoConfig);
  // Here the session and the group disagree: the session still names b, while b no longer lists
  // it. A refused config change, by contrast, leaves the session's own id and the old config's
  // link alone.
  EXPECT_EQ(s.mConfigGroupId, b);
  EXPECT_TRUE(server->configs.getConfigGroup(b, 0)->sessionIds.empty());
  // Works although b has already dropped the session: taking it out a second time is no error. The
  // given -1 is stored as it is.
  EXPECT_EQ(s.setConfigGroupId(-1), sesErrOk);
  EXPECT_EQ(s.mConfigGroupId, -1);
}

TEST_F(EncSession, AlbumLinkNeedsTheCurrentAndTheNewAlbum) {
  const std::int32_t first = server->albums.createAlbum(admin, "first");
  const std::int32_t second = server->albums.createAlbum(admin, "second");
  enc_session s(3, admin, server.get());

  EXPECT_EQ(s.setAlbumId(77), sesErrNoAlbum);
  EXPECT_EQ(s.mAlbumId, -1);
  EXPECT_EQ(s.setAlbumId(first), sesErrOk);
  EXPECT_EQ(s.setAlbumId(second), sesErrOk);
  EXPECT_EQ(s.mAlbumId, second);

  ASSERT_EQ(server->albums.deleteAlbum(second, admin), 0);
  // Even unlinking needs the current album. Once that is deleted, neither 0 nor an existing album
  // is accepted, and the session keeps the old id.
  EXPECT_EQ(s.setAlbumId(0), sesErrNoAlbum);
  EXPECT_EQ(s.setAlbumId(first), sesErrNoAlbum);
  EXPECT_EQ(s.mAlbumId, second);

  enc_session other(4, admin, server.get());
  ASSERT_EQ(other.setAlbumId(first), sesErrOk);
  // With the current album still there, 0 unlinks and is stored as the id.
  EXPECT_EQ(other.setAlbumId(0), sesErrOk);
  EXPECT_EQ(other.mAlbumId, 0);
}

// A registered source of the initial account, with change events counted.
std::shared_ptr<enc_source> addSource(vse_server& server, std::int32_t id, int& changes) {
  auto source = std::make_shared<enc_source>(id, users::initialAccountId);
  // The callback holds a reference to the caller's counter, so it must not fire once that counter
  // has gone out of scope. Kinds of change other than sourceChanged are not counted.
  source->updateCallback = [&changes](source_change kind, enc_source*, std::int32_t, std::int32_t, std::int32_t) {
    if (kind == sourceChanged) ++changes;
  };
  server.sourceStore.put(id, source);
  return source;
}

TEST_F(EncSession, SourceLinkMovesTheSessionBetweenSources) {
  int changes5 = 0, changes6 = 0;
  const auto five = addSource(*server, 5, changes5);
  const auto six = addSource(*server, 6, changes6);
  enc_session s(9, admin, server.get());

  // A refused source leaves the id at -1, and a session without a source is not ready.
  EXPECT_EQ(s.setSourceId(77), sesErrNoSource);
  EXPECT_EQ(s.mSourceId, -1);
  EXPECT_FALSE(s.isSourceReady());

  EXPECT_EQ(s.setSourceId(5), sesErrOk);
  EXPECT_EQ(five->getSessions(), (std::set<std::int32_t>{9}));
  EXPECT_EQ(changes5, 1);
  EXPECT_TRUE(s.isSourceReady());         // no media waiting
  EXPECT_EQ(s.setSourceId(5), sesErrOk);  // again: only another change event
  // Setting the same source again still raises an event, but the source lists the session once.
  EXPECT_EQ(changes5, 2);
  EXPECT_EQ(five->getSessions(), (std::set<std::int32_t>{9}));

  EXPECT_EQ(s.setSourceId(6), sesErrOk);
  EXPECT_TRUE(five->getSessions().empty());
  EXPECT_EQ(six->getSessions(), (std::set<std::int32_t>{9}));
  // An id of 0 unlinks: the old source drops the session, and no new source is needed.
  EXPECT_EQ(s.setSourceId(0), sesErrOk);
  EXPECT_EQ(s.mSourceId, 0);
  EXPECT_TRUE(six->getSessions().empty());

  // A vanished current source refuses every change.
  ASSERT_EQ(s.setSourceId(6), sesErrOk);
  // Removes the source from the server's store only. The test's own pointer keeps the object
  // alive, but the session looks it up in the store and does not find it.
  static_cast<void>(server->sourceStore.take(6));
  EXPECT_EQ(s.setSourceId(5), sesErrNoSource);
  EXPECT_EQ(s.mSourceId, 6);
  EXPECT_FALSE(s.isSourceReady());
  // The refused move must not leave the session listed in the source it was meant to go to.
  EXPECT_TRUE(five->getSessions().empty());
}

TEST_F(EncSession, BatchFolderIsTheFolderOfTheSourcesFirstFile) {
  int changes = 0;
  const auto source = addSource(*server, 5, changes);
  // Two files in different folders, so that the result shows which of them decides.
  source->addFile(std::make_shared<enc_file>("/media/show/ep1.wav"), -1);
  source->addFile(std::make_shared<enc_file>("/other/ep2.wav"), -1);
  enc_session s(9, admin, server.get());
  // Must come before the batch name is set, because the folder is taken from the source linked at
  // that moment.
  ASSERT_EQ(s.setSourceId(5), sesErrOk);

  EXPECT_EQ(s.setBatchName("week"), sesErrNumber(sesErrOk));
  EXPECT_EQ(server->getBatchFolder("week"), "/media/show");

  // A session without a source still registers its batch, with an empty folder. The names come
  // back sorted, "loose" before "week", though it was added later.
  enc_session noSource(10, admin, server.get());
  noSource.setBatchName("loose");
  EXPECT_EQ(server->getBatchNames(), (std::vector<std::string>{"loose", "week"}));
  EXPECT_EQ(server->getBatchFolder("loose"), "");
}

TEST_F(EncSession, OutputSettingsBecomeTheOwnersLastUsedOnes) {
  enc_session one(1, admin, server.get());
  // Both sessions have the same owner, so they write to the same last-used slot. The later call
  // wins there, while the first session keeps its own settings.
  enc_session two(2, admin, server.get());
  Output_settings a, b;
  a.setName("a");
  b.setName("b");
  EXPECT_EQ(one.setOutputSettings(a), 0);
  EXPECT_EQ(two.setOutputSettings(b), 0);
  EXPECT_EQ(one.mOutputSettings.getName(), "a");
  EXPECT_EQ(server->settingsStore.lastOutputSettings(admin).value().getName(), "b");
}

TEST_F(EncSession, BatchNameIsRegisteredWithTheServer) {
  enc_session s(1, admin, server.get());
  // An empty name succeeds but registers nothing.
  EXPECT_EQ(s.setBatchName(""), 0);
  EXPECT_TRUE(server->getBatchNames().empty());
  EXPECT_EQ(s.setBatchName("b2"), 0);
  enc_session t(2, admin, server.get());
  t.setBatchName("a1");
  // The name b2 is registered a second time but listed once, and a1 stays listed although its
  // session has moved on.
  t.setBatchName("b2");
  EXPECT_EQ(s.mBatchName, "b2");
  EXPECT_EQ(server->getBatchNames(), (std::vector<std::string>{"a1", "b2"}));
  EXPECT_EQ(s.setBatchName(""), 0);
  // An empty name does not clear one that was set earlier.
  EXPECT_EQ(s.mBatchName, "b2");
}

// The set-up's decisions reach the session's fields that the state file
// saves; what was not decided stays as it was, and new bit rates start the
// peaks over.
TEST_F(EncSession, TakesTheSetUpsDecisionsAndLeavesTheRestAsItWas) {
  enc_session s(server.get());
  // Gives every field concerned a recognisable value, so that an unwanted overwrite shows.
  const auto preset = [](enc_session& t) {
    t.mEncoderType = encTypeVimoCodec;
    t.mSubSessionStart = 11;
    t.mDurationSec = 2.5f;
    t.mAlbum.totalSamples = 4800;
    t.mSamplesDone = 960;
    t.mSpeed = 3;
    t.mZuBitrate = 96.0f;
    t.mGroupConfigBitrates = {{1, 64.0f}};
    t.mGroupConfigPeakBitrates = {{1, 80.0f}};
    t.mCalcSegmentMs = 2000;
    t.mErrorReason = "earlier";
    t.mEncodingStatus = sesStatusIdle;
  };
  preset(s);
  // Decisions as constructed hold nothing decided, so not a single field may change.
  s.takeDecisions(session_decisions{});
  EXPECT_EQ(s.mEncoderType, encTypeVimoCodec);
  EXPECT_EQ(s.mSubSessionStart, 11);
  EXPECT_EQ(s.mDurationSec, 2.5f);
  EXPECT_EQ(s.mAlbum.totalSamples, 4800);
  EXPECT_EQ(s.mSamplesDone, 960);
  EXPECT_EQ(s.mSpeed, 3);
  EXPECT_EQ(s.mZuBitrate, 96.0f);
  EXPECT_EQ(s.mGroupConfigBitrates.size(), 1u);
  EXPECT_EQ(s.mGroupConfigPeakBitrates.size(), 1u);
  EXPECT_EQ(s.mCalcSegmentMs, 2000);
  EXPECT_EQ(s.mErrorReason, "earlier");
  EXPECT_EQ(s.mEncodingStatus, sesStatusIdle);

  session_decisions decided;
  // Several decided values are 0 or empty on purpose. They must replace the earlier 11, 4800, 960,
  // 3 and "earlier", which shows that a decided zero is told apart from no decision.
  decided.encoderType = encTypeZu;
  decided.subSessionStart = 0;
  decided.durationSec = 10.0f;
  decided.albumTotalSamples = 0;
  decided.samplesDone = 0;
  decided.speed = 0;
  decided.zuBitrate = 256.0f;
  decided.groupConfigBitrates = std::map<std::int32_t, float>{{4, 256.0f}, {5, 128.0f}};
  decided.segmentMs = 1984;
  decided.errorReason = std::string();
  decided.failed = true;
  s.takeDecisions(decided);
  EXPECT_EQ(s.mEncoderType, encTypeZu);
  EXPECT_EQ(s.mSubSessionStart, 0);
  EXPECT_EQ(s.mDurationSec, 10.0f);
  EXPECT_EQ(s.mAlbum.totalSamples, 0);
  EXPECT_EQ(s.mSamplesDone, 0);
  EXPECT_EQ(s.mSpeed, 0);
  EXPECT_EQ(s.mZuBitrate, 256.0f);
  EXPECT_EQ(s.mGroupConfigBitrates, (std::map<std::int32_t, float>{{4, 256.0f}, {5, 128.0f}}));
  // The decisions carry no peaks. The old peak for config 1 goes because new bit rates were taken,
  // as it belonged to the earlier set of configs.
  EXPECT_TRUE(s.mGroupConfigPeakBitrates.empty());
  EXPECT_EQ(s.mCalcSegmentMs, 1984);
  EXPECT_EQ(s.mErrorReason, "");
  // The failed flag alone turns the idle session into a failed one; the reason it comes with is
  // empty here.
  EXPECT_EQ(s.mEncodingStatus, sesStatusFailed);
}

}  // namespace service_session_enc_session_test
