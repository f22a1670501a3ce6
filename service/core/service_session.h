#pragma once

#include "service/core/enc_file.h"
#include "service/core/session_codes.h"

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

  bool isQueuedOrEncoding() const {
    const std::int32_t status = mEncodingStatus;
    return status == sesStatusQueued || status == sesStatusEncoding;
  }

  std::int32_t mSessionId = -1;
  std::int64_t mUserId = 0;
  std::int32_t mAlbumId = -1;
  std::int32_t mSourceId = -1;
  // Written by the queue and the encoding thread, polled by other threads.
  std::atomic<std::int32_t> mEncodingStatus{sesStatusIdle};
  // Raised after every change clients must notice; status polls compare it.
  std::atomic<std::int32_t> mUpdateCounter{0};
  std::vector<std::shared_ptr<enc_file>> mFiles;  // output files in the order added
};
