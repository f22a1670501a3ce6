/*
 * Runs the upload intake against a real server built in a temporary folder. The fixture makes one
 * user's source with one empty medium; a test writes small WAV files, passes one through pick()
 * and reads the result back from the medium, its files and the source. pick() ends in
 * updateFileStatus, which also starts background work, so the fixture waits for the workers before
 * it goes. The other tests cover file lookup, the choice of a layout by labels, and what copying
 * or deleting a source keeps.
 */
#include "service/sources/upload_intake.h"

#include "service/core/allowed_folders.h"
#include "service/core/temp_folder.h"
#include "service/core/vse_server.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/testing/source_test_support.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include "core/std/testing/source_tree.h"

namespace service_sources_upload_intake_test {

namespace fs = std::filesystem;

// A fatal assertion needs a void function and leaves only that function, so after a failed write
// the calling test still goes on.
void writeWav(const std::string& path, int channels, int frames = 64) {
  ASSERT_TRUE(writeTestWav(path, channels, frames));
}

// A file that can't be opened reads as an empty string, not as an error.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Appends an "id3 " chunk holding `tag` to a WAV file and mends the RIFF size.
void appendId3Chunk(const std::string& path, const std::string& tag) {
  // The file must already start with a full RIFF header, because its size field is overwritten in
  // place below.
  std::string bytes = fileBytes(path);
  std::string chunk = "id3 ";
  const auto size = static_cast<std::uint32_t>(tag.size());
  // Chunk sizes are little-endian: a tag of 300 bytes (0x12C) is written as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  chunk += tag;
  // Chunks start at even offsets; the pad byte is not counted in the chunk's own size, but it is
  // in the RIFF size.
  if (tag.size() % 2 != 0) chunk.push_back('\0');
  bytes += chunk;
  // The RIFF size leaves out the first 8 bytes, the "RIFF" mark and the size itself, and sits in
  // bytes 4 to 7.
  const auto riff = static_cast<std::uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + static_cast<std::size_t>(i)] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before it gets picked.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class UploadIntake : public ::testing::Test {
 protected:
  UploadIntake() {
    // gtest allows one stdout capture at a time, so this one has to end before pick() or a test
    // body begins its own.
    testing::internal::CaptureStdout();
    server =
        std::make_unique<vse_server>(service_paths::under(dir.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                                     initial_account{"admin", "pw", "token-1"});
    // Comes before the first source is created, since the fixture goes on to use that source as an
    // enc_source.
    useEncSources(*server);
    testing::internal::GetCapturedStdout();
    user = server->users.findUser("admin", "pw");
    sourceId = server->sources.createSource(user);
    source = asEncSource(server->sources.getSource(sourceId, user));
    mediaId = source->addMediaElement(-1, nullptr);
    media = source->getMediaElement(mediaId);
  }
  ~UploadIntake() override {
    // Runs while the members still exist, so no job outlives the server and folder it may be
    // using. It covers media that a test added too. The limit of 120000 sleeps of 1 ms, about two
    // minutes for each medium, keeps a stuck job from hanging the run.
    for (const auto& id : source->getMediaIds())
      if (const auto m = source->getMediaElement(id))
        for (int i = 0; i < 120000 && m->worker.isBusy(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Picks a local file for the medium, as the local-file registration does.
  std::shared_ptr<enc_file> pick(const std::string& path, file_type type) {
    // Path and type have to be set before the status call, which takes the file in at once.
    auto file = server->addSourceFile(sourceId, mediaId, user);
    file->path = path;
    file->type = type;
    testing::internal::CaptureStdout();
    updateFileStatus(*server, sourceId, mediaId, file, enc_file::statusLocalFile, user);
    testing::internal::GetCapturedStdout();
    return file;
  }

  // Members are destroyed in reverse order, so the medium, source and server are released before
  // the folder.
  temp_folder dir{"upload-intake"};
  std::unique_ptr<vse_server> server;
  std::int64_t user = 0;
  std::int32_t sourceId = 0;
  std::shared_ptr<enc_source> source;
  std::int32_t mediaId = 0;
  std::shared_ptr<enc_source_media_element> media;
};

// Picking one of six matching mono files turns a multichannel medium into a mono set and brings in
// the other five.
TEST_F(UploadIntake, PickedMonoFileCompletesItsSet) {
  const std::string folder = dir.path() + "/mix";
  for (const char* label : {"L", "R", "C", "LFE", "Ls", "Rs"})
    writeWav(folder + "/Mix_" + std::string(label) + ".wav", 1);
  writeWav(folder + "/sub/Mix_Lb.wav", 1);  // a sub-folder holds no candidates
  writeWav(folder + "/Other_Lb.wav", 1);    // another set
  media->fileType = fileTypeMultiWav;
  pick(folder + "/Mix_L.wav", fileTypeMultiWav);
  EXPECT_EQ(media->fileType, fileTypeMonoWav);
  EXPECT_EQ(media->layout, layoutSurround5_1);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
  EXPECT_EQ(media->failureReason, "");  // the picked file alone did not fit a multichannel medium
  std::vector<std::shared_ptr<enc_file>> files;
  media->getFiles(files);
  // Six means the picked file and its five neighbours; neither of the two Lb files was counted.
  EXPECT_EQ(files.size(), 6u);
  EXPECT_TRUE(media->hasCompleteFileSet());
  // The layout must reach the source's element as well as the medium.
  EXPECT_EQ(source->getElement(*source->getElementIds().begin())->bedLayout, layoutSurround5_1);
}

// Three matching files stay below a set, while the four of the next test are treated as one.
TEST_F(UploadIntake, ThreeCandidatesAreNoSet) {
  const std::string folder = dir.path() + "/three";
  for (const char* label : {"L", "R", "C"}) writeWav(folder + "/Mix_" + std::string(label) + ".wav", 1);
  media->fileType = fileTypeMultiWav;
  pick(folder + "/Mix_L.wav", fileTypeMultiWav);
  std::vector<std::shared_ptr<enc_file>> files;
  media->getFiles(files);
  // Only the picked file is attached; its neighbours R and C are left alone.
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(media->nrChannels, 1);
  // A mono file alone for a multichannel medium does not fit, and says so.
  EXPECT_EQ(media->state, enc_source_media_element::stateMismatch);
  EXPECT_EQ(media->failureReason,
            "the file has one channel; a medium of type \"multi_wav\" takes a file of several channels");
}

// Four files whose labels do not make their layout (L, R, C and Ls of a
// quad): the set fails, saying which channels it has of which layout.
TEST_F(UploadIntake, ASetMissingAChannelOfItsLayoutSaysSo) {
  const std::string folder = dir.path() + "/four";
  for (const char* label : {"L", "R", "C", "Ls"}) writeWav(folder + "/Mix_" + std::string(label) + ".wav", 1);
  media->fileType = fileTypeMultiWav;
  pick(folder + "/Mix_L.wav", fileTypeMultiWav);
  EXPECT_EQ(media->state, enc_source_media_element::stateFailed);
  // Four labels select Quad. C has no place there, so L, R and Ls are the 3 that count, and the
  // right surround is missing.
  EXPECT_EQ(media->failureReason, "the set of mono files has 3 of the 4 channels of its layout 4 (Quad)");
}

TEST_F(UploadIntake, EmbeddedPictureBecomesAnImageMedium) {
  const std::string song = dir.path() + "/song.wav";
  writeWav(song, 2);
  appendId3Chunk(song, fileBytes(::vimo::testing::source_path("service/sources/media/testdata/tag_v23.id3")));
  media->fileType = fileTypeMultiWav;
  pick(song, fileTypeMultiWav);

  // The picture is named after the whole audio file name, extension included, with ".png" added.
  const std::string saved = server->paths.tmpImagesFolder + "/song.wav.png";
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_EQ(fs::file_size(saved), 32u);
  const std::string artwork = source->getMetadataValue("artwork");
  // The metadata value is a media id written as text. It must not be empty here, because std::stoi
  // throws on empty text.
  ASSERT_FALSE(artwork.empty());
  const auto image = source->getMediaElement(std::stoi(artwork));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->fileType, fileTypeImage);
  EXPECT_EQ(image->name, "embedded image");
}

TEST_F(UploadIntake, StatusesReachTheMediumAndUnknownSourcesKeepTheStatus) {
  auto file = server->addSourceFile(sourceId, mediaId, user);
  testing::internal::CaptureStdout();
  updateFileStatus(*server, sourceId, mediaId, file, enc_file::statusUploading, user);
  EXPECT_EQ(media->state, enc_source_media_element::stateUploading);
  updateFileStatus(*server, sourceId, mediaId, file, enc_file::statusFailed, user);
  EXPECT_EQ(media->state, enc_source_media_element::stateFailed);
  // The file was last marked failed, so reading "uploading" below proves that this call set the
  // status although the source was not found.
  updateFileStatus(*server, 999, mediaId, file, enc_file::statusUploading, user);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(file->status, enc_file::statusUploading);
  EXPECT_NE(printed.find("source with Id 999 does NOT exist"), std::string::npos);

  // The file of a channel, of a type, of a dual role.
  file->channel = 2;
  file->type = fileTypeMultiWav;
  // fileTypeMonoWav searches by channel alone: the file is found by its channel 2 although its
  // type is multi WAV. The next lookup goes by type and ignores channel -1.
  EXPECT_EQ(getSourceElementFile(*server, sourceId, mediaId, 2, fileTypeMonoWav, user), file);
  EXPECT_EQ(getSourceElementFile(*server, sourceId, mediaId, -1, fileTypeMultiWav, user), file);
  EXPECT_EQ(getSourceElementFile(*server, sourceId, mediaId, 5, fileTypeMonoWav, user), nullptr);
  EXPECT_EQ(getSourceElementFile(*server, sourceId + 1, mediaId, 2, fileTypeMonoWav, user), nullptr);
}

TEST(MonoSetLayout, FollowsTheLabelCountAndTheLabelsPresent) {
  // Pads the wanted labels with ids from 60 upwards: labels(11, {8}) gives 8 and 60 to 69. The
  // padding must not be ids that monoSetLayout looks for.
  const auto labels = [](int count, std::initializer_list<std::int32_t> must) {
    std::set<std::int32_t> set(must);
    for (std::int32_t id = 60; static_cast<int>(set.size()) < count; ++id) set.insert(id);
    return set;
  };
  EXPECT_EQ(monoSetLayout(labels(6, {})), layoutSurround5_1);
  // Among sets of equal size a telltale label decides: with 11 labels, 8 gives 10.1, 5 gives
  // 11.0Ext, and neither gives 11.0.
  EXPECT_EQ(monoSetLayout(labels(11, {8})), layoutVimo10_1);
  EXPECT_EQ(monoSetLayout(labels(11, {5})), layoutVimo11_0Ext);
  EXPECT_EQ(monoSetLayout(labels(11, {})), layoutVimo11_0);
  EXPECT_EQ(monoSetLayout(labels(12, {5})), layoutVimo11_1Ext);
  EXPECT_EQ(monoSetLayout(labels(14, {23})), layout9_1_4);
  EXPECT_EQ(monoSetLayout(labels(14, {17})), layoutVimo13_1Ext);
  EXPECT_EQ(monoSetLayout(labels(14, {})), layout7_1_6);
  // A count with no layout of its own falls back to mono.
  EXPECT_EQ(monoSetLayout(labels(15, {})), layoutMono);
  EXPECT_EQ(monoSetLayout(labels(27, {})), layoutVimoMax26_1);
}

}  // namespace service_sources_upload_intake_test

namespace service_sources_upload_intake_test {

TEST_F(UploadIntake, CopiesCarryTheMeasuredLoudnessOfTheirElements) {
  const auto element = source->getElement(source->createElement());
  element->setMediaId(mediaId);
  // Set by hand, so the test needs no audio. The values are copied and not recomputed, which is
  // why exact float comparison works below.
  media->loudnessMeter.truePeakDb = -1.5f;
  media->loudnessMeter.integrated = -23.0f;
  media->loudnessMeter.loudnessRange = 4.0f;
  media->loudnessMeter.stepPowers = {0.1f, 0.2f};
  const std::int32_t copyId = server->sources.copySource(user, sourceId);
  const auto copy = asEncSource(server->sources.getSource(copyId, user));
  ASSERT_NE(copy, nullptr);
  // The copy keeps its element ids, so the original's id finds the matching element.
  const lds_meter* meter = copy->getElement(element->id)->getLoudnessMeter();
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->truePeakDb, -1.5f);
  EXPECT_EQ(meter->integrated, -23.0f);
  EXPECT_EQ(meter->loudnessRange, 4.0f);
  EXPECT_EQ(meter->stepPowers, (std::vector<float>{0.1f, 0.2f}));
}

TEST_F(UploadIntake, DeletingASourceKeepsTheLocalFilesItRegistered) {
  const std::string local = userFolder(server->paths, user) + "/mine.wav";
  writeWav(local, 2);
  auto file = server->addSourceFile(sourceId, mediaId, user);
  file->path = local;
  // Set directly, not through updateFileStatus, so no intake or loudness pass runs on this file.
  file->status = enc_file::statusLocalFile;
  // The fixture's shared pointer keeps the source object alive for the destructor, even once the
  // server has dropped it.
  EXPECT_EQ(server->sources.deleteSource(sourceId), 0);
  EXPECT_TRUE(fs::exists(local));
}

}  // namespace service_sources_upload_intake_test
