#pragma once

#include "service/core/config_group.h"
#include "service/core/enc_config.h"
#include "service/core/enc_file.h"
#include "service/core/service_session.h"
#include "service/core/service_vocabulary.h"
#include "service/core/session_codes.h"
#include "service/model/loudness_values.h"
#include "service/model/metadata_kv.h"
#include "service/model/output_settings.h"
#include "service/session/session_loudness.h"
#include "service/session/session_outputs.h"
#include "service/session/session_plan.h"
#include "service/session/session_run.h"
#include "service/sources/enc_source.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class session_setup;
struct session_decisions;
class vse_server;

// One request to encode one source (or one album track) with a stand-alone
// config or with configs of one config group: identity and links, the album
// track it encodes, its lock and its status (error code and reason, warning
// bits, progress, bit rates). The phases of the encode are objects of their
// own, each in a header named for it: the plan (mSetup), the frame loop
// (mRun), the loudness (mLoudness) and the outputs (mOutputs). Held by
// shared pointer in the server's session map; refers to its source, config,
// group and album by id and looks them up through the server, which outlives
// every session.
class enc_session : public service_session {
 public:
  // Channels a session frame carries, and slots of the per-channel-id tables.
  static constexpr int maxChannels = session_plan::maxChannels;
  static constexpr int maxChannelIds = session_run::maxChannelIds;

  // A session with every default; used when sessions are restored.
  explicit enc_session(vse_server* server);
  // A session created for a request.
  enc_session(std::int32_t sessionId, std::int64_t userId, vse_server* server);

  enc_session(const enc_session&) = delete;
  enc_session& operator=(const enc_session&) = delete;

  // Links to the service state; each returns a code of enc_session_error.
  // A missing current or new object gives its code and keeps the stored id.
  [[nodiscard]] enc_session_error setConfigGroupId(std::int32_t id);  // 2 when a group is missing
  [[nodiscard]] enc_session_error setConfigId(std::int32_t id);       // 2 when a config is missing
  [[nodiscard]] enc_session_error setAlbumId(std::int32_t id);        // 20 when an album is missing
  // Leaves the current source's sessions and joins the new source's (which
  // reports the change); 3 when a source is missing.
  [[nodiscard]] enc_session_error setSourceId(std::int32_t id);
  // Copies the settings and remembers them as the owner's last used ones.
  int setOutputSettings(const io::swagger::server::model::Output_settings& settings);
  // Registers a non-empty name with the server's batches, with the folder
  // of the source's first file as the batch folder; an empty name changes nothing.
  int setBatchName(const std::string& name);

  // The alias of the folder holding the source's first file; "" when there
  // is no such source, file or alias.
  std::string getSourceFolderAlias() const;

  // Everything a status answer shows, read under mLock.
  session_status status() const override;

  // True when the source exists and all its media are ready.
  bool isSourceReady() const;

  // Appends an output file: the entry becomes the owner's and is marked as
  // a session output. Returns 0.
  int addFile(std::shared_ptr<enc_file> file);
  int addFile(enc_file file);
  // True when an output file has exactly this path.
  bool hasFile(const std::string& path) const;
  // The path itself when no output file has it, else the first free of
  // base-2 .. base-999 followed by the extension (base-999 when all are taken).
  std::string makeUniqueFileName(const std::string& path) const;

  // Sets the 45 linear base gains from three levels in dB: A for channels
  // 0..7, B for 9..16, C for 17; a level of -144 or below mutes, every other
  // channel keeps 1.0.
  void setOutputGains(float levelA, float levelB, float levelC);

  // Adds the session's entry keys to `entry`. A session without a positive
  // id, source, or config/config group adds nothing (and so is not stored).
  void toJson(juce::DynamicObject& entry) const;
  // Restores the session from one entry; ids are set without linking.
  // Queued and paused sessions come back idle, encoding ones stopped.
  // Output files that no longer open are dropped. 0 when at least one
  // output file is still there, else -1.
  [[nodiscard]] int fromJson(const juce::var& entry);
  void saveState(juce::DynamicObject& entry) const override { toJson(entry); }

