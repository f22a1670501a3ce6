#include "service/core/enc_session_queue.h"

#include "service/core/vse_server.h"

#include <algorithm>
#include <cstdio>

namespace {

template <class List>
bool contains(const List& list, std::int32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

template <class List>
void removeAll(List& list, std::int32_t id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

void addOnce(std::vector<std::int32_t>& list, std::int32_t id) {
  if (!contains(list, id)) list.push_back(id);
}

// Sets a status that clients must notice.
void setStatus(service_session& session, enc_session_status status) {
  session.setEncodingStatus(status);
  session.markUpdated();
}

}  // namespace

enc_session_queue::enc_session_queue(vse_server* server) : mServer(server) {}

int enc_session_queue::startSessionWithId(std::int32_t id) {
  std::lock_guard<std::mutex> guard(mMutex);
  removeAll(mEncSesToStop, id);
  removeAll(mEncSesToPause, id);
  if (contains(mEncSesToStart, id)) {
    std::printf("\nvse_server : startSessionWithId %d  was already in mEncSesToStart", id);
  } else if (contains(mEncSesStarted, id)) {
    std::printf("\nvse_server : startSessionWithId %d  was already in mEncSesStarted", id);
  } else {
    mEncSesToStart.push_back(id);
    changed();
  }
  std::fflush(stdout);
  return 0;
}

int enc_session_queue::requestPause(std::int32_t id) {
  std::lock_guard<std::mutex> guard(mMutex);
  addOnce(mEncSesToPause, id);
  removeAll(mEncSesToStop, id);
  removeAll(mEncSesToStart, id);
  changed();
  return 0;
}

int enc_session_queue::requestStop(std::int32_t id) {
  std::lock_guard<std::mutex> guard(mMutex);
  addOnce(mEncSesToStop, id);
  removeAll(mEncSesToPause, id);
  removeAll(mEncSesToStart, id);
  changed();
  return 0;
}

void enc_session_queue::pauseAll() {
  std::lock_guard<std::mutex> guard(mMutex);
  for (const std::int32_t id : mEncSesToStart) addOnce(mEncSesToPause, id);
  mEncSesToStart.clear();
  for (const std::int32_t id : mEncSesStarted) addOnce(mEncSesToPause, id);
  changed();
}

void enc_session_queue::stopAll() {
  std::lock_guard<std::mutex> guard(mMutex);
  for (const std::int32_t id : mEncSesToStart) addOnce(mEncSesToStop, id);
  mEncSesToStart.clear();
  for (const std::int32_t id : mEncSesToPause) addOnce(mEncSesToStop, id);
  mEncSesToPause.clear();
  for (const std::int32_t id : mEncSesStarted) addOnce(mEncSesToStop, id);
  changed();
}

bool enc_session_queue::isQueuedOrStarted(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(mMutex);
  return contains(mEncSesStarted, id) || contains(mEncSesToStart, id);
}

int enc_session_queue::processPauseRequests() {
  std::lock_guard<std::mutex> guard(mMutex);
  int lastPaused = 0;
  const std::vector<std::int32_t> requests = std::move(mEncSesToPause);
  mEncSesToPause.clear();
  for (const std::int32_t id : requests) {
    const auto session = mServer->getSession(id);
    if (!contains(mEncSesStarted, id)) {
      removeAll(mEncSesToStart, id);
      if (session) setStatus(*session, sesStatusIdle);
    } else {
      removeAll(mEncSesStarted, id);
      addOnce(mEncSesLeaving, id);
      if (session) setStatus(*session, sesStatusPaused);
      lastPaused = id;
    }
  }
  return lastPaused;
}

void enc_session_queue::changed() {
  ++mChangeCount;
  mChanged.notify_all();
}

void enc_session_queue::waitForChange(std::int32_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  const std::int32_t wakes = mWakeCount;
  mChanged.wait_for(lock, timeout, [&] { return mChangeCount.load() != seen || mWakeCount != wakes; });
}

void enc_session_queue::wakeAll() {
  std::lock_guard<std::mutex> guard(mMutex);
  ++mWakeCount;
  mChanged.notify_all();
}

int enc_session_queue::checkForSessionsToStop(std::int32_t ownId, std::vector<stop_decision>* decided) {
  std::lock_guard<std::mutex> guard(mMutex);
  if (ownId < 0) {
    for (const std::int32_t id : mEncSesToStop) {
      if (contains(mEncSesStarted, id)) continue;  // the thread running it handles it
      // Paused (and perhaps started again) while its thread still codes a
      // frame of it: decided once that thread has left it, never under it.
      if (contains(mEncSesLeaving, id)) continue;
      const auto session = mServer->getSession(id);
      if (session && session->encodingStatus() == sesStatusPaused) {
        if (!decided || contains(mEncSesLeaving, id)) continue;
        removeAll(mEncSesToStop, id);
        decided->push_back({id, true});
        return id;
      }
      removeAll(mEncSesToStop, id);
      removeAll(mEncSesToStart, id);
      if (session) setStatus(*session, sesStatusIdle);
      return id;
    }
    return 0;
  }

  int result = 0;
  const std::vector<std::int32_t> requests = mEncSesToStop;
  for (const std::int32_t id : requests) {
    const bool wasStarted = contains(mEncSesStarted, id);
    if (wasStarted && id != ownId) continue;                    // another thread runs it
    if (!wasStarted && contains(mEncSesLeaving, id)) continue;  // its thread is still in it
    if (!wasStarted) {
      // A paused session has begun its outputs: they are finished as for
      // any stop, once the thread that paused it has left it.
      const auto session = mServer->getSession(id);
      if (session && session->encodingStatus() == sesStatusPaused) {
        if (!decided || contains(mEncSesLeaving, id)) continue;
        removeAll(mEncSesToStop, id);
        decided->push_back({id, true});
        continue;
      }
    }
    removeAll(mEncSesToStop, id);
    if (decided) {
      if (wasStarted) {
        removeAll(mEncSesStarted, id);
        // Its thread still finishes it (outputs, state save) until it ends it.
        addOnce(mEncSesLeaving, id);
        result = id;
      } else {
        removeAll(mEncSesToStart, id);
      }
      decided->push_back({id, wasStarted});
      continue;
    }
    const auto session = mServer->getSession(id);
    const enc_session_status oldStatus = session ? session->encodingStatus() : sesStatusIdle;
    if (wasStarted) {
      removeAll(mEncSesStarted, id);
      result = id;
      if (session) setStatus(*session, sesStatusStopped);
    } else {
      removeAll(mEncSesToStart, id);
      if (session) setStatus(*session, sesStatusIdle);
    }
    if (session) {
      std::printf("\nvse_server : Session %d status set to %d (was %d)   checkForSessionsToStop", id,
                  sesStatusNumber(session->encodingStatus()), sesStatusNumber(oldStatus));
      std::fflush(stdout);
    }
  }
  return result;
}

std::deque<std::int32_t>::iterator enc_session_queue::nextInTurn() {
  // Owners take turns: the first waiting session of the owner whose last
  // start is the oldest (or who never started one) goes next, so that one
  // user's hundreds of queued sessions hold another's first one back by one
  // session per other user at most. A session paused while its thread still
  // codes a frame of it is taken up once that thread has left it
  // (sessionEnded), never beside it.
  auto next = mEncSesToStart.end();
  std::uint64_t nextTurn = 0;
  for (auto it = mEncSesToStart.begin(); it != mEncSesToStart.end(); ++it) {
    if (contains(mEncSesLeaving, *it)) continue;
    const auto session = mServer->getSession(*it);
    const auto last = mLastStartOf.find(session ? session->owner() : 0);
    const std::uint64_t turn = last == mLastStartOf.end() ? 0 : last->second;
    if (next == mEncSesToStart.end() || turn < nextTurn) {
      next = it;
      nextTurn = turn;
      if (turn == 0) break;  // nobody precedes an owner that never started one
    }
  }
  return next;
}

int enc_session_queue::nextSessionToStart() {
  std::lock_guard<std::mutex> guard(mMutex);
  const auto next = nextInTurn();
  if (next == mEncSesToStart.end() && !mEncSesToStart.empty()) return 0;
  if (!mEncSesToStart.empty()) {
    const std::int32_t id = *next;
    mEncSesToStart.erase(next);
    if (const auto session = mServer->getSession(id))
      mLastStartOf[session->owner()] = ++mStarts;
    else
      mLastStartOf[0] = ++mStarts;
    if (contains(mEncSesStarted, id)) {
      removeAll(mEncSesStarted, id);
      if (const auto session = mServer->getSession(id); session && session->encodingStatus() == sesStatusQueued)
        setStatus(*session, sesStatusIdle);
      return -1;
    }
    mEncSesStarted.push_back(id);
    return id;
  }
  // With no session on any thread, one still shown queued or encoding was
  // lost track of; one a thread is still leaving is not.
  if (mEncSesStarted.empty() && mEncSesLeaving.empty()) {
    for (const std::int32_t id : mServer->getSessionIds(-1)) {
      const auto session = mServer->getSession(id);
      if (!session) continue;
      if (session->encodingStatus() == sesStatusQueued)
        setStatus(*session, sesStatusIdle);
      else if (session->encodingStatus() == sesStatusEncoding)
        setStatus(*session, sesStatusStopped);
    }
  }
  return 0;
}

void enc_session_queue::sessionEnded(std::int32_t id) {
  std::lock_guard<std::mutex> guard(mMutex);
  removeAll(mEncSesStarted, id);
  if (contains(mEncSesLeaving, id)) {
    removeAll(mEncSesLeaving, id);
    if (contains(mEncSesToStop, id)) {
      const auto session = mServer->getSession(id);
      const enc_session_status status = session ? session->encodingStatus() : sesStatusIdle;
      if (status == sesStatusQueued) {
        // Kept for a resume that the stop then withdrew: the session holds
        // its begun outputs as a paused one does, and the stop finishes them.
        setStatus(*session, sesStatusPaused);
      } else if (status != sesStatusPaused) {
        // Its thread ended it (done, failed) before the stop could act.
        removeAll(mEncSesToStop, id);
      }
    }
    // A start or stop that waited for this thread to leave may go now.
    if (contains(mEncSesToStart, id) || contains(mEncSesToStop, id)) changed();
  }
}

std::vector<std::int32_t> enc_session_queue::waitingIds() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return {mEncSesToStart.begin(), mEncSesToStart.end()};
}

std::vector<std::int32_t> enc_session_queue::startedIds() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mEncSesStarted;
}

std::vector<std::int32_t> enc_session_queue::pauseRequests() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mEncSesToPause;
}

std::vector<std::int32_t> enc_session_queue::stopRequests() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mEncSesToStop;
}
