/*
 * Checks the rules an encoding session follows around the coding itself: how channels are mixed,
 * how loudness gain and limiter act, how outputs are named and placed, how album tracks are laid
 * out, and how output files are cleaned and checked. Each test puts a session together by hand and
 * calls one part of it directly. Audio goes from a generated WAV source through getSamples into
 * the read and mix buffers, and applyInputStage then changes the mix buffers in place. Settings
 * and loudness plans are edited as copies, so a change counts only once the copy has been handed
 * back to the session.
 */
#include "service/session/session_setup.h"
#include "service/session/testing/encode_test_support.h"
#include "service/tables/layout_channels.h"

#include <cmath>
#include <optional>

namespace service_session_enc_session_rules_test {

namespace fs = std::filesystem;
using io::swagger::server::model::LoudnessValues;

class SessionRules : public EncodeTest {
 protected:
  // Adds a session owned by admin, with neither source nor config, and returns the one held by the
  // server's store. The id must come back unchanged from addSession, so a loop that keeps the
  // default id 12 clears the session store at the end of each pass.
  std::shared_ptr<enc_session> bare(std::int32_t id = 12) {
    auto made = std::make_unique<enc_session>(id, admin, server.get());
    EXPECT_EQ(server->addSession(std::move(made)), id);
    return asEncSession(server->getSession(id));
  }
};

// One 16-channel medium read into a narrower bed: every target channel is
// the sum of the read channels the fold-down sends to it.
TEST_F(SessionRules, FoldDownOfChannelsTheBedLacks) {
  // One term of a fold-down: the id of a channel as read from the medium and the linear factor it
  // is mixed with.
  struct Contribution {
    std::int32_t from;
    float factor;
  };
  // A channel of the bed and everything that must arrive in it. An empty sum means that the
  // channel has to stay silent, not that it goes unchecked.
  struct Target {
    std::int32_t id;
    std::vector<Contribution> sum;
  };
  // Channel ids in the targets must exist in the layouts of their case: the sources in
  // mediaLayout, the targets in bedLayout. The lookups below dereference the result of
  // findLayoutChannel without testing it.
  struct Case {
    LayoutId mediaLayout, bedLayout;
    std::int32_t topRouting;
    float wideSplit;
    std::vector<Target> targets;
  };
  // About 0.7071, the equal-power share of a signal sent to two places, as 0.7071 squared twice
  // adds up to 1. With a wide split of 50, channel 23 reaches channels 0 and 3 with this factor
  // each; with a split of 100 it reaches 0 with factor 1 and 3 not at all.
  const float half = std::sqrt(0.5f);
  const std::vector<Case> cases = {
      // 43 (with Lw/Rw and T) into 14 (no wides, no T).
      {layout13_1Wx,
       layoutVimo9_1,
       0,
       50.0f,
       {{0, {{0, 1.0f}, {23, half}}},
        {3, {{3, 1.0f}, {23, half}, {5, 1.0f}}},
        {2, {{2, 1.0f}, {24, half}}},
        {4, {{4, 1.0f}, {24, half}, {7, 1.0f}}},
        {9, {{9, 1.0f}, {17, 0.5f}}},
        {13, {{13, 1.0f}, {17, 0.5f}}},
        {1, {{1, 1.0f}}}}},
      // A split of 100 sends the wides to the fronts only.
      {layout13_1Wx, layoutVimo9_1, 0, 100.0f, {{0, {{0, 1.0f}, {23, 1.0f}}}, {3, {{3, 1.0f}, {5, 1.0f}}}}},
      // 22 (TL/TR) into 16 (with T): to the top with top routing, else to the heights.
      {layout9_1_6, layoutVimo11_1, 1, 60.0f, {{17, {{27, 1.0f}, {28, 1.0f}}}, {9, {{9, 1.0f}}}, {12, {{12, 1.0f}}}}},
      {layout9_1_6, layoutVimo11_1, 0, 60.0f, {{17, {}}, {9, {{9, 1.0f}, {27, half}}}, {13, {{13, 1.0f}, {28, half}}}}},
      // "T" reaches the heights only when all four exist: 12 lacks the height surrounds.
      {layout13_1Wx, layoutVimo222, 0, 50.0f, {{9, {{9, 1.0f}}}, {11, {{11, 1.0f}}}}},
  };
  // One file serves every case: setLayout only changes which speaker each of its 16 channels
  // stands for.
  const auto source = addWavSource(userDir() + "/in/wide.wav", 16, 2048);
  ASSERT_TRUE(source);
  const auto bed = source->getLoudnessElement();
  ASSERT_TRUE(bed);
  const auto media = source->getMediaElement(bed->mediaId);
  for (const auto& c : cases) {
    media->setLayout(c.mediaLayout);
    // The split belongs to the bed's settings, not to the session, so it is changed in a copy and
    // set on the bed before getSamples reads it.
    auto settings = bed->bedSettings;
    settings.setWideDmixFrontAmount(c.wideSplit);
    bed->setBedSettings(settings);
    const auto session = bare();
    session->mSetup.bedLayout = c.bedLayout;
    session->mSetup.topRouting = top_mid_dmix_mode{c.topRouting};
    session->mSetup.frameSize = 1024;
    // Sized like mSetup.frameSize; the loops below index up to sample 1023 of these buffers.
    session->mRun.allocChannelBuffers(1024);
    ASSERT_EQ(session->mRun.getSamples(*source), 0);
    // Finds the buffer of a channel id. Ids are no buffer positions (id 28 occurs in a medium of
    // 16 channels), so the layout has to translate them, and read channels go by the medium's
    // layout while mixed ones go by the bed's.
    const auto read = [&](std::int32_t id) {
      return session->mRun.readChannels()[static_cast<std::size_t>(findLayoutChannel(c.mediaLayout, id)->index)];
    };
    for (const auto& target : c.targets) {
      const float* mixed =
          session->mRun.mixChannels()[static_cast<std::size_t>(findLayoutChannel(c.bedLayout, target.id)->index)];
      float peak = 0.0f;
      // Steps of 97 compare 11 samples spread over the frame, from 0 to 970.
      for (int k = 0; k < 1024; k += 97) {
        float expected = 0.0f;
        for (const auto& part : target.sum) expected += part.factor * read(part.from)[k];
        EXPECT_NEAR(mixed[k], expected, 1e-6f) << "layout " << c.mediaLayout << " target " << target.id << " at " << k;
        peak = std::max(peak, std::fabs(mixed[k]));
      }
      // Guards against an empty comparison: were the source silent, expected and mixed samples
      // would both be 0 and every factor would seem right. It also proves that a target without
      // contributions received nothing.
      EXPECT_EQ(peak > 0.0f, !target.sum.empty()) << "target " << target.id;
    }
    server->sessionStore.clear();
  }
}

// A gain of -144 dB counts as silence, not as a very small factor: the mix must be exactly 0. The
// read still succeeds and fills the read buffers, so silence is decided while mixing and not by
// skipping the element.
TEST_F(SessionRules, ProgrammeGainOfMinus144SilencesTheElement) {
  const auto source = addWavSource(userDir() + "/in/six.wav", 6, 2048);
  ASSERT_TRUE(source);
  {
    // The programmes are shared through the source, so they are changed under programLock, and the
    // guard's block ends before getSamples is called on the same thread.
    std::lock_guard<std::mutex> guard(source->programLock);
    auto groups = source->programs.front().getGroups();
    groups.front().setGain(-144.0);
    source->programs.front().setGroups(groups);
  }
  const auto session = bare();
  session->mSetup.bedLayout = layoutSurround5_1;
  session->mSetup.frameSize = 1024;
  session->mRun.allocChannelBuffers(1024);
  EXPECT_EQ(session->mRun.getSamples(*source), 0);
  float largest = 0.0f, readLargest = 0.0f;
  for (int c = 0; c < 6; ++c)
    for (int k = 0; k < 1024; ++k) {
      largest = std::max(largest, std::fabs(session->mRun.mixChannels()[static_cast<std::size_t>(c)][k]));
      readLargest = std::max(readLargest, std::fabs(session->mRun.readChannels()[static_cast<std::size_t>(c)][k]));
    }
  EXPECT_EQ(largest, 0.0f);
  EXPECT_GT(readLargest, 0.0f);  // the element was read all the same

  // A source without programme entries cannot be read: error 15.
  {
    std::lock_guard<std::mutex> guard(source->programLock);
    source->programs.front().setGroups({});
  }
  EXPECT_EQ(session->mRun.getSamples(*source), -1);
  EXPECT_EQ(session->mEncodingError, sesErrEmptyProgram);
}

// Checks names in two steps: first through a session, which gathers the inputs from its links and
// the stores, then through outputBaseName with inputs filled in by hand. A failure in the first
// part alone points to the gathering, one in both to the naming rules.
TEST_F(SessionRules, OutputNames) {
  const auto source = addWavSource(userDir() + "/in/names.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  const auto zu = addConfig(encTypeZu);
  zu->zuSettings.setEncType("Lossy");
  zu->zuSettings.setEncQuality("Medium");
  const auto group = server->configs.getConfigGroup(server->configs.createConfigGroup(admin), 0);
  ASSERT_TRUE(group);
  const std::int32_t groupConfig = group->createConfig();
  group->getConfig(groupConfig)->enc_type = encTypeZu;

  // The session's links and the stores give the inputs: a group's output
  // is named for its config's type and the group's name as the store holds it.
  const auto session = bare(30);
  ASSERT_EQ(session->setSourceId(source->srcId), sesErrOk);
  ASSERT_EQ(session->setConfigGroupId(group->id), sesErrOk);
  session->mGroupConfigIds = {groupConfig};
  // Differs from the type of the group's config, so the VZU in the names below can only come from
  // the config and not from the session.
  session->mEncoderType = encTypeVimoCodec;
  server->configStore.renameGroup(*group, "Set");
  auto named = session->mOutputSettings;
  named.setNameComponents({"ConfigName", "Codec"});
  named.setNameCompSeparator("-");
  // Bit n of the mask puts the separator behind component n. Mask 1 therefore gives "Set", a
  // hyphen, then "VZU".
  named.setFileNameSeparatorMask(1);
  named.setUseCustomBaseName(0);
  session->mOutputSettings = named;
  const auto inputs = session->mOutputs.namingInputs(groupConfig, "20260909_171840", -1);
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->encoderType, encTypeZu);
  EXPECT_EQ(session->mEncoderType, encTypeVimoCodec) << "naming changes no type";
  EXPECT_EQ(session->mOutputs.baseName(groupConfig, "20260909_171840", -1), "Set-VZU");
  // With -1 in place of a config id the whole group is named, and the Codec component then carries
  // the group's name too: "VZU-Set" behind "Set-".
  EXPECT_EQ(session->mOutputs.baseName(-1, "20260909_171840", -1), "Set-VZU-Set");

  // The naming rules on their own, from the inputs alone.
  const std::shared_ptr<enc_config> lossy = zu;
  lossy->conf_name = "Hi";
  const auto convert = addConfig(encTypeConvert);
  convert->conf_name = "Plain";
  // One set of naming inputs and the name it must give. The flag wholeGroup matters together with
  // inGroup: for a config "Hi" in group "Set", ConfigName gives "SetHi" for the one config and
  // "Set" for the whole group.
  struct Case {
    std::vector<std::string> components;
    std::int32_t mask;
    bool inGroup;
    bool wholeGroup;
    std::shared_ptr<const enc_config> config;
    encoder_type type;
    float rate;
    std::int32_t trackNumber;
    std::string expected;
  };
  // A separator is written only when more text follows: mask 7 has a bit for the last of three
  // components too, yet "Song-VZU-48k" ends without a hyphen. Rates are written in kHz with k as
  // the decimal point, so 44100 becomes "44k1". In the last row, one component between SrcName and
  // Codec adds its separator without any text, hence the two hyphens.
  const std::vector<Case> cases = {
      {{"SrcName", "Codec", "Samplerate"}, 7, false, false, lossy, encTypeZu, 48000, 1, "Song-VZU-48k"},
      {{"SrcName", "Codec", "Samplerate"}, 7, true, true, lossy, encTypeZu, 48000, 1, "Song-VZU-Set-48k"},
      {{"Samplerate"}, 0, false, false, lossy, encTypeZu, 44100, 1, "44k1"},
      // Lossy Zu halves the rate down to 48 kHz or below; other types keep it.
      {{"TypeQual", "Samplerate"}, 1, false, false, lossy, encTypeZu, 96000, 1, "LSM-48k"},
      {{"TypeQual", "Samplerate"}, 1, false, false, lossy, encTypeZu, 88200, 1, "LSM-44k1"},
      {{"Samplerate"}, 0, false, false, convert, encTypeConvert, 96000, 1, "96k"},
      // TypeQual of another type is its code, unless Codec names it already;
      // the whole group has none.
      {{"TypeQual"}, 0, false, false, convert, encTypeConvert, 48000, 1, "INP"},
      {{"TypeQual", "Codec"}, 3, false, false, convert, encTypeConvert, 48000, 1, "INP"},
      {{"TypeQual", "Codec"}, 3, true, true, lossy, encTypeZu, 48000, 1, "VZU-Set"},
      {{"TrackNumber"}, 0, false, false, lossy, encTypeZu, 48000, 1, "01"},
      {{"TrackNumber"}, 0, false, false, lossy, encTypeZu, 48000, 13, "13"},
      // The group's name, then the config's when one config is named.
      {{"ConfigName"}, 0, true, false, lossy, encTypeZu, 48000, 1, "SetHi"},
      {{"ConfigName"}, 0, true, true, lossy, encTypeZu, 48000, 1, "Set"},
      {{"ConfigName"}, 0, false, false, convert, encTypeConvert, 48000, 1, "Plain"},
      {{"Framerate", "Time"}, 1, false, false, lossy, encTypeZu, 48000, 1, "1024-20260909_171840"},
      {{}, 0, false, false, lossy, encTypeZu, 48000, 1, "enc_out"},
      // A component that finds nothing adds no separator; unknown ones neither.
      {{"AlbumName", "SrcName", "Nope", "Bitrate", "Codec"}, 31, false, false, lossy, encTypeZu, 48000, 1, "Song--VZU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The rate is set on the source, since a source's own rate goes into the name when there is
    // one; in.sampleRate is left alone here.
    source->sampleRate = c.rate;
    naming_inputs in;
    in.settings.setNameComponents(c.components);
    in.settings.setNameCompSeparator("-");
    in.settings.setFileNameSeparatorMask(c.mask);
    in.settings.setUseCustomBaseName(0);
    in.source = source;
    in.trackNumber = c.trackNumber;
    in.config = c.config;
    in.inGroup = c.inGroup;
    in.groupName = c.inGroup ? "Set" : "";
    in.wholeGroup = c.wholeGroup;
    in.encoderType = c.type;
    in.timeText = "20260909_171840";
    // This is the number the Framerate component prints, as the row expecting "1024-" and the time
    // shows.
    in.frameSize = 1024;
    EXPECT_EQ(outputBaseName(in), c.expected);
  }
  // Without a source the set-up's rate names the output.
  naming_inputs bare;
  bare.settings.setNameComponents({"SrcName", "Samplerate"});
  // Both bits are set, but SrcName finds no source and drops out together with its separator,
  // which leaves "32k" and not "_32k".
  bare.settings.setFileNameSeparatorMask(3);
  bare.settings.setNameCompSeparator("_");
  bare.settings.setUseCustomBaseName(0);
  bare.sampleRate = 32000.0f;
  EXPECT_EQ(outputBaseName(bare), "32k");

  // Known frame sizes have names that depend on width as well as height: 4096 and 3840 by 2160
  // differ. Other sizes are written as width*height.
  EXPECT_EQ(videoResolutionName(1920, 1080), "1080p FHD");
  EXPECT_EQ(videoResolutionName(4096, 2160), "4K DCI");
  EXPECT_EQ(videoResolutionName(3840, 2160), "4K UHD");
  EXPECT_EQ(videoResolutionName(1280, 544), "1280*544");
}

// makeFolder returns the path and a flag that is true when the session's own folder setting was
// used and false when the default folder took its place. A folder that is not allowed is no error;
// it falls back to the default.
TEST_F(SessionRules, OutputFoldersStayInsideTheAllowedFolders) {
  const auto source = addWavSource(userDir() + "/in/f.wav", 6, 100, "Song");
  ASSERT_TRUE(source);
  source->sampleRate = 44100.0f;
  const auto session = bare(12);
  ASSERT_EQ(session->setSourceId(source->srcId), sesErrOk);
  const std::string time = "20260909_171840";
  const std::string byDefault = userDir() + "/Exports/Q_12_" + time;
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1), std::make_pair(byDefault, false));
  // A session with a parent uses the parent's id in the default folder name, so Q_12 becomes Q_10;
  // -1 stands for no parent.
  session->mParentSessionId = 10;
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1).first, userDir() + "/Exports/Q_10_" + time);
  session->mParentSessionId = -1;

  auto out = session->mOutputSettings;
  out.setUseDefaultFolder(0);
  out.setOutSubFolder(userDir() + "/Out");
  out.setAddSubFolder(1);
  out.setFolderNameComponents({"SrcName", "Samplerate"});
  out.setFolderNameCompSeparator("_");
  out.setFolderNameSeparatorMask(1);
  session->mOutputSettings = out;
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1),
            std::make_pair(userDir() + "/Out/Song_44k1", true));

  // Names cannot climb out: separators and ".." are dropped from components.
  source->setName("../../etc");
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1).first, userDir() + "/Out/etc_44k1");
  out.setFolderNameComponents({"Custom1"});
  out.setFolderNamePrefix("../..//..");
  session->mOutputSettings = out;
  // Nothing is left of the prefix once dots and separators are dropped, so no subfolder is added
  // and the path has no trailing slash.
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1).first, userDir() + "/Out");

  // A folder outside the user's folders gives the default one.
  out.setAddSubFolder(0);
  out.setOutSubFolder(temp.path() + "/elsewhere");
  session->mOutputSettings = out;
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1), std::make_pair(byDefault, false));
  // The text begins with the user's folder but leads out of it, so comparing the start of the path
  // is not enough: the ".." parts have to be resolved before the check.
  out.setOutSubFolder(userDir() + "/../../config");
  session->mOutputSettings = out;
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1), std::make_pair(byDefault, false));
  out.setOutSubFolder("relative/folder");
  session->mOutputSettings = out;
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1), std::make_pair(byDefault, false));
  // A relative path below the source's folder is made safe the same way.
  out.setOutSubFolder("");
  out.setOutFldrIsRelative(1);
  out.setOutRelativePath("../../../tmp");
  session->mOutputSettings = out;
  // The ".." parts are dropped, not followed, so the result is tmp directly below the folder that
  // holds the source file.
  EXPECT_EQ(session->mOutputs.makeFolder(source, nullptr, time, -1).first, userDir() + "/in/tmp");

  // Custom base names and prefixes are file names, never paths.
  out.setUseCustomBaseName(1);
  out.setCustomBaseName("../../evil/name");
  session->mOutputSettings = out;
  ASSERT_EQ(session->setConfigId(addConfig(encTypeConvert)->conf_id), sesErrOk);
  EXPECT_EQ(session->mOutputs.baseName(-1, time, -1), "evilname");

  // A base name of 160 bytes is kept whole; one byte more is cut to 160,
  // ending in a digest of the whole name.
  for (const std::size_t length : {std::size_t{160}, std::size_t{161}}) {
    SCOPED_TRACE(length);
    const std::string given(length, 'n');
    out.setCustomBaseName(given);
    session->mOutputSettings = out;
    const std::string base = session->mOutputs.baseName(-1, time, -1).value_or("");
    if (length == 160) {
      EXPECT_EQ(base, given);
    } else {
      EXPECT_EQ(base.size(), 160u);
      // 143 bytes of the name, the tilde and 16 bytes of digest make 160. As the digest covers the
      // whole name, long names that differ only near the end still get different file names.
      EXPECT_EQ(base.rfind(std::string(143, 'n') + "~", 0), 0u) << base;
    }
  }
}

