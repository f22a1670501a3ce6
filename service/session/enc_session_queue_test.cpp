#include "service/core/enc_session_queue.h"

#include "service/session/testing/session_test_fixture.h"

#include <gtest/gtest.h>

namespace service_session_enc_session_queue_test {

using Ids = std::vector<std::int32_t>;
using SessionQueue = SessionTest;

TEST_F(SessionQueue, StartsAreQueuedOnceInArrivalOrder) {
  enc_session_queue& q = server->sessionQueue;
  q.requestPause(2);
  q.requestStop(1);
  const std::int32_t before = q.changeCount();

  q.startSessionWithId(2);
  q.startSessionWithId(1);
  q.startSessionWithId(3);
  EXPECT_EQ(q.waitingIds(), (Ids{2, 1, 3}));
  EXPECT_TRUE(q.pauseRequests().empty());
  EXPECT_TRUE(q.stopRequests().empty());
  EXPECT_EQ(q.changeCount(), before + 3);
  printed();

  q.startSessionWithId(1);
  EXPECT_EQ(printed(), "\nvse_server : startSessionWithId 1  was already in mEncSesToStart");
  EXPECT_EQ(q.nextSessionToStart(), 2);
  q.startSessionWithId(2);
  EXPECT_EQ(printed(), "\nvse_server : startSessionWithId 2  was already in mEncSesStarted");
  EXPECT_EQ(q.waitingIds(), (Ids{1, 3}));
  EXPECT_EQ(q.startedIds(), (Ids{2}));
  EXPECT_EQ(q.changeCount(), before + 3);
  EXPECT_TRUE(q.isQueuedOrStarted(2));
  EXPECT_TRUE(q.isQueuedOrStarted(3));
  EXPECT_FALSE(q.isQueuedOrStarted(4));
}

// Owners take turns: one user's long queue holds another's first session
// back by one session per other user at most, and an owner that comes back
// after others queue goes after them. Ids no session stands for share one
// owner.
TEST_F(SessionQueue, OwnersTakeTurnsEachWithItsFirstWaitingSession) {
  enc_session_queue& q = server->sessionQueue;
  const auto add = [&](std::int32_t id, std::int64_t owner) {
    EXPECT_EQ(server->addSession(std::make_unique<enc_session>(id, owner, server.get())), id);
  };
  const std::int64_t anna = server->users.createUser("anna", "pw")->id;
  const std::int64_t bob = server->users.createUser("bob", "pw")->id;
  for (std::int32_t id : {1, 2, 3, 4, 5}) add(id, admin);
  for (std::int32_t id : {11, 12}) add(id, anna);
  add(21, bob);
  for (std::int32_t id : {1, 2, 3, 4, 5}) q.startSessionWithId(id);
  ASSERT_EQ(q.nextSessionToStart(), 1);
  for (std::int32_t id : {11, 12, 21}) q.startSessionWithId(id);
  q.startSessionWithId(99);  // no session of that id
  Ids order;
  for (int id; (id = q.nextSessionToStart()) > 0;) order.push_back(id);
  EXPECT_EQ(order, (Ids{11, 21, 99, 2, 12, 3, 4, 5}));
  for (std::int32_t id : order) q.sessionEnded(id);
  q.sessionEnded(1);

  // The turns go on across idle spells: the owner whose last start is the
  // oldest goes first, whatever the order of the requests.
  for (std::int32_t id : {1, 11, 21}) q.startSessionWithId(id);
  EXPECT_EQ(q.nextSessionToStart(), 21);
  EXPECT_EQ(q.nextSessionToStart(), 11);
  EXPECT_EQ(q.nextSessionToStart(), 1);
}

TEST_F(SessionQueue, PauseAndStopRequestsAreKeptOnceAndReplaceEachOther) {
  enc_session_queue& q = server->sessionQueue;
  q.startSessionWithId(4);
  q.startSessionWithId(5);
  const std::int32_t before = q.changeCount();

  q.requestPause(4);
  q.requestPause(4);
  EXPECT_EQ(q.pauseRequests(), (Ids{4}));
  EXPECT_EQ(q.waitingIds(), (Ids{5}));
  q.requestStop(4);
  q.requestStop(4);
  EXPECT_TRUE(q.pauseRequests().empty());
  EXPECT_EQ(q.stopRequests(), (Ids{4}));
  q.requestPause(4);
  EXPECT_EQ(q.pauseRequests(), (Ids{4}));
  EXPECT_TRUE(q.stopRequests().empty());
  EXPECT_EQ(q.changeCount(), before + 5);  // every request counts, duplicates too
}

TEST_F(SessionQueue, BulkRequestsCoverWaitingAndStartedSessions) {
  enc_session_queue& q = server->sessionQueue;
  for (std::int32_t id : {1, 2, 3}) q.startSessionWithId(id);
  ASSERT_EQ(q.nextSessionToStart(), 1);
  q.requestPause(2);

  q.pauseAll();
  EXPECT_EQ(q.pauseRequests(), (Ids{2, 3, 1}));  // 2 only once
  EXPECT_TRUE(q.waitingIds().empty());

  q.startSessionWithId(3);  // drops its pause request
  q.requestStop(1);         // drops its pause request
  q.stopAll();
  EXPECT_EQ(q.stopRequests(), (Ids{1, 3, 2}));
  EXPECT_TRUE(q.pauseRequests().empty());
  EXPECT_TRUE(q.waitingIds().empty());
  EXPECT_EQ(q.startedIds(), (Ids{1}));
}

TEST_F(SessionQueue, PausedWaitingSessionGoesIdleAndARunningOnePaused) {
  enc_session_queue& q = server->sessionQueue;
  const auto waiting = addSession(1, sesStatusQueued);
  const auto running = addSession(2, sesStatusQueued);
  q.startSessionWithId(2);
  q.startSessionWithId(1);
  ASSERT_EQ(q.nextSessionToStart(), 2);
  running->mEncodingStatus = sesStatusEncoding;

  q.requestPause(1);
  q.requestPause(2);
  q.requestPause(77);  // a session that no longer exists
  EXPECT_EQ(q.processPauseRequests(), 2);
  EXPECT_EQ(waiting->mEncodingStatus, sesStatusIdle);
  EXPECT_EQ(running->mEncodingStatus, sesStatusPaused);
  EXPECT_TRUE(q.startedIds().empty());
  EXPECT_TRUE(q.pauseRequests().empty());
  EXPECT_EQ(q.processPauseRequests(), 0);

  // Started again, the paused session is queued for a thread to resume it,
  // but only once the thread that ran it has left it (it codes on to its
  // next check): before, sessions behind it go first, and no thread takes it
  // up beside the one still in it.
  const auto behind = addSession(3, sesStatusQueued);
  q.startSessionWithId(2);
  q.startSessionWithId(3);
  EXPECT_EQ(q.nextSessionToStart(), 3);
  EXPECT_EQ(q.nextSessionToStart(), 0);
  EXPECT_EQ(q.waitingIds(), (Ids{2}));
  const std::int32_t before = q.changeCount();
  q.sessionEnded(2);
  EXPECT_EQ(q.changeCount(), before + 1);  // the waiting threads look again
  EXPECT_EQ(q.nextSessionToStart(), 2);
  EXPECT_EQ(q.startedIds(), (Ids{3, 2}));
  // A paused session not started again leaves without a change to announce.
  q.requestPause(2);
  EXPECT_EQ(q.processPauseRequests(), 2);
  const std::int32_t quiet = q.changeCount();
  q.sessionEnded(2);
  EXPECT_EQ(q.changeCount(), quiet);
  q.startSessionWithId(2);
  EXPECT_EQ(q.nextSessionToStart(), 2);
  EXPECT_EQ(behind->mEncodingStatus, sesStatusQueued);
}

// Paused while its thread still codes a frame, started again and then
// stopped before that thread has left it: no sweep decides the stop under
// the thread (made idle there, a new start would set the session up anew
// while the thread codes on into it). Once the thread has left it, kept for
// the resume the stop withdrew, it is stopped as a paused session: its begun
// outputs are finished. A session its thread ended meanwhile keeps its end.
TEST_F(SessionQueue, AStopOfASessionItsThreadIsStillLeavingWaitsForTheThread) {
  enc_session_queue& q = server->sessionQueue;
  using decisions = std::vector<enc_session_queue::stop_decision>;
  const auto pausedThenStartedThenStopped = [&](std::int32_t id) {
    const auto session = addSession(id, sesStatusQueued);
    q.startSessionWithId(id);
    EXPECT_EQ(q.nextSessionToStart(), id);
    session->mEncodingStatus = sesStatusEncoding;
    q.requestPause(id);
    EXPECT_EQ(q.processPauseRequests(), id);
    session->mEncodingStatus = sesStatusQueued;  // the client's start of the paused session
    q.startSessionWithId(id);
    q.requestStop(id);
    return session;
  };

  const auto resumed = pausedThenStartedThenStopped(1);
  decisions decided;
  EXPECT_EQ(q.checkForSessionsToStop(-1, &decided), 0);
  EXPECT_EQ(q.checkForSessionsToStop(-1), 0);
  EXPECT_EQ(q.checkForSessionsToStop(1, &decided), 0);  // the leaving thread's own sweep
  EXPECT_EQ(q.checkForSessionsToStop(2, &decided), 0);
  EXPECT_TRUE(decided.empty());
  EXPECT_EQ(resumed->mEncodingStatus, sesStatusQueued);
  EXPECT_EQ(q.stopRequests(), (Ids{1}));
  EXPECT_EQ(q.nextSessionToStart(), 0);

  const std::int32_t before = q.changeCount();
  q.sessionEnded(1);  // left, kept for the resume
  EXPECT_EQ(q.changeCount(), before + 1);
  EXPECT_EQ(resumed->mEncodingStatus, sesStatusPaused);
  EXPECT_EQ(q.checkForSessionsToStop(-1, &decided), 1);
  ASSERT_EQ(decided.size(), 1u);
  EXPECT_EQ(decided[0].id, 1);
  EXPECT_TRUE(decided[0].wasStarted);
  EXPECT_TRUE(q.stopRequests().empty());
  EXPECT_TRUE(q.waitingIds().empty());

  const auto ended = pausedThenStartedThenStopped(2);
  ended->mEncodingStatus = sesStatusDone;  // its last frame came before the pause
  q.sessionEnded(2);
  EXPECT_TRUE(q.stopRequests().empty());
  decided.clear();
  EXPECT_EQ(q.checkForSessionsToStop(-1, &decided), 0);
  EXPECT_TRUE(decided.empty());
  EXPECT_EQ(ended->mEncodingStatus, sesStatusDone);
}

TEST_F(SessionQueue, GeneralSweepHandlesOneStopOfASessionNoThreadRuns) {
  enc_session_queue& q = server->sessionQueue;
  const auto running = addSession(1, sesStatusEncoding);
  const auto a = addSession(2, sesStatusQueued);
  const auto b = addSession(3, sesStatusQueued);
  for (std::int32_t id : {1, 2, 3}) q.startSessionWithId(id);
  ASSERT_EQ(q.nextSessionToStart(), 1);
  q.stopAll();
  printed();

  const std::int32_t countA = a->mUpdateCounter;
  EXPECT_EQ(q.checkForSessionsToStop(-1), 2);
  EXPECT_EQ(a->mEncodingStatus, sesStatusIdle);
  EXPECT_EQ(a->mUpdateCounter, countA + 1);
  EXPECT_EQ(b->mEncodingStatus, sesStatusQueued);  // one per call
  EXPECT_EQ(q.checkForSessionsToStop(-1), 3);
  EXPECT_EQ(q.checkForSessionsToStop(-1), 0);  // the running one is its thread's
  EXPECT_EQ(running->mEncodingStatus, sesStatusEncoding);
  EXPECT_EQ(q.stopRequests(), (Ids{1}));
  EXPECT_EQ(printed(), "");
}

TEST_F(SessionQueue, OwnSweepStopsTheCallersSessionAndWaitingOnesOnly) {
  enc_session_queue& q = server->sessionQueue;
  const auto mine = addSession(1, sesStatusQueued);
  const auto other = addSession(2, sesStatusQueued);
  const auto waiting = addSession(3, sesStatusQueued);
  for (std::int32_t id : {1, 2, 3}) q.startSessionWithId(id);
  ASSERT_EQ(q.nextSessionToStart(), 1);
  ASSERT_EQ(q.nextSessionToStart(), 2);
  mine->mEncodingStatus = sesStatusEncoding;
  other->mEncodingStatus = sesStatusEncoding;
  q.requestStop(2);
  q.requestStop(3);
  printed();

  EXPECT_EQ(q.checkForSessionsToStop(1), 0);  // own session not asked to stop
  EXPECT_EQ(waiting->mEncodingStatus, sesStatusIdle);
  EXPECT_EQ(other->mEncodingStatus, sesStatusEncoding);
  EXPECT_EQ(printed(), "\nvse_server : Session 3 status set to 0 (was 1)   checkForSessionsToStop");

  q.requestStop(1);
  EXPECT_EQ(q.checkForSessionsToStop(1), 1);
  EXPECT_EQ(mine->mEncodingStatus, sesStatusStopped);
  EXPECT_EQ(q.startedIds(), (Ids{2}));
  EXPECT_EQ(q.stopRequests(), (Ids{2}));
  EXPECT_EQ(printed(), "\nvse_server : Session 1 status set to 3 (was 2)   checkForSessionsToStop");

  EXPECT_EQ(q.checkForSessionsToStop(2), 2);
  EXPECT_EQ(other->mEncodingStatus, sesStatusStopped);
}

TEST_F(SessionQueue, WithNothingQueuedOrStartedLeftoverStatusesAreCleared) {
  enc_session_queue& q = server->sessionQueue;
  const auto queued = addSession(1, sesStatusQueued);
  const auto encoding = addSession(2, sesStatusEncoding);
  const auto done = addSession(3, sesStatusDone);
  q.startSessionWithId(9);
  ASSERT_EQ(q.nextSessionToStart(), 9);

  EXPECT_EQ(q.nextSessionToStart(), 0);  // 9 is started: statuses stay
  EXPECT_EQ(queued->mEncodingStatus, sesStatusQueued);

  q.sessionEnded(9);
  EXPECT_EQ(q.nextSessionToStart(), 0);
  EXPECT_EQ(queued->mEncodingStatus, sesStatusIdle);
  EXPECT_EQ(encoding->mEncodingStatus, sesStatusStopped);
  EXPECT_EQ(done->mEncodingStatus, sesStatusDone);
}

}  // namespace service_session_enc_session_queue_test
