/*
 * Tests how a service's state gets into its state file and back out of it. The tests fill the
 * fixture's server, or write a state file by hand, then restore from that file and look at the
 * objects, the counters and the saved text. The restarted service lives on the same folders as the
 * first, so both read and write one state file, and the order of saves and restarts decides what a
 * test sees. The last tests turn to the server's sessions themselves: how ids are given, when a
 * session becomes visible, and which folder alias it names.
 */
#include "service/core/server_state.h"

#include "service/core/json_document.h"
#include "service/session/enc_session_factory.h"
#include "service/session/testing/session_test_fixture.h"
#include "service/tables/default_meta_tags.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace service_session_server_state_test {

namespace fs = std::filesystem;
using io::swagger::server::model::Global_settings;
using io::swagger::server::model::Metatag;
using io::swagger::server::model::Output_settings;

// Reads in binary, so comparisons are byte for byte. A file that can't be opened gives an empty
// string, the same as an empty file; tests that care about the difference ask fs::exists.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the folder first, since a test may write the state file before any save. The stream is a
// temporary that closes at the end of its statement, so a restore that follows sees the complete
// text.
void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Fixture whose server starts with nothing saved by the test. The helpers work on its state file:
// buildState() fills the server, the test saves, and restarted() reads the file into a second
// service while the first still exists.
class ServerState : public SessionTest {
 protected:
  ServerState() { useEncSessions(*server); }

  // A second service on the same folders, as after a restart, with the state restored.
  std::unique_ptr<vse_server> restarted() {
    auto again =
        std::make_unique<vse_server>(service_paths::under(temp.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                                     initial_account{"admin", "pw", "token-1"});
    // Sources and sessions are hooked up before the restore, which brings back objects of both
    // kinds.
    useEncSources(*again);
    useEncSessions(*again);
    // Waits at shutdown are replaced by nothing, so destroying the extra services doesn't slow the
    // tests.
    again->setShutdownSleep([](std::chrono::milliseconds) {});
    restoreServerState(*again);
    return again;
  }

  std::string stateText() { return fileText(server->paths.stateFilePath); }

  // A bit of every kind the file holds.
  std::int32_t buildState() {
    // The checks here are EXPECT, not ASSERT: a fatal assertion returns without a value and
    // wouldn't compile in a function that returns the session id.
    EXPECT_GT(server->configs.createConfigGroup(admin), 0);
    const std::int32_t config = server->configs.createConfig(admin);
    const std::int32_t source = server->sources.createSource(admin);
    EXPECT_GT(server->albums.createAlbum(admin, "Album"), 0);
    const std::int32_t sessionId = server->createSession(admin);
    const auto session = asEncSession(server->getSession(sessionId));
    // The links matter to the restore tests, which look for the session from the side of its
    // source and of its config.
    EXPECT_EQ(session->setSourceId(source), sesErrOk);
    EXPECT_EQ(session->setConfigId(config), sesErrOk);

    const std::int32_t output = server->userSettings.createOutputSettings(admin);
    Output_settings settings;
    settings.setName("loud");
    settings.setOutSubFolder("/out");
    EXPECT_EQ(server->userSettings.setOutputSettings(admin, output, settings), 0);
    Global_settings global;
    global.setScanVCsrc4DmixGains(1);
    server->userSettings.setGlobalSettings(admin, global);
    server->userSettings.addCustomLoudnessStandard(admin, LoudnessStandardDef("Mine", -16, -20, -18, -8, -2, 0));
    // A copy of the first default tag with another value, so the user's list differs from the
    // defaults; an unchanged list is saved as an empty one.
    Metatag tag = defaultMetaTags.get().front();
    tag.setValue("given");
    server->userSettings.setUserMetaTag(admin, tag);
    server->userSettings.setParamUsrDefault("Gain", "2");
    EXPECT_EQ(server->setFolderAlias("/music/a", "A", false), 0);
    return sessionId;
  }
};

// Compares whole files, so a value that is lost, altered or reordered on the way through restore
// and save shows up without a check of its own.
TEST_F(ServerState, SaveRestoreSaveGivesTheSameFile) {
  buildState();
  ASSERT_TRUE(saveServerState(*server));
  const std::string first = stateText();
  const juce::var root = parseJsonDocument(first);
  // Byte equality alone would also hold if a kind were missing from both files. buildState() makes
  // one object of each kind listed here, so each array must have exactly one entry.
  for (const char* key :
       {"configs", "configgroups", "sources", "sessions", "albums", "out_settings_ar", "usr_global_settings",
        "custom_lds_standards", "usr_meta_tags", "folderaliases", "param_usr_defaults"})
    EXPECT_EQ(root[key].size(), 1) << key;

  auto again = restarted();
  ASSERT_TRUE(saveServerState(*again));
  EXPECT_EQ(fileText(again->paths.stateFilePath), first);
  // The temporary that a save writes must not be left behind once the save is done.
  EXPECT_FALSE(fs::exists(again->paths.stateFilePath + ".saving"));
}

TEST_F(ServerState, RestoredObjectsComeBackLinkedAndInUse) {
  const std::int32_t sessionId = buildState();
  const auto running = asEncSession(server->getSession(sessionId));
  ASSERT_TRUE(running);
  // Only the status is set; no encode runs. The file is thus saved as if the service had ended in
  // the middle of one.
  running->mEncodingStatus = sesStatusEncoding;
  ASSERT_TRUE(saveServerState(*server));

  auto again = restarted();
  const auto session = asEncSession(again->getSession(sessionId));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->mEncodingStatus.load(), sesStatusStopped);    // never restarted by itself
  EXPECT_EQ(again->sources.deleteSource(session->mSourceId), -2);  // the source knows it is used
  ASSERT_TRUE(again->configs.getConfig(session->mConfigId));
  // The link is kept on both sides: the session holds the config's id, and the config holds the
  // ids of the sessions that use it.
  EXPECT_EQ(again->configs.getConfig(session->mConfigId)->sessionIds.count(sessionId), 1u);

