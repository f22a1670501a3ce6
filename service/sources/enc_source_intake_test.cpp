#include "service/core/channel_label_text.h"
#include "service/core/temp_folder.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/testing/masked_wav.h"
#include "service/sources/testing/source_test_support.h"
#include "service/tables/layout_channels.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace service_sources_enc_source_intake_test {

namespace fs = std::filesystem;
using adm_testing::stereoBedAndCommentary;
using adm_testing::writeAdmFile;
using io::swagger::server::model::Group_edit;
using io::swagger::server::model::Program_group_info;

void writeWav(const std::string& path, int channels, int frames, float amplitude = 0.0f) {
  ASSERT_TRUE(writeTestWav(path, channels, frames, amplitude));
}

// Waits (bounded) until the medium's worker has finished its job.
void waitForWorker(enc_source_media_element& media) {
  for (int i = 0; i < 120000 && media.worker.isBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int changes(const notification_log& log) {
  const auto kinds = log.kinds();
  return static_cast<int>(std::count(kinds.begin(), kinds.end(), sourceProgramsChanged));
}

class MediaIntake : public ::testing::Test {
 protected:
  MediaIntake() : source(std::make_shared<enc_source>(1, 5)) {}

  std::shared_ptr<enc_source_media_element> addMedia(file_type fileType) {
    const auto media = source->getMediaElement(source->addMediaElement(-1, nullptr));
    media->fileType = fileType;
    return media;
  }

  // A file that has arrived for `media` (type, role), taken in.
  std::shared_ptr<enc_file> arrive(const std::shared_ptr<enc_source_media_element>& media, const std::string& name,
                                   file_type type, std::int32_t role = 0) {
    auto file = std::make_shared<enc_file>(dir.path() + "/" + name);
    file->type = type;
    file->channel = role;
    file->status = enc_file::statusWritten;
    source->addFile(file, media->id);
    testing::internal::CaptureStdout();
    media->fileDownloadedCallback(file, false);
    testing::internal::GetCapturedStdout();
    waitForWorker(*media);
    return file;
  }

  temp_folder dir{"intake"};
  std::shared_ptr<enc_source> source;
};

TEST_F(MediaIntake, MultichannelFileMakesBedProgrammeAndMeasuredLoudness) {
  writeWav(dir.path() + "/six.wav", 6, 24000, 0.25f);
  const auto media = addMedia(fileTypeMultiWav);
  media->name = "six";
  arrive(media, "six.wav", fileTypeMultiWav);

  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(media->nrChannels, 6);
  EXPECT_EQ(media->layout, layoutSurround5_1);
  EXPECT_EQ(media->length, 24000);
  EXPECT_EQ(media->getLayoutChannelCount(), 6);
  // A 5.1 medium is scanned for earlier-codec data; without the detector nothing is found.
  EXPECT_EQ(media->codecScan.detected, 0);
  EXPECT_EQ(source->detectedLayout, layoutUnset);
  ASSERT_EQ(source->getElementIds().size(), 1u);
  const auto bed = source->getElement(*source->getElementIds().begin());
  EXPECT_EQ(bed->mediaId, media->id);
  EXPECT_EQ(bed->type, enc_source_element::typeBed);
  EXPECT_EQ(source->name, "six");
  EXPECT_EQ(source->folderAlias.toStdString(), dir.path() + "/");
  const auto programme = source->getPrograms().front();
  ASSERT_EQ(programme.getGroups().size(), 1u);
  EXPECT_EQ(programme.getGroups().front().getGroupId(), bed->id);

  // The pass measures 32-sample blocks and ends valid at 100 %.
  EXPECT_EQ(source->blockSize, 32);
  EXPECT_EQ(media->loudness.getLoudnessValid(), 1);
  EXPECT_DOUBLE_EQ(media->loudness.getLoudnessProgress(), 100.0);
  EXPECT_GT(media->loudness.getLoudnessIntegrated(), -40.0);
  EXPECT_EQ(source->getPrograms().front().getLoudness().getLoudnessValid(), 1);
}

// A pass that stops on a read error (the file cut short after its intake)
// leaves every record a client reads saying "not measured", never "being
// measured": the medium, the element that sounds like it and the programme
// the pass wrote into on its way, so that a client polling for the figures
// learns that they will not come.
TEST_F(MediaIntake, APassStoppedByAReadErrorLeavesNoRecordRunning) {
  writeWav(dir.path() + "/six.wav", 6, 24000, 0.25f);
  const auto media = addMedia(fileTypeMultiWav);
  arrive(media, "six.wav", fileTypeMultiWav);
  ASSERT_EQ(source->getPrograms().front().getLoudness().getLoudnessValid(), 1);
  const auto bed = source->getElement(*source->getElementIds().begin());

  // Half the frames gone: the pass reads (and publishes) the first half, then fails.
  const auto bytes = fs::file_size(dir.path() + "/six.wav");
  fs::resize_file(dir.path() + "/six.wav", bytes / 2);
  testing::internal::CaptureStdout();
  source->recalcMediaLoudness();
  waitForWorker(*media);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("calc LDS getMediaSamples ERROR"), std::string::npos) << said;

  const auto programme = source->getPrograms().front().getLoudness();
  for (const auto& [what, values] : {std::pair{"medium", media->loudnessCopy()}, std::pair{"programme", programme},
                                     std::pair{"element", bed->getLoudnessValues()}}) {
    EXPECT_EQ(values.getLoudnessValid(), 0) << what;
    EXPECT_DOUBLE_EQ(values.getLoudnessProgress(), 0.0) << what;
  }
}

// A WAV without ADM chunks uploaded as ADM is the WAV it is: its medium
// gets the bed element, the programme group and the loudness pass that any
// WAV gets, so that sessions of it can run.
TEST_F(MediaIntake, AWavAnnouncedAsAdmIsTakenInAsAWav) {
  for (const auto& [channels, layout, fileType] :
       {std::tuple{6, layoutSurround5_1, fileTypeMultiWav}, std::tuple{2, layoutStereo, fileTypeMultiWav},
        std::tuple{1, layoutUnset, fileTypeMonoWav}}) {
    SCOPED_TRACE(channels);
    source = std::make_shared<enc_source>(1, 5);
    writeWav(dir.path() + "/plain.wav", channels, 24000, 0.25f);
    const auto media = addMedia(fileTypeAdm);
    arrive(media, "plain.wav", fileTypeAdm);
    EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
    EXPECT_EQ(media->fileType, fileType);
    EXPECT_EQ(media->nrChannels, channels);
    EXPECT_EQ(media->length, 24000);
    EXPECT_EQ(media->layout, layout);
    ASSERT_EQ(source->getElementIds().size(), 1u);
    const auto bed = source->getElement(*source->getElementIds().begin());
    EXPECT_EQ(bed->mediaId, media->id);
    EXPECT_EQ(bed->type, enc_source_element::typeBed);
    ASSERT_EQ(source->getPrograms().front().getGroups().size(), 1u);
    EXPECT_EQ(media->loudness.getLoudnessValid(), 1);
    EXPECT_GT(media->loudness.getLoudnessIntegrated(), -40.0);
  }
}

// A file that names its speakers is laid out by them whatever it was sent
// as (untyped, as a multichannel WAV, or as ADM without ADM chunks): seven
// channels of 6.1 with side speakers play in the mask's order, which
// replaces an ITU order as it replaces none, while an order of the client's
// own is kept; a 2.1 mask, which no layout has, refuses the medium with the
// mask's speakers rather than letting the channel count lay it out.
TEST_F(MediaIntake, AFilesSpeakerMaskLaysOutItsMediumWhateverItWasSentAs) {
  const struct {
    const char* road;
    file_type media;
    file_type sent;
  } roads[] = {{"untyped", fileTypeMultiWav, fileTypeUnknown},
               {"typed", fileTypeMultiWav, fileTypeMultiWav},
               {"announced as ADM", fileTypeAdm, fileTypeAdm}};
  const std::vector<std::int32_t> sides61 = {
      channelNumber(channelL),  channelNumber(channelR),  channelNumber(channelC), channelNumber(channelLfe),
      channelNumber(channelCs), channelNumber(channelLs), channelNumber(channelRs)};
  media_testing::writeMaskedWav(dir.path() + "/sides.wav", 7, 0x70F);
  media_testing::writeMaskedWav(dir.path() + "/two_one.wav", 3, 0xB);
  for (const auto& r : roads) {
    for (const auto& [before, after] :
         {std::pair{channelOrderUnknown, channelOrderCustom}, std::pair{channelOrderItu, channelOrderCustom},
          std::pair{channelOrderSmpte, channelOrderSmpte}}) {
      SCOPED_TRACE(std::string(r.road) + ", order before " + std::to_string(channelOrderNumber(before)));
      source = std::make_shared<enc_source>(1, 5);
      const auto media = addMedia(r.media);
      media->channelOrderType = before;
      arrive(media, "sides.wav", r.sent);
      EXPECT_EQ(media->state, enc_source_media_element::stateAccepted) << media->failureReason;
      EXPECT_EQ(media->layout, layoutSurround6_1);
      EXPECT_EQ(media->channelOrderType, after);
      if (after == channelOrderCustom) EXPECT_EQ(media->customChannelOrder, sides61);
    }
    SCOPED_TRACE(std::string(r.road) + ", 2.1");
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(r.media);
    arrive(media, "two_one.wav", r.sent);
    EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
    EXPECT_NE(media->failureReason.find("0xB (front left, front right, LFE) matches no speaker layout"),
              std::string::npos)
        << media->failureReason;
  }
}

TEST_F(MediaIntake, SilentShortMediumEndsAtTheFloor) {
  writeWav(dir.path() + "/quiet.wav", 2, 100);
  const auto media = addMedia(fileTypeMultiWav);
  arrive(media, "quiet.wav", fileTypeMultiWav);
  EXPECT_EQ(media->loudness.getLoudnessValid(), 1);
  EXPECT_DOUBLE_EQ(media->loudness.getLoudnessIntegrated(), -144.0);
  EXPECT_DOUBLE_EQ(media->loudness.getLoudnessTruePeak(), -144.0);
  EXPECT_DOUBLE_EQ(media->loudness.getLoudnessRange(), 0.0);
}

TEST_F(MediaIntake, RestoringMeasuresOnlyWhatWasNotMeasured) {
  writeWav(dir.path() + "/two.wav", 2, 64);
  for (const auto& [valid, passes] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{0, 1}}) {
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(fileTypeMultiWav);
    media->loudness = measuredLoudness(-20.0);
    media->loudness.setLoudnessValid(valid);
    auto file = std::make_shared<enc_file>(dir.path() + "/two.wav");
    file->type = fileTypeMultiWav;
    file->status = enc_file::statusWritten;
    media->addFile(file, false);  // as the state restore adds it: the loudness stays
    testing::internal::CaptureStdout();
    media->fileDownloadedCallback(file, true);
    waitForWorker(*media);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(media->completedLoudnessPasses, passes) << valid;
    EXPECT_TRUE(source->getElementIds().empty());
  }
}