// The gain wanted is the target minus the measured loudness, limited by the true peak and by a cap
// of +10 dB. It passes from the plan and the measured values into figures, in dB, and into
// decision, as a linear factor.
TEST_F(SessionRules, LoudnessAdjustment) {
  struct Case {
    double integrated, truePeak;
    int encoderType;
    float gainDb;
    bool belowTarget;
  };
  // Target -23, highest true peak -1. Row one wants +30 and is capped at +10. Row three wants +7,
  // but a peak of -5 leaves -1 + 5 = +4, less 0.5 of headroom: 3.5. Row six needs -1 for loudness
  // and -4 for the peak, so -4 wins. Headroom is taken from positive gains only, and not for a
  // conversion.
  const Case cases[] = {
      {-53.0, -40.0, 0, 9.5f, false},   // capped at +10, then 0.5 dB of headroom
      {-53.0, -40.0, 2, 10.0f, false},  // a conversion keeps the full gain
      {-30.0, -5.0, 1, 3.5f, true},     // the true peak allows only +4
      {-20.0, 0.0, 1, -3.0f, false},    // too loud: the stronger attenuation
      {-20.0, 2.0, 1, -3.0f, false},   {-22.0, 3.0, 0, -4.0f, false},
      {-23.0, -10.0, 0, 0.0f, false},  // on target: no gain, so no headroom taken from it
  };
  for (const auto& c : cases) {
    const auto session = bare();
    session->mEncoderType = encoder_type{c.encoderType};
    loudness_plan plan = session->mLoudness.plan();
    plan.normMode = maxILModeTrack;
    plan.standard = LoudnessStandardDef("test", -23.0f, -144.0f, -23.0f, 0.0f, -1.0f, 0.0f);
    session->mLoudness.take(plan);
    LoudnessValues values;
    values.setLoudnessIntegrated(c.integrated);
    values.setLoudnessTruePeak(c.truePeak);
    session->mLoudness.calcAdjGain(values, false);
    EXPECT_NEAR(session->mLoudness.figures().adjustmentGainDb, c.gainDb, 1e-5) << c.integrated << " " << c.truePeak;
    EXPECT_NEAR(session->mLoudness.decision().gain, std::pow(10.0f, c.gainDb / 20.0f), 1e-5);
    // The warning belongs to the true-peak limit alone. The first row ends at -53 + 9.5 = -43.5,
    // far below the target, but there the +10 cap was the reason and no warning is set.
    EXPECT_EQ((session->mWarnings & sesWarnLoudnessBelowTarget) != 0, c.belowTarget);
    EXPECT_FLOAT_EQ(session->mLoudness.decision().target, -23.0f);
    server->sessionStore.clear();
  }
  // Without a standard nothing changes.
  const auto session = bare();
  loudness_plan plan = session->mLoudness.plan();
  EXPECT_FLOAT_EQ(plan.standard->MaxIntegrated, -23.0f);  // the default record
  plan.standard.reset();
  plan.normMode = maxILModeTrack;
  session->mLoudness.take(plan);
  {
    session_loudness::figures_record figures = session->mLoudness.figures();
    // The second and third values are the album's integratedOut and truePeakOut, which must come
    // through the calculation unchanged.
    figures.album = {-145.0f, -18.0f, -2.0f, 0.0f, 0.0f};
    session->mLoudness.restoreFigures(figures);
  }
  // No measured values and no standard must still leave a usable result: 0 dB, which is a factor
  // of 1.0 and not 0, since 0 would silence the output.
  session->mLoudness.calcAdjGain(std::nullopt, false);
  EXPECT_EQ(session->mLoudness.figures().adjustmentGainDb, 0.0f);
  EXPECT_EQ(session->mLoudness.decision().gain, 1.0f);
  EXPECT_EQ(session->mLoudness.figures().album.integratedOut, -18.0f);
  EXPECT_EQ(session->mLoudness.figures().album.truePeakOut, -2.0f);
}