  const auto standards = again->userSettings.getCustomLoudnessStandards(users::initialAccountId);
  ASSERT_EQ(standards.size(), 1u);
  const LoudnessStandardDef& mine = standards.begin()->second;
  // Custom standards are numbered after the built-in ones, so the first custom id equals the
  // number of built-in standards.
  EXPECT_EQ(standards.begin()->first, static_cast<std::int32_t>(loudnessStandards.size()));
  EXPECT_EQ(mine.Name, "Mine");
  EXPECT_EQ((std::vector<float>{mine.MaxIntegrated, mine.MinIntegrated, mine.MaxIntegratedDialog, mine.MaxShortTerm,
                                mine.MaxTruePeak}),
            (std::vector<float>{-16, -20, -18, -8, -2}));
  EXPECT_EQ(again->userSettings.getGlobalSettings(admin).getScanVCsrc4DmixGains(), 1);
  EXPECT_EQ(again->userSettings.getUserMetaTags(admin).front().getValue(), "given");
  EXPECT_EQ(again->getFolderAlias("/music/a"), "A");
  EXPECT_EQ(again->userSettings.getOutputSettings(admin, 1).getName(), "loud");
}

// A failed session comes back failed with the reason its error text gives,
// a reason that quotes a client's text (non-ASCII, quotes) included.
TEST_F(ServerState, AFailedSessionComesBackWithItsErrorAndReason) {
  const std::int32_t sessionId = buildState();
  const auto failed = asEncSession(server->getSession(sessionId));
  ASSERT_TRUE(failed);
  failed->mEncodingStatus = sesStatusFailed;
  failed->mEncodingError = sesErrCodecInit;
  failed->setErrorReason("\"OutFileType\" \"caf\xC3\xA9\" of config 2 gives no output file");
  const std::string text = failed->errorText();
  // Makes sure that the two UTF-8 bytes of the accented letter are in the text before the save.
  // Without this, the comparison at the end could pass on a text that had already lost them.
  ASSERT_NE(text.find("caf\xC3\xA9"), std::string::npos) << text;
  ASSERT_TRUE(saveServerState(*server));

  auto again = restarted();
  const auto session = asEncSession(again->getSession(sessionId));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->mEncodingStatus.load(), sesStatusFailed);
  EXPECT_EQ(session->mEncodingError.load(), sesErrCodecInit);
  EXPECT_EQ(session->errorText(), text);
}

