// Sessions and batches, and the session lookups the other families use.
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/tables/session_texts.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

std::optional<std::int32_t> vse_server::firstSessionUsing(const std::function<bool(const service_session&)>& uses) {
  return sessionStore.firstUsing(uses);
}

std::int32_t vse_server::addSession(std::unique_ptr<service_session> session) {
  if (!session || !acceptsOwner(session->owner())) return 0;
  return sessionStore.put(std::move(session));
}

std::shared_ptr<service_session> vse_server::getSession(std::int32_t id) { return sessionStore.find(id); }

std::shared_ptr<service_session> vse_server::sessionBeingMade(std::int32_t id) { return sessionStore.beingMade(id); }

void vse_server::publishSession(std::int32_t id) { sessionStore.publish(id); }

std::vector<std::shared_ptr<service_session>> vse_server::publishedSessions() { return sessionStore.published(); }

std::vector<std::int32_t> vse_server::getSessionIds(std::int64_t usrId) { return sessionStore.ids(usrId); }

void vse_server::markSessionUpdated(std::int32_t id) {
  if (const auto session = getSession(id)) session->markUpdated();
}

std::vector<std::pair<std::int32_t, std::int32_t>> vse_server::getSessionUpdates() { return sessionStore.updates(); }

int vse_server::pauseSession(std::int32_t id) { return requestHalt(id, &enc_session_queue::requestPause); }

int vse_server::stopSession(std::int32_t id) {
  // A paused session stops too: an encoding thread finishes the outputs it
  // has begun, as for any stop, and it shows stopped (3).
  if (const auto session = getSession(id); session && session->encodingStatus() == sesStatusPaused) {
    static_cast<void>(sessionQueue.requestStop(id));
    session->markUpdated();
    return 0;
  }
  return requestHalt(id, &enc_session_queue::requestStop);
}

int vse_server::requestHalt(std::int32_t id, int (enc_session_queue::*request)(std::int32_t)) {
  const auto session = getSession(id);
  if (!session) return 1;
  if (session->isQueuedOrEncoding()) {
    (void)(sessionQueue.*request)(id);
    session->markUpdated();
  }
  return 0;
}

std::shared_ptr<enc_file> vse_server::getSessionOutputFile(std::int32_t id, std::int32_t index) {
  const auto session = getSession(id);
  if (!session) return nullptr;
  const auto& files = session->outputFiles();
  const auto withIndex = [&files](std::int32_t wanted) -> std::shared_ptr<enc_file> {
    const auto found =
        std::find_if(files.begin(), files.end(), [wanted](const auto& file) { return file->channel == wanted; });
    return found == files.end() ? nullptr : *found;
  };
  if (index >= 0) return withIndex(index);
  for (const auto& file : files) {
    std::error_code ec;
    if (!file->path.empty() && fs::is_regular_file(file->path, ec)) return file;
  }
  return withIndex(0);
}

std::vector<std::string> vse_server::getBatchNames() { return batchStore.names(); }

std::string vse_server::getBatchFolder(const std::string& name) { return batchStore.folder(name); }

int vse_server::setBatchFolder(const std::string& folder, const std::string& name) {
  return batchStore.setFolder(folder, name);
}

void vse_server::setSessionFactory(session_factory factory) { sessionFactory_ = std::move(factory); }

bool vse_server::acceptsOwner(std::int64_t usrId) const {
  if (usrId == 0) return false;
  return restoringState.load() || users.hasUserId(usrId);
}

std::int32_t vse_server::createSession(std::int64_t usrId, bool published) {
  if (!sessionFactory_.make || !users.hasUserId(usrId)) return 0;
  const bool loudnessMeasured = userSettings.getUserGlobalSetting(usrId, 0) != 0;  // on for a user without settings
  return sessionStore.create([&](std::int32_t id) { return sessionFactory_.make(id, usrId, loudnessMeasured); },
                             published);
}

