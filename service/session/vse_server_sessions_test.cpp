/*
 * Drives the server's session calls against a real server in a temporary folder and reads back
 * what they recorded. The fixture registers sessions with a chosen status, so a test can begin in
 * the middle of a session's life without encoding anything. Pause, stop and shut-down show up as
 * requests in the session queue and as raised update counters, while the tests themselves move a
 * status on where a case needs it. The shut-down tests replace the server's sleep with a hook that
 * counts waits, so they pass without real delay.
 */
#include "service/core/vse_server.h"

#include "service/session/testing/session_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace service_session_vse_server_sessions_test {

using ServiceSessions = SessionTest;
using Ids = std::vector<std::int32_t>;

// An owner id that belongs to no user makes addSession return 0 instead of the session's id, and
// nothing is stored.
TEST_F(ServiceSessions, SessionsAreRegisteredForKnownOwnersOnly) {
  EXPECT_EQ(server->addSession(std::make_unique<enc_session>(3, 12345, server.get())), 0);
  EXPECT_EQ(server->getSession(3), nullptr);
  addSession(4);
  addSession(2);
  const std::int64_t eva = server->users.createUser("eva", "pw")->id;
  EXPECT_EQ(server->addSession(std::make_unique<enc_session>(9, eva, server.get())), 9);

  // An owner of -1 lists the sessions of all users. They were added as 4, 2, 9, so the result also
  // shows the sorting by id.
  EXPECT_EQ(server->getSessionIds(-1), (Ids{2, 4, 9}));
  EXPECT_EQ(server->getSessionIds(admin), (Ids{2, 4}));
  EXPECT_EQ(server->getSessionIds(eva), (Ids{9}));
}

// A pause is asked of a queued or encoding session, a stop also of a paused one.
TEST_F(ServiceSessions, PauseAndStopRequestOnlySessionsTheyCanHalt) {
  struct Case {
    enc_session_status status;
    bool paused;   // a pause is requested
    bool stopped;  // a stop is requested
  };
  const Case cases[] = {
      {sesStatusIdle, false, false},   {sesStatusQueued, true, true},
      {sesStatusEncoding, true, true}, {sesStatusStopped, false, false},
      {sesStatusPaused, false, true},  {sesStatusDone, false, false},
      {sesStatusFailed, false, false}, {sesStatusDoneOutputsMissing, false, false},
  };
  std::int32_t id = 0;
  for (const Case& c : cases) {
    for (const bool stop : {false, true}) {
      // A new session for each status and request, ids 1 to 16, so that neither a counter nor a
      // request carries over from an earlier case.
      const auto session = addSession(++id, c.status);
      EXPECT_EQ(stop ? server->stopSession(id) : server->pauseSession(id), 0);
      const Ids requests = stop ? server->sessionQueue.stopRequests() : server->sessionQueue.pauseRequests();
      const bool requested = std::find(requests.begin(), requests.end(), id) != requests.end();
      const bool expected = stop ? c.stopped : c.paused;
      EXPECT_EQ(requested, expected) << "status " << sesStatusNumber(c.status) << (stop ? " stop" : " pause");
      // A refused request still returns 0; only the untouched counter and the missing queue entry
      // tell it from an accepted one.
      EXPECT_EQ(session->mUpdateCounter, expected ? 1 : 0) << "status " << sesStatusNumber(c.status);
      EXPECT_EQ(session->mEncodingStatus, c.status);  // the queue changes it later
    }
  }
  EXPECT_EQ(server->pauseSession(999), 1);
  EXPECT_EQ(server->stopSession(999), 1);
}

TEST_F(ServiceSessions, StatusPollListsEveryUpdateCounterInIdOrder) {
  addSession(5, sesStatusQueued);
  addSession(1);
  server->markSessionUpdated(1);
  server->markSessionUpdated(1);
  server->markSessionUpdated(42);  // unknown: nothing
  EXPECT_EQ(server->pauseSession(5), 0);

  using Updates = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // Session 1 was marked twice; session 5 counts one because its accepted pause marks it too. The
  // unknown 42 gets no entry.
  EXPECT_EQ(server->getSessionUpdates(), (Updates{{1, 2}, {5, 1}}));
}