  // "v2.3.0  built <date> - <time> Intel": informational, never read back.
  static std::string versionText();

  // The status an ending encode is saved with while clients still see it
  // encoding, as the state file's number (-1 when none): the state file says
  // the end before any client sees it.
  std::atomic<std::int32_t> mEndingStatus{-1};

  // ---- the phases ----

  void unlink() override;

  // The set-up (session_setup) chooses what the encode does into the plan
  // (mSetup); the outputs (mOutputs) are cleaned and checked.
  int prepare() override;
  // The set-up of this session, handed the phases it readies.
  session_setup setUp();
  int cleanOutputs() override;
  int checkOutputs() override { return mOutputs.check(); }

  // Sets mEncoderType under mLock: the encoding thread saves every
  // session's state while the next one is being set up.
  void setEncoderType(encoder_type type);
  // Takes what the set-up decided into the session's fields. The caller
  // holds mLock.
  void takeDecisions(const session_decisions& decided);

  // ---- finishing ----
  // A post-encode tool failed: warning 4096, and `reason` (the tool's name
  // and the first line of its error) printed and kept for the status answer
  // and the session log.
  void postToolFailed(const std::string& reason);
  // The texts of the warning bits for a status answer, the text of warning
  // 4096 followed by what the failed tools said. The caller holds mLock.
  std::vector<std::string> warningTexts() const;
  // The text of the session's error code for a status answer, followed by
  // its reason when it has one ("Read error: samples 20480 to 24575 of
  // song.flac cannot be read"); empty for a code without a text. The caller
  // holds mLock.
  std::string errorText() const;
  // Error 11 (a read of the source failed) with what it could not read.
  void readFailed(const std::string& reason);

  // ---- the one writer of the error code, the warnings and the progress ----
  // The phases report what they found through these; status answers and
  // state saves read the atomics on other threads.
  // Sets the error code (sesErrOk clears it) and answers it.
  enc_session_error setError(enc_session_error code);
  // Sets the error code unless one is set already: the first failure is
  // the one a client is told.
  void setErrorIfNone(enc_session_error code);
  // Raises warning bits (enc_session_warning).
  void addWarnings(std::uint64_t bits);
  // Clears warning bits that a new count starts over (the clips of a run's
  // first frame, of a headphone render being started).
  void clearWarnings(std::uint64_t bits);
  // The progress of the encode, in percent.
  void setProgress(float percent);
  // Sets mErrorReason under mLock.
  void setErrorReason(const std::string& reason);
  // The same when no reason was given yet: the first refusal is the one a
  // client is told.
  void setErrorReasonIfNone(const std::string& reason);

  // The registered source with this id, or none (an album track's source
  // too): the phases look their sources up through the session.
  std::shared_ptr<enc_source> findSource(std::int32_t id) const;

 private:
  // The one writer of mErrorReason; the caller holds mLock.
  void keepErrorReason(const std::string& reason);
  // The folder of the source's first file; none without a source or file.
  std::optional<std::string> sourceFolder() const;
  // Leaves the object `linkedId` names and joins the one `id` names; an id
  // of 0 or below joins nothing. `missing` when the current or the new object
  // is not there (the stored id stays).
  template <class Lookup, class Leave, class Join>
  enc_session_error relink(std::int32_t& linkedId, std::int32_t id, enc_session_error missing, Lookup lookup,
                           Leave leave, Join join);
  // A config's or group's record of the sessions using it.
  template <class Object>
  void leaveConfig(Object& object);
  template <class Object>
  void joinConfig(Object& object);

 public:
  // ---- identity, request and links (id, owner, album and source in the base) ----
  std::int32_t mAddedNr = 0;
  // Taken by readers that copy the status for an answer and by the set-up
  // while it changes layouts and channel maps.
  mutable std::mutex mLock;
  std::int64_t mSubSessionStart = 0;
  std::string mSubTimestamp;
  std::int32_t mSubSessionIndex = -1;
  std::int32_t mParentSessionId = -1;
  std::set<std::int32_t> mGroupConfigIds;
  std::map<std::int32_t, float> mGroupConfigBitrates;
  std::map<std::int32_t, float> mGroupConfigPeakBitrates;
  std::map<std::int32_t, float> mGroupConfigAvgBitrates;

