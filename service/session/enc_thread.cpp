#include "service/session/enc_thread.h"

#include "service/core/server_state.h"
#include "service/core/service_vocabulary.h"
#include "service/core/vse_server.h"
#include "service/core/worker_budget.h"
#include "service/session/enc_session.h"
#include "service/sources/enc_source_maker.h"
#include "service/tables/settings_vocabulary.h"

#include <chrono>
#include <cstdio>
#include <span>
#include <system_error>

using io::swagger::server::model::LoudnessValues;

namespace {

// The CPUs' shares of the sessions' encoders are made for this many.
constexpr int kEncThreadCount = static_cast<int>(worker_budget::kEncodingThreads);
constexpr int kDownloadChecks = 120;  // one-second checks for a source's files
constexpr auto kIdlePoll = std::chrono::milliseconds(200);
constexpr auto kSlowPoll = std::chrono::seconds(1);
// What checkPoint gives when the thread is asked to end (beside the session
// statuses it gives).
constexpr int kThreadEnding = 1;

std::int64_t nowTicks() {
  using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
  return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void setStatus(enc_session& session, enc_session_status status) {
  session.mEncodingStatus = status;
  ++session.mUpdateCounter;
}

// The time and speed figures are written under the session lock that status
// answers take.
void updateElapsed(enc_session& session) {
  std::lock_guard<std::mutex> guard(session.mLock);
  session.mEncodingTimeMs = static_cast<std::int32_t>((nowTicks() - session.mStartTime) / 10000);
}

// After each frame: the elapsed time and the speed the frame step gives.
void updateFigures(enc_session& session, std::int32_t speed) {
  std::lock_guard<std::mutex> guard(session.mLock);
  session.mEncodingTimeMs = static_cast<std::int32_t>((nowTicks() - session.mStartTime) / 10000);
  session.mSpeed = speed;
}

void say(const char* format, auto... values) {
  std::printf(format, values...);
  std::fflush(stdout);
}

// The run ends for the finishing of its outputs (`began`: the encode had
// begun); the output meter's readings of the encoder's drain go on to the
// loudness.
run_end endRun(session_phases& phases, bool began) {
  run_end ended = phases.run.endRun(began);
  foldOutputMeter(phases);
  return ended;
}

// The post actions of the outputs a frame ended, in order, each after the
// run's end: the frame's own source's or those of the sources named (a
// source no longer there has none).
void runPostActions(session_phases& phases, enc_source& source, std::span<const session_run::track_end> ended) {
  for (const session_run::track_end& end : ended) {
    if (!end.sourceId) {
      static_cast<void>(phases.outputs.runPostActions(source, endRun(phases, true), end.outputIndex));
    } else if (const auto other = asEncSource(phases.session.mServer->sources.getSource(*end.sourceId, 0))) {
      static_cast<void>(phases.outputs.runPostActions(*other, endRun(phases, true), end.outputIndex));
    }
  }
}

// The album's next track of a continuous output: the track's own files
// are finished, the session moves on to the next track, the run sets it
// up, the loudness decides for it and the run takes that.
int beginNextTrack(session_phases& phases, enc_source& source) {
  enc_session& session = phases.session;
  if (session.mAlbum.outToSameFile == 0) phases.outputs.syncWritten();
  {
    // State saves and status answers read these under the lock.
    std::lock_guard<std::mutex> guard(session.mLock);
    // A track written to files of its own is complete once the next begins.
    if (session.mAlbum.outToSameFile == 0) phases.outputs.markFilesFinished();
    ++session.mAlbum.trackNr;
  }
  const session_run::track_start next = phases.run.nextAlbumTrack();
  runPostActions(phases, source, next.ended);
  if (next.result != 0) return next.result;
  if (next.measured) phases.loudness.startAlbumTrack(*next.measured, next.rendersOnly);
  handLoudnessToRun(phases);
  phases.run.startTrackProgramme();
  return 0;
}

}  // namespace

session_phases::session_phases(enc_session& owner)
    : session(owner), run(owner.mRun), loudness(owner.mLoudness), outputs(owner.mOutputs) {}

void handLoudnessToRun(session_phases& phases) { phases.run.takeLoudness(phases.loudness.decision()); }

int startInputLoudness(session_phases& phases, enc_source& source) {
  const int started = phases.loudness.startInputLoudness(source, phases.outputs.logPath("_lds_in.txt"));
  // The pass measures the output through the input stage, with the gain an
  // album's figures decided at the set-up.
  handLoudnessToRun(phases);
  return started;
}

int startInputLoudness(enc_session& session, enc_source& source) {
  session_phases phases(session);
  return startInputLoudness(phases, source);
}

void foldOutputMeter(session_phases& phases) {
  phases.loudness.foldOutputMeter(phases.run.outputMeter());
  phases.run.clearOutputMeter();
}

int runFrame(session_phases& phases, enc_source& source, bool silence) {
  // The loudness decides between frames (and for an album's next track in
  // the hand-over below): the frame runs under what it decided last.
  handLoudnessToRun(phases);
  const session_run::frame_step step = phases.run.processElementsFrame(source, silence);
  foldOutputMeter(phases);
  if (!step.ended.empty()) {
    runPostActions(phases, source, step.ended);
    return step.result;
  }
  return step.nextTrack ? beginNextTrack(phases, source) : step.result;
}

int runFrame(enc_session& session, enc_source& source, bool silence) {
  session_phases phases(session);
  return runFrame(phases, source, silence);
}

session_run::frame_step stepFrame(session_phases& phases, enc_source& source) {
  session_run::frame_step step;
  step.silence = phases.run.takePrerollFrame();
  const auto start = std::chrono::steady_clock::now();
  step.result = runFrame(phases, source, step.silence);
  step.microseconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  step.samples = phases.run.frameSamples();
  step.speed = phases.run.countFrame(step.samples, step.microseconds);
  return step;
}

void finishStoppedSessions(vse_server& server, const std::vector<enc_session_queue::stop_decision>& decided) {
  for (const auto& decision : decided) {
    const auto session = asEncSession(server.getSession(decision.id));
    if (!session) continue;
    session_phases phases(*session);
    const enc_session_status oldStatus = session->mEncodingStatus;
    const auto source = asEncSource(server.sources.getSource(session->mSourceId, 0));
    // The outputs written so far are finished as those of a complete encode,
    // but a stopped session shows how far it got.
    const float reached = session->mProgress;
    if (source) static_cast<void>(phases.outputs.runPostActions(*source, endRun(phases, decision.wasStarted), 0));
    if (decision.wasStarted) {
      session->setProgress(reached);
      // Saved before it is seen, as an encode's end: the outputs a client
      // sees listed with the stop survive a crash.
      phases.outputs.syncWritten();
      session->mEndingStatus = sesStatusNumber(sesStatusStopped);
      saveServerState(server);
      setStatus(*session, sesStatusStopped);
      session->mEndingStatus = -1;
      phases.run.releaseWorkingState();
    } else {
      setStatus(*session, sesStatusIdle);
      if (source) source->closeAdmMedia();
      phases.run.closeReaders();
    }
    say("\nvse_server : Session %d status set to %d (was %d)   checkForSessionsToStop", decision.id,
        sesStatusNumber(session->mEncodingStatus.load()), sesStatusNumber(oldStatus));
  }
}

void startEncThreads(vse_server& server) {
  for (int i = 0; i < kEncThreadCount; ++i) {
    auto thread = std::make_unique<enc_thread>(server.sessionQueue, server);
    thread->mIndex = i;
    server.addEncThread(std::move(thread));
  }
}

enc_thread::enc_thread(enc_session_queue& queue, vse_server& server) : mQueue(queue), mServer(server) {
  mThread = std::thread([this] { encThreadLoop(); });
}

enc_thread::~enc_thread() { stopAndJoin(); }

void enc_thread::stopAndJoin() {
  {
    std::lock_guard<std::mutex> guard(mSleepLock);
    mStop = true;
  }
  mWake.notify_all();
  mQueue.wakeAll();
  if (mThread.joinable()) mThread.join();
  mCurSession.reset();
}

void enc_thread::requestCheck(std::int32_t ownId) {
  const std::int32_t count = mQueue.changeCount();
  if (count == mLastChangeCount) return;
  mLastChangeCount = count;
  std::vector<enc_session_queue::stop_decision> decided;
  static_cast<void>(mQueue.checkForSessionsToStop(ownId, &decided));
  finishStoppedSessions(mServer, decided);
  static_cast<void>(mQueue.processPauseRequests());
}

void enc_thread::encThreadLoop() {
  while (!mStop) {
    const std::int32_t seen = mQueue.changeCount();
    std::vector<enc_session_queue::stop_decision> decided;
    static_cast<void>(mQueue.checkForSessionsToStop(-1, &decided));
    finishStoppedSessions(mServer, decided);
    static_cast<void>(mQueue.processPauseRequests());
    const std::int32_t id = mQueue.nextSessionToStart();
    if (id <= 0) {
      // Woken early by any new request (and at shut-down).
      if (id == 0) mQueue.waitForChange(seen, kIdlePoll);
      continue;
    }
    runSession(id);
  }
}

void enc_thread::sleepFor(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mSleepLock);
  mWake.wait_for(lock, pause, [this] { return mStop.load(); });
}

