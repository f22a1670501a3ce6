// The ADM frame processor: the bed and object channels of a file, their
// labels, frame-by-frame reading and per-frame object blocks.

#include "service/sources/adm/adm_frame_processor.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_media_element.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include "core/io/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace service_sources_adm_adm_frame_processor_test {

using namespace adm_testing;
using Vimo::MixEngine::ADM::ADM_FrameProcessor;
using vimo::testing::TempDir;

TEST(AdmFrameProcessor, ReadsBedAndObjectChannelsFrameByFrame) {
  TempDir dir;
  const std::string path = dir / "mix.wav";
  ASSERT_TRUE(writeAdmFile(path, stereoBedAndCommentary(), 4, 2000));
  ADM_FrameProcessor processor;
  ASSERT_EQ(processor.open(path), 0);
  EXPECT_EQ(processor.isOpen(), 1);
  EXPECT_EQ(processor.frameIndex(), -1);
  EXPECT_EQ(processor.sampleRate(), 48000);
  EXPECT_EQ(processor.getLength(), 2000u);
  EXPECT_EQ(processor.getBedChannelCount(), 2);
  EXPECT_EQ(processor.getObjectChannelCount(), 2);
  EXPECT_EQ(processor.getChannelCountOf(-1), 4);
  EXPECT_EQ(processor.getBedChannelLabel(0), 0);  // "RoomCentricLeft" is FrontLeft
  EXPECT_EQ(processor.getBedChannelLabel(1), 2);  // FrontRight
  EXPECT_EQ(processor.bedTrackIndex(0, 1), 1);

  processor.setFrameSize(480);
  std::vector<float> bed(480), object(480);
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 0)
      processor.seekFrame(0);
    else
      ASSERT_EQ(processor.nextFrame(), 0);
    ASSERT_EQ(processor.readBedChannel(1, bed.data(), 0, 480), 0);
    ASSERT_EQ(processor.readObjectChannel(1, object.data(), 0, 480), 0);
    const std::uint64_t first = static_cast<std::uint64_t>(frame) * 480;
    EXPECT_EQ(bed[0], sampleAt(1, first)) << frame;
    EXPECT_EQ(bed[479], sampleAt(1, first + 479)) << frame;
    EXPECT_EQ(object[7], sampleAt(3, first + 7)) << frame;
    obj_object_params block;
    ASSERT_EQ(processor.getObjectBlock(0, block), 0);
    // The second block starts at 20 ms (sample 960): frames 2 and 3 see it.
    EXPECT_EQ(block.x, frame < 2 ? -50.0f : 50.0f) << frame;
  }
  // The last frame is short: what the file lacks is silence.
  ASSERT_EQ(processor.nextFrame(), 0);
  ASSERT_EQ(processor.readObjectChannel(0, object.data(), 0, 480), 0);
  EXPECT_EQ(object[79], sampleAt(2, 1999));
  EXPECT_EQ(object[80], 0.0f);
  EXPECT_EQ(processor.nextFrame(), -1);

  float x = 0, y = 0, z = 0, sx = 0, sy = 0, gain = 0;
  int lock = 0;
  EXPECT_EQ(processor.getObjectPosition(0, x, y, z, sx, sy, gain, lock), 0);
  EXPECT_EQ(lock, 1);
  EXPECT_EQ(processor.getObjectPosition(2, x, y, z, sx, sy, gain, lock), -1);
  EXPECT_EQ(processor.isObjectStatic(0), 0);
  EXPECT_EQ(processor.isObjectStatic(1), 1);
  EXPECT_EQ(processor.isObjectStatic(9), -1);
  obj_source_desc description;
  EXPECT_EQ(processor.getDescriptions(description), 1);
  EXPECT_EQ(description.programs.at(0).prog_nr, 4097);

  // Channels beyond the file leave the buffer alone.
  processor.seekFrame(0);
  std::vector<float> untouched(480, 7.0f);
  EXPECT_EQ(processor.readObjectChannel(5, untouched.data(), 0, 480), 0);
  EXPECT_EQ(untouched[0], 7.0f);
  EXPECT_EQ(processor.readBedChannel(0, bed.data(), 0, 480), 0);
  EXPECT_EQ(bed[1], sampleAt(0, 1));  // from the frame read for channel 5

  processor.close();
  EXPECT_EQ(processor.isOpen(), 0);
  EXPECT_EQ(processor.open(dir / "missing.wav"), -1);
  EXPECT_EQ(processor.isOpen(), 0);
}

