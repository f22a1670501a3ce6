/*
 * Drives the session, status, player, album and source endpoints over real HTTP, against a service
 * in the test's own process or, for the crash test, in a child process. Most tests take one path:
 * upload a WAV, wait until its loudness is measured, commit a config group, create a session from
 * both, start it and poll its state. They then compare answers, the objects in the service and the
 * state file. Loudness passes save the state by themselves, so tests that look at the state file
 * wait for them first. Status tests set session fields by hand and need encoding threads to be
 * absent.
 */
#include "service/api/session_resources.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/allowed_folders.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/core/temp_folder.h"
#include "service/model/conf_settings.h"
#include "service/session/enc_session.h"
#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/session/testing/encode_test_support.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

namespace io::swagger::server::api {
namespace session_resource_tests {

// At 48000 Hz these frames last 250 ms, which is the figure the conversion test expects in
// "TotalMediaTime_s". As 24-bit samples on 6 channels they take 12000 * 6 * 3 = 216000 bytes, the
// lower bound the crash test sets for its output file. Changing the length moves both.
constexpr int kFrames = 12000;

// A 6-channel WAV with a tone of its own on every channel (bytes), and
// its samples as the reader gives them.
struct input_wav {
  // The whole file, header included, ready to be sent as an upload body.
  std::string bytes;
  // Indexed by channel first and frame second, as the comparison with the converted output reads
  // it.
  std::vector<std::vector<float>> samples;
};

// Writes the file into the folder and reads it back twice, once raw and once decoded. Taking the
// samples from the file, and not from the tone generator, means a later comparison measures just
// what the service changed, without the rounding of the first write. The file stays in the folder.
input_wav makeInput(const std::string& folder) {
  const std::string path = folder + "/input.wav";
  writeDistinctWav(path, 6, kFrames);
  std::ifstream in(path, std::ios::binary);
  return {std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), readWav(path)};
}

// Waits (bounded) until no medium of the user's sources runs a loudness
// pass: a pass ends with a state save of its own, on its worker.
void waitForLoudnessPasses(vse_server& server, const std::string& token) {
  const std::int64_t user = server.users.getUserIdByToken(token);
  // Looks the user's sources and media up anew on each call, so a source or medium added between
  // two polls is seen as well. An id whose source or medium is not found is skipped, since it has
  // no pass to wait for.
  const auto running = [&server, user] {
    for (const std::int32_t id : server.sources.getSourceIds(user))
      if (const auto source = asEncSource(server.sources.getSource(id, user)))
        for (const std::int32_t mediaId : source->getMediaIds())
          if (const auto media = source->getMediaElement(mediaId); media && media->worker.isBusy()) return true;
    return false;
  };
  // The pauses add up to at least 10 seconds before the wait is given up. The loop then simply
  // ends and reports nothing, so a test that depends on the quiet state finds out through its own
  // checks.
  for (int i = 0; i < 10000 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// GoogleTest builds a new object of this class for each test, so each one starts with a service,
// users, sources and sessions of its own, and ids or counts from one test do not reach another.
// The helpers open a client of their own per call, which lets tests use them from several threads
// at once.
class SessionResources : public ::testing::Test {
 protected:
  // The encoding threads are started here, so a session that is put in the queue runs without
  // further help. Tests that set a status by hand must take the threads away first. The checks are
  // EXPECT and not ASSERT because GoogleTest's fatal assertions return from the function, which a
  // constructor does not allow.
  SessionResources() {
    useEncSources(service.server());
    useEncSessions(service.server());
    startEncThreads(service.server());
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    // Bob's token comes from the login answer and differs per service, so it has to be read from
    // the header. The administrator's login below is checked for its status only, as the tests use
    // the fixed text "admin-token" for that user.
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  }

  httplib::Headers as(const std::string& token, httplib::Headers more = {}) {
    // The headers are a multimap, so this adds a token and does not replace one that is already in
    // the list. Callers pass their own headers without "usrToken". The list is taken by value, and
    // the caller's copy stays as it was.
    more.emplace("usrToken", token);
    return more;
  }

  // A source of the caller holding one uploaded 6-channel WAV, measured.
  std::int32_t uploadedSource(const std::string& token) {
    // Three requests in a fixed order: the source, a media element in it, then the file for that
    // element. Each one needs the id that the answer before it gave.
    auto client = service.client();
    const auto made = client.Post("/VES/source/", as(token), "", "text/plain");
    EXPECT_EQ(made->status, 201);
    // std::stoi reads the leading digits and stops at the first other character, so a line end
    // after the id in the body does no harm here.
    const std::int32_t sourceId = std::stoi(made->body);
    const auto media =
        client.Post("/VES/source/media_element/",
                    as(token, {{"sourceId", std::to_string(sourceId)}, {"FileType", "multi_wav"}}), "", "text/plain");
    EXPECT_EQ(media->status, 201);
    // The element's id goes into a header, and a header value cannot hold a line break, so the
    // body is cut at its first line feed. With no line feed in it, find() gives npos and the whole
    // body is taken.
    const auto upload = client.Post("/VES/source/infile/",
                                    as(token, {{"sourceId", std::to_string(sourceId)},
                                               {"mediaElementID", media->body.substr(0, media->body.find('\n'))},
                                               {"ftype", "multi_wav"},
                                               {"fileName", "take.wav"}}),
                                    wav, "audio/wav");
    EXPECT_EQ(upload->status, 200) << upload->body;
    // The upload is answered before the loudness of the file is known, so the source is polled
    // until its first program reports the figures as valid. The pauses allow at least 60 seconds.
    // When the bound is reached the id is returned all the same, and the calling test goes on with
    // a source that is not measured yet.
    for (int i = 0; i < 30000; ++i) {
      const auto answer =
          parseJsonDocument(client.Get("/VES/source/", as(token, {{"sourceId", std::to_string(sourceId)}}))->body);
      if (static_cast<int>(answer["Programs"][0]["Loudness"]["LoudnessValid"]) == 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sourceId;
  }

  // A committed group of the caller with one config of this encoder type.
  std::int32_t groupWith(const std::string& token, const std::string& encoderType) {
    // Builds the group in three steps: a POST with group id -1 starts a draft holding a config, a
    // PUT on group 0 and config 1 gives that config its encoder type, and a PUT with id -1 and
    // "draftcntrl" 1 commits the draft. The order matters, since the commit takes the draft as it
    // stands.
    auto client = service.client();
    EXPECT_EQ(
        client.Post("/VES/configGroup/config/", as(token, {{"configGroupId", "-1"}}), "", "application/json")->status,
        201);
    const std::string body = R"({"Config":{"Name":"C","Enc_type":")" + encoderType + R"("}})";
    EXPECT_EQ(client
                  .Put("/VES/configGroup/config/", as(token, {{"configGroupId", "0"}, {"configId", "1"}}), body,
                       "application/json")
                  ->status,
              200);
    EXPECT_EQ(
        client.Put("/VES/configGroup/", as(token, {{"configGroupId", "-1"}, {"draftcntrl", "1"}}), "{}", "text/plain")
            ->status,
        200);
    // The id of the committed group is looked up in the service and not in an answer. Taking the
    // last entry relies on the newest group being listed last, which matters when a test calls
    // this twice for one user. With no group at all the result is 0, which callers catch with
    // ASSERT_GT(groupId, 0).
    const auto ids = service.server().configs.getConfigGroupIds(service.server().users.getUserIdByToken(token));
    return ids.empty() ? 0 : ids.back();
  }

  // Asks through the REST answer, so tests see what a client sees and not the session object. A
  // status other than 200 is recorded as a failure together with the body, and the body is still
  // parsed, so the caller gets a value in each case.
  juce::var sessionState(std::int32_t id, const std::string& token = "admin-token") {
    const auto answer = service.client().Get("/VES/session/", as(token, {{"sessionId", std::to_string(id)}}));
    EXPECT_EQ(answer->status, 200) << answer->body;
    return parseJsonDocument(answer->body);
  }

  // Members are initialised in the order they are declared, before the constructor's body runs.
  // The service has to come before the input WAV, because that is written into the service's
  // public folder, and the WAV before the two references that point into it. Moving one of these
  // lines up would use a member that is not built yet.
  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
  const input_wav made = makeInput(service.paths().publicDir);
  const std::string& wav = made.bytes;
  const std::vector<std::vector<float>>& input = made.samples;
};

// Follows one session through its whole life: created, started, polled until done, downloaded,
// hidden from another user, its output taken away and put back, and at last deleted with its file.
// The steps share one session id and one output path, so a failure early on makes the later checks
// meaningless, which is why the key steps are ASSERTs.
TEST_F(SessionResources, AConversionRunsOnTheEncodingThreadsFromUploadToDownload) {
  const std::int32_t sourceId = uploadedSource(admin);
  const std::int32_t groupId = groupWith(admin, "Convert");
  ASSERT_GT(groupId, 0);
  auto client = service.client();

  // The batch name is sent URL-encoded. The service has to turn the plus sign into a space and %21
  // into an exclamation mark, so "my+batch%21" reads back as "my batch!" in the session's state
  // below.
  const auto created = client.Post("/VES/session/",
                                   as(admin, {{"sourceId", std::to_string(sourceId)},
                                              {"configGroupId", std::to_string(groupId)},
                                              {"batch", "my+batch%21"}}),
                                   "", "application/json");
  ASSERT_EQ(created->status, 201) << created->body;
  const std::int32_t id = std::stoi(created->body);
  // The new id is given twice, in the body and in the "SessionId" header. The list that follows is
  // compared byte for byte, double space before the closing brace included, because clients may
  // read it as text.
  EXPECT_EQ(created->get_header_value("SessionId"), std::to_string(id));
  EXPECT_EQ(sessionState(id)["Batch"].toString(), "my batch!");
  EXPECT_EQ(client.Get("/VES/sessions/", as(admin))->body, "{ \"sessionIDs\" : [ " + std::to_string(id) + " ]  }");

  const auto started =
      client.Post("/VES/session/encoding/", as(admin, {{"sessionId", std::to_string(id)}}), "", "application/json");
  ASSERT_EQ(started->status, 200) << started->body;
  EXPECT_EQ(started->body, "encoding started\n");

  // Poll "/status/" and "/session/" until done (bounded).
  juce::var state;
  // At least 15 seconds of pauses in all. Each round also checks that the status answer parses as
  // a JSON object while the encode is changing the figures it is made from.
  for (int i = 0; i < 3000; ++i) {
    const auto status = client.Get("/VES/status/", as(admin));
    ASSERT_EQ(status->status, 200);
    ASSERT_TRUE(parseJsonDocument(status->body).isObject()) << status->body;
    state = sessionState(id);
    const int code = state["Status"];
    // A failed session ends the loop as well. The assertion after the loop then reports the
    // failure at once with the full state, where waiting for done alone would run out the whole
    // bound first.
    if (code == sesStatusNumber(sesStatusDone) || code == sesStatusNumber(sesStatusFailed)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(static_cast<int>(state["Status"]), sesStatusNumber(sesStatusDone))
      << juce::JSON::toString(state).toStdString();
  EXPECT_EQ(static_cast<int>(state["Error"]), 0);
  // Despite the ending of its name the field is compared in milliseconds: 12000 frames * 1000 /
  // 48000 Hz = 250, with half a millisecond allowed for float rounding.
  EXPECT_NEAR(static_cast<double>(state["TotalMediaTime_s"]), kFrames * 1000.0 / 48000.0, 0.5);
  const auto status = parseJsonDocument(client.Get("/VES/status/", as(admin))->body);
  EXPECT_GE(static_cast<int>(status["Nr_encodings_done"]), 1);

  // The output, served as a WAV, holds the input samples at 24 bits.
  const auto file = client.Get("/VES/session/outfile/", as(admin, {{"sessionId", std::to_string(id)}}));
  ASSERT_TRUE(file) << httplib::to_string(file.error());
  ASSERT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Type"), "audio/wav");
  EXPECT_EQ(file->get_header_value("Content-Length"), std::to_string(file->body.size()));
  {
    // Sent in pieces: the handler's answer holds no copy of the output.
    DefaultApiSessionOutfileResource resource(service.server());
    // Calls the handler directly, without the HTTP server around it, to see what it leaves in the
    // response before anything is sent. The body has to be empty while the length is already
    // announced.
    httplib::Request direct;
    direct.headers = as(admin, {{"sessionId", std::to_string(id)}});
    httplib::Response handled;
    resource.handleGet(direct, handled);
    EXPECT_EQ(handled.status, 200);
    EXPECT_TRUE(handled.body.empty());
    EXPECT_EQ(handled.get_header_value("Content-Length"), std::to_string(file->body.size()));
    // The call gets no argument, so what the handler left for sending is kept outside the response
    // object. It has to be fetched after handleGet, and its size must agree with both the
    // announced length and the bytes the real download brought.
    const auto pieces = takeFileAnswer();
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->size, file->body.size());
  }
  // The memory stream is told not to copy the data (false), so it reads straight from the
  // downloaded body, which has to outlive the reader. The reader owns the stream once it is made,
  // and the last argument has the stream deleted if the format cannot open it.
  juce::WavAudioFormat format;
  std::unique_ptr<juce::AudioFormatReader> reader(
      format.createReaderFor(new juce::MemoryInputStream(file->body.data(), file->body.size(), false), true));
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->numChannels, 6u);
  ASSERT_EQ(reader->lengthInSamples, kFrames);
  juce::AudioBuffer<float> read(6, kFrames);
  reader->read(&read, 0, kFrames, 0, true, true);
  // Keeps the largest difference over all six channels. Because each channel carries a different
  // tone, two channels that were swapped on the way would show up here as a large difference.
  float worst = 0.0f;
  for (int c = 0; c < 6; ++c)
    for (int i = 0; i < kFrames; ++i)
      worst = std::max(
          worst, std::abs(read.getSample(c, i) - input[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]));
  // The bound is 2 to the power of -22. One step of a 24-bit sample is 2 to the power of -23 (1 /
  // 8388608), so the output may be off by less than two steps. A 16-bit output, whose steps are
  // 256 times as large, would not pass.
  EXPECT_LT(worst, 1.0f / 4194304.0f);

  // Bob sees none of it.
  EXPECT_EQ(client.Get("/VES/session/", as(bob, {{"sessionId", std::to_string(id)}}))->status, 404);
  // A foreign session is answered 404 and not 403, the same as an id that does not exist, so the
  // answer does not tell bob that the session is there. His lists are likewise empty rather than
  // refused.
  EXPECT_EQ(client.Get("/VES/session/outfile/", as(bob, {{"sessionId", std::to_string(id)}}))->status, 404);
  EXPECT_EQ(client.Delete("/VES/session/encoding/", as(bob, {{"sessionId", std::to_string(id)}}))->status, 404);
  EXPECT_EQ(client.Get("/VES/sessions/", as(bob))->body, "{ \"sessionIDs\" : [  ]  }");
  const auto bobStatus = parseJsonDocument(client.Get("/VES/status/", as(bob))->body);
  EXPECT_FALSE(juce::JSON::toString(bobStatus["SessionsUpdated"]).contains("[" + juce::String(id) + ","));
  EXPECT_EQ(client.Get("/VES/sessions/batches/", as(bob))->body, "[  ] ");
  EXPECT_NE(client.Get("/VES/sessions/batches/", as(admin))->body.find("my batch!"), std::string::npos);

  // Check-outputs: a removed output gives 7, putting it back 5.
  const std::string path = state["OutFileInfo"][0]["Path"].toString().toStdString();
  // The output is renamed within its own folder and not deleted, so the very same file can be put
  // back. The service notices nothing by itself here: the status changes only after
  // "check_outfiles" is posted, once in each direction.
  const std::string kept = path + ".kept";
  std::filesystem::rename(path, kept);
  EXPECT_EQ(client.Post("/VES/sessions/", as(admin, {{"state", "check_outfiles"}}), "", "text/plain")->status, 200);
  EXPECT_EQ(static_cast<int>(sessionState(id)["Status"]), sesStatusNumber(sesStatusDoneOutputsMissing));
  std::filesystem::rename(kept, path);
  EXPECT_EQ(client.Post("/VES/sessions/", as(admin, {{"state", "check_outfiles"}}), "", "text/plain")->status, 200);
  EXPECT_EQ(static_cast<int>(sessionState(id)["Status"]), sesStatusNumber(sesStatusDone));

  // Deleting the only session keeps the numbering: the next session gets a
  // new id, and a client still holding the old one finds no session, in
  // the answers and in the state file.
  EXPECT_EQ(client.Delete("/VES/session/", as(admin, {{"sessionId", std::to_string(id)}, {"deleteFiles", "1"}}))->body,
            "OK\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(client.Delete("/VES/session/", as(admin, {{"sessionId", std::to_string(id)}}))->status, 404);
  const auto again = client.Post(
      "/VES/session/", as(admin, {{"sourceId", std::to_string(sourceId)}, {"configGroupId", std::to_string(groupId)}}),
      "", "application/json");
  ASSERT_EQ(again->status, 201) << again->body;
  // The service holds no session at this moment, so a number derived from the sessions it holds
  // would start again at the old one. The new id has to be one higher, which shows that a separate
  // counter is kept.
  EXPECT_EQ(std::stoi(again->body), id + 1);
  EXPECT_EQ(client.Get("/VES/session/", as(admin, {{"sessionId", std::to_string(id)}}))->status, 404);
  EXPECT_EQ(client.Get("/VES/sessions/", as(admin))->body, "{ \"sessionIDs\" : [ " + std::to_string(id + 1) + " ]  }");
  std::ifstream stored(service.server().paths.stateFilePath, std::ios::binary);
  const juce::var root = parseJsonDocument(std::string(std::istreambuf_iterator<char>(stored), {}));
  // The stored counter is the last id handed out, not the next free one: after a session with id 1
  // was deleted and another made, both the counter and the one stored session would read 2.
  EXPECT_EQ(static_cast<int>(root["NewSessionCntr"]), id + 1);
  ASSERT_EQ(root["sessions"].size(), 1);
  EXPECT_EQ(static_cast<int>(root["sessions"][0]["ses_id"]), id + 1);
}

// The state file's bytes are what JUCE's writer made of the same document,
// state after state as a user builds it up and changes it (uploads, groups,
// sessions, texts with quotes, controls and characters beyond ASCII, a
// failed session, a second user, a delete); each save's file is the text of
// the state it saved, and a service restored from the last file writes the
// same file again.
TEST_F(SessionResources, TheStateFileIsJucesTextOfEveryStateAndReadsBack) {
  vse_server& server = service.server();
  auto client = service.client();
  // Opens the file anew on each call, so it gives the bytes of the latest save and not those of an
  // earlier one.
  const auto fileText = [&server] {
    std::ifstream in(server.paths.stateFilePath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::int32_t sourceId = 0, groupId = 0, sessionId = 0;
  // The literal is split after \x07 because a hex escape takes in as many hex digits as follow,
  // and the "be" of "bell" would be read as part of it. The text holds characters of two, three
  // and four bytes in UTF-8, the last one beyond the 16-bit range, together with a quote, a
  // backslash, a tab, a control character and a slash, each of which a JSON writer has to treat in
  // its own way.
  const std::string odd =
      "Caf\xC3\xA9 \"q\" back\\slash\ttab\x07"
      "bell \xE2\x82\xAC \xF0\x9F\x98\x80 /x\x7F";
  // The steps are run in this order and build on each other: the upload sets the source id, the
  // third step sets the group and session ids, and the later steps use them. An ASSERT inside a
  // step leaves just that step, so the loop below still goes on with its comparisons.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"fresh", [] {}},
      {"an upload measured", [&] { sourceId = uploadedSource(admin); }},
      {"a group and a session",
       [&] {
         groupId = groupWith(admin, "Convert");
         const auto made = client.Post(
             "/VES/session/",
             as(admin, {{"sourceId", std::to_string(sourceId)}, {"configGroupId", std::to_string(groupId)}}), "",
             "text/plain");
         ASSERT_EQ(made->status, 201) << made->body;
         sessionId = std::stoi(made->body);
       }},
      {"odd texts",
       [&] {
         // Changes the objects in the service directly, past the REST handlers, so no handler
         // saves the state. The step therefore saves by itself and checks that this works with the
         // odd texts in a source name, a folder alias and a user default.
         asEncSource(server.sources.getSource(sourceId, users::initialAccountId))->name = odd;
         ASSERT_EQ(server.setFolderAlias("/music/" + odd, odd, false), 0);
         server.userSettings.setParamUsrDefault(odd, odd);
         ASSERT_TRUE(saveServerState(server));
       }},
      {"a failed session",
       [&] {
         const auto session = asEncSession(server.getSession(sessionId));
         // Sets the failure by hand, so no file has to be made unreadable. The quoted word in the
         // reason needs escaping in the state file, and the restore at the end has to bring the
         // failed status back.
         session->mEncodingStatus = sesStatusFailed;
         session->setErrorReason("\"OutFileType\" " + odd);
         ASSERT_TRUE(saveServerState(server));
       }},
      {"a second user's source", [&] { static_cast<void>(uploadedSource(bob)); }},
      {"a second session made and deleted",
       [&] {
         // After this step the counter for session ids is ahead of the number of stored sessions,
         // and the text has to be right for a state that has shrunk, not just for one that grows.
         const auto made = client.Post(
             "/VES/session/",
             as(admin, {{"sourceId", std::to_string(sourceId)}, {"configGroupId", std::to_string(groupId)}}), "",
             "text/plain");
         ASSERT_EQ(made->status, 201) << made->body;
         ASSERT_EQ(
             client.Delete("/VES/session/", as(admin, {{"sessionId", made->body.substr(0, made->body.find('\n'))}}))
                 ->status,
             200);
       }},
  };
  // Both users' loudness passes have to end before the save. A pass that finished between the save
  // and the comparison would change the state and write the file again, and the document built
  // here would no longer match it.
  for (const auto& [what, step] : steps) {
    step();
    waitForLoudnessPasses(server, admin);
    waitForLoudnessPasses(server, bob);
    ASSERT_TRUE(saveServerState(server)) << what;
    const juce::var document = serverStateDocument(server);
    // JUCE's own writer gives the reference text, over several lines and with at most 15 decimal
    // places. The service's writer and the file are both compared with it, so a difference shows
    // whether the writer or the save is to blame.
    const std::string juces = juce::JSON::toString(document, false, 15).toStdString();
    EXPECT_EQ(jsonDocumentText(document), juces) << what;
    EXPECT_EQ(fileText(), juces) << what;
  }

  const std::string last = fileText();
  temp_folder other("state-restart");
  // The second service gets a folder of its own, so restoring into it cannot touch the state file
  // of the first one, which is still running.
  vse_server again(service_paths::under(other.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                   initial_account{"admin", "admin-password", "admin-token"});
  useEncSources(again);
  useEncSessions(again);
  const juce::var saved = parseStateDocument(last);
  restoreServerStateFrom(again, saved);
  // (A restore fills an empty output folder with its own public folder.)
  const juce::var restored = serverStateDocument(again);
  // The comparison is made key by key on the text of each part. Values that belong to the folder
  // of one service, such as the output folder, stay out of it, as they differ between the two by
  // nature.
  for (const char* key : {"sources", "sessions", "configgroups", "folderaliases", "param_usr_defaults", "users"})
    EXPECT_EQ(jsonDocumentText(restored[key]), jsonDocumentText(saved[key])) << key;
  // Two sources, since the administrator and bob each uploaded one, but a single session, since
  // the second one was deleted again. These counts make sure that the comparison above was not
  // made between empty lists.
  EXPECT_EQ(saved["sources"].size(), 2);
  EXPECT_EQ(saved["sessions"].size(), 1);
  EXPECT_EQ(readJsonText(saved["sources"][0], "src_name"), odd);
  EXPECT_EQ(readJsonInt(saved["sessions"][0], "enc_stat", 0), sesStatusNumber(sesStatusFailed));
}

TEST_F(SessionResources, RefusalsAnswerTheirTexts) {
  auto client = service.client();
  const std::int32_t sourceId = uploadedSource(admin);
  const std::int32_t groupId = groupWith(admin, "Convert");
  // One row per refused creation. The headers are complete for each row, token included, so the
  // first row can leave the token out. The body is compared in full because it is what tells the
  // client which id was wrong: several rows share the status 404.
  struct refusal {
    const char* what;
    httplib::Headers headers;
    int status;
    const char* body;
  };
  const std::string src = std::to_string(sourceId);
  const std::string grp = std::to_string(groupId);
  // Bob names a source that exists but is not his, and gets the same answer as for an id that is
  // invalid. The album and config rows use ids that were never handed out in this test.
  const std::vector<refusal> refusals = {
      {"no token", {{"sourceId", src}, {"configGroupId", grp}}, 401, "user not logged in\n"},
      {"no config", as(admin, {{"sourceId", src}}), 404, "session could not be created\n"},
      {"foreign source", as(bob, {{"sourceId", src}, {"configGroupId", grp}}), 404,
       "session could not be created : sourceId invalid\n"},
      {"unknown album", as(admin, {{"albumId", "9"}, {"configGroupId", grp}}), 404,
       "session could not be created : albumId invalid\n"},
      {"unknown config", as(admin, {{"sourceId", src}, {"configId", "77"}}), 404,
       "session could not be created : configId invalid\n"},
  };
  for (const auto& r : refusals) {
    const auto answer = client.Post("/VES/session/", r.headers, "", "application/json");
    EXPECT_EQ(answer->status, r.status) << r.what;
    EXPECT_EQ(answer->body, r.body) << r.what;
  }
  const auto created =
      client.Post("/VES/session/", as(admin, {{"sourceId", src}, {"configGroupId", grp}}), "", "application/json");
  ASSERT_EQ(created->status, 201);
  // Takes the id as text by dropping the last character of the body, the line feed, so it can go
  // into a header.
  const std::string id = created->body.substr(0, created->body.size() - 1);
  const auto noSource =
      client.Post("/VES/session/encoding/", as(admin, {{"sessionId", id}, {"sourceId", "99"}}), "", "application/json");
  // A start that names an unknown source is answered 401 even though the user is logged in, so a
  // client cannot take the status alone as a sign of a lost login and has to read the text.
  EXPECT_EQ(noSource->status, 401);
  EXPECT_EQ(noSource->body, "error : NO Source\n");
  const auto noConfig =
      client.Post("/VES/session/encoding/", as(admin, {{"sessionId", id}, {"configId", "99"}}), "", "application/json");
  EXPECT_EQ(noConfig->body, "error : NO Config\n");
  EXPECT_EQ(client.Post("/VES/session/encoding/", as(admin, {{"sessionId", "99"}}), "", "application/json")->status,
            404);
  EXPECT_EQ(client.Delete("/VES/session/encoding/", as(admin, {{"sessionId", "99"}}))->status, 404);
  // Pausing a session that is not running is answered as OK, here without a line end, and leaves
  // the session idle rather than paused.
  EXPECT_EQ(client.Put("/VES/session/encoding/", as(admin, {{"sessionId", id}}), "", "text/plain")->body, "OK");
  EXPECT_EQ(static_cast<int>(sessionState(std::stoi(id))["Status"]), sesStatusNumber(sesStatusIdle));
  EXPECT_EQ(client.Post("/VES/sessions/", as(admin, {{"state", "pause"}}), "", "text/plain")->status, 400);
  // Without a token the status carries the service-wide figures only.
  const auto open = parseJsonDocument(client.Get("/VES/status/")->body);
  EXPECT_TRUE(open.isObject());
  EXPECT_FALSE(open.hasProperty("SessionsUpdated"));
  // Exactly one session exists, the one created after the table. The refused creations above must
  // not have left half-made sessions behind, and this count would show them.
  EXPECT_EQ(static_cast<int>(open["Nr_sessions"]), 1);
  EXPECT_EQ(client.Get("/VES/sources/", as(admin))->body, "{ \"sourceIDs\" : [ " + src + " ]  }");
  EXPECT_EQ(client.Get("/VES/albums/", as(admin))->body, "{ \"albumIDs\" : [  ]  }");
  EXPECT_EQ(client.Get("/VES/albums/")->status, 401);
  // With no preview started the player's state is an empty body and not an error, and a stop
  // request is still answered as OK.
  EXPECT_EQ(client.Get("/VES/player/", as(admin))->body, "");
  EXPECT_EQ(client.Put("/VES/player/", as(admin, {{"playcontrol", "0"}}), "", "text/plain")->body, "OK");
}

TEST_F(SessionResources, TheInputTruePeakShowsOnceMeasuredAndABusySessionKeepsItsFiles) {
  auto client = service.client();
  const std::string src = std::to_string(uploadedSource(admin));
  const std::string grp = std::to_string(groupWith(admin, "Convert"));
  const auto created =
      client.Post("/VES/session/", as(admin, {{"sourceId", src}, {"configGroupId", grp}}), "", "application/json");
  ASSERT_EQ(created->status, 201);
  const std::int32_t id = std::stoi(created->body);
  const auto session = asEncSession(service.server().getSession(id));
  ASSERT_TRUE(session);
  {
    // figures() hands out a record that is changed here and then put back with restoreFigures().
    // Changing the record alone would have no effect on the session, so both halves are needed.
    session_loudness::figures_record figures = session->mLoudness.figures();
    figures.input.setLoudnessTruePeak(-3.5);
    session->mLoudness.restoreFigures(figures);
  }
  // Measured from sub-state 2 on; before that the figure is not shown.
  for (const int sub : {0, 1, 2, 3}) {
    // The peak is already stored when the loop begins, so it is the sub-state alone that decides
    // what is shown: 0 and 1 answer -145, the value for "not measured", while 2 and 3 answer the
    // stored -3.5.
    session->mEncodingSubState = static_cast<enc_session::sub_state>(sub);
    EXPECT_EQ(static_cast<double>(sessionState(id)["LoudnessTruePeakInput"]), sub > 1 ? -3.5 : -145.0) << sub;
  }

  const std::string folder = userFolder(service.paths(), session->mUserId);
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/kept.wav";
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // on disk before the first delete request looks at it.
  std::ofstream(path) << "audio";
  // Adds the file to the session's outputs directly, as no encode has run. The delete with
  // "deleteFiles" then has something to remove, or, while the session is busy, something it must
  // leave alone.
  session->mFiles.push_back(std::make_shared<enc_file>(path));
  // The statuses below are set by hand, with no session on any thread: the
  // threads' repair of a session shown queued or encoding that none holds
  // would set it idle under the test, so they leave first.
  const auto threads = service.server().encThreads.takeAll();
  service.server().sessionQueue.wakeAll();
  for (const auto& thread : threads) thread->stopAndJoin();
  const httplib::Headers remove = as(admin, {{"sessionId", std::to_string(id)}, {"deleteFiles", "1"}});
  // For both busy statuses a refused delete has to leave everything in place: the answer is 400,
  // the file exists, and the service still returns the same session object. The same session and
  // file are used again in each round, so a delete that went halfway would also break the next
  // one.
  for (const enc_session_status status : {sesStatusQueued, sesStatusEncoding}) {
    session->mEncodingStatus = status;
    const auto answer = client.Delete("/VES/session/", remove);
    EXPECT_EQ(answer->status, 400) << sesStatusNumber(status);
    EXPECT_EQ(answer->body, "could NOT delete session\n") << sesStatusNumber(status);
    EXPECT_TRUE(std::filesystem::exists(path)) << sesStatusNumber(status);
    EXPECT_EQ(service.server().getSession(id), session) << sesStatusNumber(status);
  }
  // Once idle it goes, and its files with it.
  session->mEncodingStatus = sesStatusIdle;
  const auto answer = client.Delete("/VES/session/", remove);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "OK\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  // The test still holds the session through its own pointer, so the service returning null shows
  // that it was taken out of the list, not that the object is gone.
  EXPECT_EQ(service.server().getSession(id), nullptr);
}

TEST_F(SessionResources, EveryHandlerRefusesAnUnknownTokenWithItsOwnLineEnd) {
  auto client = service.client();
  // The ids are sent along so that the unknown token is what the handlers refuse and not a missing
  // header.
  const httplib::Headers stranger = {{"usrToken", "nobody"}, {"sessionId", "1"}, {"albumId", "1"}};
  // The endpoints end this one text in two ways, and the table fixes which uses which: creating a
  // session answers with a line feed, while reading one answers with a carriage return and a line
  // feed. A client that compares the whole body depends on it, so the two must not be unified in
  // passing.
  const std::string lf = "user not logged in\n", crlf = "user not logged in\r\n";
  struct handler {
    const char* method;
    const char* path;
    const std::string& text;
  };
  const handler handlers[] = {
      {"GET", "/VES/sessions/", lf},
      {"POST", "/VES/sessions/", lf},
      {"POST", "/VES/session/", lf},
      {"GET", "/VES/session/", crlf},
      {"DELETE", "/VES/session/", crlf},
      {"POST", "/VES/session/encoding/", crlf},
      {"PUT", "/VES/session/encoding/", crlf},
      {"DELETE", "/VES/session/encoding/", lf},
      {"GET", "/VES/sessions/batches/", lf},
      {"GET", "/VES/session/outfile/", lf},
      {"GET", "/VES/player/", crlf},
      {"PUT", "/VES/player/", crlf},
      {"GET", "/VES/albums/", lf},
      {"GET", "/VES/album/", crlf},
      {"POST", "/VES/album/", lf},
      {"PUT", "/VES/album/", lf},
      {"DELETE", "/VES/album/", crlf},
      {"POST", "/VES/album/infile", lf},
  };
  for (const handler& h : handlers) {
    const std::string method = h.method;
    // A method name other than the first three falls through to DELETE, so a new row has to use
    // one of the four names spelled as here.
    const auto answer = method == "GET"    ? client.Get(h.path, stranger)
                        : method == "POST" ? client.Post(h.path, stranger, "", "text/plain")
                        : method == "PUT"  ? client.Put(h.path, stranger, "", "text/plain")
                                           : client.Delete(h.path, stranger);
    ASSERT_TRUE(answer) << method << " " << h.path;
    EXPECT_EQ(answer->status, 401) << method << " " << h.path;
    EXPECT_EQ(answer->body, h.text) << method << " " << h.path;
  }
}

// A change whose state save fails is not answered as done: the client is
// told that it was made but not saved, creations with their id, so that it
// does not make the object again; the next save that works keeps it. A
// folder where the save writes its temporary file stops every write, also
// for root.
TEST_F(SessionResources, AChangeWhoseStateSaveFailsIsAnsweredAsMadeButNotSaved) {
  const std::int32_t sourceId = uploadedSource(admin);
  const std::int32_t groupId = groupWith(admin, "Convert");
  ASSERT_GT(groupId, 0);
  auto client = service.client();
  const std::string statePath = service.server().paths.stateFilePath;
  // One header list serves all requests in the loop below. The creation of the session needs both
  // ids; the other requests get them too, as extra headers.
  const httplib::Headers session =
      as(admin, {{"sourceId", std::to_string(sourceId)}, {"configGroupId", std::to_string(groupId)}});
  const auto stateFile = [&statePath] {
    std::ifstream in(statePath, std::ios::binary);
    return parseJsonDocument(std::string(std::istreambuf_iterator<char>(in), {}));
  };

  // The extra source and its media element are made while saving still works. When the block is in
  // place, the upload's own record is then the one thing that is new about them.
  const std::string spare = std::to_string(std::stoi(client.Post("/VES/source/", as(admin), "", "text/plain")->body));
  const std::string media = client
                                .Post("/VES/source/media_element/",
                                      as(admin, {{"sourceId", spare}, {"FileType", "multi_wav"}}), "", "text/plain")
                                ->body;

  // No save of a loudness pass is under way: the block below is in place for each save that follows.
  waitForLoudnessPasses(service.server(), admin);
  std::filesystem::remove(statePath + ".spare");  // none is left by the saves so far
  // Puts a folder where the save wants to create a file, which makes opening it for writing fail.
  // The inner folder keeps it from being empty, so a plain remove of that path fails too and
  // cannot clear the way for the save.
  std::filesystem::create_directories(statePath + ".spare/block");
  // An upload whose record cannot be saved.
  const auto upload = client.Post(
      "/VES/source/infile/",
      as(admin, {{"sourceId", spare}, {"mediaElementID", media}, {"ftype", "multi_wav"}, {"fileName", "late.wav"}}),
      wav, "audio/wav");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 500);
  EXPECT_EQ(upload->body, unsavedChangeText);
  struct refused {
    const char* method;
    const char* path;
    const char* idHeader;  // of a creation
  };
  // Filled from the headers of the failed answers and used twice later: to ask the running service
  // for the objects, and to recognise the session in the state file.
  std::map<std::string, std::string> madeIds;
  for (const refused& r : {refused{"POST", "/VES/session/", "SessionId"}, refused{"POST", "/VES/source/", "SourceId"},
                           refused{"POST", "/VES/album/", "albumId"}, refused{"PUT", "/VES/globalSettings/", ""}}) {
    const std::string method = r.method;
    const auto answer = method == "POST"
                            ? client.Post(r.path, session, "", "application/json")
                            : client.Put(r.path, session, R"({"FillMetadataFromSource":"0"})", "text/plain");
    ASSERT_TRUE(answer) << r.path;
    EXPECT_EQ(answer->status, 500) << method << " " << r.path;
    EXPECT_EQ(answer->body, unsavedChangeText) << method << " " << r.path;
    // The empty header name marks the settings change, which creates nothing and so has no id to
    // give back.
    if (*r.idHeader == '\0') continue;
    // The body is taken up by the fixed text about the unsaved change, so the header is the one
    // place where the client can learn the id of what was made.
    madeIds[r.idHeader] = answer->get_header_value(r.idHeader);
    EXPECT_FALSE(madeIds[r.idHeader].empty()) << r.idHeader;
  }
  // The file still holds the state of the last save that worked; the
  // service holds what it answered as made.
  EXPECT_EQ(stateFile()["sessions"].size(), 0);
  // The two sources are the uploaded one and the spare one, both saved before the block. The
  // third, made during the loop, lives in the running service alone until a save works again,
  // which is when the count below becomes three.
  EXPECT_EQ(stateFile()["sources"].size(), 2);
  EXPECT_EQ(client.Get("/VES/session/", as(admin, {{"sessionId", madeIds["SessionId"]}}))->status, 200);
  EXPECT_EQ(client.Get("/VES/source/", as(admin, {{"sourceId", madeIds["SourceId"]}}))->status, 200);
  EXPECT_EQ(client.Get("/VES/album/", as(admin, {{"albumId", madeIds["albumId"]}}))->status, 200);

  // The upload's loudness pass ends with a save of its own, which fails too.
  waitForLoudnessPasses(service.server(), admin);
  // The block is lifted after the loudness pass has ended. Otherwise the pass's own save might run
  // just after the removal and write the objects to disk before the request below, which is meant
  // to be the change that saves them.
  std::filesystem::remove_all(statePath + ".spare");
  // The client, told the session was made, does not make it again: the next
  // change that is saved keeps the one session, the source and the album.
  const auto next = client.Put("/VES/globalSettings/", session, R"({"FillMetadataFromSource":"1"})", "text/plain");
  ASSERT_EQ(next->status, 200) << next->body;
  const juce::var saved = stateFile();
  ASSERT_EQ(saved["sessions"].size(), 1);
  // The save writes the whole state and not just the change that caused it. That is how a request
  // about global settings also brings the session, the source and the album of the failed saves
  // onto the disk.
  EXPECT_EQ(saved["sessions"][0]["ses_id"].toString().toStdString(), madeIds["SessionId"]);
  EXPECT_EQ(saved["sources"].size(), 3);
  EXPECT_EQ(saved["albums"].size(), 1);
  // No file of an earlier state stays beside the state file.
  EXPECT_FALSE(std::filesystem::exists(statePath + ".spare"));
}

// Clients at the same time, as a browser page and scripts meet them: each
// uploads a source while it polls it, builds a group, then creates, starts
// and polls sessions, while another user edits his configs (each edit a
// state save that reads every session, source and config). Bounded in
// clients, sessions and polls; under ThreadSanitizer any race fails it.
TEST_F(SessionResources, ClientsCreateUploadStartAndPollWhileConfigsAreEdited) {
  constexpr int kClients = 3;
  constexpr int kSessionsEach = 2;
  std::vector<std::string> tokens;
  // The users are created and logged in one after another before the threads start, so each thread
  // finds its token ready and the vector is no longer changed while they run.
  for (int c = 0; c < kClients; ++c) {
    auto client = service.client();
    const std::string name = "client" + std::to_string(c);
    ASSERT_EQ(
        client.Post("/VES/user/", R"({"Username":")" + name + R"(","Password":"pw"})", "application/json")->status,
        200);
    tokens.push_back(
        client.Get("/VES/user/login/?username=" + name, {{"password", "pw"}})->get_header_value("UserToken"));
  }
  const std::int32_t editedGroup = groupWith(admin, "Convert");
  ASSERT_GT(editedGroup, 0);
  const std::int32_t editedConfig = service.server().configs.getConfigGroup(editedGroup, 0)->getConfigIds().front();

  // Counts the clients that have not been joined yet. It tells the editor thread when there is
  // nothing left to disturb.
  std::atomic<int> running{kClients};
  std::thread editor([&] {
    auto client = service.client();
    const httplib::Headers edit =
        as(admin, {{"configGroupId", std::to_string(editedGroup)}, {"configId", std::to_string(editedConfig)}});
    // The editor stops after 400 edits or when the last client has been joined, whichever comes
    // first. A failed ASSERT in this function leaves the thread's function only; GoogleTest still
    // counts the failure for the test.
    for (int i = 0; i < 400 && running.load() > 0; ++i) {
      const std::string body = R"({"Config":{"Name":"E)" + std::to_string(i) + R"(","Enc_type":"Convert"}})";
      const auto answer = client.Put("/VES/configGroup/config/", edit, body, "application/json");
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200) << answer->body;
      EXPECT_EQ(client.Get("/VES/sessions/", as(admin))->status, 200);
    }
  });

  std::vector<std::thread> clients;
  // The token is copied into each thread's function when it is created, because the loop variable
  // has moved on, or is gone, by the time the thread reads it. Everything else is captured by
  // reference and outlives the threads, which are joined at the end of the test.
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, token = tokens[static_cast<std::size_t>(c)]] {
      auto client = service.client();
      const auto made = client.Post("/VES/source/", as(token), "", "text/plain");
      ASSERT_EQ(made->status, 201);
      const std::string sourceId = std::to_string(std::stoi(made->body));
      const auto media = client.Post("/VES/source/media_element/",
                                     as(token, {{"sourceId", sourceId}, {"FileType", "multi_wav"}}), "", "text/plain");
      ASSERT_EQ(media->status, 201);
      // The source is polled while its file arrives and is measured.
      std::atomic<bool> measured{false};
      // The poller has a client of its own, so its requests go out over another connection and
      // reach the service while the upload is still being sent.
      std::thread poller([&] {
        auto polling = service.client();
        for (int i = 0; i < 5000 && !measured.load(); ++i) {
          const auto answer = polling.Get("/VES/source/", as(token, {{"sourceId", sourceId}}));
          ASSERT_TRUE(answer);
          if (static_cast<int>(parseJsonDocument(answer->body)["Programs"][0]["Loudness"]["LoudnessValid"]) == 1)
            measured = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      const auto upload = client.Post("/VES/source/infile/",
                                      as(token, {{"sourceId", sourceId},
                                                 {"mediaElementID", media->body.substr(0, media->body.find('\n'))},
                                                 {"ftype", "multi_wav"},
                                                 {"fileName", "take.wav"}}),
                                      wav, "audio/wav");
      // The poller is joined before the upload's answer is checked. An ASSERT that failed earlier
      // would return while the thread is still joinable, and destroying a joinable std::thread
      // ends the whole program. The join takes until the figures are valid or 5000 polls are over.
      poller.join();
      ASSERT_EQ(upload->status, 200) << upload->body;
      ASSERT_TRUE(measured.load());
      const std::int32_t groupId = groupWith(token, "Convert");
      ASSERT_GT(groupId, 0);
      // The sessions of one client run one after another, while those of different clients
      // overlap. With 3 clients and 2 sessions each, six encodes go through the queue during the
      // test.
      for (int n = 0; n < kSessionsEach; ++n) {
        const auto created = client.Post(
            "/VES/session/", as(token, {{"sourceId", sourceId}, {"configGroupId", std::to_string(groupId)}}), "",
            "application/json");
        ASSERT_EQ(created->status, 201) << created->body;
        const std::string id = std::to_string(std::stoi(created->body));
        const auto started = client.Post("/VES/session/encoding/", as(token, {{"sessionId", id}}), "", "text/plain");
        ASSERT_EQ(started->status, 200) << started->body;
        int status = 0;
        // Ends on done or failed, or after at least 20 seconds of pauses. The status page is read
        // in each round as well, so that its figures are collected while other sessions are being
        // created and encoded.
        for (int i = 0;
             i < 20000 && status != sesStatusNumber(sesStatusDone) && status != sesStatusNumber(sesStatusFailed); ++i) {
          const auto state = client.Get("/VES/session/", as(token, {{"sessionId", id}}));
          ASSERT_EQ(state->status, 200);
          status = static_cast<int>(parseJsonDocument(state->body)["Status"]);
          EXPECT_EQ(client.Get("/VES/status/", as(token))->status, 200);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(status, sesStatusNumber(sesStatusDone)) << "session " << id;
      }
    });
  for (auto& client : clients) {
    client.join();
    // Lowered after each join, so the count reaches zero when the last client has ended, and the
    // editor keeps saving for as long as a client is at work.
    --running;
  }
  editor.join();
}

// A client changes the config a session uses (and the settings of its group)
// while that session is started again and again: the set-up reads a copy of
// its own and keeps its frame choices in the config through its store, so
// under ThreadSanitizer a set-up reading the config a request writes fails
// it. The last change made is what the config answers afterwards.
TEST_F(SessionResources, AConfigChangedThroughRestWhileItsSessionStartsStaysWhole) {
  const std::int32_t sourceId = uploadedSource(admin);
  auto client = service.client();
  // The same steps are run for the two ways a session can get its config: from a group, where the
  // group's shared settings are changed too, and from a config that stands alone. The paths and
  // headers differ, and the rest of the loop uses them without caring which it is.
  for (const bool inGroup : {true, false}) {
    SCOPED_TRACE(inGroup ? "a group's config" : "a stand-alone config");
    std::string group;
    std::string config;
    httplib::Headers made{{"sourceId", std::to_string(sourceId)}};
    if (inGroup) {
      const std::int32_t groupId = groupWith(admin, "Convert");
      ASSERT_GT(groupId, 0);
      group = std::to_string(groupId);
      config = std::to_string(service.server().configs.getConfigGroup(groupId, 0)->getConfigIds().front());
      made.emplace("configGroupId", group);
    } else {
      const auto posted =
          client.Post("/VES/config/", as(admin), R"({"Config":{"Name":"C","Enc_type":"Convert"}})", "application/json");
      ASSERT_EQ(posted->status, 201);
      config = posted->get_header_value("ConfigId");
      made.emplace("configId", config);
    }
    const std::string path = inGroup ? "/VES/configGroup/config/" : "/VES/config/";
    // In a group a config is addressed by two ids, the group's and its own. A stand-alone config
    // has just the one.
    const httplib::Headers configHeaders =
        inGroup ? as(admin, {{"configGroupId", group}, {"configId", config}}) : as(admin, {{"configId", config}});
    const auto created = client.Post("/VES/session/", as(admin, made), "", "application/json");
    ASSERT_EQ(created->status, 201) << created->body;
    const std::int32_t id = std::stoi(created->body);

    std::atomic<bool> starting{true};
    std::atomic<int> edits{0};
    std::thread editor([&] {
      auto editing = service.client();
      // Runs for as long as the session is being started, and at least twice, so there is a last
      // edit to check even if the runs end before the thread gets going.
      for (int i = 0; starting.load() || i < 2; ++i) {
        const std::string body = R"({"Config":{"Name":"E)" + std::to_string(i) + R"(","Enc_type":"Convert"}})";
        const auto changed = editing.Put(path, configHeaders, body, "application/json");
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->status, 200) << changed->body;
        if (inGroup) {
          const auto shared = editing.Put("/VES/configGroup/", as(admin, {{"configGroupId", group}}),
                                          R"({"Framerate":25,"Profile":"Music"})", "text/plain");
          ASSERT_TRUE(shared);
          EXPECT_EQ(shared->status, 200) << shared->body;
        }
        // Stored after the requests of this round were answered. With 7 rounds the names run from
        // E0 to E6 and the count is 7, so the last name written is "E" followed by the count less
        // one, which is what the check at the end asks for.
        edits = i + 1;
      }
    });

    // One session is started four times over. Each run has to reach done before the next start,
    // while the edits go on without regard to where the encode stands.
    for (int run = 0; run < 4; ++run) {
      const auto started =
          client.Post("/VES/session/encoding/", as(admin, {{"sessionId", std::to_string(id)}}), "", "text/plain");
      ASSERT_EQ(started->status, 200) << started->body;
      int status = 0;
      for (int i = 0;
           i < 20000 && status != sesStatusNumber(sesStatusDone) && status != sesStatusNumber(sesStatusFailed); ++i) {
        status = static_cast<int>(sessionState(id)["Status"]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(status, sesStatusNumber(sesStatusDone)) << "run " << run;
    }
    // The flag is cleared first and the thread joined next. The final read has to come after the
    // join, as an edit still under way could change the name between the answer and the count it
    // is compared with.
    starting = false;
    editor.join();

    const auto answer = client.Get(path, configHeaders);
    ASSERT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("ConfigName"), "E" + std::to_string(edits.load() - 1));
    model::Conf_settings settings;
    // Parses the answer into the model and does not just search its text, so a config that was
    // half overwritten would show up as one that cannot be read or has lost its encoder type.
    settings.fromJsonString(answer->body);
    ASSERT_TRUE(settings.getConfig());
    EXPECT_EQ(settings.getConfig()->getEnc_type(), "Convert");
  }
}

// One client creates, deletes and creates sessions again while another
// polls the id it deleted last and the id that comes next, and new users
// read their configs (each getting its first one) while those saves run.
// A deleted id never reaches another session, and a session is found only
// whole: with its source and group. Under ThreadSanitizer a read of a
// session still being filled, or of a config still being set up, fails it.
TEST_F(SessionResources, AnOldSessionIdNeverReachesANewSessionWhileOneIsCreatedAndDeleted) {
  constexpr int kRounds = 30;
  const std::int32_t sourceId = uploadedSource(admin);
  const std::int32_t groupId = groupWith(admin, "Convert");
  ASSERT_GT(groupId, 0);
  waitForLoudnessPasses(service.server(), admin);
  std::atomic<std::int32_t> deleted{0};  // the last id whose delete was answered
  std::atomic<std::int32_t> latest{0};   // the last id whose creation was answered
  std::atomic<bool> done{false};

  std::thread poller([&] {
    auto client = service.client();
    while (!done.load()) {
      // The id is loaded before the request is sent, and it was stored after its delete had been
      // answered. The answer must therefore be 404 no matter how far the other thread has got
      // meanwhile.
      const std::int32_t gone = deleted.load();
      if (gone > 0) {
        const auto answer = client.Get("/VES/session/", as(admin, {{"sessionId", std::to_string(gone)}}));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << "deleted session " << gone << ": " << answer->body;
      }
      // Asks for an id before its creation has been answered. If the last one answered was 5, the
      // poller asks for 6 over and over and can catch that session at the very moment the service
      // adds it to its list.
      const std::int32_t next = latest.load() + 1;
      const auto answer = client.Get("/VES/session/", as(admin, {{"sessionId", std::to_string(next)}}));
      ASSERT_TRUE(answer);
      // A status other than 200 is normal here: the session does not exist yet or has been deleted
      // already. It is the sessions that are found which must be complete, with the right id,
      // source and group.
      if (answer->status != 200) continue;
      const juce::var state = parseJsonDocument(answer->body);
      EXPECT_EQ(static_cast<int>(state["Id"]), next);
      EXPECT_EQ(static_cast<int>(state["SourceId"]), sourceId) << answer->body;
      EXPECT_EQ(static_cast<int>(state["ConfigGroupId"]), groupId) << answer->body;
    }
  });
  // Each new user is created, logged in and sent straight to the list of configs. The thread stops
  // early when the main loop has ended, so it does not hold up the end of the test.
  std::thread newcomers([&] {
    auto client = service.client();
    for (int i = 0; i < 8 && !done.load(); ++i) {
      const std::string name = "newcomer" + std::to_string(i);
      ASSERT_EQ(
          client.Post("/VES/user/", R"({"Username":")" + name + R"(","Password":"pw"})", "application/json")->status,
          200);
      const std::string token =
          client.Get("/VES/user/login/?username=" + name, {{"password", "pw"}})->get_header_value("UserToken");
      const auto configs = client.Get("/VES/configs/", as(token));
      ASSERT_TRUE(configs);
      EXPECT_EQ(configs->status, 200) << configs->body;
    }
  });

  auto client = service.client();
  const httplib::Headers create =
      as(admin, {{"sourceId", std::to_string(sourceId)}, {"configGroupId", std::to_string(groupId)}});
  std::vector<std::int32_t> ids;
  for (int round = 0; round < kRounds; ++round) {
    const auto created = client.Post("/VES/session/", create, "", "application/json");
    ASSERT_EQ(created->status, 201) << created->body;
    const std::int32_t id = std::stoi(created->body);
    ids.push_back(id);
    // The two ids are published after their answers have arrived, and the order counts. Storing
    // the id as deleted before the delete was answered would let the poller find a session that is
    // still there and report a failure that is none.
    latest = id;
    const auto removed = client.Delete("/VES/session/", as(admin, {{"sessionId", std::to_string(id)}}));
    ASSERT_EQ(removed->status, 200) << removed->body;
    deleted = id;
  }
  // Ends the poller and keeps the other thread from starting a further round. Both are joined
  // before the ids are checked and before the atomics they read go out of scope.
  done = true;
  poller.join();
  newcomers.join();
  // Every round's session had an id of its own, although each was the only one.
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
}

// A request that found a session just before its delete reads it whole
// after it (its source and group as they were), while the source and the
// group it used forget it.
TEST_F(SessionResources, ASessionFoundBeforeItsDeleteKeepsItsLinksWhileItsSourceAndGroupForgetIt) {
  const std::int32_t sourceId = uploadedSource(admin);
  const std::int32_t groupId = groupWith(admin, "Convert");
  ASSERT_GT(groupId, 0);
  waitForLoudnessPasses(service.server(), admin);
  auto client = service.client();
  const auto created = client.Post(
      "/VES/session/", as(admin, {{"sourceId", std::to_string(sourceId)}, {"configGroupId", std::to_string(groupId)}}),
      "", "application/json");
  ASSERT_EQ(created->status, 201) << created->body;
  const std::int32_t id = std::stoi(created->body);
  // Holds on to the session as a request would that looked it up just before the delete. This
  // pointer keeps the object usable after the service has dropped it from its list.
  const auto found = service.server().getSession(id);
  ASSERT_TRUE(found);
  const auto source = asEncSource(service.server().sources.getSource(sourceId, 0));
  ASSERT_TRUE(source);
  // The link is kept on both sides: the session knows the ids of its source and group, and these
  // keep the session's id in turn. Both are checked to be there first, so that the zero counts
  // after the delete mean something.
  ASSERT_EQ(source->getSessions().count(id), 1u);
  ASSERT_EQ(service.server().configs.getConfigGroup(groupId, 0)->sessionIds.count(id), 1u);

  ASSERT_EQ(client.Delete("/VES/session/", as(admin, {{"sessionId", std::to_string(id)}}))->status, 200);
  EXPECT_EQ(client.Get("/VES/session/", as(admin, {{"sessionId", std::to_string(id)}}))->status, 404);
  // The deleted session keeps its own ids unchanged, as another thread may be reading them at that
  // moment. Only the entries held by the source and by the group are removed.
  EXPECT_EQ(found->mSourceId, sourceId);
  EXPECT_EQ(found->mConfigGroupId, groupId);
  EXPECT_EQ(source->getSessions().count(id), 0u);
  EXPECT_EQ(service.server().configs.getConfigGroup(groupId, 0)->sessionIds.count(id), 0u);
}

// A user holds a bounded number of sessions: past it a creation is refused
// with 403 and the reason, for that user only; a delete makes room again.
TEST_F(SessionResources, AUserHoldsABoundedNumberOfSessions) {
  const std::string src = std::to_string(uploadedSource(admin));
  const std::string grp = std::to_string(groupWith(admin, "Convert"));
  const std::string bobSource = std::to_string(uploadedSource(bob));
  const std::string bobGroup = std::to_string(groupWith(bob, "Convert"));
  waitForLoudnessPasses(service.server(), admin);
  vse_server& server = service.server();
  // The sessions are added to the service directly, which saves hundreds of requests with a state
  // save each. Ids 1000 to 1498 make 499 sessions, where the loop stops; the creation over REST
  // that follows is the 500th and is still allowed, and the one after it is refused.
  const std::int64_t owner = server.users.getUserIdByToken(admin);
  // Sessions held already, as many as the bound less one.
  for (std::int32_t id = 1000; server.getSessionIds(owner).size() + 1 < maxSessionsPerUser; ++id)
    ASSERT_EQ(server.addSession(std::make_unique<enc_session>(id, owner, &server)), id);
  auto client = service.client();
  const auto create = [&client, this](const std::string& token, const std::string& source, const std::string& group) {
    return client.Post("/VES/session/", as(token, {{"sourceId", source}, {"configGroupId", group}}), "",
                       "application/json");
  };
  const auto last = create(admin, src, grp);
  ASSERT_EQ(last->status, 201) << last->body;
  const auto refused = create(admin, src, grp);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, kTooManySessions);
  // The refusal text has the bound written into it as plain characters, apart from the constant.
  // This check fails when one is changed without the other.
  EXPECT_NE(refused->body.find(std::to_string(maxSessionsPerUser)), std::string::npos);
  // The refused creation must not have added a session that is then merely not reported.
  EXPECT_EQ(server.getSessionIds(owner).size(), maxSessionsPerUser);
  EXPECT_EQ(create(bob, bobSource, bobGroup)->status, 201);  // another user is not held by it
  // Makes room by deleting one of the sessions added by hand, which brings the count back to 499,
  // so a single creation fits again.
  ASSERT_EQ(client.Delete("/VES/session/", as(admin, {{"sessionId", "1000"}}))->status, 200);
  EXPECT_EQ(create(admin, src, grp)->status, 201);
}

// The answer of GET /session/ for a session in each status, with the figures
// an encode of that status holds, byte for byte as clients read it; and the
// status counts of /status/ over the same sessions.
TEST(SessionStatusAnswers, EachStatusAnswersItsFigures) {
  // Uses a service of its own without the fixture, and starts no encoding threads on it. The
  // statuses below are set by hand with no encode behind them, and nothing must pick up or repair
  // these sessions before they are read.
  rest_test_server service;
  useEncSessions(service.server());
  vse_server& server = service.server();
  ASSERT_EQ(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  const std::int64_t owner = server.users.getUserIdByToken("admin-token");
  using model::LoudnessValues;
  // Derives the remaining figures from the two given ones, so that each field gets a value of its
  // own and a mix-up shows. loudness(-23.0, -2.0) gives a momentary maximum of -20 and a
  // short-term maximum of -21.5, as the answer of the encoding session lists them.
  const auto loudness = [](double integrated, double peak) {
    LoudnessValues values;
    values.setLoudnessIntegrated(integrated);
    values.setLoudnessTruePeak(peak);
    values.setLoudnessMaxMomentary(integrated + 3.0);
    values.setLoudnessMaxShortTerm(integrated + 1.5);
    values.setLoudnessRange(4.25);
    values.setLoudnessValid(1);
    values.setLoudnessTPValid(1);
    values.setLoudnessProgress(100.0);
    return values;
  };
  // One row per status: what to set on a new session, and the complete answer expected for it. The
  // fill function leaves the status alone, as the loop sets that from the row.
  struct status_case {
    const char* name;
    enc_session_status status;
    std::function<void(enc_session&)> fill;
    const char* answer;
  };
  // The ids count up from 40 in the order of the rows and are part of the expected answers. A row
  // put in between shifts the ids of those after it, and the list of update counters at the end of
  // the test as well.
  const status_case cases[] = {
      {"idle", sesStatusIdle, [](enc_session&) {},
       "{ \"Id\" : 40 , \"Status\" : 0 , \"StatusDetail\" : 0 , \"Progress\" : 0 , \"Error\" : 0 , \"ErrorDescr\" : "
       "\"OK\" , \"UpdatedCount\" : 0 , \"ConfigId\" : -1 , \"ConfigGroupId\" : -1 , \"ConfigGroupConfigIds\" : [  ]  "
       ", \"ConfigGroupConfigBitrates\" : [  ]  , \"ConfigGroupConfigMeasuredPeakBitrates\" : [  ]  , "
       "\"ConfigGroupConfigMeasuredAvgBitrates\" : [  ]  , \"AlbumId\" : -1 , \"TrackNumber\" : 0 , \"NrOfTracks\" : 0 "
       ", \"AllTracksInSession\" : 0 , \"AlbumGapless\" : 0 , \"AllTracks2SameOutFile\" : 0 , \"AlbumSourceIds\" : [  "
       "]  , \"SourceId\" : -1 , \"Batch\" : \"\" , \"FolderAlias\" : \"\" , \"TotalMediaTime_s\" : 0 , "
       "\"SessionAddedNr\" : 0 , \"BaseOutFileName\" : \"\" , \"EncSpeed\" : 0 , \"EncMaxLevel\" : -144 , "
       "\"EncMaxDmixAtten\" : 0 , \"EncVCinLayout\" : 0 , \"EncZUbitrate\" : 0 , \"SegmentTime_ms\" : 0 , "
       "\"LoudnessIntegratedInput\" : -145 , \"LoudnessIntegratedOutput\" : -145 , \"LoudnessTruePeakInput\" : -145 , "
       "\"LoudnessTruePeakOutput\" : -145 , \"LoudnessMaxMomentaryInput\" : -145 , \"LoudnessMaxShortTermInput\" : "
       "-145 , \"LoudnessMaxMomentaryOutput\" : -145 , \"LoudnessMaxShortTermOutput\" : -145 , \"LoudnessRangeInput\" "
       ": 0 , \"LoudnessRangeOutput\" : 0 , \"LdsILgainAdj_dB\" : 0 , \"AlbumLoudnessIL\" : -145 , \"AlbumLoudnessTP\" "
       ": -145 , \"AlbumOutpLoudnessIL\" : -145 , \"AlbumOutpLoudnessTP\" : -145 , \"EncStartedTime\" : "
       "\"19700101_000000\" , \"EncDoneTime\" : \"19700101_000000\" , \"EncTimeUsed\" : 0 , \"RootId\" : 0 , "
       "\"SubIds\" : [  ]  , \"Warnings\" : [  ]  , \"EncMaxChanLevels\" : [ -144 , -144 , -144 , -144 , -144 , -144 ] "
       " , \"EncChannelNames\" : [ \"L\" , \"R\" , \"C\" , \"LFE\" , \"Ls\" , \"Rs\" ]  , \"OutFileInfo\" : [  ]  }"},
      {"queued", sesStatusQueued,
       [](enc_session& s) {
         s.mConfigGroupId = 9;
         s.mSourceId = 4;
         s.mBatchName = "night";
         s.mAddedNr = 3;
         // The bitrates are kept per config id, but the answer lists them in the order of the ids,
         // with -1 where a config has none. Ids 3 and 4 with a bitrate for 3 alone give [ 128.5 ,
         // -1 ], and a peak for 4 alone gives [ -1 , 200 ].
         s.mGroupConfigIds = {3, 4};
         s.mGroupConfigBitrates = {{3, 128.5f}};
         s.mGroupConfigPeakBitrates = {{4, 200.0f}};
         s.mGroupConfigAvgBitrates = {{3, 120.0f}, {4, 190.0f}};
         // Held in seconds and answered in milliseconds, so 12.5 becomes 12500.
         s.mDurationSec = 12.5f;
       },
       "{ \"Id\" : 41 , \"Status\" : 1 , \"StatusDetail\" : 0 , \"Progress\" : 0 , \"Error\" : 0 , \"ErrorDescr\" : "
       "\"OK\" , \"UpdatedCount\" : 0 , \"ConfigId\" : -1 , \"ConfigGroupId\" : 9 , \"ConfigGroupConfigIds\" : [ 3 , 4 "
       "]  , \"ConfigGroupConfigBitrates\" : [ 128.5 , -1 ]  , \"ConfigGroupConfigMeasuredPeakBitrates\" : [ -1 , 200 "
       "]  , \"ConfigGroupConfigMeasuredAvgBitrates\" : [ 120 , 190 ]  , \"AlbumId\" : -1 , \"TrackNumber\" : 0 , "
       "\"NrOfTracks\" : 0 , \"AllTracksInSession\" : 0 , \"AlbumGapless\" : 0 , \"AllTracks2SameOutFile\" : 0 , "
       "\"AlbumSourceIds\" : [  ]  , \"SourceId\" : 4 , \"Batch\" : \"night\" , \"FolderAlias\" : \"\" , "
       "\"TotalMediaTime_s\" : 12500 , \"SessionAddedNr\" : 3 , \"BaseOutFileName\" : \"\" , \"EncSpeed\" : 0 , "
       "\"EncMaxLevel\" : -144 , \"EncMaxDmixAtten\" : 0 , \"EncVCinLayout\" : 0 , \"EncZUbitrate\" : 0 , "
       "\"SegmentTime_ms\" : 0 , \"LoudnessIntegratedInput\" : -145 , \"LoudnessIntegratedOutput\" : -145 , "
       "\"LoudnessTruePeakInput\" : -145 , \"LoudnessTruePeakOutput\" : -145 , \"LoudnessMaxMomentaryInput\" : -145 , "
       "\"LoudnessMaxShortTermInput\" : -145 , \"LoudnessMaxMomentaryOutput\" : -145 , \"LoudnessMaxShortTermOutput\" "
       ": -145 , \"LoudnessRangeInput\" : 0 , \"LoudnessRangeOutput\" : 0 , \"LdsILgainAdj_dB\" : 0 , "
       "\"AlbumLoudnessIL\" : -145 , \"AlbumLoudnessTP\" : -145 , \"AlbumOutpLoudnessIL\" : -145 , "
       "\"AlbumOutpLoudnessTP\" : -145 , \"EncStartedTime\" : \"19700101_000000\" , \"EncDoneTime\" : "
       "\"19700101_000000\" , \"EncTimeUsed\" : 0 , \"RootId\" : 0 , \"SubIds\" : [  ]  , \"Warnings\" : [  ]  , "
       "\"EncMaxChanLevels\" : [ -144 , -144 , -144 , -144 , -144 , -144 ]  , \"EncChannelNames\" : [ \"L\" , \"R\" , "
       "\"C\" , \"LFE\" , \"Ls\" , \"Rs\" ]  , \"OutFileInfo\" : [  ]  }"},
      {"encoding", sesStatusEncoding,
       [&loudness](enc_session& s) {
         s.mConfigId = 2;
         s.mSourceId = 4;
         // Answered as "StatusDetail" 2, the first sub-state in which the measured input figures
         // are shown. The output figures are not set in this row and stay at -145.
         s.mEncodingSubState = enc_session::subStateReady;
         s.mProgress = 0.5f;
         s.mUpdateCounter = 17;
         s.setEncoderType(encTypeZu);
         s.mSetup.bedLayout = layoutSurround5_1;
         s.mSetup.encLayout = layoutSurround5_1;
         s.mSetup.encChannelCount = 6;
         {
           session_run::figures_record figures = s.mRun.figures();
           // Levels are stored linear per encoder channel and answered in decibels: 20 *
           // log10(0.5) = -6.0206 and 0.25 gives -12.0412. A level of zero is answered as -144.
           // With this encoder type channel 0 comes out under "Ls" and channel 2 under "L", so the
           // answer is in the order of the channel names and not in that of the encoder. The
           // overall maximum is the larger of the two.
           figures.maxLevels[0] = 0.5f;
           figures.maxLevels[2] = 0.25f;
           s.mRun.restoreFigures(figures);
         }
         s.mSpeed = 42;
         s.mZuBitrate = 384.0f;
         s.mCalcSegmentMs = 2000;
         s.mStartTime = 134000000000000000;
         // The warnings are bits in one number, so the order in which they are joined here is
         // lost. The answer puts the layout warning before the clipping warning whichever is
         // written first.
         s.mWarnings = sesWarnRenderClipped | sesWarnLayoutRemapped;
         {
           session_run::figures_record figures = s.mRun.figures();
           // The count goes into the text of the clipping warning, which ends in ": 3". The
           // warning bit and the count are stored apart, so both have to be set.
           figures.headphoneClips = 3;
           s.mRun.restoreFigures(figures);
         }
         {
           session_loudness::figures_record figures = s.mLoudness.figures();
           figures.input = loudness(-23.0, -2.0);
           s.mLoudness.restoreFigures(figures);
         }
         s.mOutputs.chooseName("take_zu");
       },
       "{ \"Id\" : 42 , \"Status\" : 2 , \"StatusDetail\" : 2 , \"Progress\" : 0.5 , \"Error\" : 0 , \"ErrorDescr\" : "
       "\"OK\" , \"UpdatedCount\" : 17 , \"ConfigId\" : 2 , \"ConfigGroupId\" : -1 , \"ConfigGroupConfigIds\" : [  ]  "
       ", \"ConfigGroupConfigBitrates\" : [  ]  , \"ConfigGroupConfigMeasuredPeakBitrates\" : [  ]  , "
       "\"ConfigGroupConfigMeasuredAvgBitrates\" : [  ]  , \"AlbumId\" : -1 , \"TrackNumber\" : 0 , \"NrOfTracks\" : 0 "
       ", \"AllTracksInSession\" : 0 , \"AlbumGapless\" : 0 , \"AllTracks2SameOutFile\" : 0 , \"AlbumSourceIds\" : [  "
       "]  , \"SourceId\" : 4 , \"Batch\" : \"\" , \"FolderAlias\" : \"\" , \"TotalMediaTime_s\" : 0 , "
       "\"SessionAddedNr\" : 0 , \"BaseOutFileName\" : \"take_zu\" , \"EncSpeed\" : 42 , \"EncMaxLevel\" : -6.0206 , "
       "\"EncMaxDmixAtten\" : 0 , \"EncVCinLayout\" : 7 , \"EncZUbitrate\" : 384 , \"SegmentTime_ms\" : 2000 , "
       "\"LoudnessIntegratedInput\" : -23 , \"LoudnessIntegratedOutput\" : -145 , \"LoudnessTruePeakInput\" : -2 , "
       "\"LoudnessTruePeakOutput\" : -145 , \"LoudnessMaxMomentaryInput\" : -20 , \"LoudnessMaxShortTermInput\" : "
       "-21.5 , \"LoudnessMaxMomentaryOutput\" : -145 , \"LoudnessMaxShortTermOutput\" : -145 , \"LoudnessRangeInput\" "
       ": 4.25 , \"LoudnessRangeOutput\" : 0 , \"LdsILgainAdj_dB\" : 0 , \"AlbumLoudnessIL\" : -145 , "
       "\"AlbumLoudnessTP\" : -145 , \"AlbumOutpLoudnessIL\" : -145 , \"AlbumOutpLoudnessTP\" : -145 , "
       "\"EncStartedTime\" : \"23940818_141320\" , \"EncDoneTime\" : \"19700101_000000\" , \"EncTimeUsed\" : 0 , "
       "\"RootId\" : 0 , \"SubIds\" : [  ]  , \"Warnings\" : [ \"One or More Element Source Layouts Have Been "
       "Remapped!\" , \"Headphone render clipped: samples capped at full scale in the written file: 3\" ]  , "
       "\"EncMaxChanLevels\" : [ -12.0412 , -144 , -144 , -144 , -6.0206 , -144 ]  , \"EncChannelNames\" : [ \"L\" , "
       "\"R\" , \"C\" , \"LFE\" , \"Ls\" , \"Rs\" ]  , \"OutFileInfo\" : [  ]  }"},
      {"done", sesStatusDone,
       [&loudness](enc_session& s) {
         s.mConfigId = 2;
         s.mSourceId = 4;
         // The answer has "AllTracksInSession" as 1 although no line here sets it. In this table
         // it is 1 for the two sessions with an album id and 0 for the rest.
         s.mAlbumId = 6;
         s.mAlbum.trackNr = 2;
         s.mAlbum.trackCount = 3;
         s.mAlbum.outToSameFile = 1;
         s.mAlbum.trackSourceIds = {4, 5, 7};
         s.mEncodingSubState = enc_session::subStateEnded;
         s.mProgress = 1.0f;
         s.mStartTime = 134000000000000000;
         // The times count in units of 100 nanoseconds. The difference of 120000000 is 12 seconds,
         // which takes the answer from 141320 to 141332. A time that was never set is 0 and is
         // answered as "19700101_000000". The time used is a field of its own, in milliseconds,
         // and is not worked out from the two.
         s.mDoneTime = 134000000120000000;
         s.mEncodingTimeMs = 12000;
         {
           session_loudness::figures_record figures = s.mLoudness.figures();
           figures.input = loudness(-20.0, -1.0);
           figures.output = loudness(-23.0, -1.5);
           figures.adjustmentGainDb = -3.0f;
           // The second to fifth values come back as the album's input loudness and peak (-21 and
           // -0.5) and its output loudness and peak (-23 and -1).
           figures.album = {-1.0f, -21.0f, -0.5f, -23.0f, -1.0f};
           // The lists per track appear in the answer of this row alone; the rows without track
           // figures leave both fields out entirely and do not send empty lists. The numbers
           // inside the list entries are written as quoted text, unlike those of the session
           // itself.
           figures.tracksIn = {loudness(-19.0, -1.0), loudness(-21.0, -2.0)};
           figures.tracksOut = {loudness(-23.0, -1.5)};
           s.mLoudness.restoreFigures(figures);
         }
         // The path does not exist, so the size is answered as 0 while the status still says
         // written. The answer therefore does not depend on any file of the machine the test runs
         // on.
         enc_file file("/no/such/folder/take.mp4");
         file.channel = 0;
         file.status = enc_file::statusWritten;
         file.sampleRate = 48000;
         s.mFiles.push_back(std::make_shared<enc_file>(file));
         enc_file wav("/no/such/folder/take_L.wav");
         // The channel label follows this number and not the file name: number 1 is answered as
         // "C" although the name ends in "_L". The numbering is the one used by the speaker map in
         // the stopped session, where 1 is the centre and 2 the right speaker.
         wav.channel = 1;
         wav.status = enc_file::statusWritten;
         wav.sampleRate = 96000;
         s.mFiles.push_back(std::make_shared<enc_file>(wav));
       },
       "{ \"Id\" : 43 , \"Status\" : 5 , \"StatusDetail\" : 4 , \"Progress\" : 1 , \"Error\" : 0 , \"ErrorDescr\" : "
       "\"OK\" , \"UpdatedCount\" : 0 , \"ConfigId\" : 2 , \"ConfigGroupId\" : -1 , \"ConfigGroupConfigIds\" : [  ]  , "
       "\"ConfigGroupConfigBitrates\" : [  ]  , \"ConfigGroupConfigMeasuredPeakBitrates\" : [  ]  , "
       "\"ConfigGroupConfigMeasuredAvgBitrates\" : [  ]  , \"AlbumId\" : 6 , \"TrackNumber\" : 2 , \"NrOfTracks\" : 3 "
       ", \"AllTracksInSession\" : 1 , \"AlbumGapless\" : 0 , \"AllTracks2SameOutFile\" : 1 , \"AlbumSourceIds\" : [ 4 "
       ", 5 , 7 ]  , \"SourceId\" : 4 , \"Batch\" : \"\" , \"FolderAlias\" : \"\" , \"TotalMediaTime_s\" : 0 , "
       "\"SessionAddedNr\" : 0 , \"BaseOutFileName\" : \"\" , \"EncSpeed\" : 0 , \"EncMaxLevel\" : -144 , "
       "\"EncMaxDmixAtten\" : 0 , \"EncVCinLayout\" : 0 , \"EncZUbitrate\" : 0 , \"SegmentTime_ms\" : 0 , "
       "\"LoudnessIntegratedInput\" : -20 , \"LoudnessIntegratedOutput\" : -23 , \"LoudnessTruePeakInput\" : -1 , "
       "\"LoudnessTruePeakOutput\" : -1.5 , \"LoudnessMaxMomentaryInput\" : -17 , \"LoudnessMaxShortTermInput\" : "
       "-18.5 , \"LoudnessMaxMomentaryOutput\" : -20 , \"LoudnessMaxShortTermOutput\" : -21.5 , \"LoudnessRangeInput\" "
       ": 4.25 , \"LoudnessRangeOutput\" : 4.25 , \"LdsILgainAdj_dB\" : -3 , \"AlbumLoudnessIL\" : -21 , "
       "\"AlbumLoudnessTP\" : -0.5 , \"AlbumOutpLoudnessIL\" : -23 , \"AlbumOutpLoudnessTP\" : -1 , \"EncStartedTime\" "
       ": \"23940818_141320\" , \"EncDoneTime\" : \"23940818_141332\" , \"EncTimeUsed\" : 12000 , \"RootId\" : 0 , "
       "\"SubIds\" : [  ]  , \"Warnings\" : [  ]  , \"EncMaxChanLevels\" : [ -144 , -144 , -144 , -144 , -144 , -144 ] "
       " , \"EncChannelNames\" : [ \"L\" , \"R\" , \"C\" , \"LFE\" , \"Ls\" , \"Rs\" ]  , \"TrackInpLdsValues\" : [ "
       "{\"LoudnessIntegrated\":\"-19\",\"LoudnessTruePeak\":\"-1\",\"LoudnessMaxMomentary\":\"-16\","
       "\"LoudnessMaxShortTerm\":\"-17.5\",\"LoudnessRange\":\"4.25\",\"LoudnessValid\":\"1\",\"LoudnessProgress\":"
       "\"100\",\"LoudnessTPValid\":\"1\"}\n , "
       "{\"LoudnessIntegrated\":\"-21\",\"LoudnessTruePeak\":\"-2\",\"LoudnessMaxMomentary\":\"-18\","
       "\"LoudnessMaxShortTerm\":\"-19.5\",\"LoudnessRange\":\"4.25\",\"LoudnessValid\":\"1\",\"LoudnessProgress\":"
       "\"100\",\"LoudnessTPValid\":\"1\"}\n ]  , \"TrackOutLdsValues\" : [ "
       "{\"LoudnessIntegrated\":\"-23\",\"LoudnessTruePeak\":\"-1.5\",\"LoudnessMaxMomentary\":\"-20\","
       "\"LoudnessMaxShortTerm\":\"-21.5\",\"LoudnessRange\":\"4.25\",\"LoudnessValid\":\"1\",\"LoudnessProgress\":"
       "\"100\",\"LoudnessTPValid\":\"1\"}\n ]  , \"OutFileInfo\" : [ "
       "{\"NrChannels\":\"0\",\"Layout\":\"0\",\"ChannelOrder\":\"\",\"Channel\":\"L\",\"Path\":\"\\/no\\/such\\/"
       "folder\\/"
       "take.mp4\",\"Name\":\"take.mp4\",\"Status\":\"3\",\"Size\":\"0\",\"Ftype\":\"\",\"Samplerate\":\"48000\","
       "\"NrBits\":\"0\",\"SourceId\":\"0\"}\n , "
       "{\"NrChannels\":\"0\",\"Layout\":\"0\",\"ChannelOrder\":\"\",\"Channel\":\"C\",\"Path\":\"\\/no\\/such\\/"
       "folder\\/"
       "take_L.wav\",\"Name\":\"take_L.wav\",\"Status\":\"3\",\"Size\":\"0\",\"Ftype\":\"\",\"Samplerate\":\"96000\","
       "\"NrBits\":\"0\",\"SourceId\":\"0\"}\n ]  }"},
      {"stopped", sesStatusStopped,
       [](enc_session& s) {
         s.mConfigId = 2;
         s.mEncodingSubState = enc_session::subStateReady;
         s.mProgress = 0.25f;
         s.setEncoderType(encTypeVimoCodec);
         s.mSetup.encLayout = layoutSurround5_1;
         s.mSetup.encChannelCount = 6;
         // Maps a speaker to the encoder channel that carries it. Speaker 0 reads channel 3 with
         // level 1.0, which is 0 dB under "L"; speaker 1 reads channel 5 with 0.125, which is
         // -18.0618 under "C"; speaker 2 reads channel 1 with 0.0625, which is -24.0824 under "R".
         // Speakers without an entry in this row are answered as -144.
         s.mSetup.speakerToEncChannel = {{0, 3}, {1, 5}, {2, 1}};
         {
           session_run::figures_record figures = s.mRun.figures();
           figures.maxLevels[3] = 1.0f;
           figures.maxLevels[5] = 0.125f;
           figures.maxLevels[1] = 0.0625f;
           s.mRun.restoreFigures(figures);
         }
       },
       "{ \"Id\" : 44 , \"Status\" : 3 , \"StatusDetail\" : 2 , \"Progress\" : 0.25 , \"Error\" : 0 , \"ErrorDescr\" : "
       "\"OK\" , \"UpdatedCount\" : 0 , \"ConfigId\" : 2 , \"ConfigGroupId\" : -1 , \"ConfigGroupConfigIds\" : [  ]  , "
       "\"ConfigGroupConfigBitrates\" : [  ]  , \"ConfigGroupConfigMeasuredPeakBitrates\" : [  ]  , "
       "\"ConfigGroupConfigMeasuredAvgBitrates\" : [  ]  , \"AlbumId\" : -1 , \"TrackNumber\" : 0 , \"NrOfTracks\" : 0 "
       ", \"AllTracksInSession\" : 0 , \"AlbumGapless\" : 0 , \"AllTracks2SameOutFile\" : 0 , \"AlbumSourceIds\" : [  "
       "]  , \"SourceId\" : -1 , \"Batch\" : \"\" , \"FolderAlias\" : \"\" , \"TotalMediaTime_s\" : 0 , "
       "\"SessionAddedNr\" : 0 , \"BaseOutFileName\" : \"\" , \"EncSpeed\" : 0 , \"EncMaxLevel\" : 0 , "
       "\"EncMaxDmixAtten\" : 0 , \"EncVCinLayout\" : 0 , \"EncZUbitrate\" : 0 , \"SegmentTime_ms\" : 0 , "
       "\"LoudnessIntegratedInput\" : -145 , \"LoudnessIntegratedOutput\" : -145 , \"LoudnessTruePeakInput\" : -145 , "
       "\"LoudnessTruePeakOutput\" : -145 , \"LoudnessMaxMomentaryInput\" : -145 , \"LoudnessMaxShortTermInput\" : "
       "-145 , \"LoudnessMaxMomentaryOutput\" : -145 , \"LoudnessMaxShortTermOutput\" : -145 , \"LoudnessRangeInput\" "
       ": 0 , \"LoudnessRangeOutput\" : 0 , \"LdsILgainAdj_dB\" : 0 , \"AlbumLoudnessIL\" : -145 , \"AlbumLoudnessTP\" "
       ": -145 , \"AlbumOutpLoudnessIL\" : -145 , \"AlbumOutpLoudnessTP\" : -145 , \"EncStartedTime\" : "
       "\"19700101_000000\" , \"EncDoneTime\" : \"19700101_000000\" , \"EncTimeUsed\" : 0 , \"RootId\" : 0 , "
       "\"SubIds\" : [  ]  , \"Warnings\" : [  ]  , \"EncMaxChanLevels\" : [ 0 , -24.0824 , -18.0618 , -144 , -144 , "
       "-144 ]  , \"EncChannelNames\" : [ \"L\" , \"R\" , \"C\" , \"LFE\" , \"Ls\" , \"Rs\" ]  , \"OutFileInfo\" : [  "
       "]  }"},
      {"paused", sesStatusPaused,
       [](enc_session& s) {
         s.mConfigId = 2;
         s.mAlbumId = 6;
         s.mAlbum.gapless = 1;
         s.mAlbum.trackNr = 1;
         s.mAlbum.trackCount = 2;
         // The input is still being measured in this sub-state, so the peak of -4 set below is
         // held back and answered as -145. The adjustment gain is not subject to this and shows as
         // 1.5.
         s.mEncodingSubState = enc_session::subStateInputLoudness;
         s.mProgress = 0.125f;
         {
           session_loudness::figures_record figures = s.mLoudness.figures();
           figures.input.setLoudnessTruePeak(-4.0);
           figures.adjustmentGainDb = 1.5f;
           s.mLoudness.restoreFigures(figures);
         }
       },
       "{ \"Id\" : 45 , \"Status\" : 4 , \"StatusDetail\" : 1 , \"Progress\" : 0.125 , \"Error\" : 0 , \"ErrorDescr\" "
       ": \"OK\" , \"UpdatedCount\" : 0 , \"ConfigId\" : 2 , \"ConfigGroupId\" : -1 , \"ConfigGroupConfigIds\" : [  ]  "
       ", \"ConfigGroupConfigBitrates\" : [  ]  , \"ConfigGroupConfigMeasuredPeakBitrates\" : [  ]  , "
       "\"ConfigGroupConfigMeasuredAvgBitrates\" : [  ]  , \"AlbumId\" : 6 , \"TrackNumber\" : 1 , \"NrOfTracks\" : 2 "
       ", \"AllTracksInSession\" : 1 , \"AlbumGapless\" : 1 , \"AllTracks2SameOutFile\" : 0 , \"AlbumSourceIds\" : [  "
       "]  , \"SourceId\" : -1 , \"Batch\" : \"\" , \"FolderAlias\" : \"\" , \"TotalMediaTime_s\" : 0 , "
       "\"SessionAddedNr\" : 0 , \"BaseOutFileName\" : \"\" , \"EncSpeed\" : 0 , \"EncMaxLevel\" : -144 , "
       "\"EncMaxDmixAtten\" : 0 , \"EncVCinLayout\" : 0 , \"EncZUbitrate\" : 0 , \"SegmentTime_ms\" : 0 , "
       "\"LoudnessIntegratedInput\" : -145 , \"LoudnessIntegratedOutput\" : -145 , \"LoudnessTruePeakInput\" : -145 , "
       "\"LoudnessTruePeakOutput\" : -145 , \"LoudnessMaxMomentaryInput\" : -145 , \"LoudnessMaxShortTermInput\" : "
       "-145 , \"LoudnessMaxMomentaryOutput\" : -145 , \"LoudnessMaxShortTermOutput\" : -145 , \"LoudnessRangeInput\" "
       ": 0 , \"LoudnessRangeOutput\" : 0 , \"LdsILgainAdj_dB\" : 1.5 , \"AlbumLoudnessIL\" : -145 , "
       "\"AlbumLoudnessTP\" : -145 , \"AlbumOutpLoudnessIL\" : -145 , \"AlbumOutpLoudnessTP\" : -145 , "
       "\"EncStartedTime\" : \"19700101_000000\" , \"EncDoneTime\" : \"19700101_000000\" , \"EncTimeUsed\" : 0 , "
       "\"RootId\" : 0 , \"SubIds\" : [  ]  , \"Warnings\" : [  ]  , \"EncMaxChanLevels\" : [ -144 , -144 , -144 , "
       "-144 , -144 , -144 ]  , \"EncChannelNames\" : [ \"L\" , \"R\" , \"C\" , \"LFE\" , \"Ls\" , \"Rs\" ]  , "
       "\"OutFileInfo\" : [  ]  }"},
      {"failed", sesStatusFailed,
       [](enc_session& s) {
         s.mConfigId = 2;
         // The error number gives the first half of the description, "Read error", and the reason
         // is added after a colon. Without an error the description is just "OK".
         s.mEncodingError = sesErrRead;
         s.mErrorReason = "samples 20480 to 24575 of song.flac cannot be read";
         s.mWarnings = sesWarnPostToolFailed | sesWarnNoMp4box;
         // The messages are joined with a semicolon and become part of the one warning about
         // failed tools. The answer lists the missing MP4Box first, although its bit is written
         // second above.
         s.mToolFailures = {"flac: ERROR: no room", "mp4box: gone"};
       },
       "{ \"Id\" : 46 , \"Status\" : 6 , \"StatusDetail\" : 0 , \"Progress\" : 0 , \"Error\" : 11 , \"ErrorDescr\" : "
       "\"Read error: samples 20480 to 24575 of song.flac cannot be read\" , \"UpdatedCount\" : 0 , \"ConfigId\" : 2 , "
       "\"ConfigGroupId\" : -1 , \"ConfigGroupConfigIds\" : [  ]  , \"ConfigGroupConfigBitrates\" : [  ]  , "
       "\"ConfigGroupConfigMeasuredPeakBitrates\" : [  ]  , \"ConfigGroupConfigMeasuredAvgBitrates\" : [  ]  , "
       "\"AlbumId\" : -1 , \"TrackNumber\" : 0 , \"NrOfTracks\" : 0 , \"AllTracksInSession\" : 0 , \"AlbumGapless\" : "
       "0 , \"AllTracks2SameOutFile\" : 0 , \"AlbumSourceIds\" : [  ]  , \"SourceId\" : -1 , \"Batch\" : \"\" , "
       "\"FolderAlias\" : \"\" , \"TotalMediaTime_s\" : 0 , \"SessionAddedNr\" : 0 , \"BaseOutFileName\" : \"\" , "
       "\"EncSpeed\" : 0 , \"EncMaxLevel\" : -144 , \"EncMaxDmixAtten\" : 0 , \"EncVCinLayout\" : 0 , \"EncZUbitrate\" "
       ": 0 , \"SegmentTime_ms\" : 0 , \"LoudnessIntegratedInput\" : -145 , \"LoudnessIntegratedOutput\" : -145 , "
       "\"LoudnessTruePeakInput\" : -145 , \"LoudnessTruePeakOutput\" : -145 , \"LoudnessMaxMomentaryInput\" : -145 , "
       "\"LoudnessMaxShortTermInput\" : -145 , \"LoudnessMaxMomentaryOutput\" : -145 , \"LoudnessMaxShortTermOutput\" "
       ": -145 , \"LoudnessRangeInput\" : 0 , \"LoudnessRangeOutput\" : 0 , \"LdsILgainAdj_dB\" : 0 , "
       "\"AlbumLoudnessIL\" : -145 , \"AlbumLoudnessTP\" : -145 , \"AlbumOutpLoudnessIL\" : -145 , "
       "\"AlbumOutpLoudnessTP\" : -145 , \"EncStartedTime\" : \"19700101_000000\" , \"EncDoneTime\" : "
       "\"19700101_000000\" , \"EncTimeUsed\" : 0 , \"RootId\" : 0 , \"SubIds\" : [  ]  , \"Warnings\" : [ \"MP4Box "
       "binary NOT Found\" , \"A post-encode tool failed; its output is missing: flac: ERROR: no room; mp4box: gone\" "
       "]  , \"EncMaxChanLevels\" : [ -144 , -144 , -144 , -144 , -144 , -144 ]  , \"EncChannelNames\" : [ \"L\" , "
       "\"R\" , \"C\" , \"LFE\" , \"Ls\" , \"Rs\" ]  , \"OutFileInfo\" : [  ]  }"},
  };
  std::int32_t id = 40;
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The id is chosen by the test and handed in with the session, and addSession has to return
    // that same number, or the expected answers would not fit.
    ASSERT_EQ(server.addSession(std::make_unique<enc_session>(id, owner, &server)), id);
    const auto session = asEncSession(server.getSession(id));
    ASSERT_TRUE(session);
    c.fill(*session);
    // Set after the fill function has run, so that the session has its figures before it shows the
    // status that goes with them.
    session->mEncodingStatus = c.status;
    const auto answer =
        service.client().Get("/VES/session/", {{"usrToken", "admin-token"}, {"sessionId", std::to_string(id)}});
    ASSERT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, c.answer);
    ++id;
  }
  const auto status = service.client().Get("/VES/status/", {{"usrToken", "admin-token"}});
  ASSERT_EQ(status->status, 200);
  const juce::var counts = parseJsonDocument(status->body);
  EXPECT_EQ(static_cast<int>(counts["Nr_sessions"]), 7);
  // Of the seven sessions one is queued, one is encoding and one is paused, yet just one counts as
  // in progress. The figure does not cover sessions that wait.
  EXPECT_EQ(static_cast<int>(counts["Nr_encodings_in_progress"]), 1);
  EXPECT_EQ(static_cast<int>(counts["Nr_encodings_done"]), 1);
  // Each pair is a session id and its update counter. Only the encoding session has a counter set,
  // hence [42,17] among zeros. Reading a session's state through REST, as the loop did, must not
  // raise its counter.
  EXPECT_NE(status->body.find(R"("SessionsUpdated" : [ [40,0],[41,0],[42,17],[43,0],[44,0],[45,0],[46,0] ])"),
            std::string::npos);
}

// The service of this test binary in a child process: the binary itself
// started again to run only SessionCrash.ChildService, which serves the
// folder and port in its environment until it is killed.
constexpr const char* kChildFolder = "VES_TEST_CHILD_FOLDER";
// The names of the two variables are shared by the parent, which sets them, and the child test,
// which reads them.
constexpr const char* kChildPort = "VES_TEST_CHILD_PORT";

// Owns one child process from its start to its end. The constructor starts it, ready() waits until
// it answers, client() gives connections to it, and kill() or the destructor ends it, so no child
// is left behind when an ASSERT leaves the test early. It cannot be copied, because two owners
// would kill and wait for the same process id.
class child_service {
 public:
  child_service(const std::string& folder, int port) : port_(port) {
    // The link under /proc names the running binary itself, which ties this test to Linux. The
    // parent and the child are thereby the same build.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=SessionCrash.ChildService";
    // This replaces the child's environment as a whole; of the parent's variables nothing is
    // passed on.
    std::vector<std::string> environment = {std::string(kChildFolder) + "=" + folder,
                                            std::string(kChildPort) + "=" + std::to_string(port), "PATH=/usr/bin:/bin"};
    // These are bare pointers into the strings above, so they are collected after the vector is
    // complete and the strings have to live until the child has been started. The null at the end
    // marks the end of the list, as posix_spawn needs it.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The port is part of the name, so two children that use the same folder one after the other
    // write to separate files.
    const std::string printed = folder + "/child-" + std::to_string(port) + ".txt";
    // Standard output is pointed at the file first and standard error then made a copy of it. The
    // other way round, standard error would copy the output the parent had and miss the file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn returns an error number and does not use errno. On failure the process id is set
    // to -1, which makes ready() return false at once and kill() do nothing.
    if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~child_service() { kill(); }
  child_service(const child_service&) = delete;
  child_service& operator=(const child_service&) = delete;

  // A client of the service once it answers (bounded), its admin logged in.
  bool ready() {
    auto client = this->client();
    // Waits at least 30 seconds in pauses before it gives up, less if each attempt takes time of
    // its own. While the child is not listening the result of the request is empty, so it is
    // tested before its status is read. The successful login also makes the administrator's token
    // usable for the requests that follow.
    for (int attempt = 0; pid_ > 0 && attempt < 600; ++attempt) {
      const auto login = client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}});
      if (login && login->status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port_);
    // Sends the paths exactly as the tests write them, without the library encoding them a second
    // time.
    client.set_url_encode(false);
    return client;
  }
  // As a crash: no step of the service's own runs after it.
  void kill() {
    // The guard is vital: kill() with an id of -1 would send the signal to each process the user
    // may signal, and with 0 to the whole process group. It also makes a second call harmless.
    // After the signal the child is waited for, so it is really gone, and its files are no longer
    // changing, when this returns.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int port_;
  // Greater than zero exactly while there is a child to end; -1 before a start, after a failed
  // start and after the kill.
  pid_t pid_ = -1;
};

TEST(SessionCrash, ChildService) {
  const char* folder = std::getenv(kChildFolder);
  const char* port = std::getenv(kChildPort);
  // In a normal run of the binary the two variables are missing and this test is skipped, since
  // its loop at the end would otherwise never return.
  if (!folder || !port) GTEST_SKIP() << "runs only as the child service of another test";
  vse_server server(service_paths::under(folder), user_id_key(std::vector<unsigned char>(32, 5)),
                    initial_account{"admin", "admin-password", "admin-token"});
  useEncSources(server);
  useEncSessions(server);
  startEncThreads(server);
  // The state is restored before the server starts to listen. A client that gets an answer at all
  // therefore finds the sessions of the earlier process already there, which is what ready()
  // relies on.
  restoreServerState(server);
  rest_server rest(server, "127.0.0.1", http_limits{});
  rest.start(std::atoi(port));
  ASSERT_TRUE(rest.waitUntilListening());
  // SIGKILL cannot be caught, so the destructors of the server objects above never run in this
  // process. What a later child finds is what was on disk at that moment, without a last save on
  // the way out.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // until killed
}

// A service killed right after a client saw an encode done comes back with
// the session done and its output where it was, of the size the answer
// gave: the end is on disk before any client sees it. The answer lists the
// output's size on disk.
TEST(SessionCrash, AnEncodeSeenDoneSurvivesAKillAtOnce) {
  temp_folder folder("ves-crash");
  const httplib::Headers admin = {{"usrToken", "admin-token"}};
  // Adds the token to a copy of the given headers; the tests' fixture with its helper is not
  // available here.
  const auto with = [&admin](httplib::Headers more) {
    more.insert(admin.begin(), admin.end());
    return more;
  };
  writeDistinctWav(folder.path() + "/input.wav", 6, kFrames);
  const std::string wav = readText(folder.path() + "/input.wav");
  std::string path;
  std::int64_t size = 0;
  std::string sessionId;
  {
    // The inner scope ends the first child before the checks on the disk begin. The path, the size
    // and the session id are declared outside because they are needed after it.
    child_service first(folder.path(), freeLoopbackPort());
    ASSERT_TRUE(first.ready());
    auto client = first.client();
    const auto made = client.Post("/VES/source/", admin, "", "text/plain");
    ASSERT_EQ(made->status, 201) << made->body;
    const std::string source = std::to_string(std::stoi(made->body));
    const auto media = client.Post("/VES/source/media_element/",
                                   with({{"sourceId", source}, {"FileType", "multi_wav"}}), "", "text/plain");
    ASSERT_EQ(media->status, 201) << media->body;
    ASSERT_EQ(client
                  .Post("/VES/source/infile/",
                        with({{"sourceId", source},
                              {"mediaElementID", media->body.substr(0, media->body.find('\n'))},
                              {"ftype", "multi_wav"},
                              {"fileName", "take.wav"}}),
                        wav, "audio/wav")
                  ->status,
              200);
    ASSERT_EQ(client.Post("/VES/configGroup/config/", with({{"configGroupId", "-1"}}), "", "application/json")->status,
              201);
    ASSERT_EQ(client
                  .Put("/VES/configGroup/config/", with({{"configGroupId", "0"}, {"configId", "1"}}),
                       R"({"Config":{"Name":"C","Enc_type":"Convert"}})", "application/json")
                  ->status,
              200);
    ASSERT_EQ(client.Put("/VES/configGroup/", with({{"configGroupId", "-1"}, {"draftcntrl", "1"}}), "{}", "text/plain")
                  ->status,
              200);
    // The service runs in another process, so the group's id cannot be looked up in its objects
    // and has to come from an answer. That answer is an object with one property, whose value is a
    // list of ids; the value is taken by position, without relying on the property's name.
    const juce::var groups = parseJsonDocument(client.Get("/VES/configGroups/", admin)->body);
    ASSERT_TRUE(groups.getDynamicObject() && groups.getDynamicObject()->getProperties().size() == 1);
    const juce::var ids = groups.getDynamicObject()->getProperties().getValueAt(0);
    ASSERT_EQ(ids.size(), 1);
    const auto created =
        client.Post("/VES/session/", with({{"sourceId", source}, {"configGroupId", ids[0].toString().toStdString()}}),
                    "", "application/json");
    ASSERT_EQ(created->status, 201) << created->body;
    sessionId = std::to_string(std::stoi(created->body));
    ASSERT_EQ(client.Post("/VES/session/encoding/", with({{"sessionId", sessionId}}), "", "application/json")->status,
              200);
    // Polled without a pause, and killed the moment it is seen done.
    juce::var state;
    // Leaves out the sleep that the other tests have, to make the time between the end of the
    // encode and the kill as short as it can be. The bound is a number of requests and not a time.
    for (int i = 0; i < 200000; ++i) {
      const auto answer = client.Get("/VES/session/", with({{"sessionId", sessionId}}));
      ASSERT_TRUE(answer);
      state = parseJsonDocument(answer->body);
      const int code = state["Status"];
      if (code == sesStatusNumber(sesStatusDone) || code == sesStatusNumber(sesStatusFailed)) break;
    }
    ASSERT_EQ(static_cast<int>(state["Status"]), sesStatusNumber(sesStatusDone))
        << juce::JSON::toString(state).toStdString();
    // The kill comes before the remaining checks on the answer, since each of them would give the
    // service time to write something late. The answer was received in full, so it can be read
    // afterwards.
    first.kill();
    ASSERT_EQ(state["OutFileInfo"].size(), 1);
    path = state["OutFileInfo"][0]["Path"].toString().toStdString();
    size = static_cast<juce::int64>(state["OutFileInfo"][0]["Size"]);
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  // The samples alone take 12000 * 6 * 3 = 216000 bytes, and the file has a header as well, so its
  // size must be larger. This rules out that two sizes agree just because both are zero or cut
  // short.
  EXPECT_GT(size, static_cast<std::int64_t>(kFrames) * 6 * 3);
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)), size);

  // The second child uses the same folder but a port of its own, asked for anew, so it does not
  // have to wait for the first one's port to become free.
  child_service again(folder.path(), freeLoopbackPort());
  ASSERT_TRUE(again.ready());
  auto client = again.client();
  const auto answer = client.Get("/VES/session/", with({{"sessionId", sessionId}}));
  ASSERT_EQ(answer->status, 200) << answer->body;
  const juce::var state = parseJsonDocument(answer->body);
  EXPECT_EQ(static_cast<int>(state["Status"]), sesStatusNumber(sesStatusDone));
  ASSERT_EQ(state["OutFileInfo"].size(), 1);
  EXPECT_EQ(state["OutFileInfo"][0]["Path"].toString().toStdString(), path);
  EXPECT_EQ(static_cast<juce::int64>(state["OutFileInfo"][0]["Size"]), size);
  const auto file = client.Get("/VES/session/outfile/", with({{"sessionId", sessionId}}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  // The download has to bring as many bytes as the first service had announced, so the restored
  // session not only lists its output but can still serve it.
  EXPECT_EQ(static_cast<std::int64_t>(file->body.size()), size);
}

TEST(OutputContentType, FollowsTheExtension) {
  EXPECT_EQ(outputContentType("/a/b.wav"), "audio/wav");
  // The extension is compared without regard to case.
  EXPECT_EQ(outputContentType("/a/b.MP4A"), "audio/mp4");
  EXPECT_EQ(outputContentType("/a/b.flac"), "audio/flac");
  EXPECT_EQ(outputContentType("/a/b_session_log.json"), "application/json");
  // The dot belongs to the folder and not to the file, so the file has no extension and gets the
  // general type for binary data. A search for the last dot in the whole path would take "d/noext"
  // for the extension.
  EXPECT_EQ(outputContentType("/a.d/noext"), "application/octet-stream");
}

}  // namespace session_resource_tests
}  // namespace io::swagger::server::api