int enc_thread::checkPoint(std::int32_t id) {
  // A stop asked for before the thread was told to end is carried out first
  // (shut-down asks both): the session ends stopped, its outputs finished,
  // never cut short and shown done.
  requestCheck(id);
  if (mStop) {
    mCutShort = true;
    return kThreadEnding;
  }
  const enc_session_status status = mCurSession->mEncodingStatus;
  // Queued while this thread runs it: another thread took a pause of it and
  // a start came before this thread looked. It leaves it as paused, and the
  // queued start resumes it where it is; running on, it would end the
  // session under the start, and the start would run it once more.
  if (status == sesStatusQueued) return sesStatusNumber(sesStatusPaused);
  return status == sesStatusStopped || status == sesStatusPaused ? sesStatusNumber(status) : 0;
}

void enc_thread::runSession(std::int32_t id) {
  mCurSession = asEncSession(mServer.getSession(id));
  if (!mCurSession) {
    mQueue.sessionEnded(id);
    return;
  }
  session_phases phases(*mCurSession);
  mCutShort = false;
  std::shared_ptr<enc_source> source = asEncSource(mServer.sources.getSource(phases.session.mSourceId, 0));
  std::optional<LoudnessValues> measured;
  bool left = beginSession(phases, source, id, measured);
  // A resumed pass goes on under what the loudness decided before it.
  handLoudnessToRun(phases);
  if (!left) left = runInputLoudnessPass(phases, source, id, measured);
  const bool ranToEnd = !left && runFrames(phases, source, id);
  leaveSession(phases, id, ranToEnd);
  // The thread keeps no session it has left: a deleted one goes at once.
  mCurSession.reset();
}