TEST_F(MediaIntake, DualSetsChooseTheirLayoutFromTheTotal) {
  struct dual_case {
    int first;
    int second;
    LayoutId layout;
    bool swapped;
  };
  for (const dual_case c : {dual_case{4, 8, layoutVimo11_1Ext, true}, dual_case{6, 6, layoutVimo11_1, false},
                            dual_case{6, 4, layoutVimo9_1, false}, dual_case{6, 5, layoutVimo9_1, false},
                            dual_case{4, 3, layoutVimo11_1Ext, false}}) {
    source = std::make_shared<enc_source>(1, 5);
    writeWav(dir.path() + "/low.wav", c.first, 64);
    writeWav(dir.path() + "/high.wav", c.second, 64);
    const auto media = addMedia(fileTypeDualMultiWav);
    const auto low = arrive(media, "low.wav", fileTypeDualMultiWav, 0);
    const auto high = arrive(media, "high.wav", fileTypeDualMultiWav, 1);
    EXPECT_EQ(media->layout, c.layout) << c.first << "+" << c.second;
    EXPECT_EQ(low->channel, c.swapped ? 1 : 0) << c.first << "+" << c.second;
    EXPECT_EQ(high->channel, c.swapped ? 0 : 1) << c.first << "+" << c.second;
  }
}