  // ---- album track ----
  session_album mAlbum;

  // ---- batch and output settings ----
  std::string mBatchName;
  io::swagger::server::model::Output_settings mOutputSettings;

  // ---- status and results ----
  // Where an encode stands within its status (mEncodingSubState, the status
  // detail of the answers).
  enum class sub_state : std::int32_t {
    subStateNotBegun = 0,
    subStateInputLoudness = 1,  // the input loudness is waited for or measured
    subStateReady = 2,          // ready to encode, or encoding
    subStateLastFrameRead = 3,  // the last input frame has been read
    subStateEnded = 4,
  };
  using enum sub_state;
  // Sub-state, progress and warnings are written by the encoding thread while
  // status answers read them: atomics, so that neither side waits.
  std::atomic<sub_state> mEncodingSubState{subStateNotBegun};
  std::atomic<float> mProgress{0.0f};
  std::int32_t mSpeed = 0;
  encoder_type mEncoderType = encTypeVimoCodec;
  std::int64_t mStartTime = 0;  // 100-ns ticks since 1970-01-01 UTC
  std::int64_t mDoneTime = 0;
  std::int32_t mEncodingTimeMs = 0;
  float mZuBitrate = 0.0f;
  std::int64_t mSamplesDone = 0;
  float mDurationSec = 0.0f;
  std::int32_t mCalcSegmentMs = 0;
  std::atomic<std::uint64_t> mWarnings{0};  // enc_session_warning bits
  // What the post-encode tools that failed said ("flac: ERROR: ..."), the
  // detail of warning 4096; at most kMaxToolFailures. Guarded by mLock.
  std::vector<std::string> mToolFailures;
  static constexpr std::size_t kMaxToolFailures = 8;
  // What the session's error code alone does not say: what a failed read
  // could not read (which file, which samples), why its medium was refused,
  // the key and value of a config that gave no output.
  // Empty when there is nothing more to say; cleared with the error at a
  // start. Guarded by mLock.
  std::string mErrorReason;

  vse_server* mServer;

  // ---- the plan: config, rate, frames, layouts and channel maps ----
  // Filled by the set-up (session_setup); the phases read it.
  session_plan mSetup;

  // ---- the encode: frame loop, input stage, meters and engine adapters ----
  session_run mRun{*this, mSetup};

  // ---- loudness: measurement, normalisation and its logs ----
  session_loudness mLoudness{*this, mRun, mSetup};

  // ---- outputs: names, folders, raw stream and tags ----
  session_outputs mOutputs{*this, mSetup};
};

// Frame size of a video frame rate (truncated): 23/24/48/72 give 1000, 25
// gives 960, 29/30/60 give 800, every other rate 1024.
std::int32_t frameSizeForFrameRate(double frameRate);

// Marks loudness values as not measured: the four levels -145, range,
// validity marks and progress 0.
inline void markLoudnessNotMeasured(io::swagger::server::model::LoudnessValues& values) {
  using io::swagger::server::model::LoudnessValues;
  values.setLoudnessIntegrated(LoudnessValues::kNotMeasured);
  values.setLoudnessTruePeak(LoudnessValues::kNotMeasured);
  values.setLoudnessMaxMomentary(LoudnessValues::kNotMeasured);
  values.setLoudnessMaxShortTerm(LoudnessValues::kNotMeasured);
  values.setLoudnessRange(0.0);
  values.setLoudnessValid(0);
  values.setLoudnessTPValid(0);
  values.setLoudnessProgress(0.0);
}

// The enc_session behind a session the service handed out; none for none.
inline std::shared_ptr<enc_session> asEncSession(const std::shared_ptr<service_session>& session) {
  return std::dynamic_pointer_cast<enc_session>(session);
}
