#include "service/session/enc_session_factory.h"

#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/session/enc_session_create.h"

namespace {

// A session made for a request whose source's loudness was never measured
// starts with neither loudness measured.
void markUnmeasured(session_loudness& loudness) {
  session_loudness::figures_record figures = loudness.figures();
  markLoudnessNotMeasured(figures.input);
  markLoudnessNotMeasured(figures.output);
  loudness.restoreFigures(figures);
}

// Reads a saved session and joins it to what it names, as a session set up
// by a request would be: its source and config or group then know they are
// in use. A finished session whose outputs are gone is not kept.
std::unique_ptr<service_session> restoreSession(vse_server& server, const juce::var& entry) {
  auto session = std::make_unique<enc_session>(&server);
  const int read = session->fromJson(entry);
  if (read != 0 && session->mEncodingStatus == sesStatusDone) return nullptr;

  const std::int32_t sourceId = session->mSourceId;
  const std::int32_t configId = session->mConfigId;
  const std::int32_t groupId = session->mConfigGroupId;
  const std::int32_t albumId = session->mAlbumId;
  const encoder_type encoderType = session->mEncoderType;
  session->mSourceId = session->mConfigId = session->mConfigGroupId = session->mAlbumId = 0;
  // A link whose object is gone stays as saved, as a request would have left it.
  if (session->setSourceId(sourceId) != sesErrOk) session->mSourceId = sourceId;
  if (session->setConfigId(configId) != sesErrOk) session->mConfigId = configId;
  if (session->setConfigGroupId(groupId) != sesErrOk) session->mConfigGroupId = groupId;
  if (session->setAlbumId(albumId) != sesErrOk) session->mAlbumId = albumId;
  session->mEncoderType = encoderType;
  relinkRestoredAlbum(server, *session);
  return session;
}

}  // namespace

void useEncSessions(vse_server& server) {
  session_factory factory;
  factory.make = [&server](std::int32_t id, std::int64_t usrId, bool loudnessMeasured) {
    auto session = std::make_shared<enc_session>(id, usrId, &server);
    if (!loudnessMeasured) markUnmeasured(session->mLoudness);
    return std::static_pointer_cast<service_session>(session);
  };
  factory.restore = [&server](const juce::var& entry) { return restoreSession(server, entry); };
  server.setSessionFactory(std::move(factory));
}
