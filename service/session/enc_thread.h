#pragma once

#include "service/core/enc_session_queue.h"
#include "service/core/encoding_worker.h"
#include "service/model/loudness_values.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class vse_server;
class enc_session;
class enc_source;

// How long an encoding thread waits for a measurement its session's source
// runs itself: it looks once a second (kPause) and gives up after kChecks
// looks that saw the measurement no further on than the best seen before;
// the looks that saw it move on are not counted.
class measurement_wait {
 public:
  static constexpr std::chrono::seconds kPause{1};
  static constexpr int kChecks = 120;

  // One look at the measurement's progress (percent): true when it moved on,
  // which the session then shows.
  bool advanced(double progress) {
    if (progress > best_) {
      best_ = progress;
      return true;
    }
    --left_;
    return false;
  }
  // Whether the looks without progress have used up the wait.
  bool spent() const { return left_ < 1; }
  double best() const { return best_; }

 private:
  double best_ = 0.0;
  int left_ = kChecks;
};

// One of the service's four encoding threads: takes the next queued
// session, runs its input loudness pass and its frames, and acts on pause
// and stop requests between two steps.
class enc_thread : public encoding_worker {
 public:
  // Starts the thread; throws std::system_error when none can be started.
  enc_thread(enc_session_queue& queue, vse_server& server);
  ~enc_thread() override;

  enc_thread(const enc_thread&) = delete;
  enc_thread& operator=(const enc_thread&) = delete;

  void stopAndJoin() override;

  std::atomic<std::int32_t> mIndex{-1};

 private:
  void encThreadLoop();
  // Runs one session until it ends, pauses or stops: its phases below, in
  // order. Each phase that can leave the session early answers true when it
  // has (stopped, paused, failed or the thread ending).
  void runSession(std::int32_t id);
  // Marks the session encoding (a resumed one goes on where it stopped) and,
  // on a first start, takes the source's own loudness measurement or begins
  // the session's input loudness pass.
  bool beginSession(enc_session& session, const std::shared_ptr<enc_source>& source, std::int32_t id,
                    std::optional<io::swagger::server::model::LoudnessValues>& measured);
  // Waits for the source's own measurement, showing its progress.
  bool awaitSourceLoudness(enc_session& session, enc_source& source, std::int32_t id,
                           std::optional<io::swagger::server::model::LoudnessValues>& measured);
  // The session's input loudness pass, once the source's files are there.
  bool runInputLoudnessPass(enc_session& session, const std::shared_ptr<enc_source>& source, std::int32_t id,
                            const std::optional<io::swagger::server::model::LoudnessValues>& measured);
  // The frames, until the encode ends, fails or is asked to stop or pause.
  // True when a frame ended the run (its last, or a failure), false when the
  // thread left it at a check (paused, stopped, the thread ending).
  bool runFrames(enc_session& session, std::shared_ptr<enc_source> source, std::int32_t id);
  // The ending status, the session log and the state file; a paused
  // session keeps its position.
  void leaveSession(enc_session& session, std::int32_t id, bool ranToEnd);
  // At a check point: handles pending requests when something changed.
  // The session's own status then says whether to leave it.
  void requestCheck(std::int32_t ownId);
  // 1 when the thread is asked to end, the session's status when it was
  // stopped (3) or paused (4), else 0.
  int checkPoint(std::int32_t id);
  // Sleeps, or less when the thread is asked to end.
  void sleepFor(std::chrono::milliseconds pause);

  std::atomic<bool> mStop{false};
  // Whether the session at hand was left because the thread is ending.
  bool mCutShort = false;
  enc_session_queue& mQueue;
  vse_server& mServer;
  std::shared_ptr<enc_session> mCurSession;
  std::int32_t mLastChangeCount = 0;
  std::mutex mSleepLock;
  std::condition_variable mWake;
  std::thread mThread;
};

// Finishes the sessions a stop sweep took out of the queue: the finishing
// step of each with its source, then its status (3 stopped while it ran,
// else 0 idle). Runs without the queue mutex.
void finishStoppedSessions(vse_server& server, const std::vector<enc_session_queue::stop_decision>& decided);

// Hands the service its four encoding threads.
void startEncThreads(vse_server& server);