// The next id must lie above every restored one, whatever the saved counter says; otherwise a new
// object would take the id of an existing one.
TEST_F(ServerState, CountersEndAtTheHighestRestoredId) {
  // The config counter says 2 while the ids reach 7, so the next config is 8. The group counter
  // says 0 with a group 5, so the next is 6. Output settings have no counter here and follow their
  // highest id, 7, to 8. Each "out_set" is JSON text inside a JSON string, hence the escaped
  // quotes.
  writeFile(server->paths.stateFilePath, R"({
    "NewConfigCntr": 2, "NewConfigGroupCntr": 0,
    "out_settings_ar": [ {"out_id": 3, "out_set": "{}"}, {"out_id": 7, "out_set": "{\"OutSubFolder\":\"x\"}"} ],
    "configs": [ {"conf_id": 3, "usr_id": 1}, {"conf_id": 7, "usr_id": 1} ],
    "configgroups": [ {"id": 5, "usr_id": 1} ]
  })");
  restoreServerState(*server);
  EXPECT_EQ(server->userSettings.createOutputSettings(admin), 8);
  EXPECT_EQ(server->configs.createConfig(admin), 8);
  EXPECT_EQ(server->configs.createConfigGroup(admin), 6);
  // An output-settings text without a folder gets the public folder.
  EXPECT_EQ(server->userSettings.getOutputSettings(admin, 3).getOutSubFolder(), server->paths.publicDir);
  EXPECT_EQ(server->userSettings.getOutputSettings(admin, 7).getOutSubFolder(), "x");
}

TEST_F(ServerState, EmptyArraysAndEmptyObjectsStartFromOne) {
  for (const char* text : {"{}", R"({"out_settings_ar": []})"}) {
    // Each text needs a service of its own: creating output settings uses up id 1, so a reused
    // service would answer 2 for the second text.
    auto fresh = restarted();
    writeFile(fresh->paths.stateFilePath, text);
    restoreServerState(*fresh);
    EXPECT_EQ(fresh->userSettings.createOutputSettings(admin), 1) << text;
    EXPECT_EQ(fresh->sourceStore.counter(), 0);
  }
}

TEST_F(ServerState, DefaultTagsAreSavedAsAnEmptyListAndComeBack) {
  server->userSettings.setUserMetaTag(admin, defaultMetaTags.get()[3]);  // the user now has his own, unchanged, list
  ASSERT_TRUE(saveServerState(*server));
  const juce::var users = parseJsonDocument(stateText())["usr_meta_tags"];
  ASSERT_EQ(users.size(), 1);
  EXPECT_EQ(users[0]["metatags"].size(), 0);
  // A missing entry would have size 0 as well; the printed form shows that an empty array was
  // really written.
  EXPECT_EQ(juce::JSON::toString(users[0]["metatags"]).toStdString(), "[]");

  auto again = restarted();
  // The empty list stands for the defaults, so the user gets the full list back and not a list
  // without tags.
  EXPECT_EQ(again->userSettings.getUserMetaTags(admin).size(), defaultMetaTags.get().size());
}

TEST_F(ServerState, AFileThatIsNotAStateDocumentIsKeptAsideAndNeverOverwritten) {
  buildState();
  ASSERT_TRUE(saveServerState(*server));
  const std::string whole = stateText();
  const std::string path = server->paths.stateFilePath;

  // Three ways to be unusable: a document cut in half, an empty file, and valid JSON whose root is
  // an array instead of an object.
  for (const std::string& broken : {whole.substr(0, whole.size() / 2), std::string(), std::string("[1, 2]")}) {
    // Removes the copy kept in the previous round, so that the checks below can only be met by
    // this round's file.
    fs::remove(path + ".unreadable");
    writeFile(path, broken);
    // Takes away what was printed so far, so the message looked for below comes from this restart.
    printed();
    auto again = restarted();
    EXPECT_NE(printed().find("could not be read"), std::string::npos);
    // The file is moved, not copied: its old path is free for the next save, and the bytes under
    // the new name are unchanged.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(fileText(path + ".unreadable"), broken);
    EXPECT_TRUE(again->configs.getConfigGroupIds(admin).empty());
    EXPECT_EQ(again->configStore.groupCounter(), 0);
    ASSERT_TRUE(saveServerState(*again));  // a new file; the kept one stays
    EXPECT_EQ(fileText(path + ".unreadable"), broken);
  }
}