TEST_F(SessionRules, PairLimiterOnAFiveOneBedLimitsOnlyTheCentreAndTheSingles) {
  const auto source = addWavSource(userDir() + "/in/lim.wav", 6, 100);
  ASSERT_TRUE(source);
  const auto session = bare();
  session->mSetup.bedLayout = layoutSurround5_1;
  session->mSetup.frameSize = 256;
  session->mRun.setLimiterOn(1);
  session->mEncoderType = encTypeConvert;
  // Unity gain for every channel id, so any change of level below comes from the limiter or the
  // loudness gain.
  session->mRun.setChannelGains(session_run::filledArray<float, session_run::maxChannelIds>(1.0f));
  session->mRun.resetGains();
  session->mRun.allocChannelBuffers(256);
  // Every channel far above the threshold.
  for (int c = 0; c < 6; ++c) std::fill_n(session->mRun.mixChannels()[static_cast<std::size_t>(c)], 256, 2.0f);
  EXPECT_EQ(session->mRun.applyInputStage(*source, session->mRun.mixChannels()), 0);
  // L, R, Ls, Rs have no height partner: untouched; C and LFE limited alone.
  const auto at = [&](std::int32_t id) {
    // One sample can stand for its channel because each buffer is filled with a constant.
    return session->mRun.mixChannels()[static_cast<std::size_t>(findLayoutChannel(layoutSurround5_1, id)->index)][200];
  };
  for (const std::int32_t id : {0, 2, 3, 4}) EXPECT_EQ(at(id), 2.0f) << id;
  EXPECT_LT(at(1), 1.0f);
  EXPECT_LT(at(8), 1.0f);
  EXPECT_GT(session->mRun.inputStage().clipCount, 0);
  // Untouched speakers report their set-up gain, 0 dB.
  EXPECT_EQ(session->mRun.inputStage().channelGainDb[0], 0.0f);

  // The loudness gain applies only with a target below -0.1 dB and a mode.
  for (int c = 0; c < 6; ++c) std::fill_n(session->mRun.mixChannels()[static_cast<std::size_t>(c)], 256, 0.25f);
  session->mRun.setLimiterOn(0);
  loudness_decision decided;
  decided.gain = 2.0f;
  decided.normMode = maxILModeTrack;
  // The bound is exclusive: at exactly -0.1 the gain of 2 is not applied and 0.25 stays. At -23
  // the same gain gives 0.5.
  decided.target = -0.1f;
  session->mRun.takeLoudness(decided);
  session->mRun.applyInputStage(*source, session->mRun.mixChannels());
  EXPECT_EQ(session->mRun.mixChannels()[0][10], 0.25f);
  decided.target = -23.0f;
  session->mRun.takeLoudness(decided);
  session->mRun.applyInputStage(*source, session->mRun.mixChannels());
  EXPECT_EQ(session->mRun.mixChannels()[0][10], 0.5f);

  // An album joined into one file takes the gain on each track's frames and
  // the limiter on the joined ones: each part does its own and not the other's.
  using stage = session_run::input_stage;
  // The buffers are not refilled between these calls, so each works on the result of the last:
  // dynamics alone leaves 0.5, then gain alone doubles it to 1.0. A call without a stage argument
  // does both parts.
  session->mRun.applyInputStage(*source, session->mRun.mixChannels(), stage::dynamics);
  EXPECT_EQ(session->mRun.mixChannels()[0][10], 0.5f);
  session->mRun.applyInputStage(*source, session->mRun.mixChannels(), stage::gain);
  EXPECT_EQ(session->mRun.mixChannels()[0][10], 1.0f);
  session->mRun.setLimiterOn(1);
  for (int c = 0; c < 6; ++c) std::fill_n(session->mRun.mixChannels()[static_cast<std::size_t>(c)], 256, 2.0f);
  session->mRun.applyInputStage(*source, session->mRun.mixChannels(), stage::gain);
  // 2.0 times the gain of 2 is 4.0, far above the threshold: the gain part does not limit even
  // with the limiter on. The dynamics call that follows pulls the centre below 1 and leaves
  // channel 0 at 4.0, as it has no height partner in this bed.
  EXPECT_EQ(at(1), 4.0f);
  session->mRun.applyInputStage(*source, session->mRun.mixChannels(), stage::dynamics);
  EXPECT_LT(at(1), 1.0f);
  EXPECT_EQ(at(0), 4.0f);
}

