#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class vse_server;

// The one scheduler of sessions: start, pause and stop requests that REST
// requests leave and the encoding threads act on between two encode steps.
// Every operation holds the queue mutex for its whole run. Lock order: the
// server's session-control lock before the queue mutex, the queue mutex
// before the server's session and source map locks.
//
// Invariants: an id is never waiting and started at once, and an id with a
// pending pause or stop request is not waiting.
class enc_session_queue {
 public:
  // A stop request the own sweep took out of the lists: the caller runs the
  // session's finishing step and sets its status after releasing the queue,
  // so that minutes of post-encode tools never hold up other requests.
  struct stop_decision {
    std::int32_t id = 0;
    bool wasStarted = false;  // stopped while running (status 3), else idle (0)
  };

  explicit enc_session_queue(vse_server* server);

  enc_session_queue(const enc_session_queue&) = delete;
  enc_session_queue& operator=(const enc_session_queue&) = delete;

  // Drops pending pause and stop requests of the id and queues it, unless it
  // is waiting or started already (then it prints which). Returns 0.
  int startSessionWithId(std::int32_t id);
  // Records the request once, drops the opposite one and takes the id out of
  // the waiting list. Returns 0.
  int requestPause(std::int32_t id);
  int requestStop(std::int32_t id);
  // Every waiting and started id gets a pause request; nothing waits afterwards.
  void pauseAll();
  // Every waiting, started and pause-requested id gets a stop request instead.
  void stopAll();
  bool isQueuedOrStarted(std::int32_t id) const;

  // Thread side. Handles every pause request: a waiting session goes idle,
  // a started one paused (its thread leaves it at its next check; until it
  // has, a start of it waits in the queue). The id of the last started
  // session paused, or 0.
  int processPauseRequests();
  // ownId < 0: handles the first stop request of a session that no thread
  // runs (it goes idle) and returns its id, 0 when there is none.
  // ownId >= 0: handles the requests of sessions not started and of the
  // caller's own session (stopped); returns ownId when that was stopped, else 0.
  // With `decided`, the own sweep only takes the handled ids out of the lists
  // and hands them over instead of setting their statuses. A paused session
  // is handed over as one begun (its outputs are finished, it shows
  // stopped), and only with `decided`, once its thread has left it; no
  // stop of a session whose thread is still leaving it is decided.
  int checkForSessionsToStop(std::int32_t ownId, std::vector<stop_decision>* decided = nullptr);
  // The id the caller is to run (now started): owners take turns, each
  // one's first waiting session in its turn. 0 when nothing waits (or
  // only sessions that a thread has not left yet), -1 when the front id had
  // to be dropped. With nothing waiting or started, no thread can be
  // working: queued sessions go idle, encoding ones stopped.
  int nextSessionToStart();
  // A thread left its session (for good, or paused). A stop that waited
  // for it turns a session kept queued for a resume into a paused one (its
  // outputs begun) and is dropped for one the thread ended.
  void sessionEnded(std::int32_t id);

  // Raised by every start, pause and stop request; read without the mutex.
  std::int32_t changeCount() const { return mChangeCount.load(); }
  // Waits at most `timeout` for the change count to differ from `seen` or
  // for a wake-up; the idle threads' poll.
  void waitForChange(std::int32_t seen, std::chrono::milliseconds timeout);
  // Wakes every waiting thread (shut-down).
  void wakeAll();

  // Copies of the lists, for status answers and checks.
  std::vector<std::int32_t> waitingIds() const;
  std::vector<std::int32_t> startedIds() const;
  std::vector<std::int32_t> pauseRequests() const;
  std::vector<std::int32_t> stopRequests() const;

 private:
  mutable std::mutex mMutex;
  std::deque<std::int32_t> mEncSesToStart;  // in arrival order; each owner first in, first out
  std::vector<std::int32_t> mEncSesStarted;
  // Paused sessions whose thread has not left them yet: no other thread
  // may take them up before it has.
  std::vector<std::int32_t> mEncSesLeaving;
  std::vector<std::int32_t> mEncSesToPause;  // each id at most once
  std::vector<std::int32_t> mEncSesToStop;   // each id at most once
  // Per owner (user id, 0 for a session no longer known) the number of the
  // last start it had; starts are numbered from 1.
  std::map<std::int64_t, std::uint64_t> mLastStartOf;
  std::uint64_t mStarts = 0;
  std::atomic<std::int32_t> mChangeCount{0};
  std::condition_variable mChanged;  // with mMutex
  std::int32_t mWakeCount = 0;       // under mMutex
  vse_server* mServer;
  void changed();  // under mMutex
  // The waiting session whose owner's turn it is, or end() (under mMutex).
  std::deque<std::int32_t>::iterator nextInTurn();
};
