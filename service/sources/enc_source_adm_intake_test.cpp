/*
 * Checks how a source takes in ADM files. The tests build a small ADM description, bend one part
 * of it, write it to a temporary folder and hand it to a new source as if its download had just
 * ended. They then compare the medium's state, layout, labels or failure reason, and the source's
 * elements and programmes, with what the description calls for. The intake runs as a job, so
 * results are read after cancelJobAndWait has returned.
 */
#include "service/core/temp_folder.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source.h"
#include "service/tables/layout_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace service_sources_enc_source_adm_intake_test {

// An ADM bed's layout follows its channel count and labels: 8 channels
// are 7.1 with any back (even one), 5.1.2 with neither backs nor height
// surrounds, "Vimo 8.0" with height surrounds.
// The medium of an ADM file at `path`, taken in by a new source.
struct taken_in {
  std::unique_ptr<enc_source> source;
  std::shared_ptr<enc_source_media_element> media;
};

// Plays the part of a finished download: the file is marked local and the callback is called by
// hand. The medium is null when the source did not add it, so callers assert it before reading its
// state.
taken_in takeIn(const std::string& path) {
  taken_in made{std::make_unique<enc_source>(3, 42), nullptr};
  auto file = std::make_shared<enc_file>(path);
  file->type = enc_source::admFileType;
  file->status = enc_file::statusLocalFile;
  made.media = made.source->getMediaElement(made.source->addMediaElement(-1, file));
  if (!made.media) return made;
  made.media->fileType = enc_source::admFileType;
  testing::internal::CaptureStdout();
  made.media->fileDownloadedCallback(file, false);
  // The job must be over before stdout is released and the medium's fields are read; otherwise a
  // test would compare a half-finished intake.
  made.media->cancelJobAndWait();
  testing::internal::GetCapturedStdout();
  return made;
}

const std::vector<std::string> kSurround51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                              "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};

// An ADM file that cannot play as its metadata says is refused with the
// reader's reason: a track table the container reader refuses, a listed
// track no file track carries, a pack of a kind the service does not render,
// ids nothing describes. One that names only common definitions the service
// ships is taken in whole.
TEST(AdmIntake, AFileThatWouldPlayOtherThanItSaysIsRefusedWithTheReason) {
  using namespace adm_testing;
  temp_folder dir{"adm-refusals"};
  // Parts for the files put together by hand: one channel, eight zero bytes of samples and one
  // object's metadata. The rows that use them differ in the chna chunk alone.
  const std::string fmt = chunk("fmt ", formatBody(1));
  const std::string data = chunk("data", std::string(8, '\0'));
  const std::string axml = chunk("axml", oneObjectAxml());
  // Returns an empty path when writing fails, which the loop below turns into a test failure. The
  // channel count comes from the document's track UIDs, so a shortened chna table still goes with
  // a six-channel file.
  const auto written = [&dir](const char* name, const adm::adm_document& doc, std::vector<adm::chna_entry> chna) {
    const std::string path = dir.path() + "/" + name;
    const auto tracks = static_cast<std::uint32_t>(doc.trackUids.size());
    return writeAdmFile(path, doc, tracks, 480, std::move(chna)) ? path : std::string();
  };
  const auto raw = [&dir](const char* name, const std::string& bytes) {
    const std::string path = dir.path() + "/" + name;
    writeBytes(path, bytes);
    return path;
  };

  // Clearing the four definition lists leaves an object and track UIDs that point at ids the file
  // itself does not describe, such as AP_00010003; the intake has to find them among the common
  // definitions.
  adm::adm_document common = directSpeakersBed(kSurround51, false, 48000, 24, "AP_00010003", 1);
  common.packFormats.clear();
  common.channelFormats.clear();
  common.streamFormats.clear();
  common.trackFormats.clear();
  // Copied after the clearing, so it differs from the accepted document in its pack id alone. That
  // is why the expected reason lists AP_00010010 and no track format id.
  adm::adm_document seven = common;
  seven.objects[0].packFormatRefs = {"AP_00010010"};
  // The second argument adds the object AO_1002 "Voice" behind the bed. Giving it a HOA pack must
  // refuse the whole file, not just drop that object.
  adm::adm_document hoa = directSpeakersBed(kSurround51, true);
  hoa.objects.back().packFormatRefs = {"AP_00040001"};
  const adm::adm_document six = directSpeakersBed(kSurround51, false);
  // Dropping the last entry leaves ATU_00000006, the sixth channel, listed by the object but on no
  // track.
  std::vector<adm::chna_entry> five = chnaOnTracks(six, {0, 1, 2, 3, 4, 5});
  five.pop_back();

  struct Row {
    const char* what;
    std::string path;
    std::string reason;  // "" for a medium taken in
  };
  // The byte string is given its length, 4, because it holds zeros, at which a plain literal would
  // end. Read as little-endian 16-bit numbers the bytes are 1 and 2; the second is the entry count
  // and no entry follows, hence "counts 2 entries but holds 0".
  const Row rows[] = {
      {"common 5.1 definitions", written("common.wav", common, {}), ""},
      {"chna track 0", raw("track0.wav", riff(fmt + data + chunk("chna", chnaBody({{0, "ATU_00000001"}})) + axml)),
       "ADM file cannot be read: its chna entry 1 names track 0 (tracks count from 1)"},
      {"chna track beyond the channels",
       raw("track2.wav", riff(fmt + data + chunk("chna", chnaBody({{2, "ATU_00000001"}})) + axml)),
       "ADM file cannot be read: its chna entry 1 names track 2 of a 1-channel file"},
      {"chna counting more entries than it holds",
       raw("count.wav", riff(fmt + data + chunk("chna", std::string("\x01\x00\x02\x00", 4)) + axml)),
       "ADM file cannot be read: its chna chunk counts 2 entries but holds 0"},
      {"chna of five entries for six tracks", written("five.wav", six, five),
       "ADM object AO_1001 \"Bed\" channel 6 \"SurroundRight\" (ATU_00000006) has no track in the file's chna "
       "table"},
      {"HOA beside a bed", written("hoa.wav", hoa, {}),
       "ADM object AO_1002 \"Voice\" holds a HOA pack (AP_00040001): the service renders DirectSpeakers beds and "
       "Objects only"},
      {"a common pack not shipped", written("seven.wav", seven, {}),
       "ADM ids that neither the file nor the common definitions describe: AP_00010010"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.path.empty());
    const taken_in taken = takeIn(row.path);
    ASSERT_TRUE(taken.media);
    if (row.reason.empty()) {
      EXPECT_EQ(taken.media->state, enc_source_media_element::stateAccepted) << taken.media->failureReason;
      EXPECT_EQ(taken.media->nrChannels, 6);
      EXPECT_EQ(taken.media->layout, layoutSurround5_1);
      continue;
    }
    EXPECT_EQ(taken.media->state, enc_source_media_element::stateFailed);
    EXPECT_EQ(taken.media->failureReason, row.reason);
    // A refusal must leave nothing behind: no bed or object element may exist for a medium that
    // failed.
    EXPECT_TRUE(taken.source->getElementIds().empty());
  }
}