// Track times are given in seconds and laid out in samples at the rate passed in, here 48000.
// Times that do not fit the source are corrected, and the index of the track is noted in cut or
// reset.
TEST_F(SessionRules, AlbumTracksInSamples) {
  const auto source = addWavSource(userDir() + "/in/twenty.wav", 2, 960000);  // 20 s
  ASSERT_TRUE(source);
  album record(1, admin);
  record.setAlbumType(albumTracksCut);
  album_track cut;
  cut.SourceId = source->srcId;
  // Starting at 10 s of a 20 s source leaves 10 s, so the 30 s asked for shrink to 480000 samples.
  cut.Start = 10.0f;
  cut.Dur = 30.0f;
  cut.Silence = 2.0f;
  album_track reset = cut;
  // Beyond the end of the source, so the start goes back to 0 and the track takes the full 960000
  // samples.
  reset.Start = 25.0f;
  reset.Silence = 0.0f;
  record.setTracks({cut, reset});
  album_track_layout layout;
  const std::uint64_t total = server->setSessionAlbumTracks(layout, 48000.0f, record);
  EXPECT_EQ(layout.starts, (std::vector<std::int64_t>{480000, 0}));
  EXPECT_EQ(layout.lengths, (std::vector<std::int64_t>{480000, 960000}));
  EXPECT_EQ(layout.silences, (std::vector<std::int64_t>{96000, 0}));
  EXPECT_EQ(layout.cut, (std::set<std::int32_t>{0}));
  EXPECT_EQ(layout.reset, (std::set<std::int32_t>{1}));
  // The total counts silences as well as audio: 1536000 samples.
  EXPECT_EQ(total, 96000u + 480000u + 960000u);

  // A track whose source is gone ends the layout with 0.
  reset.SourceId = 999;
  record.setTracks({cut, reset});
  EXPECT_EQ(server->setSessionAlbumTracks(layout, 48000.0f, record), 0u);
  // The layout is built anew on each call, as the two tracks of the first call are gone, and it
  // keeps the tracks before the failing one. Only the returned 0 tells a broken layout from a
  // complete one.
  EXPECT_EQ(layout.lengths.size(), 1u);
}