// A layout chosen before the files came gives the low file its share of the
// channels: a 6 + 5 set fits Vimo 10.1 (low 6), not Vimo 11.0 (low 5) or
// 11.0 (7+4) (low 7), whatever file arrives first.
TEST_F(MediaIntake, ADualSetLaidOutBeforeItsFilesFitsOnlyWithTheLowShareOfItsLayout) {
  writeWav(dir.path() + "/low.wav", 6, 64);
  writeWav(dir.path() + "/high.wav", 5, 64);
  for (const auto& [layout, fits] :
       {std::pair{layoutVimo10_1, true}, std::pair{layoutVimo11_0, false}, std::pair{layoutVimo11_0Ext, false}}) {
    for (const bool lowFirst : {true, false}) {
      source = std::make_shared<enc_source>(1, 5);
      const auto media = addMedia(fileTypeDualMultiWav);
      media->setLayout(layout);
      if (lowFirst) arrive(media, "low.wav", fileTypeDualMultiWav, 0);
      arrive(media, "high.wav", fileTypeDualMultiWav, 1);
      if (!lowFirst) arrive(media, "low.wav", fileTypeDualMultiWav, 0);
      EXPECT_EQ(media->state, fits ? enc_source_media_element::stateAccepted : enc_source_media_element::stateMismatch)
          << layout << (lowFirst ? ", low file first" : ", high file first");
      EXPECT_EQ(media->layout, layout);
    }
  }
  // Laid out again once its files are in: the share check holds too.
  source = std::make_shared<enc_source>(1, 5);
  const auto media = addMedia(fileTypeDualMultiWav);
  media->setLayout(layoutVimo10_1);
  arrive(media, "low.wav", fileTypeDualMultiWav, 0);
  arrive(media, "high.wav", fileTypeDualMultiWav, 1);
  ASSERT_EQ(media->state, enc_source_media_element::stateAccepted);
  media->setLayout(layoutVimo11_0);
  EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
  // Laid out so that it fits again: it fits.
  media->setLayout(layoutVimo10_1);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
}

// A set whose files came with their roles the wrong way round for its
// layout (the 4-channel file as the low file of 7.1+4H, whose low file
// carries 8) does not fit until the roles are swapped.
TEST_F(MediaIntake, ADualSetWithItsRolesSwappedFitsOnceTheyAreSwappedBack) {
  writeWav(dir.path() + "/four.wav", 4, 64);
  writeWav(dir.path() + "/eight.wav", 8, 64);
  const auto media = addMedia(fileTypeDualMultiWav);
  media->setLayout(layoutVimo11_1Ext);
  const auto four = arrive(media, "four.wav", fileTypeDualMultiWav, 0);
  const auto eight = arrive(media, "eight.wav", fileTypeDualMultiWav, 1);
  EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
  media->swapDualFileRoles();
  EXPECT_EQ(four->channel, 1);
  EXPECT_EQ(eight->channel, 0);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
}

TEST_F(MediaIntake, MonoFileForADualSetDoesNotFit) {
  writeWav(dir.path() + "/mono.wav", 1, 64);
  const auto media = addMedia(fileTypeDualMultiWav);
  arrive(media, "mono.wav", fileTypeDualMultiWav, 0);
  EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
  EXPECT_EQ(media->nrChannels, 0);
}

// A file that does not fit its medium says why (state 3 and its reason),
// and the reason stays with the set's refusal while later files arrive.
TEST_F(MediaIntake, FilesThatDoNotFitSayWhy) {
  writeWav(dir.path() + "/mono.wav", 1, 64);
  writeWav(dir.path() + "/stereo.wav", 2, 64);
  writeWav(dir.path() + "/six.wav", 6, 64);
  struct Case {
    std::int32_t mediumType;
    LayoutId layout;  // -1: none set
    std::vector<std::pair<const char*, std::int32_t>> files;
    const char* reason;
  } cases[] = {
      {1,
       LayoutId{-1},
       {{"mono.wav", 1}},
       "the file has one channel; a medium of type \"multi_wav\" takes a file of several channels"},
      {2, LayoutId{-1}, {{"mono.wav", 2}}, "a file of one channel cannot be part of a dual set"},
      {1, layoutVimo9_1, {{"six.wav", 1}}, "the file has 6 channels; the medium's layout 14 (Vimo 9.1) has 10"},
      {0,
       LayoutId{-1},
       {{"mono.wav", 0}, {"stereo.wav", 0}, {"mono.wav", 0}},
       "a file of a set of mono files has 2 channels"},
  };
  for (const Case& c : cases) {
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(file_type{c.mediumType});
    if (hasLayout(c.layout)) media->setLayout(c.layout);
    for (const auto& [name, type] : c.files) arrive(media, name, file_type{type});
    EXPECT_EQ(media->state, enc_source_media_element::stateMismatch) << c.reason;
    EXPECT_EQ(media->failureReason, c.reason);
  }
  // A multichannel medium laid out again so that its file does not fit says so.
  source = std::make_shared<enc_source>(1, 5);
  const auto media = addMedia(fileTypeMultiWav);
  arrive(media, "six.wav", fileTypeMultiWav);
  ASSERT_EQ(media->state, enc_source_media_element::stateAccepted);
  media->setLayout(layoutVimo9_1);
  EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
  EXPECT_EQ(media->failureReason, "the file has 6 channels; layout 14 (Vimo 9.1) has 10");
  media->setLayout(layoutSurround5_1);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(media->failureReason, "");
}

// A 24-bit FLAC file of a sine on every channel, written by the toolkit.
void writeFlac(const std::string& path, int channels, int frames) {
  auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
  ASSERT_TRUE(stream->openedOk());
  juce::FlacAudioFormat format;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), 48000.0, static_cast<unsigned>(channels), 24, {}, 0));
  ASSERT_NE(writer, nullptr);
  stream.release();
  juce::AudioBuffer<float> buffer(channels, frames);
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) buffer.setSample(c, i, 0.25f * std::sin(0.01f * static_cast<float>((c + 1) * i)));
  ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
}