TEST(AdmFrameProcessor, BedIsTheWidestDirectSpeakersObjectAndNamesMapToLabels) {
  TempDir dir;
  adm::adm_document doc = stereoBedAndCommentary();
  // A second, six-channel DirectSpeakers object after the stereo one.
  adm::audio_object wide;
  wide.id = "AO_1006";
  wide.name = "Surround";
  wide.packFormatRefs = {"AP_00011002"};
  const char* names[] = {"FrontLeft",   "RoomCentricLeftTopSurround", "Nonsense", "LowFrequencyEffects", "BackLeft",
                         "TopSideRight"};
  adm::pack_format pack{"AP_00011002", "5.1", adm::pack_kind::direct_speakers, "DirectSpeakers", {}, {}};
  for (int c = 0; c < 6; ++c) {
    const std::string n = std::to_string(c + 1);
    wide.trackUidRefs.push_back("ATU_0000001" + n);
    pack.channelFormatRefs.push_back("AC_0001100" + std::to_string(c + 3));
    adm::channel_format channel{
        pack.channelFormatRefs.back(), names[c], adm::pack_kind::direct_speakers, "DirectSpeakers", {}};
    channel.blocks.push_back(polarBlock("AB_" + channel.id.substr(3) + "_00000001", 0, 0));
    doc.channelFormats.push_back(channel);
    doc.trackUids.push_back({wide.trackUidRefs.back(), 48000u, 24u, "", "AP_00011002", ""});
  }
  doc.objects.push_back(wide);
  doc.packFormats.push_back(pack);
  const std::string path = dir / "two_beds.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 10, 100));

  ADM_FrameProcessor processor;
  ASSERT_EQ(processor.open(path), 0);
  EXPECT_EQ(processor.bedObject(), 5);
  EXPECT_EQ(processor.getBedChannelCount(), 6);
  EXPECT_EQ(processor.getObjectChannelCount(), 4);  // the stereo bed counts as object channels
  EXPECT_EQ(processor.getBedChannelLabel(0), 0);
  EXPECT_EQ(processor.getBedChannelLabel(1), 9);  // alias of TopFrontLeft, index 9
  EXPECT_EQ(processor.getBedChannelLabel(2), -1);
  EXPECT_EQ(processor.getBedChannelLabel(3), 8);   // LFE
  EXPECT_EQ(processor.getBedChannelLabel(4), 5);   // BackLeft: index 7, label Lb
  EXPECT_EQ(processor.getBedChannelLabel(5), 28);  // TopSideRight, index 26

  processor.setFrameSize(10);
  processor.seekFrame(0);
  std::vector<float> samples(10);
  ASSERT_EQ(processor.readBedChannel(2, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples[3], sampleAt(6, 3));  // tracks 5 to 10 carry the wide bed
  ASSERT_EQ(processor.readObjectChannel(1, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples[3], sampleAt(1, 3));  // object channel 1: the stereo object's right
  ASSERT_EQ(processor.readObjectChannel(3, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples[3], sampleAt(3, 3));
}

TEST(AdmFrameProcessor, MediaElementSeeksFrames) {
  TempDir dir;
  const std::string path = dir / "mix.wav";
  ASSERT_TRUE(writeAdmFile(path, stereoBedAndCommentary(), 4, 10000));
  enc_source_media_element media;
  media.fileType = fileTypeAdm;
  media.length = 10000;
  auto file = std::make_shared<enc_file>();
  file->path = path;
  file->status = enc_file::statusLocalFile;
  media.files.push_back(file);

  std::int64_t length = 0;
  std::int32_t channels = 0;
  ASSERT_EQ(media.probeFile(nullptr, length, channels), 0);
  EXPECT_EQ(length, 10000);
  EXPECT_EQ(channels, 4);
  EXPECT_EQ(media.admProcessor.isOpen(), 1);
  media.closeAdmReader();
  EXPECT_EQ(media.admProcessor.isOpen(), 0);

  ADM_FrameProcessor processor;
  ASSERT_EQ(media.seekAdmFrame(1000, 5000, processor), 0);  // opens, then seeks
  EXPECT_EQ(processor.getFrameSize(), 1000);
  EXPECT_EQ(processor.frameIndex(), 5);
  EXPECT_EQ(processor.readPosition(), 5000u);
  ASSERT_EQ(media.seekAdmFrame(1000, 6000, processor), 0);  // the next frame
  EXPECT_EQ(processor.frameIndex(), 6);
  EXPECT_EQ(processor.readPosition(), 6000u);
  ASSERT_EQ(media.seekAdmFrame(1000, 6500, processor), 0);  // the same frame again: nothing moves
  EXPECT_EQ(processor.frameIndex(), 6);
  EXPECT_EQ(processor.readPosition(), 6000u);
  std::vector<float> samples(1000);
  ASSERT_EQ(processor.readBedChannel(0, samples.data(), 0, 1000), 0);
  EXPECT_EQ(samples[0], sampleAt(0, 6000));
  ASSERT_EQ(media.seekAdmFrame(1000, 6000, processor), 0);  // read already: back to its start
  ASSERT_EQ(processor.readBedChannel(1, samples.data(), 0, 1000), 0);
  EXPECT_EQ(samples[999], sampleAt(1, 6999));
  ASSERT_EQ(media.seekAdmFrame(1000, 2000, processor), 0);
  EXPECT_EQ(processor.readPosition(), 2000u);
  EXPECT_EQ(media.seekAdmFrame(1000, 10000, processor), -1);  // the end closes the processor
  EXPECT_EQ(processor.isOpen(), 0);

  enc_source_media_element other;
  other.fileType = fileTypeAdm;
  other.length = 100;
  auto text = std::make_shared<enc_file>();
  text->path = dir / "missing.wav";
  other.files.push_back(text);
  EXPECT_EQ(other.seekAdmFrame(10, 0, processor), -1);
  EXPECT_EQ(other.probeFile(nullptr, length, channels), -1);
  enc_source_media_element empty;
  EXPECT_EQ(empty.probeFile(nullptr, length, channels), -1);
  EXPECT_EQ(length, 0);
}

TEST(AdmFrameProcessor, SourceClosesTheAdmMediaOfItsElements) {
  TempDir dir;
  const std::string path = dir / "mix.wav";
  ASSERT_TRUE(writeAdmFile(path, stereoBedAndCommentary(), 4, 100));
  enc_source source(3, 42);
  auto file = std::make_shared<enc_file>();
  file->path = path;
  const std::int32_t mediaId = source.addMediaElement(-1, file);
  const auto media = source.getMediaElement(mediaId);
  ASSERT_TRUE(media);
  media->fileType = enc_source::admFileType;
  media->length = 100;
  const std::int32_t elementId = source.createElement();
  ASSERT_EQ(source.getElement(elementId)->setMediaId(mediaId), 0);
  std::int64_t length = 0;
  std::int32_t channels = 0;
  ASSERT_EQ(media->probeFile(file, length, channels), 0);
  EXPECT_EQ(media->admProcessor.isOpen(), 1);
  source.closeAdmMedia();
  EXPECT_EQ(media->admProcessor.isOpen(), 0);

  // Each object of an ADM medium has its own meter; other media share theirs.
  const auto element = source.getElement(elementId);
  EXPECT_EQ(element->getLoudnessMeter(), &element->loudnessMeter);
  media->fileType = fileTypeMultiWav;
  EXPECT_EQ(element->getLoudnessMeter(), &media->loudnessMeter);
  const auto unlinked = source.getElement(source.createElement());
  EXPECT_EQ(unlinked->getLoudnessMeter(), nullptr);
  unlinked->mediaId = 99;
  EXPECT_EQ(unlinked->getLoudnessMeter(), nullptr);
}

// An ADM bed lands on its speakers: each layout position of the medium reads
// the bed track whose speaker has that position's label, for 5.1 and 7.1.4
// beds in the usual track order, and for a bed beside an object.
TEST(AdmFrameProcessor, BedTracksReachThePositionsOfTheirSpeakers) {
  const std::vector<std::string> surround51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                               "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};
  std::vector<std::string> surround714 = surround51;
  for (const char* name :
       {"BackLeftMid", "BackRightMid", "TopFrontLeft", "TopFrontRight", "TopSurroundLeft", "TopSurroundRight"})
    surround714.push_back(name);
  // The speaker labels of the 7.1.4 channels, and names of another family for its heights.
  const std::vector<std::string> labels714 = {"M+030", "M-030", "M+000", "LFE1",  "M+090", "M-090",
                                              "M+135", "M-135", "U+045", "U-045", "U+135", "U-135"};
  std::vector<std::string> otherNames714(8);
  for (const char* name :
       {"RoomCentricLeftTopFront", "RoomCentricRightTopFront", "RoomCentricLeftTopRear", "RoomCentricRightTopRear"})
    otherNames714.push_back(name);
  struct row {
    const char* what;
    std::vector<std::string> speakers;
    bool object;
    LayoutId layout;
    std::vector<std::uint32_t> tracks = {};  // the file track of each track UID; none: in their order
    std::vector<std::string> names = {};     // names in the file in place of the speakers'
    std::vector<std::string> labels = {};
  };
  for (const row& r : {
           row{"5.1", surround51, false, layoutSurround5_1},
           row{"7.1.4", surround714, false, layoutVimo11_1Ext},
           row{"5.1 and an object", surround51, true, layoutSurround5_1},
           row{"5.1 stored C L R Ls Rs LFE", surround51, false, layoutSurround5_1, {1, 2, 0, 5, 3, 4}},
           row{"5.1 after its object", surround51, true, layoutSurround5_1, {1, 2, 3, 4, 5, 6, 0}},
           row{"7.1.4 stored in film order",
               surround714,
               false,
               layoutVimo11_1Ext,
               {0, 2, 1, 7, 3, 4, 5, 6, 8, 9, 10, 11}},
           row{"7.1.4 with heights of other names",
               surround714,
               false,
               layoutVimo11_1Ext,
               {},
               otherNames714,
               labels714},
       }) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    const std::string path = dir / "bed.wav";
    const auto tracks = static_cast<std::uint32_t>(r.speakers.size() + (r.object ? 1 : 0));
    adm::adm_document document = directSpeakersBed(r.speakers, r.object);
    renameBedChannels(document, r.names, r.labels);
    const auto fileTrack = [&r](std::size_t channel) {
      return channel < r.tracks.size() ? static_cast<int>(r.tracks[channel]) : static_cast<int>(channel);
    };
    // Track t holds the constant (t + 1) * 1000 (24-bit steps).
    ASSERT_TRUE(writeAdmFileOf(
        path, document, tracks, 2000,
        [](std::uint32_t t, std::uint64_t) { return static_cast<float>((t + 1) * 1000) / 8388608.0f; },
        chnaOnTracks(document, r.tracks)));
    testing::internal::CaptureStdout();
    enc_source source(3, 42);
    auto file = std::make_shared<enc_file>();
    file->path = path;
    file->type = enc_source::admFileType;
    file->status = enc_file::statusLocalFile;
    const std::int32_t mediaId = source.addMediaElement(-1, file);
    const auto media = source.getMediaElement(mediaId);
    ASSERT_TRUE(media);
    media->fileType = enc_source::admFileType;
    media->fileDownloadedCallback(file, false);
    media->cancelJobAndWait();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(media->layout, r.layout);
    ASSERT_EQ(media->admBedLabels.size(), r.speakers.size());

    const int positions = getLayoutNrChannels(r.layout);
    std::vector<std::vector<float>> samples(static_cast<std::size_t>(positions), std::vector<float>(480, -1.0f));
    std::vector<float*> buffers;
    for (auto& s : samples) buffers.push_back(s.data());
    ADM_FrameProcessor processor;
    ASSERT_EQ(media->seekAdmFrame(480, 0, processor), 0);
    ASSERT_EQ(media->readSamples(-1, 480, buffers, processor), 0);
    for (int position = 0; position < positions; ++position) {
      const std::int32_t label = media->layoutLabels[static_cast<std::size_t>(position)];
      const auto speaker = std::find(media->admBedLabels.begin(), media->admBedLabels.end(), label);
      ASSERT_NE(speaker, media->admBedLabels.end()) << "no bed channel has label " << label;
      const auto channel = static_cast<std::size_t>(speaker - media->admBedLabels.begin());
      const int track = fileTrack(channel);
      EXPECT_EQ(std::lround(samples[static_cast<std::size_t>(position)][100] * 8388608.0f), (track + 1) * 1000)
          << "position " << position << " (label " << label << ") should read track " << track << " ("
          << r.speakers[channel] << ")";
    }
    if (r.object) {
      std::vector<float> object(480, -1.0f);
      ASSERT_EQ(processor.readObjectChannel(0, object.data(), 0, 480), 0);
      EXPECT_EQ(std::lround(object[100] * 8388608.0f), (fileTrack(r.speakers.size()) + 1) * 1000);
    }
  }
}

// Each channel reads the file track that the chna table names for the track
// UID carrying its channel format, whatever order the file stores its tracks
// in and whatever order an object lists its UIDs in; through a UID's track
// format and stream, a channel format the UID names itself, or the chna
// entry of a UID the document does not describe; for a bed, the objects
// beside it, and objects without a bed.
TEST(AdmFrameProcessor, ChannelsReadTheTracksTheChnaTableGivesThem) {
  const std::vector<std::string> surround51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                               "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};
  struct row {
    const char* what;
    std::function<adm::adm_document()> document;
    std::vector<std::uint32_t> tracks;              // the file track of each track UID of the document
    std::function<void(adm::adm_document&)> after;  // changes after the chna table is made
    std::vector<int> bed;                           // the file track each bed channel reads
    std::vector<int> objects;                       // the file track each object channel reads
  };
  const auto bed51 = [&] { return directSpeakersBed(surround51, false); };
  const auto bed51WithObject = [&] { return directSpeakersBed(surround51, true); };
  const auto none = [](adm::adm_document&) {};
  const std::vector<row> rows = {
      {"custom ids, stored C L R Ls Rs LFE", bed51, {1, 2, 0, 5, 3, 4}, none, {1, 2, 0, 5, 3, 4}, {}},
      {"common-definition ids, stored C L R Ls Rs LFE",
       [&] { return directSpeakersBed(surround51, false, 48000, 24, "AP_00010003", 1); },
       {1, 2, 0, 5, 3, 4},
       none,
       {1, 2, 0, 5, 3, 4},
       {}},
      {"the object listing its UIDs backwards",
       [&] {
         adm::adm_document document = bed51();
         std::reverse(document.objects.front().trackUidRefs.begin(), document.objects.front().trackUidRefs.end());
         return document;
       },
       {0, 1, 2, 3, 4, 5},
       none,
       {0, 1, 2, 3, 4, 5},
       {}},
      {"UIDs naming their channel format only",
       [&] {
         adm::adm_document document = bed51();
         for (std::size_t u = 0; u < document.trackUids.size(); ++u) {
           document.trackUids[u].trackFormatRef.clear();
           document.trackUids[u].channelFormatRef = document.channelFormats[u].id;
         }
         std::reverse(document.objects.front().trackUidRefs.begin(), document.objects.front().trackUidRefs.end());
         return document;
       },
       {5, 4, 3, 2, 1, 0},
       none,
       {5, 4, 3, 2, 1, 0},
       {}},
      {"track formats that name no stream, the streams naming them",
       [&] {
         adm::adm_document document = bed51();
         for (adm::track_format& track : document.trackFormats) track.streamFormatRef.clear();
         std::reverse(document.objects.front().trackUidRefs.begin(), document.objects.front().trackUidRefs.end());
         return document;
       },
       {2, 0, 1, 5, 4, 3},
       none,
       {2, 0, 1, 5, 4, 3},
       {}},
      {"two channels of one channel format, in the order the object lists their UIDs",
       [&] {
         adm::adm_document document = bed51();
         document.packFormats.front().channelFormatRefs[1] = document.channelFormats[0].id;
         document.trackUids[1].trackFormatRef = document.trackUids[0].trackFormatRef;
         return document;
       },
       {1, 0, 2, 3, 4, 5},
       none,
       {1, 0, 2, 3, 4, 5},
       {}},
      {"UIDs the chna table alone describes",
       bed51,
       {3, 4, 5, 0, 1, 2},
       [](adm::adm_document& document) {
         document.trackUids.clear();
         std::reverse(document.objects.front().trackUidRefs.begin(), document.objects.front().trackUidRefs.end());
       },
       {3, 4, 5, 0, 1, 2},
       {}},
      {"the object's track before the bed's", bed51WithObject, {1, 2, 3, 4, 5, 6, 0}, none, {1, 2, 3, 4, 5, 6}, {0}},
      {"no bed: objects stored backwards",
       [] {
         adm::adm_document document = stereoBedAndCommentary();
         for (adm::channel_format& channel : document.channelFormats) {
           channel.typeLabel = adm::pack_kind::objects;
           channel.typeDefinition = "Objects";
         }
         return document;
       },
       {3, 2, 1, 0},
       none,
       {},
       {3, 2, 1, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    const std::string path = dir / "tracks.wav";
    adm::adm_document document = r.document();
    const std::vector<adm::chna_entry> chna = chnaOnTracks(document, r.tracks);
    r.after(document);
    const auto tracks = static_cast<std::uint32_t>(r.tracks.size());
    ASSERT_TRUE(writeAdmFile(path, document, tracks, 100, chna));
    ADM_FrameProcessor processor;
    ASSERT_EQ(processor.open(path), 0);
    ASSERT_EQ(processor.getBedChannelCount(), static_cast<int>(r.bed.size()));
    ASSERT_EQ(processor.getObjectChannelCount(), static_cast<int>(r.objects.size()));
    processor.setFrameSize(10);
    processor.seekFrame(0);
    std::vector<float> samples(10);
    for (std::size_t c = 0; c < r.bed.size(); ++c) {
      ASSERT_EQ(processor.readBedChannel(static_cast<int>(c), samples.data(), 0, 10), 0);
      EXPECT_EQ(samples[3], sampleAt(static_cast<std::uint32_t>(r.bed[c]), 3)) << "bed channel " << c;
      EXPECT_EQ(processor.bedTrackIndex(processor.bedObject(), static_cast<int>(c)), r.bed[c]);
    }
    for (std::size_t c = 0; c < r.objects.size(); ++c) {
      ASSERT_EQ(processor.readObjectChannel(static_cast<int>(c), samples.data(), 0, 10), 0);
      EXPECT_EQ(samples[3], sampleAt(static_cast<std::uint32_t>(r.objects[c]), 3)) << "object channel " << c;
    }
  }
}

// A channel that no track of the file carries (the silent track UID, or one
// the chna table does not name) reads as silence, never as another channel's
// track.
TEST(AdmFrameProcessor, AChannelWithoutATrackIsSilent) {
  TempDir dir;
  const std::string path = dir / "silent.wav";
  const std::vector<std::string> stereo = {"FrontLeft", "FrontRight"};
  adm::adm_document document = directSpeakersBed(stereo, true);
  document.objects.front().trackUidRefs[0] = "ATU_00000000";
  std::vector<adm::chna_entry> chna = chnaOnTracks(document, {0, 1, 2});
  chna.erase(chna.begin());  // the first track is named by no UID
  ASSERT_TRUE(writeAdmFile(path, document, 3, 100, chna));
  ADM_FrameProcessor processor;
  ASSERT_EQ(processor.open(path), 0);
  processor.setFrameSize(10);
  processor.seekFrame(0);
  std::vector<float> samples(10, 7.0f);
  ASSERT_EQ(processor.readBedChannel(0, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples, std::vector<float>(10, 0.0f));
  ASSERT_EQ(processor.readBedChannel(1, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples[3], sampleAt(1, 3));
  ASSERT_EQ(processor.readObjectChannel(0, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples[3], sampleAt(2, 3));
}

// A bed channel whose name no table knows takes the speaker its speaker label
// stands for (bare or as its URN; the first label that is a speaker's); a
// known name decides over its label; with neither the channel has no label.
TEST(AdmFrameProcessor, BedChannelsOfUnknownNamesTakeTheirSpeakerLabels) {
  TempDir dir;
  const std::string path = dir / "labels.wav";
  adm::adm_document document =
      directSpeakersBed({"a", "b", "c", "d", "e", "f", "g"}, false, 48000, 24, "AP_00011001", 1101);
  renameBedChannels(
      document, {"RoomCentricLeftTopFront", "FrontLeft", "Nonsense", "Links", "Oben", "Lfe", "TopSide"},
      {"U+045", "M-030", "", "M+030", "urn:itu:bs:2051:0:speaker:U-135", "urn:itu:bs:2051:1:speaker:LFE1", "U+090"});
  document.channelFormats[6].blocks.front().speakerLabels = {"M+022", "U-090"};
  ASSERT_TRUE(writeAdmFile(path, document, 7, 100));
  ADM_FrameProcessor processor;
  ASSERT_EQ(processor.open(path), 0);
  const std::vector<int> expected = {channelNumber(channelHL), channelNumber(channelL),   -1,
                                     channelNumber(channelL),  channelNumber(channelHRs), channelNumber(channelLfe),
                                     channelNumber(channelTR)};
  for (std::size_t c = 0; c < expected.size(); ++c)
    EXPECT_EQ(processor.getBedChannelLabel(static_cast<int>(c)), expected[c])
        << processor.getBedChannelName(static_cast<int>(c));
  EXPECT_EQ(processor.getBedChannelName(2), "Nonsense");
  EXPECT_EQ(processor.getBedChannelName(7), "");
}

// Of two bed objects of the largest size, the first is the bed: the second's
// channels are object channels.
TEST(AdmFrameProcessor, OfTwoBedsOfOneSizeTheFirstIsTheBed) {
  TempDir dir;
  const std::string path = dir / "equal_beds.wav";
  adm::adm_document document = directSpeakersBed({"FrontLeft", "FrontRight"}, false);
  adm::adm_document second = directSpeakersBed({"FrontLeft", "FrontRight"}, false, 48000, 24, "AP_00011002", 1101);
  adm::audio_object other = second.objects.front();
  other.id = "AO_1002";
  other.trackUidRefs = {"ATU_00000003", "ATU_00000004"};
  for (std::size_t u = 0; u < second.trackUids.size(); ++u) second.trackUids[u].id = other.trackUidRefs[u];
  document.objects.push_back(other);
  document.packFormats.push_back(second.packFormats.front());
  for (const auto& channel : second.channelFormats) document.channelFormats.push_back(channel);
  for (const auto& stream : second.streamFormats) document.streamFormats.push_back(stream);
  for (const auto& track : second.trackFormats) document.trackFormats.push_back(track);
  for (const auto& uid : second.trackUids) document.trackUids.push_back(uid);
  ASSERT_TRUE(writeAdmFile(path, document, 4, 100));
  ADM_FrameProcessor processor;
  ASSERT_EQ(processor.open(path), 0);
  EXPECT_EQ(processor.bedObject(), 0);
  EXPECT_EQ(processor.getBedChannelCount(), 2);
  EXPECT_EQ(processor.getObjectChannelCount(), 2);
  processor.setFrameSize(10);
  processor.seekFrame(0);
  std::vector<float> samples(10);
  ASSERT_EQ(processor.readBedChannel(1, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples[3], sampleAt(1, 3));
  ASSERT_EQ(processor.readObjectChannel(0, samples.data(), 0, 10), 0);
  EXPECT_EQ(samples[3], sampleAt(2, 3));
}

// A block at `rtime` at ear level ahead, `x` across (-1 left, 1 right).
adm::block_format acrossAt(std::uint64_t rtime, float x) { return objectBlock("", rtime, 10000000, x, 1.0f, 0.0f); }

TEST(AdmFrameProcessor, ObjectsSoundOnlyInTheirSpanAndTheirBlocksCountFromTheirStart) {
  constexpr std::uint64_t ms = 1000000;  // nanoseconds; 48 samples at 48 kHz
  adm::adm_document doc;
  std::vector<adm::chna_entry> chna;
  // Object channel 0: from 25 ms for 20 ms, on track 0.
  addTrackObject(doc, chna, 1, 0, 25 * ms, 20 * ms, {acrossAt(0, 0.0f)});
  // Object channel 1: from 20 ms to the end, moving to the right 10 ms after its start.
  addTrackObject(doc, chna, 2, 1, 20 * ms, std::nullopt, {acrossAt(0, -0.5f), acrossAt(10 * ms, 0.5f)});
  // Object channels 2 and 3: one track heard through two objects, one after the other.
  addTrackObject(doc, chna, 3, 2, 0, 20 * ms, {acrossAt(0, -1.0f)});
  addTrackObject(doc, chna, 4, 2, 20 * ms, 30 * ms, {acrossAt(0, 1.0f)});
  // Object channel 4: a duration without a start plays the whole file, as such files always did.
  addTrackObject(doc, chna, 5, 3, std::nullopt, 10 * ms, {acrossAt(0, 0.0f)});
  // Object channel 5: ends early, 10 ms after its start at 0.
  addTrackObject(doc, chna, 6, 3, 0, 10 * ms, {acrossAt(0, 0.0f)});
  TempDir dir;
  const std::string path = dir / "timed.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 4, 2400, chna));  // 50 ms, five frames of 480

  struct span {
    std::uint32_t track;
    std::uint64_t begin, end;  // samples
  };
  const span spans[] = {{0, 1200, 2160}, {1, 960, 2400}, {2, 0, 960}, {2, 960, 2400}, {3, 0, 2400}, {3, 0, 480}};
  ADM_FrameProcessor processor;
  ASSERT_EQ(processor.open(path), 0);
  ASSERT_EQ(processor.getObjectChannelCount(), 6);
  processor.setFrameSize(480);
  std::vector<float> samples(480);
  for (int frame = 0; frame < 5; ++frame) {
    if (frame == 0)
      processor.seekFrame(0);
    else
      ASSERT_EQ(processor.nextFrame(), 0);
    for (int c = 0; c < 6; ++c) {
      std::fill(samples.begin(), samples.end(), 9.0f);
      ASSERT_EQ(processor.readObjectChannel(c, samples.data(), 0, 480), 0);
      const span& heard = spans[c];
      int wrong = 0;
      for (std::uint64_t i = 0; i < 480; ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>(frame) * 480 + i;
        const float expected = at >= heard.begin && at < heard.end ? sampleAt(heard.track, at) : 0.0f;
        wrong += samples[i] != expected ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0) << "object channel " << c << " frame " << frame;
    }
    // The move 10 ms after the object's start is at sample 1440, in frame 3.
    obj_object_params block;
    ASSERT_EQ(processor.getObjectBlock(1, block), 0);
    EXPECT_EQ(block.x, frame < 3 ? -50.0f : 50.0f) << frame;
  }
}

}  // namespace service_sources_adm_adm_frame_processor_test
