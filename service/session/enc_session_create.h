#pragma once

#include "service/model/output_settings.h"

#include <cstdint>
#include <set>
#include <string>

class enc_session;
class vse_server;

// What a client asks for when it creates sessions: a source (or an album
// track) with a stand-alone config or a config group.
struct session_request {
  std::int64_t usrId = 0;
  std::int32_t sourceId = 0;
  std::int32_t configId = -1;
  std::int32_t groupId = -1;
  std::int32_t addedNr = 0;
  io::swagger::server::model::Output_settings outputSettings;
  // Bit 0 leaves the group's Zu configs out, bit 1 the others.
  static constexpr std::int32_t flagWithoutZu = 1;
  static constexpr std::int32_t flagWithoutOthers = 2;
  std::int32_t flags = 0;
  std::int32_t albumId = 0;
  std::int32_t trackIndex = -1;
  std::int32_t trackCount = 0;
  std::int32_t outToSameFile = 0;
  std::int32_t gapless = 0;
  float albumLoudness = -145.0f;  // integrated, -145 when not measured
  float albumTruePeak = -145.0f;
  std::string batch;  // the main session's batch, none when empty
};

// The session a request made, or why none was made. The two are kept apart
// so that a failure is never taken for the id of another session.
struct session_creation {
  std::int32_t sessionId = 0;  // above 0 when made
  // -1 bad request (no user, source, config or group, an empty base name, a
  // group without configs), 3 source gone, 20 album gone, 21 album without tracks.
  std::int32_t failure = 0;
  bool made() const { return sessionId > 0; }
};

// Creates the main session of a request and, for a config group, one
// sub-session for each config that cannot run in the main session's 3D
// encode. Saves the state on success. No lookup finds any of them, and no
// save holds them, until all are filled.
session_creation createSessionFromRequest(vse_server& server, const session_request& request);

// The sessions of an album: one album-wide session (all tracks into one
// output, or a gapless album's Zu configs), per-track sessions, or both.
// The first session made (with the batch, when one is named), or the
// failure. None of them is found before all are filled.
session_creation addSessionForAlbum(vse_server& server, std::int64_t usrId, std::int32_t albumId, std::int32_t configId,
                                    std::int32_t groupId,
                                    const io::swagger::server::model::Output_settings& outputSettings,
                                    const std::string& batch = {});

// A restored album session learns again what its creation took from the
// album and the state file does not keep: the track count, the tracks'
// sources, lengths, starts and silences, and for an album in one output or
// a gapless one the album's total. Without them it would encode its first
// track alone. Nothing when the session has no album or the album is gone.
void relinkRestoredAlbum(vse_server& server, enc_session& session);

// A base name not in `names`, which it then joins: a last digit 0 to 8 is
// raised by one, a 9 becomes "10", anything else gets "-1" (mix, mix-1,
// mix-2; take9 -> take10; mix-19 -> mix-110), at most 1,000 times.
std::string uniqueSessionName(std::set<std::string>& names, std::string name);

// The album's integrated loudness from its tracks' loudness, weighted by
// length: 20 log10 of the root of the weighted mean of squared amplitudes,
// -144 when no track has a value above -144 LUFS.
float albumIntegratedLoudness(const std::vector<std::pair<float, double>>& loudnessAndLength);