// A restored FLAC medium is decoded to its end again unless its measurement
// had finished (which read it whole): one cut inside its frames since is
// refused with the reason, while a measured one is taken as it was.
TEST_F(MediaIntake, ARestoredFlacIsDecodedAgainUnlessItWasMeasured) {
  const std::string path = dir.path() + "/cut.flac";
  writeFlac(path, 2, 48000);
  fs::resize_file(path, fs::file_size(path) / 2);
  for (const int valid : {0, 2, 1}) {
    SCOPED_TRACE(valid);
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(fileTypeFlac);
    media->loudness = measuredLoudness(-20.0);
    media->loudness.setLoudnessValid(valid);
    auto file = std::make_shared<enc_file>(path);
    file->type = fileTypeFlac;
    file->status = enc_file::statusWritten;
    media->addFile(file, false);
    testing::internal::CaptureStdout();
    media->fileDownloadedCallback(file, true);
    waitForWorker(*media);
    testing::internal::GetCapturedStdout();
    if (valid == 1) {
      EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
      EXPECT_TRUE(media->failureReason.empty()) << media->failureReason;
    } else {
      EXPECT_EQ(media->state, enc_source_media_element::stateFailed);
      EXPECT_NE(media->failureReason.find("FLAC file does not hold what its header claims"), std::string::npos)
          << media->failureReason;
    }
  }
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file is what it holds: a WAV cut short and a FLAC stream that does not
// decode to its end are refused at once with the reason (state 4), no
// element made and no loudness pass said to run; never taken shorter. A
// FLAC measured whole before a restart is not decoded again as its state is
// read back; a cut WAV is refused then too.
TEST_F(MediaIntake, FilesHoldingLessThanTheyClaimAreRefusedWithTheReason) {
  writeWav(dir.path() + "/half.wav", 6, 48000);
  fs::resize_file(dir.path() + "/half.wav", fs::file_size(dir.path() + "/half.wav") / 2);
  writeFlac(dir.path() + "/whole.flac", 2, 30000);
  const std::string flac = bytesOf(dir.path() + "/whole.flac");
  std::ofstream(dir.path() + "/third.flac", std::ios::binary) << flac.substr(0, flac.size() / 3);
  std::string eight = flac;
  eight[20] = static_cast<char>((eight[20] & 0xF1) | (7 << 1));  // STREAMINFO: 8 channels
  std::ofstream(dir.path() + "/eight.flac", std::ios::binary) << eight;
  struct Case {
    const char* name;
    file_type type;
    const char* reason;  // its start
  } cases[] = {
      {"half.wav", fileTypeMultiWav,
       "WAV file is cut short: its header claims 48000 sample frames, the file holds 2399"},
      {"third.flac", fileTypeFlac,
       "FLAC file does not hold what its header claims: the stream cannot be decoded from sample "},
      {"eight.flac", fileTypeMultiWav,
       "FLAC file does not hold what its header claims: a frame carries 2 channels, the header names 8"},
  };
  for (const Case& c : cases) {
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(c.type);
    auto file = std::make_shared<enc_file>(dir.path() + "/" + c.name);
    file->type = c.type;
    file->status = enc_file::statusWritten;
    source->addFile(file, media->id);
    // A pass said to run (a new measurement was asked for) is said not to.
    media->changeLoudness([](auto& values) { values.setLoudnessValid(2); });
    testing::internal::CaptureStdout();
    media->fileDownloadedCallback(file, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(media->state, enc_source_media_element::stateFailed) << c.name;
    EXPECT_EQ(media->failureReason.rfind(c.reason, 0), 0u) << c.name << ": " << media->failureReason;
    EXPECT_NE(media->loudnessCopy().getLoudnessValid(), 2) << c.name;
    EXPECT_TRUE(source->getElementIds().empty()) << c.name;
  }
  // A FLAC medium laid out for its file takes the whole stream, as a multichannel WAV medium does.
  source = std::make_shared<enc_source>(1, 5);
  const auto whole = addMedia(fileTypeFlac);
  whole->setLayout(layoutStereo);
  arrive(whole, "whole.flac", fileTypeFlac);
  EXPECT_EQ(whole->state, enc_source_media_element::stateAccepted) << whole->failureReason;
  EXPECT_EQ(whole->length, 30000);

  // Restored: the measured FLAC stays taken without a decode; a cut WAV is refused.
  for (const auto& [name, refused] : {std::pair{"third.flac", false}, std::pair{"half.wav", true}}) {
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(fileTypeMultiWav);
    auto file = std::make_shared<enc_file>(dir.path() + "/" + name);
    file->type = fileTypeMultiWav;
    file->status = enc_file::statusWritten;
    source->addFile(file, media->id);
    media->changeLoudness([](auto& values) { values = measuredLoudness(-20.0); });
    testing::internal::CaptureStdout();
    media->fileDownloadedCallback(file, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(media->state, refused ? enc_source_media_element::stateFailed : enc_source_media_element::stateAccepted)
        << name << ": " << media->failureReason;
  }
}

// An ADM file in a 64-bit container is what it holds, as a WAV file is: one
// whose audio chunk runs past its end, or whose ds64 chunk gives the file
// more bytes than it has (the track table and text after the audio cut
// off), is refused with the reason, sent as ADM or untyped, whatever its
// name; never taken as a plain WAV or as audio that cannot be read.
TEST_F(MediaIntake, A64BitWaveFileCutShortIsRefusedWithTheReason) {
  const std::string adm = dir.path() + "/adm.wav";
  ASSERT_TRUE(writeAdmFile(adm, stereoBedAndCommentary(), 4, 4800));
  const std::string riff = bytesOf(adm);
  const std::size_t audioBytes = 4800 * 4 * 3;
  const auto cut = [](std::string bytes, std::size_t size) { return bytes.substr(0, size); };
  const std::string bw64Last = adm_testing::as64BitFile(riff, "BW64", false);
  const std::string bw64First = adm_testing::as64BitFile(riff, "BW64", true);
  const std::string rf64Last = adm_testing::as64BitFile(riff, "RF64", false);
  const std::string audioHeader("data\xFF\xFF\xFF\xFF", 8);
  const std::size_t audioStartLast = bw64Last.find(audioHeader) + 8;
  const std::size_t audioStartFirst = bw64First.find(audioHeader) + 8;
  const struct {
    const char* name;
    std::string bytes;
    file_type type;
    std::string reason;  // "" for a file taken in
  } rows[] = {
      {"whole.wav", bw64Last, fileTypeAdm, ""},
      {"whole_first.bwf", bw64First, fileTypeUnknown, ""},
      {"half.wav", cut(bw64First, audioStartFirst + audioBytes / 2), fileTypeAdm,
       "BW64 file is cut short: its header claims 4800 sample frames, the file holds 2400"},
      {"half_untyped.bwf", cut(bw64Last, audioStartLast + audioBytes / 2 + 5), fileTypeUnknown,
       "BW64 file is cut short: its header claims 4800 sample frames, the file holds 2400"},
      {"tables_lost.wav", cut(bw64Last, audioStartLast + audioBytes), fileTypeAdm,
       "BW64 file is cut short: its ds64 chunk claims " + std::to_string(bw64Last.size()) + " bytes, the file holds " +
           std::to_string(audioStartLast + audioBytes)},
      {"rf64_tables_lost.wav", cut(rf64Last, audioStartLast + audioBytes), fileTypeAdm,
       "RF64 file is cut short: its ds64 chunk claims " + std::to_string(rf64Last.size()) + " bytes"},
      {"rf64_tables_lost_multi.wav", cut(rf64Last, audioStartLast + audioBytes), fileTypeMultiWav,
       "RF64 file is cut short: its ds64 chunk claims "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::ofstream(dir.path() + "/" + r.name, std::ios::binary) << r.bytes;
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(r.type == fileTypeUnknown ? fileTypeAdm : r.type);
    media->changeLoudness([](auto& values) { values.setLoudnessValid(2); });
    arrive(media, r.name, r.type);
    if (r.reason.empty()) {
      EXPECT_EQ(media->state, enc_source_media_element::stateAccepted) << media->failureReason;
      EXPECT_EQ(media->fileType, fileTypeAdm);
      EXPECT_EQ(media->length, 4800);
      continue;
    }
    EXPECT_EQ(media->state, enc_source_media_element::stateFailed);
    EXPECT_EQ(media->failureReason.rfind(r.reason, 0), 0u) << media->failureReason;
    EXPECT_NE(media->loudnessCopy().getLoudnessValid(), 2);
    EXPECT_TRUE(source->getElementIds().empty());
  }
}

TEST_F(MediaIntake, SixChannelsForATenChannelLayoutDoNotFit) {
  writeWav(dir.path() + "/six.wav", 6, 64);
  const auto media = addMedia(fileTypeMultiWav);
  media->setLayout(layoutVimo9_1);
  arrive(media, "six.wav", fileTypeMultiWav);
  EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
  EXPECT_TRUE(source->getElementIds().empty());
}

TEST_F(MediaIntake, UnreadableFilesBecomeTableOfContentsOrVideo) {
  std::ofstream(dir.path() + "/toc.xml") << "<not audio/>";
  std::ofstream(dir.path() + "/TOC.XML") << "<not audio/>";
  const auto toc = addMedia(fileTypeMultiWav);
  arrive(toc, "toc.xml", fileTypeMultiWav);
  EXPECT_EQ(toc->fileType, fileTypeToc);
  EXPECT_EQ(toc->state, enc_source_media_element::stateAccepted);
  // Sent without a type (a file sent as WAV audio that holds none is refused).
  const auto capitals = addMedia(fileTypeMultiWav);
  const auto file = arrive(capitals, "TOC.XML", fileTypeUnknown);
  EXPECT_EQ(capitals->fileType, fileTypeVideo);
  EXPECT_EQ(file->type, fileTypeVideo);
  EXPECT_EQ(capitals->state, enc_source_media_element::stateAccepted);
}

std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// A RIFF chunk; `claimed` replaces the length written.
std::string riffChunk(const char* id, const std::string& body, std::int64_t claimed = -1) {
  std::string out = std::string(id, 4) + le32(static_cast<std::uint32_t>(claimed >= 0 ? claimed : body.size())) + body;
  if (body.size() & 1) out.push_back('\0');
  return out;
}

// A 16-bit 48 kHz WAV file of the given chunks after its format.
std::string wavOf(std::uint16_t channels, const std::string& chunks) {
  const std::string format = std::string("\x01\x00", 2) + std::string(1, static_cast<char>(channels)) + '\0' +
                             le32(48000) + le32(96000u * channels) + std::string(1, static_cast<char>(2 * channels)) +
                             '\0' + std::string("\x10\x00", 2);
  const std::string body = "WAVE" + riffChunk("fmt ", format) + chunks;
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A mono file with a track table and the axml text given.
std::string admLikeFile(const std::string& axml) {
  std::string chna("\x01\x00\x01\x00\x01\x00", 6);
  chna += std::string("ATU_00000001AT_00031001_01AP_00031001", 37) + '\0';
  return wavOf(1, riffChunk("data", std::string(128, '\0')) + riffChunk("chna", chna) + riffChunk("axml", axml));
}

// Files meant as audio that cannot be read end their medium failed, with a
// reason, at once: they never stay uploading or pass as accepted video.
TEST_F(MediaIntake, UnreadableAudioEndsFailedWithAReason) {
  const struct {
    const char* name;
    std::string bytes;
    file_type type;
  } cases[] = {
      {"garbage.wav", "RIFF\x10\x00\x00\x00WAVEnot a format", fileTypeMultiWav},
      {"garbage_unknown.wav", "RIFF\x10\x00\x00\x00WAVEnot a format", fileTypeUnknown},
      {"no_samples.wav", wavOf(2, riffChunk("data", "")), fileTypeMultiWav},
      {"no_samples_mono.wav", wavOf(1, riffChunk("data", "")), fileTypeMonoWav},
      {"noise.flac", "fLaC but nothing after it", fileTypeMultiWav},
      {"riff_without_name", "RIFF\x10\x00\x00\x00WAVEnot a format", fileTypeMultiWav},
      // Announced as ADM: a track table and a text that is no ADM document
      // (the frame processor refuses it), and a file whose chunk sizes the
      // ADM reader refuses and nothing else reads.
      {"not_adm.wav", admLikeFile("<e/>"), fileTypeAdm},
      {"bad_sizes_adm.wav", "RIFF\x10\x00\x00\x00WAVEchna\xff\xff\xff\x7f", fileTypeAdm},
      // Sent as WAV or FLAC audio, whatever the name says: another format
      // never passes as a video medium.
      {"song.ogg", "OggS\x00\x02 an Ogg stream", fileTypeMultiWav},
      {"song_mono.ogg", "OggS\x00\x02 an Ogg stream", fileTypeMonoWav},
      {"song_dual.ogg", "OggS\x00\x02 an Ogg stream", fileTypeDualMultiWav},
      {"song_flac.ogg", "OggS\x00\x02 an Ogg stream", fileTypeFlac},
  };
  for (const auto& c : cases) {
    std::ofstream(dir.path() + "/" + c.name, std::ios::binary) << c.bytes;
    const auto media = addMedia(c.type);
    media->state = enc_source_media_element::stateUploading;
    const auto started = std::chrono::steady_clock::now();
    arrive(media, c.name, c.type);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.name;
    EXPECT_EQ(media->state, enc_source_media_element::stateFailed) << c.name;
    EXPECT_FALSE(media->failureReason.empty()) << c.name;
    EXPECT_NE(media->fileType, fileTypeVideo) << c.name;
    EXPECT_FALSE(media->worker.isBusy()) << c.name;
  }
  EXPECT_TRUE(source->getElementIds().empty());

  // A readable file for the same medium takes it in and clears the reason.
  const auto media = addMedia(fileTypeMultiWav);
  std::ofstream(dir.path() + "/late.wav", std::ios::binary) << "RIFF";
  arrive(media, "late.wav", fileTypeMultiWav);
  ASSERT_EQ(media->state, enc_source_media_element::stateFailed);
  writeWav(dir.path() + "/late.wav", 2, 480);
  arrive(media, "late.wav", fileTypeMultiWav);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_TRUE(media->failureReason.empty());
}

// A file read otherwise than it holds is taken with a warning on its
// medium: a second audio chunk skipped, words beyond 24 bits rounded; a
// file read as it is has none, and a file arriving again clears them.
TEST_F(MediaIntake, AFileReadOtherwiseThanItHoldsLeavesAWarning) {
  const std::string frames = std::string(400, '\x10');
  std::ofstream(dir.path() + "/two_chunks.wav", std::ios::binary)
      << wavOf(2, riffChunk("data", frames) + riffChunk("data", std::string(40, '\x20')));
  const auto media = addMedia(fileTypeMultiWav);
  arrive(media, "two_chunks.wav", fileTypeMultiWav);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(media->length, 100);
  EXPECT_EQ(media->warningsCopy(), (std::vector<std::string>{"the file has 2 audio chunks: only the first is read"}));

  std::ofstream(dir.path() + "/two_chunks.wav", std::ios::binary) << wavOf(2, riffChunk("data", frames));
  arrive(media, "two_chunks.wav", fileTypeMultiWav);
  EXPECT_TRUE(media->warningsCopy().empty());

  // A float file of samples beyond full scale.
  const std::string loud = dir.path() + "/loud.wav";
  {
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(loud));
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 48000.0, 2, 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer(2, 480);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 480; ++i) buffer.setSample(c, i, i < 10 ? 1.25f : 0.5f);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, 480));
  }
  const auto wide = addMedia(fileTypeMultiWav);
  arrive(wide, "loud.wav", fileTypeMultiWav);
  EXPECT_EQ(wide->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(wide->warningsCopy(),
            (std::vector<std::string>{"the file's 32-bit float samples are taken as 24-bit integers: 20 samples "
                                      "beyond full scale are clipped at it in a 24-bit output"}));
}

// A file that names no speakers is laid out by its channel count, and its
// medium says in which layout and order: 24 channels are 22.2 in the order
// the common tools write it (once read in the service's table order: the
// right front heard in the centre, the LFE in a back speaker), others their
// layout's ITU order. Two channels are left and right without a word.
TEST_F(MediaIntake, AFileThatNamesNoSpeakersSaysTheOrderItIsTakenIn) {
  const struct {
    int channels;
    LayoutId layout;
    const char* order;  // of the warning; none for no warning
  } rows[] = {
      {24, layout22_2, "L R C LFE Lb Rb LC RC Cs Ls Rs T HL HC HR HLb HCs HRb LFE2 HLs HRs BC BL BR"},
      {6, layoutSurround5_1, "L R C LFE Ls Rs"},
      {2, layoutStereo, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.channels);
    const std::string name = "count" + std::to_string(row.channels) + ".wav";
    writeWav(dir.path() + "/" + name, row.channels, 480);
    const auto media = addMedia(fileTypeMultiWav);
    arrive(media, name, fileTypeMultiWav);
    ASSERT_EQ(media->state, enc_source_media_element::stateAccepted) << media->failureReason;
    EXPECT_EQ(media->layout, row.layout);
    const auto warnings = media->warningsCopy();
    if (row.order == nullptr) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    std::string labels;
    for (const std::int32_t label : media->fileOrder)
      labels += (labels.empty() ? "" : " ") + channelLabelText(label, false);
    EXPECT_EQ(labels, row.order);
    const LayoutInfo* info = findLayoutInfo(row.layout);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"the file names no speakers: its " + std::to_string(row.channels) +
                                        " channels are taken as layout " + std::to_string(layoutNumber(row.layout)) +
                                        " (" + info->name + ") in the order " + row.order +
                                        "; give the medium a Layout to take them otherwise"}));
  }
}

