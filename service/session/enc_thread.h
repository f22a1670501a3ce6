#pragma once

#include "service/core/enc_session_queue.h"
#include "service/core/encoding_worker.h"
#include "service/model/loudness_values.h"
#include "service/session/session_run.h"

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
class session_loudness;
class session_outputs;

// The phases of a session an orchestrator drives, bound once to the
// session's own: the run, its loudness and its outputs, and the session
// they report to. The orchestrator calls them and hands each what another
// returned; no phase reaches another.
struct session_phases {
  explicit session_phases(enc_session& owner);

  enc_session& session;
  session_run& run;
  session_loudness& loudness;
  session_outputs& outputs;
};

// The run takes what the loudness has decided (before the input loudness
// pass and the frames, and whenever the loudness decides anew).
void handLoudnessToRun(session_phases& phases);
// The session's input loudness pass begun, its log beside the outputs, and
// the run handed what the loudness decided so far (the pass measures the
// output through the input stage): what session_loudness::startInputLoudness
// answers.
int startInputLoudness(session_phases& phases, enc_source& source);
int startInputLoudness(enc_session& session, enc_source& source);
// The output meter's readings the run took and has not handed on go to the
// loudness phase.
void foldOutputMeter(session_phases& phases);
// One frame of the run (`silence`: one of pre-roll) and the hand-over of
// what it returned: the output meter's readings to the loudness, the ended
// outputs to their post actions, the album's next track begun (its files
// finished, the loudness decided for it and handed back to the run). The
// frame's result: 0 go on; -1 ended (post actions run) or failed (error
// set); 7 the encoder cannot be opened; 20 or 3 an album cannot move on.
int runFrame(session_phases& phases, enc_source& source, bool silence);
int runFrame(enc_session& session, enc_source& source, bool silence);
// One step of the frame loop: a frame of pre-roll silence while any is
// left, else the next frame of the range, timed with its hand-over for the
// speed (what was handed on is no longer in the step).
session_run::frame_step stepFrame(session_phases& phases, enc_source& source);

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
  bool beginSession(session_phases& phases, const std::shared_ptr<enc_source>& source, std::int32_t id,
                    std::optional<io::swagger::server::model::LoudnessValues>& measured);
  // Waits for the source's own measurement, showing its progress.
  bool awaitSourceLoudness(session_phases& phases, enc_source& source, std::int32_t id,
                           std::optional<io::swagger::server::model::LoudnessValues>& measured);
  // The session's input loudness pass, once the source's files are there.
  bool runInputLoudnessPass(session_phases& phases, const std::shared_ptr<enc_source>& source, std::int32_t id,
                            const std::optional<io::swagger::server::model::LoudnessValues>& measured);
  // The frames, until the encode ends, fails or is asked to stop or pause.
  // True when a frame ended the run (its last, or a failure), false when the
  // thread left it at a check (paused, stopped, the thread ending).
  bool runFrames(session_phases& phases, std::shared_ptr<enc_source> source, std::int32_t id);
  // The ending status, the session log and the state file; a paused
  // session keeps its position.
  void leaveSession(session_phases& phases, std::int32_t id, bool ranToEnd);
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
