#pragma once

#include "service/core/enc_file.h"
#include "service/core/session_codes.h"
#include "service/core/session_status.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// What the service object and its queue keep and ask of an encoding session:
// identity, owner, the source and album it uses, its status and change
// counter, and its output files. The sessions themselves are made by the
// library above and handed to vse_server::addSession.
class service_session {
 public:
  service_session(std::int32_t sessionId, std::int64_t userId) : mSessionId(sessionId), mUserId(userId) {}
  virtual ~service_session() = default;

  service_session(const service_session&) = delete;
  service_session& operator=(const service_session&) = delete;

  // Waiting for an encoding thread or run by one.
  // Adds the session's state-file keys to `entry`; a session that is not
  // worth keeping adds nothing.
  virtual void saveState(juce::DynamicObject& entry) const { static_cast<void>(entry); }

  // Sets the session up for its encoder before it is queued: 0, or the code
  // that failed it (the session is then failed with its error code).
  virtual int prepare() { return 0; }
  // Output check of a finished session: 1 not finished, 0 outputs missing
  // (status 7), else the number of outputs present (status 5).
  virtual int checkOutputs() { return 1; }
  // Deletes the outputs of the session's last run. 0.
  virtual int cleanOutputs() { return 0; }
  // Leaves the source, config, group and album the session uses (it is
  // being deleted).
  virtual void unlink() {}

  // The session's status record at this moment (a session with figures of
  // its own fills them under its lock).
  virtual session_status status() const {
    session_status record;
    fillBaseStatus(record);
    return record;
  }
  // Whether the user owns the session (its owner never changes).
  bool ownedBy(std::int64_t user) const { return mUserId == user; }

  // What the service object and its queue read and change of a session.
  std::int32_t id() const { return mSessionId; }
  std::int64_t owner() const { return mUserId; }
  std::int32_t albumId() const { return mAlbumId; }
  std::int32_t sourceId() const { return mSourceId; }
  std::int32_t configId() const { return mConfigId; }
  std::int32_t configGroupId() const { return mConfigGroupId; }
  enc_session_status encodingStatus() const { return mEncodingStatus.load(); }
  void setEncodingStatus(enc_session_status status) { mEncodingStatus = status; }
  enc_session_error encodingError() const { return mEncodingError.load(); }
  std::int32_t updateCount() const { return mUpdateCounter.load(); }
  void markUpdated() { ++mUpdateCounter; }
  const std::vector<std::shared_ptr<enc_file>>& outputFiles() const { return mFiles; }

  bool isQueuedOrEncoding() const {
    const enc_session_status status = mEncodingStatus;
    return status == sesStatusQueued || status == sesStatusEncoding;
  }

  std::int32_t mSessionId = -1;
  std::int64_t mUserId = 0;
  std::int32_t mAlbumId = -1;
  std::int32_t mSourceId = -1;
  std::int32_t mConfigId = -1;
  std::int32_t mConfigGroupId = -1;
  // Set by the set-up (on the thread that starts the session) and the
  // encoding thread, read by status answers and state saves on others.
  std::atomic<enc_session_error> mEncodingError{sesErrOk};
  // Written by the queue and the encoding thread, polled by other threads.
  std::atomic<enc_session_status> mEncodingStatus{sesStatusIdle};
  // Raised after every change clients must notice; status polls compare it.
  std::atomic<std::int32_t> mUpdateCounter{0};
  std::vector<std::shared_ptr<enc_file>> mFiles;  // output files in the order added

 protected:
  // Identity, links, status, error, change counter and output files.
  void fillBaseStatus(session_status& record) const {
    record.sessionId = mSessionId;
    record.userId = mUserId;
    record.albumId = mAlbumId;
    record.sourceId = mSourceId;
    record.configId = mConfigId;
    record.configGroupId = mConfigGroupId;
    record.status = mEncodingStatus;
    record.error = sesErrNumber(mEncodingError);
    record.updateCount = mUpdateCounter;
    record.files.reserve(mFiles.size());
    for (const auto& file : mFiles)
      if (file) record.files.push_back(file->copyOf());
  }
};