// Hostile headers reach the intake as what the file holds: an XML chunk that
// hung the toolkit's parser; the length of a streaming writer that did not
// know it. A data size of hours in a file of 100 frames is a file cut
// short: refused with the reason, never taken shorter.
TEST_F(MediaIntake, HostileWavHeadersGiveTheFramesTheFileHolds) {
  const std::string frames(400, '\0');  // 100 stereo frames
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"axml_loop.wav", wavOf(2, riffChunk("axml",
                                           "<e><?"
                                           "?>]") +
                                     riffChunk("data", frames))},
      {"ixml_loop.wav", wavOf(2, riffChunk("iXML",
                                           "<e><?"
                                           "?>]") +
                                     riffChunk("data", frames))},
      {"streamed.wav", wavOf(2, riffChunk("data", frames, 0xFFFFFFFF))},
  };
  for (const auto& c : cases) {
    std::ofstream(dir.path() + "/" + c.name, std::ios::binary) << c.bytes;
    source = std::make_shared<enc_source>(1, 5);
    const auto media = addMedia(fileTypeMultiWav);
    arrive(media, c.name, fileTypeUnknown);
    EXPECT_EQ(media->state, enc_source_media_element::stateAccepted) << c.name;
    EXPECT_EQ(media->nrChannels, 2) << c.name;
    EXPECT_EQ(media->length, 100) << c.name;
    EXPECT_EQ(media->failureReason, "") << c.name;
  }
  std::ofstream(dir.path() + "/claims_hours.wav", std::ios::binary) << wavOf(2, riffChunk("data", frames, 0x7FFFFFF0));
  source = std::make_shared<enc_source>(1, 5);
  const auto media = addMedia(fileTypeMultiWav);
  arrive(media, "claims_hours.wav", fileTypeUnknown);
  EXPECT_EQ(media->state, enc_source_media_element::stateFailed);
  EXPECT_EQ(media->failureReason,
            "WAV file is cut short: its header claims 536870908 sample frames, the file holds 100");
  EXPECT_TRUE(source->getElementIds().empty());
}