// Of a file of two programmes, the source's programme holds what the first
// names: an object of no group whose content only the second programme names
// stays out of it, so that a second language never sounds beside the first.
TEST(AdmIntake, AnObjectOnlyAnotherProgrammeNamesStaysOutOfTheFirst) {
  using namespace adm_testing;
  adm::adm_document doc = directSpeakersBed({"FrontLeft", "FrontRight"}, true);
  doc.programmes[0].name = "English";
  doc.contents[1].name = "DialogueEN";
  doc.objects[1].name = "DialogueEN";
  // Shares the bed content ACO_1001 with the first programme and names ACO_1003 in place of the
  // English dialogue.
  adm::audio_programme german = doc.programmes[0];
  german.id = "APR_1002";
  german.name = "German";
  german.contentRefs = {"ACO_1001", "ACO_1003"};
  doc.programmes.push_back(german);
  doc.contents.push_back({"ACO_1003", "DialogueDE", "ger", {"AO_1003"}, {4, std::nullopt, std::nullopt}});
  // A copy, not a reference, so the push_back below may move the vector's storage. The pack and
  // track references must be replaced, or the German object would play the English track.
  adm::audio_object de = doc.objects[1];
  de.id = "AO_1003";
  de.name = "DialogueDE";
  de.packFormatRefs = {"AP_00031002"};
  de.trackUidRefs = {"ATU_00000004"};
  doc.objects.push_back(de);
  // The new object needs a full chain of definitions: its pack AP_00031002 leads to channel
  // AC_00031002, and its track UID ATU_00000004 leads through the track and stream formats to the
  // same channel. A gap could get the file refused before the programmes are tested.
  doc.packFormats.push_back({"AP_00031002", "DialogueDE", adm::pack_kind::objects, "Objects", {"AC_00031002"}, {}});
  adm::channel_format position{"AC_00031002", "DialogueDE", adm::pack_kind::objects, "Objects", {}};
  position.blocks.push_back(objectBlock("AB_00031002_00000001", 0, 100000000000ull, -0.5f, 1.0f, 0.0f));
  doc.channelFormats.push_back(position);
  doc.streamFormats.push_back({"AS_00031002", "PCM_4", "0001", "PCM", "AC_00031002", "", {"AT_00031002_01"}});
  doc.trackFormats.push_back({"AT_00031002_01", "PCM_4", "0001", "PCM", "AS_00031002"});
  doc.trackUids.push_back({"ATU_00000004", 48000u, 24u, "AT_00031002_01", "AP_00031002", ""});

  temp_folder dir{"adm-programmes"};
  const std::string path = dir.path() + "/two.wav";
  ASSERT_TRUE(writeAdmFile(path, doc, 4, 480));
  const taken_in taken = takeIn(path);
  ASSERT_TRUE(taken.media);
  ASSERT_EQ(taken.media->state, enc_source_media_element::stateAccepted) << taken.media->failureReason;
  std::set<std::string> inFirst;
  std::set<std::string> elements;
  {
    // The lock covers the walk over the groups and ends with this block, before getElementIds is
    // called. Group ids serve as element ids here; one that finds no element is skipped.
    std::lock_guard<std::mutex> guard(taken.source->programLock);
    for (const auto& group : taken.source->programs.front().getGroups())
      if (const auto element = taken.source->getElement(group.getGroupId())) inFirst.insert(element->name);
  }
  for (const std::int32_t id : taken.source->getElementIds())
    if (const auto element = taken.source->getElement(id)) elements.insert(element->name);
  // The German dialogue is taken in as an element all the same; the next check shows that it is
  // merely absent from the first programme.
  EXPECT_EQ(elements, (std::set<std::string>{"adm bed", "DialogueEN", "DialogueDE"}));
  EXPECT_EQ(inFirst, (std::set<std::string>{"adm bed", "DialogueEN"}));
}

