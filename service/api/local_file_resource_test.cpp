/*
 * Drives the local file routes over HTTP and checks what a scan or a chooser lists, for whom and
 * when. The fixture replaces two parts of the server's choosers: the job poster, which runs a job
 * inside the posting call, and the dialog, which records the request and either answers with
 * nextAnswer or leaves its callback in pending. A test therefore sets nextAnswer before its POST
 * and reads the outcome with GET. Where the JSON is not enough, tests look into the server's
 * choosers and sources directly.
 */
#include "service/api/local_file_resource.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace io::swagger::server::api {
namespace local_file_tests {

namespace fs = std::filesystem;

// A short WAV file of silence with `channels` channels.
void writeWav(const std::string& path, int channels) {
  juce::File file(path);
  // A juce::FileOutputStream goes on at the end of a file that exists, so an old one has to go
  // first.
  file.deleteFile();
  juce::WavAudioFormat format;
  std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(file));
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), 48000.0, juce::AudioChannelSet::discreteChannels(channels), 24, {}, 0));
  ASSERT_NE(writer, nullptr);
  // The writer owns the stream from here on and deletes it; letting go only after the check keeps
  // the stream owned when no writer could be made.
  stream.release();
  juce::AudioBuffer<float> silence(channels, 64);
  silence.clear();
  writer->writeFromAudioSampleBuffer(silence, 0, 64);
}

// Gives each test a server with the users admin and bob and a music folder in admin's area. The
// get and put helpers take a token, so that a test can ask as either user; post always asks as
// admin.
class LocalFileResource : public ::testing::Test {
 protected:
  LocalFileResource() {
    vse_server& server = service.server();
    useEncSources(server);
    // The result thus stands before handlePut looks for the first time, and tests can GET it right
    // after a POST.
    server.choosers.setJobPoster([](std::function<void()> job) { job(); });  // jobs run at once
    server.choosers.setChooserDialog([this](const chooser_request& request, std::function<void(chooser_answer)> done) {
      requests.push_back(request);
      pending = std::move(done);
      // The exchange empties pending before the callback runs, so no dialog counts as open any
      // more and the callback is called once only.
      if (answerAtOnce) std::exchange(pending, nullptr)(nextAnswer);
    });
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
    adminId = server.users.getUserIdByToken(admin);

    music = service.paths().publicDir + "/usr_0/music";
    fs::create_directories(music + "/sub");
    // Of the files below a scan lists two: b.wav for its six channels, and c_L.wav, which stands
    // for itself and c_R.wav. The stereo a.wav is passed over by a scan, though a file chooser
    // takes it.
    writeWav(music + "/a.wav", 2);
    writeWav(music + "/b.wav", 6);
    writeWav(music + "/sub/c_L.wav", 1);
    writeWav(music + "/sub/c_R.wav", 1);
    writeWav(music + "/e.aiff", 6);  // a name no reader takes: never listed
    writeWav(music + "/noname", 6);  // no extension: never listed
    std::ofstream(music + "/d.mp3") << "ID3";
    std::ofstream(music + "/.DS_Store") << "x";
  }

  juce::var put(const std::string& token, const std::string& folder, int expected = 200) {
    auto result = service.client().Put("/VES/source/localfile/", {{"usrToken", token}, {"inLocalFilePath", folder}}, "",
                                       "text/plain");
    EXPECT_EQ(result->status, expected) << result->body;
    // Refusals carry plain text, so only a 200 is parsed; otherwise the caller gets a void var.
    return expected == 200 ? parseJsonDocument(result->body) : juce::var();
  }
  juce::var get(const std::string& token) {
    auto result = service.client().Get("/VES/source/localfile/", {{"usrToken", token}});
    EXPECT_EQ(result->status, 200);
    return parseJsonDocument(result->body);
  }
  // Returns the raw result, as this route answers in plain text. The alias goes out as given, so a
  // test has to percent-encode it.
  httplib::Result post(int choose, const std::string& alias = {}) {
    return service.client().Post(
        "/VES/source/localfile/",
        {{"usrToken", admin}, {"chooseFolder", std::to_string(choose)}, {"folderalias", alias}}, "", "text/plain");
  }
  // The names in the order of the answer, so comparisons check the order too. An answer without a
  // FileInfos array gives an empty list.
  static std::vector<std::string> names(const juce::var& answer) {
    std::vector<std::string> listed;
    if (const auto* files = answer["FileInfos"].getArray())
      for (const juce::var& file : *files) listed.push_back(readJsonText(file, "Name"));
    return listed;
  }

  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
  std::int64_t adminId = 0;
  std::string music;