std::string vse_server::reserveOutputPath(const std::string& path, bool checkDisk) {
  return fileStore.reserveOutputPath(path, checkDisk);
}

void vse_server::reportSessionStartError(const service_session& session, std::int32_t code,
                                         std::int32_t codecInitError) {
  static_cast<void>(session);
  const auto& texts = sessionErrorTexts.get();
  const auto text = texts.find(code);
  std::printf("\nvse_server : session start enc error : %d (%s)  codec init err %d", code,
              text == texts.end() ? "" : text->second.c_str(), codecInitError);
}

std::uint64_t vse_server::setSessionAlbumTracks(album_track_layout& layout, float sampleRate, const album& record) {
  layout = album_track_layout{};
  const auto tracks = record.getTracks();
  std::uint64_t total = 0;
  const auto samples = [sampleRate](float seconds) {
    const float count = seconds * sampleRate;
    return count > 0.0f ? static_cast<std::uint64_t>(count) : std::uint64_t(0);
  };
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto source = sources.getSource(tracks[i].SourceId, 0);
    if (!source) return 0;
    const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(source->getLongestMedia(), 0));
    const std::uint64_t silence = tracks[i].Silence > 0.0f ? samples(tracks[i].Silence) : 0;
    layout.silences.push_back(static_cast<std::int64_t>(silence));
    std::uint64_t start = 0;
    std::uint64_t count = length;
    if (record.getAlbumType() == albumTracksCut) {
      start = samples(tracks[i].Start);
      count = samples(tracks[i].Dur);
      if (start + count > length) {
        if (start < length && length - start > 1) {
          count = length - start;
          layout.cut.insert(static_cast<std::int32_t>(i));
        } else {
          start = 0;
          count = length;
          layout.reset.insert(static_cast<std::int32_t>(i));
        }
      }
    }
    total += silence + count;
    layout.starts.push_back(static_cast<std::int64_t>(start));
    layout.lengths.push_back(static_cast<std::int64_t>(count));
  }
  return total;
}

int vse_server::startSessionWithId(std::int32_t id) {
  std::lock_guard<std::mutex> start(sessionStartLock);
  const auto session = getSession(id);
  if (!session) return sesErrNumber(sesErrNoSession);
  if (session->encodingStatus() == sesStatusEncoding) {
    session->markUpdated();
    return sesErrNumber(sesErrAlreadyEncoding);
  }
  // A config or group of another user (an id recycled after a delete) is
  // not this session's.
  const auto config = session->configId() > 0 ? configStore.configSnapshot(session->configId()) : nullptr;
  const auto group = session->configGroupId() > 0 ? configs.getConfigGroup(session->configGroupId(), 0) : nullptr;
  const bool ownConfig = config && config->usr_id == session->owner();
  const bool ownGroup = group && group->usr_id == session->owner();
  if (!ownConfig && !ownGroup) {
    session->markUpdated();
    return sesErrNumber(sesErrNoConfig);
  }
  if (session->sourceId() <= 0 || !sources.getSource(session->sourceId(), session->owner())) {
    session->markUpdated();
    return sesErrNumber(sesErrNoSource);
  }
  if (session->encodingStatus() != sesStatusPaused) {
    const int prepared = session->prepare();
    if (prepared != 0) {
      session->setEncodingStatus(sesStatusFailed);
      reportSessionStartError(*session, sesErrNumber(session->encodingError()), 0);
      std::fflush(stdout);
      session->markUpdated();
      return -1;
    }
  }
  std::printf("\nvse_server : session start mEncodingStatus %d  ", sesStatusNumber(session->encodingStatus()));
  std::fflush(stdout);
  // Queued before it enters the queue: a thread that takes it at once sets
  // "encoding" after this, never before.
  session->setEncodingStatus(sesStatusQueued);
  static_cast<void>(sessionQueue.startSessionWithId(id));
  session->markUpdated();
  return 0;
}