// A bed channel the service cannot place refuses the medium naming it, its
// name quoted and cut as a log line cuts outside text.
TEST(AdmIntake, ABedRefusalQuotesTheChannelNameCut) {
  // Longer than the message shows: the 200 bytes are cut to 64 and followed by the full size,
  // "...(200 bytes)".
  const std::string name(200, 'n');
  temp_folder dir{"adm-long-name"};
  const std::string path = dir.path() + "/long.wav";
  ASSERT_TRUE(adm_testing::writeAdmFile(path, adm_testing::directSpeakersBed({"FrontLeft", name}, false), 2, 480));
  const taken_in taken = takeIn(path);
  ASSERT_TRUE(taken.media);
  EXPECT_EQ(taken.media->state, enc_source_media_element::stateFailed);
  EXPECT_EQ(taken.media->failureReason, "ADM bed channel 2 \"" + std::string(64, 'n') +
                                            "...(200 bytes)\" names no speaker the service knows (by its name or "
                                            "its speaker label)");
}

TEST(AdmIntake, AnEightChannelBedIsLaidOutByItsBacksAndHeights) {
  const std::vector<std::string> surround51 = {"FrontLeft",           "FrontRight",   "FrontCentre",
                                               "LowFrequencyEffects", "SurroundLeft", "SurroundRight"};
  const auto with = [&surround51](std::vector<std::string> more) {
    std::vector<std::string> speakers = surround51;
    speakers.insert(speakers.end(), more.begin(), more.end());
    return speakers;
  };
  struct Case {
    const char* what;
    std::vector<std::string> speakers;
    LayoutId layout;
    std::optional<LayoutId> programme;  // the layout the source's programme renders in
  };
  // Four rows have eight channels each yet do not all get the same layout, so the labels decide,
  // not the count: two backs or a single one give 7.1, two front heights without backs give 5.1.2,
  // and heights above the surrounds give the 8.0 layout. The 7.1.2 row has ten channels.
  const Case cases[] = {
      {"7.1", with({"BackLeftMid", "BackRightMid"}), layoutSurround7_1, layoutVimo11_1Ext},
      // (refused: 7.1 has no place for its height)
      {"5.1 with one back and one height", with({"BackLeftMid", "TopFrontLeft"}), layoutSurround7_1, std::nullopt},
      {"5.1.2", with({"TopFrontLeft", "TopFrontRight"}), layout5_1_2, layoutVimo9_1},
      {"7.1.2", with({"BackLeftMid", "BackRightMid", "TopFrontLeft", "TopFrontRight"}), layout7_1_2, layoutVimo11_1Ext},
      {"4.0.4",
       {"FrontLeft", "FrontRight", "SurroundLeft", "SurroundRight", "TopFrontLeft", "TopFrontRight", "TopSurroundLeft",
        "TopSurroundRight"},
       layoutVimo8_0,
       std::nullopt},
  };
  temp_folder dir{"adm-beds"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/bed.wav";
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, adm_testing::directSpeakersBed(c.speakers, false),
                                            static_cast<std::uint32_t>(c.speakers.size()), 2000,
                                            adm_testing::sampleAt));
    enc_source source(3, 42);
    auto file = std::make_shared<enc_file>(path);
    file->type = enc_source::admFileType;
    file->status = enc_file::statusLocalFile;
    const auto media = source.getMediaElement(source.addMediaElement(-1, file));
    ASSERT_TRUE(media);
    media->fileType = enc_source::admFileType;
    testing::internal::CaptureStdout();
    media->fileDownloadedCallback(file, false);
    media->cancelJobAndWait();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(media->layout, c.layout);
    EXPECT_EQ(media->admBed512, c.layout == layout5_1_2);
    // Declared after the source, so the lock is released before the source and its mutex are
    // destroyed at the end of the loop body.
    std::lock_guard<std::mutex> guard(source.programLock);
    if (c.programme) EXPECT_EQ(source.programs.front().getRenderingLayout(), *c.programme);
  }
}