  std::vector<chooser_request> requests;
  // The callback of a dialog still open, kept while answerAtOnce is false; the test answers by
  // calling it.
  std::function<void(chooser_answer)> pending;
  bool answerAtOnce = true;
  // What the dialog answers: the picked paths, or std::nullopt for a cancelled one.
  chooser_answer nextAnswer;
};

TEST_F(LocalFileResource, ScanListsMultichannelFilesAndTheFirstFileOfMonoSets) {
  const juce::var answer = put(admin, music);
  EXPECT_EQ(static_cast<int>(answer["Status"]), 1);
  EXPECT_EQ(static_cast<int>(answer["NrFiles"]), 2);
  EXPECT_EQ(readJsonText(answer, "FolderPath"), music);
  EXPECT_EQ(names(answer), (std::vector<std::string>{"b.wav", "c_L.wav"}));
  const juce::var six = answer["FileInfos"][0];
  EXPECT_EQ(static_cast<int>(six["NrChannels"]), 6);
  EXPECT_EQ(readJsonText(six, "Path"), music + "/b.wav");
  EXPECT_EQ(readJsonText(six, "Channel"), "L");
  // Size counts sample frames, not bytes: writeWav wrote 64, which at 6 channels of 3 bytes make
  // 1152 bytes of audio.
  EXPECT_EQ(static_cast<int>(six["Size"]), 64);
  // fileInfo sets no bit depth, so the field stays 0.
  EXPECT_EQ(static_cast<double>(six["NrBits"]), 0.0);
  EXPECT_EQ(static_cast<int>(six["SourceId"]), 0);

  // The result belongs to the caller: another user sees none of it.
  EXPECT_EQ(static_cast<int>(get(bob)["NrFiles"]), 0);
  // Bob's look took nothing away: the result is still there for its owner.
  EXPECT_EQ(names(get(admin)), (std::vector<std::string>{"b.wav", "c_L.wav"}));

  // An ADM broadcast-wave file is listed as such, its header left unread.
  ASSERT_TRUE(adm_testing::writeAdmFile(music + "/sub/scene.wav", adm_testing::stereoBedAndCommentary(), 4, 10));
  const juce::var withAdm = put(admin, music);
  ASSERT_EQ(names(withAdm), (std::vector<std::string>{"b.wav", "c_L.wav", "scene.wav"}));
  const juce::var adm = withAdm["FileInfos"][2];
  EXPECT_EQ(readJsonText(adm, "Ftype"), "ADM");
  EXPECT_EQ(static_cast<int>(adm["Layout"]), 17);
  EXPECT_EQ(static_cast<int>(adm["NrChannels"]), 0);
  EXPECT_EQ(static_cast<double>(adm["Samplerate"]), 48000.0);

  // A folder that does not exist scans to nothing.
  const juce::var empty = put(admin, music + "/missing");
  // The path lies in admin's folder, so it is allowed and not answered with 404; the scan ends and
  // finds nothing.
  EXPECT_EQ(static_cast<int>(empty["Status"]), 1);
  EXPECT_EQ(static_cast<int>(empty["NrFiles"]), 0);
}