void vse_server::controlAllSessions(std::int32_t command, std::int64_t usrId) {
  if (command == 4) {
    const auto finished = sessionStore.matching([usrId](const service_session& session) {
      const enc_session_status status = session.encodingStatus();
      return (usrId < 0 || session.owner() == usrId) &&
             (status == sesStatusDone || status == sesStatusDoneOutputsMissing);
    });
    // Files are opened without the session store's lock, which every request needs.
    for (const auto& session : finished) {
      const enc_session_status before = session->encodingStatus();
      static_cast<void>(session->checkOutputs());
      if (session->encodingStatus() != before) session->markUpdated();
    }
    return;
  }
  if (command < 1 || command > 3) return;
  std::lock_guard<std::mutex> control(sessionControlLock);
  if (usrId < 0 && command == 2) return sessionQueue.stopAll();
  if (usrId < 0 && command == 3) return sessionQueue.pauseAll();
  for (const std::int32_t id : getSessionIds(usrId)) {
    const auto session = getSession(id);
    if (!session) continue;
    if (command == 1) {
      const enc_session_status status = session->encodingStatus();
      const bool startable = status == sesStatusIdle || status == sesStatusStopped || status == sesStatusPaused;
      if (startable && !sessionQueue.isQueuedOrStarted(id)) static_cast<void>(startSessionWithId(id));
    } else {
      static_cast<void>(command == 2 ? stopSession(id) : pauseSession(id));
    }
  }
}

int vse_server::deleteSession(std::int32_t id, bool removeOutputs, bool beingMade) {
  {
    std::lock_guard<std::mutex> start(sessionStartLock);
    const auto session = beingMade ? sessionBeingMade(id) : getSession(id);
    if (!session) return -1;
    if (session->isQueuedOrEncoding()) {
      std::printf("\nvse_server : can't delete session (started or encoding) : status = %d",
                  sesStatusNumber(session->encodingStatus()));
      std::fflush(stdout);
      return -2;
    }
    // Out of every lookup first: a poll during the delete finds no session,
    // never one already unlinked from its source and config.
    sessionStore.erase(id);
    if (removeOutputs) static_cast<void>(session->cleanOutputs());
    const std::int32_t configId = session->configId();
    session->unlink();
    if (const auto config = configId > 0 ? configStore.configSnapshot(configId) : nullptr;
        config && !config->isPreset) {
      const auto user = firstSessionUsing(
          [id, configId](const service_session& other) { return other.id() != id && other.configId() == configId; });
      if (user) {
        std::printf("\nvse_server : can't delete Config (id %d) (still used by session %d)", configId, *user);
        std::fflush(stdout);
      } else {
        static_cast<void>(configs.deleteConfig(configId, true));
      }
    }
  }
  // Saved without the start lock: deletes that come together share one
  // write of the whole state instead of writing it once each, one after
  // another.
  if (!beingMade) saveServerState(*this);
  // What the session held is gone with the last reference above (a request
  // still reading it lets go of it soon).
  returnFreedMemory();
  return 0;
}

void vse_server::returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void vse_server::keepAllocatorThresholds() {
#if defined(__GLIBC__)
  // The allocator raises its thresholds to the largest block freed so far
  // (the state document of a thousand sessions: megabytes), and from then
  // on keeps that much free at the top of every worker thread's heap, where
  // no trim reaches: sixty-four workers that each wrote the state once kept
  // hundreds of megabytes. Fixed thresholds (the allocator's own starting
  // values) keep larger blocks mapped on their own, handed back when freed,
  // and each heap's free top at most that large.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

std::int32_t vse_server::sessionCount() { return sessionStore.count(); }

std::int32_t vse_server::sessionCountWithStatus(enc_session_status status) {
  return sessionStore.countWithStatus(status);
}

int vse_server::isCalcLoudnessEnabled(std::int64_t usrId) { return settingsStore.calcLoudnessEnabled(usrId); }

void vse_server::addEncThread(std::unique_ptr<encoding_worker> thread) { encThreads.add(std::move(thread)); }