TEST_F(ServerState, ObjectsOfUsersNotRegisteredYetAreKept) {
  // User 777 has no account on this server. The entries differ in their owner: an unknown user's
  // objects are restored, while config 3, with owner 0, is dropped.
  writeFile(server->paths.stateFilePath, R"({
    "configgroups": [ {"id": 4, "usr_id": 777} ],
    "configs": [ {"conf_id": 2, "usr_id": 777}, {"conf_id": 3, "usr_id": 0} ]
  })");
  restoreServerState(*server);
  EXPECT_TRUE(server->configs.getConfigGroup(4, 0));
  EXPECT_TRUE(server->configs.getConfig(2));
  EXPECT_FALSE(server->configs.getConfig(3));  // nobody's
  // Outside the restore the owner rule holds as before.
  EXPECT_EQ(server->configs.addConfig(std::make_unique<enc_config>(9, 777)), 0);
}

TEST_F(ServerState, SettingsTextsThatAreNotJsonSkipTheirEntry) {
  // The document itself parses; only texts embedded in it are broken. The lists pair a bad entry
  // with a good one, to show that skipping one doesn't cost its neighbour.
  writeFile(server->paths.stateFilePath, R"({
    "usr_global_settings": [ {"usr_id": 1, "glob_set": "not json"}, {"usr_id": 2, "glob_set": "{\"CalcLoudnessEnabled\":0}"} ],
    "out_settings_ar": [ {"out_id": 4, "out_set": "{"}, {"out_id": 2, "out_set": "{}"} ],
    "usr_meta_tags": [ {"usr_id": 1, "metatags": ["oops", "{\"Id\":\"Title\",\"Value\":\"T\",\"Included\":1}"]} ]
  })");
  printed();
  restoreServerState(*server);
  const std::string out = printed();
  EXPECT_NE(out.find("skipped global settings that is not JSON"), std::string::npos) << out;
  EXPECT_NE(out.find("skipped output settings that is not JSON"), std::string::npos);
  EXPECT_EQ(server->userSettings.getGlobalSettings(2).getCalcLoudnessEnabled(), 0);
  EXPECT_EQ(server->userSettings.getOutputSettingsIds(0).size(), 1u);  // only id 2 was read
  // The skipped entry had id 4 and doesn't count: the highest id read is 2, so the next is 3 and
  // not 5.
  EXPECT_EQ(server->userSettings.createOutputSettings(admin), 3);
}

// Three threads change and save the same server at once, all writing to one state file, ten times
// each.
TEST_F(ServerState, ConcurrentSavesLeaveAFileThatParses) {
  std::vector<std::thread> savers;
  for (int t = 0; t < 3; ++t)
    savers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        // Each thread sets its own key before its save. The thread number is captured by value,
        // because the loop variable goes on changing while the threads run.
        server->userSettings.setParamUsrDefault("k" + std::to_string(t), std::to_string(i));
        EXPECT_TRUE(saveServerState(*server));
      }
    });
  for (auto& saver : savers) saver.join();
  const juce::var root = parseJsonDocument(stateText());
  ASSERT_TRUE(root.isObject());
  // The file left at the end must hold k0, k1 and k2, so an early save that lacked a key may not
  // end up as the last one. The values are not compared.
  EXPECT_EQ(root["param_usr_defaults"].size(), 3);
}