// A path is taken when it is registered in the file store or, as a-4 shows, when a file is on
// disk. Reserving registers the path at once, so asking twice gives two names before either file
// is written.
TEST_F(SessionRules, ReservedOutputPaths) {
  const std::string out = userDir() + "/out";
  fs::create_directories(out);
  server->fileStore.add(std::make_shared<enc_file>(out + "/a.mp4"));
  server->fileStore.add(std::make_shared<enc_file>(out + "/a-2.mp4"));
  EXPECT_EQ(server->reserveOutputPath(out + "/a.mp4", false), out + "/a-3.mp4");
  std::ofstream(out + "/a-4.mp4") << "x";
  // a-3 is registered now; a-4 is on disk.
  EXPECT_EQ(server->reserveOutputPath(out + "/a.mp4", true), out + "/a-5.mp4");
  EXPECT_EQ(server->reserveOutputPath(out + "/b.wav", true), out + "/b.wav");
  EXPECT_EQ(server->reserveOutputPath(out + "/b.wav", true), out + "/b-2.wav");
  // The dot is in the folder's name, not in the file's, so the number goes to the very end:
  // "out-2", and the folder stays as it is.
  const std::string dotted = userDir() + "/my.dir/out";
  EXPECT_EQ(server->reserveOutputPath(dotted, false), dotted);
  EXPECT_EQ(server->reserveOutputPath(dotted, false), dotted + "-2");
}