bool enc_thread::beginSession(session_phases& phases, const std::shared_ptr<enc_source>& source, std::int32_t id,
                              std::optional<LoudnessValues>& measured) {
  enc_session& session = phases.session;
  // The state file learns at once that the session encodes: after a crash
  // the restart then finds it stopped, with the outputs it had begun.
  if (session.mEncodingSubState != enc_session::subStateNotBegun) {
    // A paused session comes back where it stopped.
    if (session.mEncodingSubState == enc_session::subStateReady && session.mEncodingStatus != sesStatusEncoding) {
      std::lock_guard<std::mutex> guard(session.mLock);  // status answers read it
      session.mStartTime = nowTicks();
    }
    setStatus(session, sesStatusEncoding);
    saveServerState(mServer);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(session.mLock);
    session.mStartTime = nowTicks();
  }
  session.mEncodingStatus = sesStatusEncoding;
  saveServerState(mServer);
  if (source) measured = source->getLoudnessValues();
  const bool use = (session.mEncoderType != encTypeVimoCodec || !phases.run.limits()) &&
                   session.mAlbum.oneSource == 0 && measured &&
                   !(measured->getLoudnessTPValid() == 0 && phases.loudness.plan().normMode != maxILModeOff);
  if (use) return awaitSourceLoudness(phases, *source, id, measured);
  measured.reset();
  bool left = false;
  const int started = source ? startInputLoudness(phases, *source) : sesErrNumber(sesErrNoSource);
  // A pass that cannot begin fails the session instead of running on
  // without its measurement.
  if (started != 0) {
    session.setErrorIfNone(static_cast<enc_session_error>(started));
    left = true;
  }
  ++session.mUpdateCounter;
  return left;
}