TEST_F(ServiceSessions, OutputFileByIndexOrTheFirstThatExists) {
  const auto session = addSession(1, sesStatusDone);
  const std::string folder = temp.path();
  const auto output = [&](const std::string& name, std::int32_t index) {
    enc_file file(name.empty() ? std::string() : folder + "/" + name);
    file.channel = index;
    session->addFile(std::move(file));
    // The session's own entry is returned, so the checks below compare identity and not just equal
    // paths.
    return session->mFiles.back();
  };
  const auto unnamed = output("", 2);
  const auto first = output("one.mp4", 1);
  const auto zero = output("zero.mp4", 0);
  const auto second = output("two.mp4", 1);
  std::filesystem::create_directory(folder + "/one.mp4");  // a folder is no output
  std::ofstream(folder + "/two.mp4") << "x";

  // Two outputs have index 1 and the first added wins, although its path is a folder: a lookup by
  // index does not ask whether the file exists.
  EXPECT_EQ(server->getSessionOutputFile(1, 1), first);
  EXPECT_EQ(server->getSessionOutputFile(1, 2), unnamed);
  EXPECT_EQ(server->getSessionOutputFile(1, 5), nullptr);
  // With -1 the unnamed output, the folder one.mp4 and the unwritten zero.mp4 are passed over,
  // which leaves two.mp4.
  EXPECT_EQ(server->getSessionOutputFile(1, -1), second);
  std::filesystem::remove(folder + "/two.mp4");
  EXPECT_EQ(server->getSessionOutputFile(1, -1), zero);  // all gone: output index 0
  EXPECT_EQ(server->getSessionOutputFile(9, 0), nullptr);
}

TEST_F(ServiceSessions, BatchNamesInTextOrderWithTheirFolders) {
  // Each session is a temporary that is gone after its statement, so the names must live on in the
  // server.
  for (const char* name : {"zeta", "Alpha", "beta"}) enc_session(1, admin, server.get()).setBatchName(name);
  EXPECT_EQ(server->getBatchNames(), (std::vector<std::string>{"Alpha", "beta", "zeta"}));

  EXPECT_EQ(server->getBatchFolder("beta"), "");
  EXPECT_EQ(server->setBatchFolder("/out/b", "beta"), 0);
  // Setting the folder a batch already has gives -1; a different one replaces it and gives 0.
  EXPECT_EQ(server->setBatchFolder("/out/b", "beta"), -1);
  EXPECT_EQ(server->setBatchFolder("/out/c", "beta"), 0);
  EXPECT_EQ(server->getBatchFolder("beta"), "/out/c");
  EXPECT_EQ(server->getBatchFolder("unknown"), "");
}

// Shut-down stops every session and waits for them together: one bound for
// all of them, never one per session.
TEST_F(ServiceSessions, ShutdownStopsSessionsAndWaitsOneBoundedTimeForAll) {
  const auto queued = addSession(1, sesStatusQueued);
  const auto stuck = addSession(2, sesStatusEncoding);
  const auto idle = addSession(3, sesStatusIdle);
  const auto alsoStuck = addSession(4, sesStatusEncoding);
  server->sessionQueue.startSessionWithId(1);

  // The queued session leaves the queue after three waits; the encoding ones never end.
  int waits = 0;
  std::vector<std::chrono::milliseconds> pauses;
  server->setShutdownSleep([&](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    if (++waits == 3) queued->mEncodingStatus = sesStatusIdle;
  });
  server->shutdown();

  // 40 waits of 10 ms. With a bound for each session, the two that never end would take 80.
  EXPECT_EQ(pauses.size(), 40u);  // 0.4 s in all
  EXPECT_EQ(pauses.front(), std::chrono::milliseconds(10));
  EXPECT_EQ(server->sessionQueue.stopRequests(), (Ids{1, 2, 4}));
  EXPECT_TRUE(server->sessionQueue.waitingIds().empty());
  EXPECT_EQ(idle->mUpdateCounter, 0);
  EXPECT_EQ(stuck->mUpdateCounter, 1);
  EXPECT_EQ(alsoStuck->mUpdateCounter, 1);

  // Sessions 2 and 4 are still encoding, yet a second call adds no wait.
  server->shutdown();  // once only
  EXPECT_EQ(pauses.size(), 40u);
}

// Once nothing runs, shut-down does not wait at all.
TEST_F(ServiceSessions, ShutdownWaitsOnlyWhileASessionRuns) {
  const auto queued = addSession(1, sesStatusQueued);
  addSession(2, sesStatusDone);
  int waits = 0;
  server->setShutdownSleep([&](std::chrono::milliseconds) {
    if (++waits == 2) queued->mEncodingStatus = sesStatusIdle;
  });
  server->shutdown();
  // The second wait turns session 1 idle and the finished session 2 holds nothing up, so the loop
  // ends far short of its 40 waits.
  EXPECT_EQ(waits, 2);
}

}  // namespace service_session_vse_server_sessions_test