TEST_F(SessionRules, CleanOutputsRemovesOnlyTheSessionsOwnFiles) {
  const std::string out = userDir() + "/Exports/Q_12_x";
  fs::create_directories(out + "/ABR");
  fs::create_directories(out + "/logs");
  const std::string outside = temp.path() + "/outside/keep.wav";
  fs::create_directories(fs::path(outside).parent_path());
  for (const std::string& name : {out + "/Song.m3u8", out + "/Song.wav", outside}) std::ofstream(name) << "x";
  // Names chosen around the base "Song": the first four belong to the session's package, while
  // Song2 and Songbird merely begin with the same letters. Matching by prefix alone would delete
  // other outputs.
  for (const char* name : {"Song_1.m4s", "Song_dashinit.mp4", "Song.mpd", "Song.m3u8", "Song2_1.m4s", "Song2.m3u8",
                           "Song2.mpd", "Songbird.mpd"})
    std::ofstream(out + "/ABR/" + name) << "x";

  const auto session = bare(12);
  session->mEncoderType = encTypeZu;
  session->mOutputs.useFolder(out);
  session->addFile(enc_file(out + "/Song.m3u8"));
  session->addFile(enc_file(out + "/Song.wav"));
  // Listed by the session but outside its output folder, so the file must survive although its
  // entry is dropped. The next entry names a file that does not exist, which must not turn the
  // result into an error.
  session->addFile(enc_file(outside));
  session->addFile(enc_file(out + "/moved-away.wav"));
  EXPECT_EQ(session->cleanOutputs(), 0);
  EXPECT_TRUE(session->mFiles.empty());
  EXPECT_FALSE(fs::exists(out + "/Song.m3u8"));
  EXPECT_FALSE(fs::exists(out + "/Song.wav"));
  EXPECT_TRUE(fs::exists(outside));
  for (const char* gone : {"Song_1.m4s", "Song_dashinit.mp4", "Song.mpd", "Song.m3u8"})
    EXPECT_FALSE(fs::exists(out + "/ABR/" + gone)) << gone;
  for (const char* kept : {"Song2_1.m4s", "Song2.m3u8", "Song2.mpd", "Songbird.mpd"})
    EXPECT_TRUE(fs::exists(out + "/ABR/" + kept)) << kept;
  // The emptied logs folder went; the folder with Song2's package stays.
  EXPECT_FALSE(fs::exists(out + "/logs"));
  EXPECT_TRUE(fs::exists(out + "/ABR"));
  // The same folder twice is one entry; a second folder gets the next key.
  EXPECT_EQ(session->mOutputs.folders().size(), 1u);
  session->cleanOutputs();
  EXPECT_EQ(session->mOutputs.folders().size(), 1u);
  session->mOutputs.useFolder(userDir() + "/other");
  session->cleanOutputs();
  EXPECT_EQ(session->mOutputs.folders().at(1), userDir() + "/other");
}