TEST_F(LocalFileResource, AScanOnAnotherThreadIsListedWhenItEndsWithinTheWaitAndLaterWhenNot) {
  // The jobs run on a thread of their own, as on the message thread: the
  // first has ended by the time the request first looks (its thread is
  // joined before the poster returns), the second only once the test lets
  // it, after the request has given up waiting. Neither depends on how fast
  // a loaded machine runs the threads.
  std::promise<void> release;
  // Shared, so that each held job's thread can wait on a copy of its own.
  const std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread> threads;
  bool hold = false;
  // Captures by reference: setting `hold` later changes how the poster already installed treats
  // the next job.
  service.server().choosers.setJobPoster([&](std::function<void()> job) {
    if (!hold) {
      std::thread(std::move(job)).join();
      return;
    }
    threads.emplace_back([job = std::move(job), released] {
      released.wait();
      job();
    });
  });
  const juce::var soon = put(admin, music);
  EXPECT_EQ(static_cast<int>(soon["Status"]), 1);
  EXPECT_EQ(names(soon), (std::vector<std::string>{"b.wav", "c_L.wav"}));

  hold = true;
  const juce::var late = put(admin, music + "/sub");
  // handlePut made its 100 looks, 10 ms apart, and gave up with the counter still 0, so this PUT
  // takes about a second.
  EXPECT_EQ(static_cast<int>(late["Status"]), 0);
  EXPECT_EQ(static_cast<int>(late["NrFiles"]), 0);
  release.set_value();
  // Joined before the GET, so the scan has surely ended when its result is read.
  for (std::thread& t : threads) t.join();
  const juce::var after = get(admin);
  EXPECT_EQ(static_cast<int>(after["Status"]), 1);
  EXPECT_EQ(readJsonText(after, "FolderPath"), music + "/sub");
  EXPECT_EQ(names(after), (std::vector<std::string>{"c_L.wav"}));
}

TEST_F(LocalFileResource, OnlyAllowedFoldersAreScanned) {
  // The caller is checked before the folder, so a request without a token gets 401 even for a
  // folder that admin may use.
  EXPECT_EQ(service.client().Put("/VES/source/localfile/", {{"inLocalFilePath", music}}, "", "text/plain")->status,
            401);
  put(bob, music, 404);                          // admin's folder is not bob's
  put(admin, music + "/../../../outside", 404);  // ".." that leaves the folder
  put(admin, "/etc", 404);
  put(admin, "music", 404);  // relative
  // The link itself lies inside the allowed folder; only where it leads is outside, so a check of
  // the path's text alone would let it through.
  fs::create_directory_symlink("/etc", music + "/link");
  put(admin, music + "/link", 404);  // a link out of the folder
  // A link inside a scanned folder is not followed out of it.
  EXPECT_EQ(names(put(admin, music)), (std::vector<std::string>{"b.wav", "c_L.wav"}));
}

TEST_F(LocalFileResource, ScanMarksMovedMediaMissingAndBackAgain) {
  vse_server& server = service.server();
  const std::int32_t id = server.sources.createSource(adminId);
  ASSERT_GT(id, 0);
  const auto source = asEncSource(server.sources.getSource(id, adminId));
  ASSERT_NE(source, nullptr);
  // Built from the very path the scan will report, since files are matched to sources by path.
  auto file = std::make_shared<enc_file>(music + "/b.wav");
  source->addFile(file, -1);
  const auto media = source->getMediaElement(source->addMediaElement(-1, file));
  ASSERT_NE(media, nullptr);
  // Set by hand as a known starting point, so that the changes below can only come from the scans.
  media->state = enc_source_media_element::stateAccepted;

  EXPECT_EQ(static_cast<int>(put(admin, music)["FileInfos"][0]["SourceId"]), id);

  // Moved beside the music folder, out of reach of a scan of it.
  fs::rename(music + "/b.wav", music + "/../b.wav");
  // This PUT is also the scan that changes the media's state, so it has to come before the next
  // check.
  EXPECT_EQ(names(put(admin, music)), (std::vector<std::string>{"c_L.wav"}));
  EXPECT_EQ(media->state, enc_source_media_element::stateFilesMissing);

  fs::rename(music + "/../b.wav", music + "/b.wav");
  // Wanted only for its effect on the state; the answer was checked above.
  put(admin, music);
  EXPECT_EQ(media->state, enc_source_media_element::stateAccepted);
}