TEST_F(MediaIntake, VideoLengthIsComparedWithTheLongestAudio) {
  // A stand-in mp4box that prints a dump of a 0.001 s video (48 samples at 48 kHz).
  const std::string tool = dir.path() + "/mp4box";
  std::ofstream(tool) << "#!/bin/sh\ncat <<'EOF'\n"
                      << "<IsoMediaFile><MovieBox><MovieHeaderBox TimeScale=\"1000\"/>"
                      << "<TrackBox><MediaBox><MediaHeaderBox TimeScale=\"24000\" Duration=\"24\"/>"
                      << "<HandlerBox hdlrType=\"vide\"/><MediaInformationBox><SampleTableBox>"
                      << "<SampleDescriptionBox><AVCSampleEntryBox Width=\"64\" Height=\"48\"/>"
                      << "</SampleDescriptionBox></SampleTableBox></MediaInformationBox></MediaBox></TrackBox>"
                      << "</MovieBox></IsoMediaFile>\nEOF\n";
  fs::permissions(tool, fs::perms::owner_all);
  std::ofstream(dir.path() + "/clip.mp4") << "not really";
  for (const auto& [audioFrames, state] : {std::pair{49, 2}, std::pair{50, 8}}) {
    source = std::make_shared<enc_source>(1, 5);
    source->mp4boxPath = tool;
    writeWav(dir.path() + "/audio.wav", 2, audioFrames);
    arrive(addMedia(fileTypeMultiWav), "audio.wav", fileTypeMultiWav);
    const auto video = addMedia(fileTypeVideo);
    arrive(video, "clip.mp4", fileTypeVideo);
    EXPECT_EQ(video->length, 48);
    EXPECT_EQ(video->state, state) << audioFrames;
    EXPECT_EQ(source->video.width, 64);
  }
}