// checkOutputs returns 1 when the session is not done, 2 when all its files are there and 0 when
// one is missing. The status follows the disk in both directions, so a session marked as missing
// outputs has to be checked again and not skipped as not done.
TEST_F(SessionRules, CheckOutputsFollowsTheFilesOnDisk) {
  const std::string out = userDir() + "/chk";
  fs::create_directories(out);
  std::ofstream(out + "/a.wav") << "x";
  std::ofstream(out + "/b.wav") << "x";
  const auto session = bare();
  session->addFile(enc_file(out + "/a.wav"));
  session->addFile(enc_file(out + "/b.wav"));
  EXPECT_EQ(session->checkOutputs(), 1);  // not done: left alone
  session->mEncodingStatus = sesStatusDone;
  EXPECT_EQ(session->checkOutputs(), 2);
  fs::remove(out + "/b.wav");
  EXPECT_EQ(session->checkOutputs(), 0);
  EXPECT_EQ(session->mEncodingStatus, sesStatusDoneOutputsMissing);
  // Only the entry of the missing file is marked; it stays in the list, which is what lets it
  // return to statusLocalFile once the file is back.
  EXPECT_EQ(session->mFiles[1]->status, enc_file::statusSkip);
  std::ofstream(out + "/b.wav") << "x";
  EXPECT_EQ(session->checkOutputs(), 2);
  EXPECT_EQ(session->mEncodingStatus, sesStatusDone);
  EXPECT_EQ(session->mFiles[1]->status, enc_file::statusLocalFile);
}

}  // namespace service_session_enc_session_rules_test
