// The service object itself: construction, shut-down, post actions and the
// external tools. Its operations are in one file per family:
// vse_server_sessions.cpp, vse_server_uploads.cpp, vse_server_aliases.cpp;
// the facets it holds have classes of their own (config_operations,
// album_operations, source_operations, user_settings, chooser_jobs,
// preview_player).
#include "service/core/vse_server.h"

#include "service/core/log_text.h"
#include "service/core/private_files.h"
#include "service/core/process_runner.h"
#include "service/core/server_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

vse_server::vse_server(service_paths paths_, user_id_key key, initial_account initial)
    : paths(std::move(paths_)),
      users(std::move(key), initial),
      shutdownSleep_([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }) {
  // What the service and the tools it runs create (uploads, outputs, logs:
  // the users' work) is its owner's alone, as the settings folder is.
  ::umask(S_IRWXG | S_IRWXO);
  keepAllocatorThresholds();
  if (!restrictPublicFolders(paths.publicDir)) {
    std::printf("\nvse_server : the folders in %s could not be made owner-only", logText(paths.publicDir).c_str());
    std::fflush(stdout);
  }
  users.createUser(initial.name, initial.password);
  // A login that worked out an older user record anew with today's rounds.
  users.setRecordsChanged([this] { static_cast<void>(saveServerState(*this)); });

  // The four encoding threads are handed over by the session library
  // (startEncThreads) once sessions can be encoded.
  std::printf("\nvse_server INTEL\n");
  std::fflush(stdout);

  findPostActions();
  // Encodes without the FLAC tool only lack its outputs; the start goes on.
  static_cast<void>(findFlacEncoder());
  checkMp4box();
}

vse_server::~vse_server() { shutdown(); }

void vse_server::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  preview.stopPlayer(0, 0);
  stopSessionsAndWait();
  stopMediaJobs();
  const std::vector<std::unique_ptr<encoding_worker>> threads = encThreads.takeAll();
  sessionQueue.wakeAll();
  for (const auto& thread : threads) thread->stopAndJoin();
}

void vse_server::stopMediaJobs() {
  // Waited for without the source store's lock, which the jobs' own notifications may need.
  for (const auto& [id, source] : sourceStore.registered()) source->cancelMediaJobs();
}

void vse_server::stopSessionsAndWait() {
  const std::vector<std::int32_t> ids = getSessionIds(-1);
  // A session gone meanwhile (1) needs no stop.
  for (const std::int32_t id : ids) static_cast<void>(stopSession(id));
  // The sessions stop together: shut-down waits for all of them at once,
  // 0.4 s at most however many there are. One still running then is cut
  // by its thread's end; the state file has it encoding, so a restart
  // finds it stopped.
  constexpr int maxWaits = 40;
  std::vector<std::shared_ptr<service_session>> waited;
  for (const std::int32_t id : ids)
    if (auto session = getSession(id)) waited.push_back(std::move(session));
  for (int wait = 0; wait < maxWaits; ++wait) {
    const bool running =
        std::any_of(waited.begin(), waited.end(), [](const auto& session) { return session->isQueuedOrEncoding(); });
    if (!running) break;
    shutdownSleep_(std::chrono::milliseconds(10));
  }
}

void vse_server::setShutdownSleep(std::function<void(std::chrono::milliseconds)> sleep) {
  shutdownSleep_ = std::move(sleep);
}

void vse_server::findPostActions() {
  std::error_code ec;
  if (!fs::is_directory(paths.postActionsDir, ec)) return;
  for (fs::directory_iterator entry(paths.postActionsDir, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    postActions[name] = entry->path().string();
  }
}

void vse_server::getPostActionNames(std::vector<std::string>& names) const {
  for (const auto& action : postActions) names.push_back(action.first);
}

std::string vse_server::getPostActionPath(const std::string& name) const {
  const auto found = postActions.find(name);
  return found == postActions.end() ? std::string() : found->second;
}

outcome vse_server::findFlacEncoder() {
  const char* path = std::getenv("PATH");
  if (!path || !*path) {
    std::printf("\nError: Could not retrieve PATH environment variable\n");
    return outcome::failure("PATH is not set");
  }
  const std::string found = findExecutable("flac");
  if (found.empty()) return outcome::failure("no flac on PATH");
  std::printf("\nFLAC encoder found at %s\n", logText(found, logPathBytes).c_str());
  tools_.setFlacEncoder(found);
  return outcome::success();
}

std::string vse_server::getFlacEncoderPath() const { return tools_.flacEncoder(); }

void vse_server::checkMp4box() {
  const std::string tool = findExecutable(paths.mp4boxPath);
  if (tool.empty()) {
    std::printf("\nMP4Box binary NOT FOUND at %s!\n", logText(paths.mp4boxPath, logPathBytes).c_str());
    std::fflush(stdout);
    mp4boxAvailable = false;
    return;
  }
  mp4boxAvailable = true;
  // Only shows that the tool starts; what it prints, on either stream, is not needed.
  std::fflush(stdout);
  std::string printed;
  if (!runProcessCapture({tool, "-version"}, printed, 64 * 1024, true))
    std::printf("\nMP4Box at %s does not start\n", tool.c_str());
}