// The state file is its owner's alone, a temporary an earlier save left
// open to others included. A user record of fewer rounds (an older
// service's) is worked out anew at its next login and saved at once, with
// its id: the file then holds today's rounds, and a restart lets the user
// in with its password as before.
TEST_F(ServerState, TheFileIsOwnerOnlyAndAnOlderUserRecordIsRehashedAtLogin) {
  const std::string& path = server->paths.stateFilePath;
  // Opening an existing file for writing keeps its permissions, so a leftover temporary open to
  // everyone would pass them on to the state file if the save simply reused it.
  writeFile(path + ".saving", "");
  fs::permissions(path + ".saving", fs::perms::all);
  writeFile(path, R"({"users":[{"name":"tim","usr_id":4242,"salt":"000102030405060708090a0b0c0d0e0f",)"
                  R"("pbkdf2_sha256":"f80e9d0e6f615d0b2809301e72ea37ec1f167a35f41ae08ebc9a11e91364e785",)"
                  R"("rounds":1000}]})");
  auto again = restarted();
  // The test never calls saveServerState(), so what the checks below find in the file was written
  // by this login.
  ASSERT_FALSE(again->users.login("tim", "tim-pw").empty());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const juce::var users = parseJsonDocument(stateText())["users"];
  ASSERT_EQ(users.size(), 1);
  EXPECT_EQ(readJsonInt64(users[0], "usr_id", 0), 4242);
  // The record went in with 1000 rounds. The id is unchanged, while the rounds and therefore the
  // derived hash are new.
  EXPECT_EQ(readJsonInt64(users[0], "rounds", 0), 600000);
  EXPECT_NE(readJsonText(users[0], "pbkdf2_sha256"),
            "f80e9d0e6f615d0b2809301e72ea37ec1f167a35f41ae08ebc9a11e91364e785");
  // The service that worked out the new hash is gone before the next one starts, which therefore
  // knows the user only from the file.
  again.reset();
  const auto third = restarted();
  EXPECT_EQ(third->users.findUser("tim", "tim-pw"), 4242);
  // A password that differs in one character finds no user, which reads as id 0.
  EXPECT_EQ(third->users.findUser("tim", "tim-pX"), 0);
}

TEST_F(ServerState, DeletingSavesTheState) {
  const std::int32_t group = server->configs.createConfigGroup(admin);
  // Puts the group into the file first. Nothing saves explicitly after the deletion, so the empty
  // array read below is the deletion's own doing.
  ASSERT_TRUE(saveServerState(*server));
  ASSERT_EQ(parseJsonDocument(stateText())["configgroups"].size(), 1);
  ASSERT_EQ(server->configs.deleteConfigGroup(group), 0);
  EXPECT_EQ(parseJsonDocument(stateText())["configgroups"].size(), 0);
  // Deleting an alias that doesn't exist also returns 0.
  EXPECT_EQ(server->deleteFolderAlias("none"), 0);
  EXPECT_TRUE(fs::exists(server->paths.stateFilePath));
}

TEST_F(ServerState, ASessionForAUserWithoutLoudnessReadsNotMeasured) {
  Global_settings off;
  off.setCalcLoudnessEnabled(0);
  // Loudness is switched off before the session is created, so the session starts under that
  // setting.
  server->userSettings.setGlobalSettings(admin, off);
  const std::int32_t before = server->sessionStore.sessionCounter();
  const auto session = asEncSession(server->getSession(server->createSession(admin)));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->mSessionId, before + 1);
  EXPECT_EQ(session->mLoudness.figures().input.getLoudnessIntegrated(), -145.0);
  EXPECT_EQ(session->mLoudness.figures().output.getLoudnessIntegrated(), -145.0);
  // An unknown user gets 0 instead of a session, and the counter stays where it was: the failed
  // attempt uses up no id.
  EXPECT_EQ(server->createSession(12345), 0);
  EXPECT_EQ(server->sessionStore.sessionCounter(), before + 1);
}