TEST_F(MediaIntake, WithoutTheToolAVideoKeepsItsLength) {
  source->mp4boxPath = dir.path() + "/missing-tool";
  std::ofstream(dir.path() + "/clip.mp4") << "x";
  const auto video = addMedia(fileTypeVideo);
  arrive(video, "clip.mp4", fileTypeVideo);
  EXPECT_EQ(video->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(video->length, 0);
}

TEST_F(MediaIntake, AdmFileBuildsBedObjectsAndGroups) {
  const std::string path = dir.path() + "/adm.wav";
  ASSERT_TRUE(writeAdmFile(path, stereoBedAndCommentary(), 4, 4700));
  const auto media = addMedia(fileTypeAdm);
  arrive(media, "adm.wav", fileTypeAdm);
  EXPECT_EQ(media->fileType, fileTypeAdm);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(media->nrChannels, 2);
  EXPECT_EQ(media->layout, layoutStereo);

  std::vector<std::shared_ptr<enc_source_element>> beds;
  std::vector<std::shared_ptr<enc_source_element>> objects;
  for (const std::int32_t id : source->getElementIds()) {
    const auto element = source->getElement(id);
    EXPECT_EQ(element->containerMediaType, fileTypeAdm);
    (element->type == enc_source_element::typeBed ? beds : objects).push_back(element);
  }
  ASSERT_EQ(beds.size(), 1u);
  EXPECT_EQ(beds.front()->name, "adm bed");
  EXPECT_EQ(beds.front()->bedLayout, layoutStereo);
  EXPECT_EQ(objects.size(), 2u);
  for (const auto& object : objects) EXPECT_EQ(object->objectSettings.getObjLFE(), -144.0);

  // The ADM pass measured every element in 25 ms frames; the progress stops at 100.
  EXPECT_EQ(source->blockSize, 1200);
  for (const std::int32_t id : source->getElementIds()) {
    const auto values = source->getElement(id)->loudness;
    EXPECT_EQ(values.getLoudnessValid(), 1) << id;
    EXPECT_LE(values.getLoudnessProgress(), 100.0);
  }
  EXPECT_EQ(source->getPrograms().front().getLoudness().getLoudnessProgress(), 100.0);
  EXPECT_NE(media->loudness.getLoudnessValid(), 1);  // the medium itself is not measured

  // A second intake of the same file starts from scratch: the same set, fresh ids.
  const std::size_t elementCount = source->getElementIds().size();
  const std::size_t groupCount = source->getGroupIds().size();
  arrive(media, "adm.wav", fileTypeAdm);
  EXPECT_EQ(source->getElementIds().size(), elementCount);
  EXPECT_EQ(source->getGroupIds().size(), groupCount);
  EXPECT_GT(*source->getElementIds().begin(), beds.front()->id);
}

TEST(AdmObjectNumber, ReadsTheHexadecimalEnd) {
  EXPECT_EQ(admObjectNumber("AO_100b"), 4107);
  EXPECT_EQ(admObjectNumber("100b"), 4107);
  EXPECT_EQ(admObjectNumber("AO_1001_x2"), 2);
  EXPECT_EQ(admObjectNumber("AO_"), 0);
  EXPECT_EQ(admObjectNumber("AO_123456789"), 0x23456789);
  EXPECT_EQ(admObjectNumber("AO_g-1z"), 1);
  // Every hexadecimal digit counts, in either case.
  EXPECT_EQ(admObjectNumber("AO_100B"), 4107);
  EXPECT_EQ(admObjectNumber("AO_ABCDEF"), 0xABCDEF);
  EXPECT_EQ(admObjectNumber("AO_abcdef"), 0xABCDEF);
  EXPECT_EQ(admObjectNumber("AO_F0A9"), 0xF0A9);
}

// The first programme takes the render layout of the bed: 11.1 (7.1+4H) for
// the layouts up to 7.1 and for 7.1.2, 9.1 for 5.1.2, the bed's own layout
// otherwise.
TEST_F(MediaIntake, TheFirstProgrammeRendersTheAdmBedInItsLayout) {
  const std::vector<std::string> front = {"FrontLeft", "FrontRight"};
  const std::vector<std::string> s51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                        "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};
  const auto with = [](std::vector<std::string> names, std::initializer_list<const char*> more) {
    for (const char* name : more) names.emplace_back(name);
    return names;
  };
  const struct {
    const char* what;
    std::vector<std::string> speakers;
    LayoutId layout;
    LayoutId programme;
  } rows[] = {
      {"stereo", front, layoutStereo, layoutVimo11_1Ext},
      {"5.1", s51, layoutSurround5_1, layoutVimo11_1Ext},
      {"7.1.2", with(s51, {"BackLeftMid", "BackRightMid", "TopFrontLeft", "TopFrontRight"}), layout7_1_2,
       layoutVimo11_1Ext},
      {"5.1.2", with(s51, {"TopFrontLeft", "TopFrontRight"}), layout5_1_2, layoutVimo9_1},
      {"5.1.4", with(s51, {"TopFrontLeft", "TopFrontRight", "TopSurroundLeft", "TopSurroundRight"}), layoutVimo9_1,
       layoutVimo9_1},
      {"7.1.4",
       with(s51,
            {"BackLeftMid", "BackRightMid", "TopFrontLeft", "TopFrontRight", "TopSurroundLeft", "TopSurroundRight"}),
       layoutVimo11_1Ext, layoutVimo11_1Ext},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    source = std::make_shared<enc_source>(1, 5);
    ASSERT_TRUE(writeAdmFile(dir.path() + "/bed.wav", adm_testing::directSpeakersBed(r.speakers, false),
                             static_cast<std::uint32_t>(r.speakers.size()), 960));
    const auto media = addMedia(fileTypeAdm);
    arrive(media, "bed.wav", fileTypeAdm);
    ASSERT_EQ(media->state, enc_source_media_element::stateAccepted) << media->failureReason;
    EXPECT_EQ(media->layout, r.layout);
    EXPECT_EQ(source->getPrograms().front().getRenderingLayout(), r.programme);
  }
}

// An ADM bed is taken only when each of its channels sounds on a speaker of
// its layout; otherwise the medium fails with a reason that names the
// channel: one whose name and speaker label are no speaker's, one of a
// speaker the layout has not, one of a speaker another channel holds.
TEST_F(MediaIntake, AnAdmBedChannelThatWouldSoundNowhereRefusesTheMedium) {
  const std::vector<std::string> s51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                        "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};
  std::vector<std::string> s714 = s51;
  for (const char* name :
       {"BackLeftMid", "BackRightMid", "TopFrontLeft", "TopFrontRight", "TopSurroundLeft", "TopSurroundRight"})
    s714.emplace_back(name);
  std::vector<std::string> withTop = s714;
  withTop.back() = "TopCentre";
  const auto replaced = [](std::vector<std::string> names, std::size_t at, const char* name) {
    names[at] = name;
    return names;
  };
  const struct {
    const char* what;
    std::vector<std::string> speakers;
    std::vector<std::string> labels;
    std::string reason;
  } rows[] = {
      {"a name and no label",
       replaced(s51, 5, "Mystery"),
       {},
       "ADM bed channel 6 \"Mystery\" names no speaker the service knows"},
      {"a name and a label of no speaker",
       replaced(s51, 5, "Mystery"),
       {"", "", "", "", "", "B+000"},
       "ADM bed channel 6 \"Mystery\" names no speaker the service knows"},
      {"a speaker the layout has not",
       withTop,
       {},
       "ADM bed channel 12 \"TopCentre\" has no speaker in the bed's layout"},
      {"one speaker twice",
       replaced(s51, 4, "FrontLeft"),
       {},
       "ADM bed channel 1 \"FrontLeft\" and bed channel 5 \"FrontLeft\" are on one speaker"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    source = std::make_shared<enc_source>(1, 5);
    adm::adm_document document = adm_testing::directSpeakersBed(r.speakers, false, 48000, 24, "AP_00011001", 1101);
    adm_testing::renameBedChannels(document, {}, r.labels);
    ASSERT_TRUE(writeAdmFile(dir.path() + "/bed.wav", document, static_cast<std::uint32_t>(r.speakers.size()), 960));
    const auto media = addMedia(fileTypeAdm);
    arrive(media, "bed.wav", fileTypeAdm);
    EXPECT_EQ(media->state, enc_source_media_element::stateFailed);
    EXPECT_NE(media->failureReason.find(r.reason), std::string::npos) << media->failureReason;
    EXPECT_TRUE(source->getElementIds().empty());
  }
}

TEST(ProgrammeGroups, AddingNotifiesOnceAndOnlyNewIds) {
  enc_source source(1, 5);
  notification_log log;
  log.attach(source);
  EXPECT_EQ(source.addGroupToFirstProgram(7, false), 0);
  EXPECT_EQ(source.addGroupToFirstProgram(7, false), 0);
  EXPECT_EQ(source.addGroupToFirstProgram(8, true), 0);
  EXPECT_EQ(source.getPrograms().front().getGroups().size(), 2u);
  EXPECT_EQ(changes(log), 1);
  source.programs.clear();
  EXPECT_EQ(source.addGroupToFirstProgram(9, false), -1);
}

TEST(ProgrammeGroups, EditsAddRemoveAndChangeGainsAboveATenth) {
  enc_source source(1, 5);
  source.addGroupToFirstProgram(3, true);
  notification_log log;
  log.attach(source);

  Program_group_info small;
  small.setGroupId(3);
  small.setGain(0.05);
  Group_edit edit;
  edit.setProps({small});
  source.applyProgramGroupEdit(0, edit);
  EXPECT_EQ(changes(log), 0);
  EXPECT_NEAR(source.getPrograms().front().getGroups().front().getGain(), 0.05, 1e-7);

  Program_group_info large = small;
  large.setGain(-3.0);
  edit.setProps({large});
  source.applyProgramGroupEdit(0, edit);
  EXPECT_EQ(changes(log), 1);

  // Removing an id that is not there still counts as a change.
  Group_edit removal;
  removal.setRemove({7});
  source.applyProgramGroupEdit(0, removal);
  EXPECT_EQ(changes(log), 2);
  Group_edit unknown;
  unknown.setAdd({4});
  source.applyProgramGroupEdit(99, unknown);
  EXPECT_EQ(changes(log), 2);
}

TEST(ProgrammeLoudness, TwoIdenticalSeriesAreThreeDecibelsLouder) {
  // Two ADM objects measured alike: their step powers sum in the programme.
  enc_source source(1, 5);
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->fileType = fileTypeAdm;
  lds_meter reference;
  std::vector<float> steps(40, 0.01f);
  for (const float step : steps) reference.addBlockPower(step, 4800);
  reference.stepPowers = steps;
  for (int i = 0; i < 2; ++i) {
    const auto element = source.getElement(source.createElement());
    element->type = enc_source_element::typeObject;
    element->setMediaId(media->id);
    element->loudnessMeter = reference;
    element->loudness = measuredLoudness(reference.integrated);
    source.addGroupToFirstProgram(element->id, true);
  }
  source.blockSize = 32;
  testing::internal::CaptureStdout();
  EXPECT_EQ(calc_program_lds(source, 0), 0);
  testing::internal::GetCapturedStdout();
  const auto values = source.getPrograms().front().getLoudness();
  EXPECT_NEAR(values.getLoudnessIntegrated() - reference.integrated, 10.0 * std::log10(2.0), 0.01);
  EXPECT_EQ(values.getLoudnessValid(), 1);
  EXPECT_EQ(values.getLoudnessTPValid(), 0);
}

TEST(ProgrammeLoudness, SingleElementAtZeroGainIsCopiedAndAProgrammeWithoutGroupsIsInvalid) {
  enc_source source(1, 5);
  const auto element = source.getElement(source.createElement());
  element->loudness = measuredLoudness(-20.0);
  source.addGroupToFirstProgram(element->id, true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(calc_program_lds(source, 0), 0);
  EXPECT_DOUBLE_EQ(source.getPrograms().front().getLoudness().getLoudnessIntegrated(), -20.0);
  EXPECT_EQ(source.getPrograms().front().getLoudness().getLoudnessTPValid(), 1);

  // Not at gain 0: the general path, without step powers the programme is not valid.
  Program_group_info quieter;
  quieter.setGroupId(element->id);
  quieter.setGain(-0.5);
  Group_edit edit;
  edit.setProps({quieter});
  source.applyProgramGroupEdit(0, edit);
  EXPECT_EQ(calc_program_lds(source, 0), 1);
  EXPECT_NEAR(source.getPrograms().front().getLoudness().getLoudnessIntegrated(), -20.5, 1e-4);
  EXPECT_EQ(source.getPrograms().front().getLoudness().getLoudnessValid(), 0);

  source.programs.front().setGroups({});
  EXPECT_EQ(calc_program_lds(source, 0), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(source.getPrograms().front().getLoudness().getLoudnessValid(), 0);
}

}  // namespace service_sources_enc_source_intake_test
