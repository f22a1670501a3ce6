#pragma once

#include <cstdint>
#include <ostream>

// Status of an encoding session (`enc_session::mEncodingStatus`). The number
// is the "enc_stat" of the state file and the status of the answers.
enum class enc_session_status : std::int32_t {
  sesStatusIdle = 0,                // created, or taken out of the queue before it started
  sesStatusQueued = 1,              // waiting for an encoding thread
  sesStatusEncoding = 2,            // an encoding thread runs it
  sesStatusStopped = 3,             // stopped while it ran, or found encoding at restore
  sesStatusPaused = 4,              // paused while it ran
  sesStatusDone = 5,                // finished without error
  sesStatusFailed = 6,              // finished or refused; the error code says why
  sesStatusDoneOutputsMissing = 7,  // finished, but not every output file opens
};
using enum enc_session_status;
// The number of a status, as the state file and the answers carry it.
constexpr std::int32_t sesStatusNumber(enc_session_status status) { return static_cast<std::int32_t>(status); }

// Error codes of a session and result codes of the session operations; their
// texts are the table sessionErrorTexts.
enum class enc_session_error : std::int32_t {
  sesErrOk = 0,
  sesErrNoSession = 1,
  sesErrNoConfig = 2,
  sesErrNoSource = 3,
  sesErrAlreadyEncoding = 4,
  sesErrSourceMissingFiles = 5,
  sesErrDownloadTimeout = 6,
  sesErrCodecInit = 7,
  sesErrFileWriter = 8,
  sesErrCodecProcessing = 9,
  sesErrChannelCountMismatch = 10,
  sesErrRead = 11,
  sesErrZeroSamples = 12,
  sesErrBadElement = 14,
  sesErrEmptyProgram = 15,
  sesErrReachedEof = 16,
  sesErrTocDuration = 17,
  sesErrZuVccLayout = 18,
  sesErrOutFileExists = 19,
  sesErrNoAlbum = 20,
  sesErrNoSourcesInAlbum = 21,
  sesErrTocStart = 22,
  sesErrVimoCodecLayout96k = 23,
  sesErrVimoCodecLayout = 24,
  sesErrStartPreparation = 255,  // a start whose preparation failed; the session holds the real code
};
using enum enc_session_error;
// The number of an error code, as the state file, the answers and the
// session operations carry it.
constexpr std::int32_t sesErrNumber(enc_session_error error) { return static_cast<std::int32_t>(error); }
// An error code in a message: its number.
inline std::ostream& operator<<(std::ostream& out, enc_session_error error) { return out << sesErrNumber(error); }

// Warning bits of a session (`enc_session::mWarnings`); their texts are the
// table sessionWarningTexts.
enum enc_session_warning : std::uint64_t {
  sesWarnLayoutRemapped = 1,
  sesWarnTocDuration = 2,
  sesWarnVccSkipped = 4,
  sesWarnOneHeadphoneConfig = 8,
  sesWarnNoMp4box = 16,
  sesWarnVccNotInAbr = 32,
  sesWarnLoudnessBelowTarget = 64,
  sesWarnLossyBlockSize = 128,
  sesWarnMp4TooBig = 256,
  sesWarnCustomLayoutSmaller = 512,
  sesWarnAlbumNormalizeNeedsLoudness = 1024,
  sesWarnVideoSkipped = 2048,
  sesWarnPostToolFailed = 4096,
  sesWarnRenderClipped = 8192,
  sesWarnInputClipped = 16384,
  sesWarnAdmRenderClipped = 32768,
};