// A session being made is found by its maker alone: no client lookup, list,
// status poll or delete reaches it and no save holds it until it is
// published. Its maker may drop it without a save. Ids go on after the last
// session went.
TEST_F(ServerState, ASessionBeingMadeIsFoundAndSavedOnlyOncePublished) {
  using Ids = std::vector<std::int32_t>;
  const std::int32_t config = server->configs.createConfig(admin);
  const std::int32_t source = server->sources.createSource(admin);
  // Gives both sessions the same source and config, so that they differ only in being published. A
  // failed ASSERT in here leaves the lambda, not the test.
  const auto link = [&](std::shared_ptr<enc_session> session) {
    ASSERT_TRUE(session);
    ASSERT_EQ(session->setSourceId(source), sesErrOk);
    ASSERT_EQ(session->setConfigId(config), sesErrOk);
  };
  // Reads the ids from the state text as a save would write it, without touching the file. The
  // text must have a "sessions" array, as the pointer to it is used unchecked.
  const auto savedIds = [&] {
    Ids ids;
    const juce::var saved = parseJsonDocument(serverStateText(*server));
    for (const juce::var& entry : *saved["sessions"].getArray()) ids.push_back(static_cast<int>(entry["ses_id"]));
    return ids;
  };
  const std::int32_t shown = server->createSession(admin);
  link(asEncSession(server->getSession(shown)));
  // The second argument keeps the session unpublished; it takes the next id all the same.
  const std::int32_t id = server->createSession(admin, false);
  ASSERT_EQ(id, shown + 1);
  link(asEncSession(server->sessionBeingMade(id)));
  EXPECT_EQ(server->sessionBeingMade(shown), nullptr);

  EXPECT_EQ(server->getSession(id), nullptr);
  EXPECT_EQ(server->getSessionIds(admin), (Ids{shown}));
  EXPECT_EQ(server->getSessionIds(-1), (Ids{shown}));
  ASSERT_EQ(server->getSessionUpdates().size(), 1u);
  EXPECT_EQ(server->getSessionUpdates()[0].first, shown);
  EXPECT_EQ(savedIds(), (Ids{shown}));
  // The two deletions are each other's mirror: a plain one doesn't reach the unpublished session,
  // and one with the maker's flag doesn't reach the published session. Both answer -1.
  EXPECT_EQ(server->deleteSession(id, false), -1);
  EXPECT_EQ(server->deleteSession(shown, false, true), -1);

  server->publishSession(id);
  // Publishing moves the session from one lookup to the other; it is never found by both.
  EXPECT_EQ(server->sessionBeingMade(id), nullptr);
  EXPECT_NE(server->getSession(id), nullptr);
  EXPECT_EQ(server->getSessionIds(admin), (Ids{shown, id}));
  EXPECT_EQ(server->getSessionUpdates().size(), 2u);
  EXPECT_EQ(savedIds(), (Ids{shown, id}));

  // Dropped by its maker: gone, with no save (the file keeps what it had).
  const std::int32_t dropped = server->createSession(admin, false);
  // Saved while the dropped session exists, to have a write time to compare with. An unchanged
  // time afterwards means that the drop wrote nothing.
  ASSERT_TRUE(saveServerState(*server));
  const auto written = fs::last_write_time(server->paths.stateFilePath);
  EXPECT_EQ(server->deleteSession(dropped, false, true), 0);
  EXPECT_EQ(server->sessionBeingMade(dropped), nullptr);
  EXPECT_EQ(fs::last_write_time(server->paths.stateFilePath), written);

  EXPECT_EQ(server->deleteSession(shown, false), 0);
  EXPECT_EQ(server->deleteSession(id, false), 0);
  EXPECT_EQ(server->sessionCount(), 0);
  // No session is left, yet numbering goes on after the dropped one, so even an id that was never
  // published isn't given out again.
  EXPECT_EQ(server->createSession(admin), dropped + 1);
}

}  // namespace service_session_server_state_test

namespace service_session_server_state_test {

// The alias is looked up when asked for, not stored with the session: source, file and alias are
// added one after another to an existing session, and the answer stays empty until the last of
// them is there.
TEST_F(ServerState, ASessionNamesTheAliasOfItsSourcesFolder) {
  const std::int32_t sourceId = server->sources.createSource(admin);
  const auto session = asEncSession(server->getSession(server->createSession(admin)));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->getSourceFolderAlias(), "");  // no source yet
  ASSERT_EQ(session->setSourceId(sourceId), sesErrOk);
  EXPECT_EQ(session->getSourceFolderAlias(), "");  // no file yet
  // The file lies directly in the folder that gets the alias below.
  sourceAt(sourceId, admin)->addFile(std::make_shared<enc_file>("/music/a/x.wav"), 1);
  EXPECT_EQ(session->getSourceFolderAlias(), "");  // no alias yet
  EXPECT_EQ(server->setFolderAlias("/music/a", "A", true), 0);
  EXPECT_EQ(session->getSourceFolderAlias(), "A");
}

}  // namespace service_session_server_state_test