bool enc_thread::awaitSourceLoudness(session_phases& phases, enc_source& source, std::int32_t id,
                                     std::optional<LoudnessValues>& measured) {
  enc_session& session = phases.session;
  const int index = mIndex;
  measurement_wait wait;
  bool left = false;
  while (measured && measured->getLoudnessValid() == 2) {
    session.mEncodingSubState = enc_session::subStateInputLoudness;
    sleepFor(measurement_wait::kPause);
    measured = source.getLoudnessValues();
    if (!measured) break;
    if (wait.advanced(measured->getLoudnessProgress())) {
      session.setProgress(static_cast<float>(wait.best() * 25.0 / 100.0));
      phases.loudness.showSourceProgress(*measured);
    }
    if (wait.spent()) {
      session.mEncodingStatus = sesStatusFailed;
      session.mEncodingSubState = enc_session::subStateEnded;
      left = true;
      break;
    }
    const int check = checkPoint(id);
    if (check == kThreadEnding) say("\nvse_server : ENC THREAD (%d) STOPPED !  ses %d ", index, id);
    if (check == sesStatusNumber(sesStatusStopped))
      say("\nvse_server : enc thread (%d) current ENC (%d) STOPPED ! ", index, id);
    if (check == sesStatusNumber(sesStatusPaused)) say("\nvse_server : enc thread current ENC (%d) PAUZED ! ", id);
    if (check != 0) {
      left = true;
      break;
    }
  }
  if (measured && measured->getLoudnessValid() == 1) {
    phases.loudness.takeSourceLoudness(*measured);
    session.mEncodingSubState = enc_session::subStateReady;
  }
  return left;
}

bool enc_thread::runInputLoudnessPass(session_phases& phases, const std::shared_ptr<enc_source>& source,
                                      std::int32_t id, const std::optional<LoudnessValues>& measured) {
  enc_session& session = phases.session;
  const int index = mIndex;
  int downloadBudget = kDownloadChecks;
  bool passBegun = phases.run.passPosition().sampleStart != session.mSubSessionStart;
  while (session.mEncodingSubState < enc_session::subStateReady) {
    const int check = checkPoint(id);
    if (check == kThreadEnding) say("\nvse_server : ENC THREAD (%d) STOPPED !  ses %d ", index, id);
    if (check == sesStatusNumber(sesStatusStopped)) say("\nvse_server : enc thread current ENC (%d) STOPPED ! ", id);
    if (check == sesStatusNumber(sesStatusPaused)) say("\nvse_server : enc thread current ENC (%d) PAUZED ! ", id);
    if (check != 0) return true;
    if (!source) {
      session.setError(sesErrNoSource);
      return true;
    }
    if (!passBegun) {
      if (!session.isSourceReady()) {
        sleepFor(kSlowPoll);
        --downloadBudget;
        say("\nvse_server : enc thread (%d)  WAITING 4 files to be downloaded (ses %d) !! ", index, id);
        if (downloadBudget <= 0) {
          session.mEncodingStatus = sesStatusFailed;
          return true;
        }
        updateElapsed(session);
        continue;
      }
      const std::int64_t total = phases.run.rangeOf(*source);
      say("\nvse_server : enc thread current ENC (%d) LDS STARTED on thread %d : total smpls %ld ", id, index,
          static_cast<long>(total));
      passBegun = true;
    }
    const int done = phases.loudness.calcPreEncInpLoudness(*source);
    if (done < 0 || session.mEncodingError != sesErrOk) return true;  // the pass recorded its failure
    if (done != 0) {
      session.mEncodingSubState = enc_session::subStateReady;
      ++session.mUpdateCounter;
    }
    updateElapsed(session);
    if (done != 0) static_cast<void>(phases.loudness.calcAdjGain(measured, false));
  }
  return false;
}