TEST_F(LocalFileResource, FolderChooserScansThePickedFolderAndNamesIt) {
  EXPECT_EQ(static_cast<int>(get(admin)["Status"]), 0);  // nothing asked yet

  nextAnswer = std::vector<std::string>{music};
  // The header carries the alias percent-encoded and handlePost decodes it, hence "My Music"
  // below.
  auto result = post(1, "My%20Music");
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "OK");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Choose Folder to encode");
  EXPECT_TRUE(requests[0].folders);
  juce::var answer = get(admin);
  EXPECT_EQ(names(answer), (std::vector<std::string>{"b.wav", "c_L.wav"}));
  EXPECT_EQ(readJsonText(answer, "FolderPath"), music);
  EXPECT_EQ(readJsonText(answer, "FolderAlias"), "My Music");
  EXPECT_EQ(service.server().choosers.chooserResults.encodeRootFolder(), music);

  // A cancelled chooser: Status 1 and nothing listed; the encode folder stays.
  nextAnswer = std::nullopt;
  post(1);
  answer = get(admin);
  // Status 1 tells a cancelled dialog from one not answered yet, which would give 0.
  EXPECT_EQ(static_cast<int>(answer["Status"]), 1);
  EXPECT_EQ(static_cast<int>(answer["NrFiles"]), 0);
  EXPECT_EQ(readJsonText(answer, "FolderPath"), "");
  EXPECT_EQ(service.server().choosers.chooserResults.encodeRootFolder(), music);

  // The export base folder is remembered, nothing scanned.
  nextAnswer = std::vector<std::string>{music + "/sub"};
  post(2);
  EXPECT_EQ(requests.back().title, "Choose Export Base Folder");
  EXPECT_EQ(service.server().choosers.chooserResults.exportBaseFolder(), music + "/sub");
}

TEST_F(LocalFileResource, FileChooserRefusesASecondDialogAndClassifiesWhatWasPicked) {
  // Leaves the first dialog open, so that the requests after it meet a chooser in use.
  answerAtOnce = false;
  EXPECT_EQ(post(0)->status, 200);
  auto second = post(0);
  EXPECT_EQ(second->status, 404);
  EXPECT_EQ(second->body, "FileChooser already open");
  // A folder chooser meanwhile is answered OK but does nothing.
  EXPECT_EQ(post(1)->status, 200);
  // Still one request: neither the second file chooser nor the folder chooser reached the dialog.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Choose file(s) to encode");
  EXPECT_TRUE(requests[0].multiple);

  std::ofstream(music + "/toc.csv") << "1";
  // Answers the dialog opened by the first POST; the job it starts runs inside this call, so the
  // GET below finds it done.
  std::exchange(pending,
                nullptr)(std::vector<std::string>{music + "/a.wav", music + "/sub/c_R.wav", music + "/toc.csv"});
  juce::var answer = get(admin);
  // Picked files are all listed, unlike in a scan: the stereo a.wav and c_R.wav, the second of its
  // pair, are both here.
  EXPECT_EQ(static_cast<int>(answer["NrFiles"]), 3);
  EXPECT_EQ(static_cast<int>(answer["FileInfos"][0]["NrChannels"]), 2);
  // Types are compared with each other: the two WAV files share one and the CSV file has another.
  EXPECT_EQ(readJsonText(answer["FileInfos"][0], "Ftype"), readJsonText(answer["FileInfos"][1], "Ftype"));
  EXPECT_NE(readJsonText(answer["FileInfos"][2], "Ftype"), readJsonText(answer["FileInfos"][0], "Ftype"));

  // The export chooser: one folder entry ending in "/".
  answerAtOnce = true;
  nextAnswer = std::vector<std::string>{music + "/sub"};
  EXPECT_EQ(post(3)->status, 200);
  EXPECT_EQ(requests.back().title, "Choose folder for exported file(s)");
  answer = get(admin);
  EXPECT_EQ(static_cast<int>(answer["NrFiles"]), 1);
  EXPECT_EQ(readJsonText(answer["FileInfos"][0], "Path"), music + "/sub/");
}

}  // namespace local_file_tests
}  // namespace io::swagger::server::api