// The common 7.1 and 7.1.4 beds, named by their pack and track format ids
// alone as a studio's export writes them: taken in whole, each channel on
// its speaker and read from the track its track format names, though the
// object lists its tracks the other way round.
TEST(AdmIntake, TheCommonSevenOneBedsPlayFromTheirIdsAlone) {
  using namespace adm_testing;
  // The order matters: entry k here belongs to entry k of sevenLabels below, for example
  // AT_0001001c_01 at index 6 to channelLb.
  const std::vector<std::string> seven = {"AT_00010001_01", "AT_00010002_01", "AT_00010003_01", "AT_00010004_01",
                                          "AT_0001000a_01", "AT_0001000b_01", "AT_0001001c_01", "AT_0001001d_01"};
  std::vector<std::string> sevenFour = seven;
  for (const char* height : {"AT_0001000d_01", "AT_0001000f_01", "AT_00010010_01", "AT_00010012_01"})
    sevenFour.emplace_back(height);
  const std::vector<channel_id> sevenLabels = {channelL,  channelR,  channelC,  channelLfe,
                                               channelLs, channelRs, channelLb, channelRb};
  std::vector<channel_id> sevenFourLabels = sevenLabels;
  for (const channel_id height : {channelHL, channelHR, channelHLs, channelHRs}) sevenFourLabels.push_back(height);
  const struct {
    const char* pack;
    std::vector<std::string> tracks;
    LayoutId layout;
    std::vector<channel_id> labels;
  } rows[] = {
      {"AP_0001000f", seven, layoutSurround7_1, sevenLabels},
      {"AP_00010017", sevenFour, layoutVimo11_1Ext, sevenFourLabels},
  };
  temp_folder dir{"adm-common-seven"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pack);
    const std::size_t n = row.tracks.size();
    // The channels share one meaningless name, so their speakers have to come from the track
    // format ids set below.
    adm::adm_document doc = directSpeakersBed(std::vector<std::string>(n, "Speaker"), false, 48000, 24, row.pack, 1);
    doc.packFormats.clear();
    doc.channelFormats.clear();
    doc.streamFormats.clear();
    doc.trackFormats.clear();
    for (std::size_t k = 0; k < n; ++k) doc.trackUids[k].trackFormatRef = row.tracks[k];
    std::vector<std::uint32_t> onTrack(n);
    for (std::size_t k = 0; k < n; ++k) onTrack[k] = static_cast<std::uint32_t>(k);
    // The table is made before the object's list is reversed: UID k stays on track k while the
    // object names the last UID first.
    const std::vector<adm::chna_entry> chna = chnaOnTracks(doc, onTrack);
    std::reverse(doc.objects[0].trackUidRefs.begin(), doc.objects[0].trackUidRefs.end());
    const std::string path = dir.path() + "/common.wav";
    ASSERT_TRUE(writeAdmFile(path, doc, static_cast<std::uint32_t>(n), 480, chna));

    const taken_in taken = takeIn(path);
    ASSERT_TRUE(taken.media);
    ASSERT_EQ(taken.media->state, enc_source_media_element::stateAccepted) << taken.media->failureReason;
    EXPECT_EQ(taken.media->nrChannels, static_cast<std::int32_t>(n));
    EXPECT_EQ(taken.media->layout, row.layout);
    std::vector<std::int32_t> labels;
    for (const channel_id label : row.labels) labels.push_back(channelNumber(label));
    EXPECT_EQ(taken.media->admBedLabels, labels);

    // Opens the file apart from the medium to see which track each bed channel reads. If the
    // reversed list were followed, channel 0 of the 7.1 file would read track 7 instead of 0.
    Vimo::MixEngine::ADM::ADM_FrameProcessor processor;
    ASSERT_EQ(processor.open(path), 0) << processor.error();
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_EQ(processor.bedTrackIndex(processor.bedObject(), static_cast<int>(k)), static_cast<int>(k)) << k;
  }
}

}  // namespace service_sources_enc_source_adm_intake_test