bool enc_thread::runFrames(session_phases& phases, std::shared_ptr<enc_source> source, std::int32_t id) {
  enc_session& session = phases.session;
  const int index = mIndex;
  std::uint64_t frames = 0;
  while (session.mEncodingSubState == enc_session::subStateReady ||
         session.mEncodingSubState == enc_session::subStateLastFrameRead) {
    const int check = checkPoint(id);
    if (check == kThreadEnding) say("\nvse_server : ENC THREAD (%d) STOPPED !   ses %d", index, id);
    if (check == sesStatusNumber(sesStatusStopped))
      say("\nvse_server : enc thread current ENC (%d) STOPPED on thread %d! ", id, index);
    if (check == sesStatusNumber(sesStatusPaused)) say("\nvse_server : enc thread current ENC (%d) PAUZED ! ", id);
    if (check != 0 || !source) break;
    if (frames == 0)
      say("\nvse_server : enc thread current ENC (%d) STARTED on thread %d : total smpls %ld ", id, index,
          static_cast<long>(phases.run.passPosition().totalSamples));
    const session_run::frame_step step = stepFrame(phases, *source);
    // An album track's frame may have moved the session to the next track's source.
    if (session.mSourceId != source->srcId) source = asEncSource(mServer.sources.getSource(session.mSourceId, 0));
    updateFigures(session, step.speed);
    ++frames;
    if (step.result != 0) return true;
  }
  return false;
}

void enc_thread::leaveSession(session_phases& phases, std::int32_t id, bool ranToEnd) {
  enc_session& session = phases.session;
  // A pause (or a pause and a start) that came while the last frame's
  // outputs were being finished is too late: the run is over, its outputs
  // complete and its exporters closed, so it ends as any run does; kept for
  // a resume, the resume would find nothing left to write and fail it.
  const auto endingNow = [&session, ranToEnd] {
    const enc_session_status status = session.mEncodingStatus;
    return ranToEnd && (status == sesStatusPaused || status == sesStatusQueued) ? sesStatusEncoding : status;
  };
  // Paused, or paused and started again while this thread left it (queued):
  // position, sub-state and outputs stay for the resume.
  if (const enc_session_status status = endingNow(); status == sesStatusPaused || status == sesStatusQueued) {
    mQueue.sessionEnded(id);
    return;
  }
  // A start of this session waits until it has left the thread.
  const auto hold = mServer.holdSessionStarts();
  {
    std::lock_guard<std::mutex> guard(session.mLock);
    session.mDoneTime = nowTicks();
    session.mEncodingTimeMs = static_cast<std::int32_t>((session.mDoneTime - session.mStartTime) / 10000);
    session.mSpeed = phases.run.speed();
  }
  enc_session_status ending = endingNow();
  if (ending == sesStatusEncoding && mCutShort) {
    // The thread ends in the middle of the encode: it has neither ended nor
    // failed. The state keeps it encoding, its outputs begun, so that a
    // restart finds it stopped without a cut file.
    say("\nvse_server : enc thread ENC (%d) cut short by the thread's end", id);
  } else if (ending == sesStatusEncoding) {
    // An encode that ends without a single written file has failed, whatever
    // its frames said.
    if (session.mEncodingError == sesErrOk && !phases.outputs.hasWrittenOutput()) {
      say("\nvse_server : enc thread ENC (%d) wrote no output file", id);
      session.setError(sesErrFileWriter);
    }
    if (session.mEncodingError != sesErrOk) {
      // Its unfinished outputs go before it is seen failed: a client that
      // sees the failure never sees them listed. The run ends first, so that
      // nothing writes the files again once they are gone.
      static_cast<void>(endRun(phases, true));
      phases.outputs.dropUnfinished();
      ending = sesStatusFailed;
    } else {
      session.mEncodingSubState = enc_session::subStateEnded;
      ending = sesStatusDone;
    }
  } else if (ending == sesStatusFailed) {
    static_cast<void>(endRun(phases, true));
    phases.outputs.dropUnfinished();
  }
  // The end is on disk before any client can see it: a crash right after a
  // client saw the encode done finds its outputs finished in the state, not
  // begun (which the restart would remove).
  if (ending == sesStatusDone) phases.outputs.syncWritten();
  session.mEndingStatus = sesStatusNumber(ending);
  phases.outputs.writeSessionLog();
  saveServerState(mServer);
  session.mEncodingStatus = ending;
  session.mEndingStatus = -1;
  ++session.mUpdateCounter;
  if (ending != sesStatusEncoding) {
    phases.run.releaseWorkingState();
    vse_server::returnFreedMemory();
  }
  const loudness_input::position reached = phases.run.passPosition();
  say("\nvse_server : enc thread ENC (%d) DONE : total smpls %ld   total done %lld  smpl start %ld speed (smpls/s) %d",
      id, static_cast<long>(reached.totalSamples), static_cast<long long>(session.mSamplesDone),
      static_cast<long>(reached.sampleStart), session.mSpeed);
  mQueue.sessionEnded(id);
}
