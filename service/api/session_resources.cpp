#include "service/api/session_resources.h"

#include "service/api/handler_frame.h"
#include "service/core/channel_label_lookup.h"
#include "service/core/channel_label_text.h"
#include "service/core/service_vocabulary.h"
#include "service/core/session_status.h"
#include "service/core/timestamp.h"
#include "service/core/upload_names.h"
#include "service/core/vse_server.h"
#include "service/json/answer_text.h"
#include "service/model/batch_info.h"
#include "service/model/server_info.h"
#include "service/model/session_info.h"
#include "service/model/sessions_obj.h"
#include "service/model/sources_obj.h"
#include "service/session/enc_session.h"
#include "service/session/enc_session_create.h"
#include "service/tables/session_texts.h"
#include "service/tables/settings_vocabulary.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace io::swagger::server::api {

namespace {

// The caller's session with this id; none for another user's.
std::shared_ptr<enc_session> ownSession(vse_server& server, std::int32_t id, std::int64_t caller) {
  const auto session = asEncSession(server.getSession(id));
  return session && session->ownedBy(caller) ? session : nullptr;
}

// Output settings of a request body: the caller's settings 0 (the defaults
// when another user owns that record), replaced by a body of 10 bytes or more.
model::Output_settings requestOutputSettings(vse_server& server, std::int64_t caller, const std::string& body) {
  model::Output_settings settings;
  const auto owner = server.userSettings.outputSettingsOwner(0);
  if (!owner || *owner == caller) settings = server.userSettings.getOutputSettings(caller, 0);
  if (body.size() > 10) settings.fromJsonString(body);
  return settings;
}

model::Session_info sessionInfo(const session_status& session) {
  model::Session_info info;
  info.setId(session.sessionId);
  info.setStatus(sesStatusNumber(session.status));
  info.setStatusDetail(session.statusDetail);
  info.setProgress(session.progress);
  info.setError(session.error);
  info.setErrorDescr(session.errorText);
  info.setUpdatedCount(session.updateCount);
  info.setConfigId(session.configId);
  info.setConfigGroupId(session.configGroupId);
  info.setConfigGroupConfigBitrates(session.groupConfigBitrates);
  info.setConfigGroupConfigMeasuredPeakBitrates(session.groupConfigPeakBitrates);
  info.setConfigGroupConfigMeasuredAvgBitrates(session.groupConfigAvgBitrates);
  info.setConfigGroupConfigIds(session.groupConfigIds);
  info.setAlbumId(session.albumId);
  info.setTrackNumber(session.albumTrackNr);
  info.setNrOfTracks(session.albumTrackCount);
  info.setAllTracksInSession(session.albumOutToSameFile != 0 || session.albumGapless != 0 ? 1 : 0);
  info.setAlbumGapless(session.albumGapless);
  info.setAllTracks2SameOutFile(session.albumOutToSameFile);
  info.setAlbumSourceIds(session.albumSourceIds);
  info.setSourceId(session.sourceId);
  info.setBatch(session.batchName);
  info.setFolderAlias(session.folderAlias);
  // In milliseconds, as clients read it.
  info.setTotalMediaTime_s(session.durationSec * 1000.0f);
  info.setSessionAddedNr(session.addedNr);
  info.setBaseOutFileName(session.outputName);
  info.setEncSpeed(session.speed);
  info.setEncMaxLevel(session.maxLevelDb);
  info.setEncVCinLayout(session.bedLayout);
  info.setEncZUbitrate(session.zuBitrate);
  info.setSegmentTime_ms(session.segmentMs);
  const auto& in = session.loudnessIn;
  const auto& out = session.loudnessOut;
  info.setLoudnessIntegratedInput(in.getLoudnessIntegrated());
  info.setLoudnessIntegratedOutput(out.getLoudnessIntegrated());
  // The input true peak is known once the input loudness pass is over.
  info.setLoudnessTruePeakInput(session.statusDetail > 1 ? in.getLoudnessTruePeak()
                                                         : model::LoudnessValues::kNotMeasured);
  info.setLoudnessTruePeakOutput(out.getLoudnessTruePeak());
  info.setLoudnessMaxMomentaryInput(in.getLoudnessMaxMomentary());
  info.setLoudnessMaxShortTermInput(in.getLoudnessMaxShortTerm());
  info.setLoudnessMaxMomentaryOutput(out.getLoudnessMaxMomentary());
  info.setLoudnessMaxShortTermOutput(out.getLoudnessMaxShortTerm());
  info.setLoudnessRangeInput(in.getLoudnessRange());
  info.setLoudnessRangeOutput(out.getLoudnessRange());
  info.setLdsILgainAdj_dB(session.loudnessAdjGainDb);
  info.setAlbumLoudnessIL(session.albumLoudnessIn);
  info.setAlbumLoudnessTP(session.albumTruePeakIn);
  info.setAlbumOutpLoudnessIL(session.albumLoudnessOut);
  info.setAlbumOutpLoudnessTP(session.albumTruePeakOut);
  info.setEncStartedTime(formatTimestamp(session.startTime));
  info.setEncDoneTime(formatTimestamp(session.doneTime));
  info.setEncTimeUsed(session.encodingTimeMs);
  info.setWarnings(session.warnings);
  for (const auto& channel : session.channelLevels) {
    info.getEncMaxChanLevels().push_back(channel.levelDb);
    info.getEncChannelNames().push_back(channelLabelText(channel.channelId, false));
  }
  info.setTrackInpLdsValues(session.trackLoudnessIn);
  info.setTrackOutLdsValues(session.trackLoudnessOut);
  for (const auto& file : session.files) {
    auto entry = std::make_shared<model::File_info>();
    entry->setPath(file.path);
    entry->setChannel(channelLabelText(file.channel, false));
    entry->setName(file.fileName);
    entry->setStatus(file.status);
    entry->setSamplerate(file.sampleRate);
    // What is on disk now: an output being written shows how far it got.
    std::error_code error;
    const std::uintmax_t bytes = file.path.empty() ? 0 : std::filesystem::file_size(file.path, error);
    entry->setSize(error ? 0 : static_cast<std::int64_t>(bytes));
    info.getOutFileInfo().push_back(std::move(entry));
  }
  return info;
}

bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

std::string outputContentType(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string> types = {{"wav", "audio/wav"},
                                                           {"flac", "audio/flac"},
                                                           {"mp4", "audio/mp4"},
                                                           {"mp4a", "audio/mp4"},
                                                           {"m4a", "audio/mp4"},
                                                           {"m4s", "video/iso.segment"},
                                                           {"m3u8", "application/vnd.apple.mpegurl"},
                                                           {"mpd", "application/dash+xml"},
                                                           {"json", "application/json"},
                                                           {"txt", "text/plain"},
                                                           {"xml", "application/xml"},
                                                           {"zip", "application/zip"}};
  const auto found = types.find(extension);
  return found == types.end() ? "application/octet-stream" : found->second;
}

// ---- /sessions/ ----

DefaultApiSessionsResource::DefaultApiSessionsResource(vse_server& server) : service_resource("/sessions/", server) {}

void DefaultApiSessionsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSessionsResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSessionsResource::handlePost));
}

void DefaultApiSessionsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  model::Sessions_obj list;
  list.setSessionIDs(server_.getSessionIds(caller));
  answerClosing(response, 200, list.toJsonString());
}

void DefaultApiSessionsResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  const auto& states = sessionCommandIds.get();
  const auto found = states.find(readTextHeader(request, "state"));
  if (found == states.end()) return answerClosing(response, 400, "unknown state\n");
  server_.controlAllSessions(found->second, caller);
  answerClosing(response, 200, "OK");
}

// ---- /session/ ----

DefaultApiSessionResource::DefaultApiSessionResource(vse_server& server) : service_resource("/session/", server) {}

void DefaultApiSessionResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiSessionResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiSessionResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSessionResource::handlePost));
}

void DefaultApiSessionResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::string body = bodyText(request);
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t albumId = readIntHeader(request, "albumId", 0);
  const std::int32_t configId = readIntHeader(request, "configId", -1);
  std::int32_t groupId = readIntHeader(request, "configGroupId", -1);
  const std::string batch = readDecodedHeader(request, "batch");
  const std::string groupName = readDecodedHeader(request, "configGroupName");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  if (server_.getSessionIds(caller).size() >= maxSessionsPerUser) return answerClosing(response, 403, kTooManySessions);
  if (albumId > 0 && !server_.albums.getAlbum(albumId, caller))
    return answerClosing(response, 404, "session could not be created : albumId invalid\n");
  if (sourceId > 0 && !server_.sources.getSource(sourceId, caller))
    return answerClosing(response, 404, "session could not be created : sourceId invalid\n");
  if (configId > 0) {
    const auto config = server_.configs.getConfig(configId);
    if (!config || config->usr_id != caller)
      return answerClosing(response, 404, "session could not be created : configId invalid\n");
  }
  if (groupId < 0 && !groupName.empty()) groupId = server_.configs.findConfigGroupByName(caller, groupName);
  if (groupId >= 1) {
    const auto group = server_.configs.getConfigGroup(groupId, 0);
    if (!group || group->usr_id != caller) return answerClosing(response, 404, "session could not be created\n");
  }
  const model::Output_settings settings = requestOutputSettings(server_, caller, body);
  session_creation made;
  if (albumId < 1) {
    session_request create;
    create.usrId = caller;
    create.sourceId = sourceId;
    create.configId = configId;
    create.groupId = groupId;
    create.outputSettings = settings;
    create.batch = batch;
    made = createSessionFromRequest(server_, create);
  } else {
    made = addSessionForAlbum(server_, caller, albumId, configId, groupId, settings, batch);
  }
  const auto session = made.made() ? ownSession(server_, made.sessionId, caller) : nullptr;
  if (!session) return answerClosing(response, 404, "session could not be created\n");
  // A failed save turns this into the answer of a change made but not saved.
  response.set_header("SessionId", std::to_string(made.sessionId));
  answerClosing(response, 201, std::to_string(made.sessionId) + "\n");
}

void DefaultApiSessionResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t id = readIntHeader(request, "sessionId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const auto session = ownSession(server_, id, caller);
  if (!session) return answerClosing(response, 404, "session does not exist\n");
  answerClosing(response, 200, sessionInfo(session->status()).toJsonString());
}

void DefaultApiSessionResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t id = readIntHeader(request, "sessionId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const bool deleteFiles = readIntHeader(request, "deleteFiles", 0) != 0;
  if (!ownSession(server_, id, caller)) return answerClosing(response, 404, "session does not exist\n");
  if (server_.deleteSession(id, deleteFiles) != 0) return answerClosing(response, 400, "could NOT delete session\n");
  answerClosing(response, 200, "OK\n");
}

// ---- /session/encoding/ ----

DefaultApiSessionEncodingResource::DefaultApiSessionEncodingResource(vse_server& server)
    : service_resource("/session/encoding/", server) {}

void DefaultApiSessionEncodingResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiSessionEncodingResource::handleDelete));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSessionEncodingResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSessionEncodingResource::handlePut));
}

void DefaultApiSessionEncodingResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::string body = bodyText(request);
  const std::int32_t id = readIntHeader(request, "sessionId", 0);
  const std::int32_t sourceId = readIntHeader(request, "sourceId", -1);
  const std::int32_t configId = readIntHeader(request, "configId", -1);
  const std::string batch = readDecodedHeader(request, "batch");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const auto session = ownSession(server_, id, caller);
  if (!session) return answerClosing(response, 404, "session does not exist\n");
  enc_session_error result = sesErrOk;
  if (sourceId > 0)
    result = server_.sources.getSource(sourceId, caller) ? session->setSourceId(sourceId) : sesErrNoSource;
  if (result == sesErrOk && configId > 0) {
    const auto config = server_.configs.getConfig(configId);
    result = config && config->usr_id == caller ? session->setConfigId(configId) : sesErrNoConfig;
  }
  if (result == sesErrOk && !batch.empty()) session->setBatchName(batch);
  if (result == sesErrOk && body.size() > 10) {
    model::Output_settings settings;
    settings.fromJsonString(body);
    session->setOutputSettings(settings);
  }
  if (result == sesErrOk) {
    const int started = server_.startSessionWithId(id);
    result = started < 0 ? sesErrStartPreparation : static_cast<enc_session_error>(started);
  }
  if (result == sesErrOk) return answerClosing(response, 200, "encoding started\n");
  // A refused config value is named (the key and the value).
  const std::string detail = result == sesErrStartPreparation ? session->status().errorReason : std::string();
  if (!detail.empty()) return answerClosing(response, 401, "encoding parameter error: " + detail + "\n");
  answerClosing(response, 401, sessionStartRefusalText(sesErrNumber(result)));
}

void DefaultApiSessionEncodingResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t id = readIntHeader(request, "sessionId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  if (!ownSession(server_, id, caller)) return answerClosing(response, 404, "session does not exist\n");
  static_cast<void>(server_.pauseSession(id));
  answerClosing(response, 200, "OK");
}

void DefaultApiSessionEncodingResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t id = readIntHeader(request, "sessionId", 0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  // An unknown or foreign session is not found, rather than reported stopped.
  if (!ownSession(server_, id, caller)) return answerClosing(response, 404, "session does not exist\n");
  static_cast<void>(server_.stopSession(id));
  answerClosing(response, 200, "OK\n");
}

// ---- /sessions/batches/ ----

DefaultApiSessionsBatchesResource::DefaultApiSessionsBatchesResource(vse_server& server)
    : service_resource("/sessions/batches/", server) {}

void DefaultApiSessionsBatchesResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSessionsBatchesResource::handleGet));
}

void DefaultApiSessionsBatchesResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  std::set<std::string> own;
  for (const std::int32_t id : server_.getSessionIds(caller))
    if (const auto session = server_.getSession(id))
      if (std::string batch = session->status().batchName; !batch.empty()) own.insert(std::move(batch));
  std::vector<std::string> entries;
  for (const std::string& name : server_.getBatchNames()) {
    if (own.count(name) == 0) continue;
    model::Batch_info entry;
    entry.setName(name);
    entry.setFolderPath(server_.getBatchFolder(name));
    entry.setNrSources(0);
    entries.push_back(entry.toJsonString());
  }
  answerClosing(response, 200, model::answer_text::array(entries));
}

// ---- /session/outfile/ ----

DefaultApiSessionOutfileResource::DefaultApiSessionOutfileResource(vse_server& server)
    : service_resource("/session/outfile/", server) {}

void DefaultApiSessionOutfileResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSessionOutfileResource::handleGet));
}

void DefaultApiSessionOutfileResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t id = readIntHeader(request, "sessionId", 0);
  const std::string channel = readTextHeader(request, "chan");
  const std::string mode = readTextHeader(request, "mode");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  if (!ownSession(server_, id, caller)) return answerClosing(response, 404, "");
  const auto file = server_.getSessionOutputFile(id, channelIdFromLabel(channel));
  if (!file) return answerClosing(response, 404, "");
  if (mode == "reveal") {
    if (!hasDisplay()) return answerClosing(response, 404, "no display on the server\n");
    const std::size_t slash = file->path.find_last_of("/\\");
    static_cast<void>(openFolderOnServer(slash == std::string::npos ? file->path : file->path.substr(0, slash)));
    return answerClosing(response, 200, "OK");
  }
  std::error_code error;
  if (std::filesystem::file_size(file->path, error) == 0 || error ||
      !answerFileContent(response, file->path, outputContentType(file->path)))
    return answerClosing(response, 404, "output file size zero\n");
  response.set_header("Connection", "close");
}

// ---- /player/ ----

DefaultApiPlayerResource::DefaultApiPlayerResource(vse_server& server) : service_resource("/player/", server) {}

void DefaultApiPlayerResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiPlayerResource::handleGet));
  http.Put(pattern(root), methodHandler(this, &DefaultApiPlayerResource::handlePut));
}

void DefaultApiPlayerResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  const auto info = server_.preview.getPlayerInfo(caller);
  answerClosing(response, 200, info ? info->toJsonString() : std::string());
}

void DefaultApiPlayerResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t control = readIntHeader(request, "playcontrol", 0);
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t content = readIntHeader(request, "content2play", 0);
  const std::int32_t elementId = readIntHeader(request, "elementID", 0);
  const std::int32_t programNr = readIntHeader(request, "programNr", 0);
  const double position = readDoubleHeader(request, "playposition", 0.0);
  const double volume = readDoubleHeader(request, "playervol_db", 0.0);
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  // Only the user playing (or about to play) drives the player.
  const bool drives = server_.preview.playerDrivenBy(caller);
  switch (control) {
    case 1:
      if (!drives) break;
      static_cast<void>(server_.preview.setPlayerVolumeDb(static_cast<float>(volume)));
      if (content == 1)
        server_.preview.playSource(caller, sourceId, programNr);
      else
        server_.preview.playSourceElement(caller, sourceId, elementId);
      break;
    case 2:
      server_.preview.setPlayerPosition(caller, sourceId, static_cast<float>(position));
      break;
    case 3:
      if (drives) static_cast<void>(server_.preview.setPlayerVolumeDb(static_cast<float>(volume)));
      break;
    case 4:
      if (drives) {
        const int flag = 1 - server_.preview.playerBinauralFlag();
        server_.preview.setPlayerBinaural(caller, sourceId, flag);
      }
      break;
    default:
      server_.preview.stopPlayer(caller, -1);
      break;
  }
  answerClosing(response, 200, "OK");
}

// ---- /status/, /albums/, /sources/ ----

DefaultApiStatusResource::DefaultApiStatusResource(vse_server& server) : service_resource("/status/", server) {}

void DefaultApiStatusResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiStatusResource::handleGet));
}

void DefaultApiStatusResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = callerId(server_, request);
  model::Server_info info;
  info.setServerVersion("2.3.0");
  info.setNr_sessions(server_.sessionCount());
  info.setNr_users_logged_in(static_cast<std::int32_t>(server_.users.loggedInTokenCount()));
  info.setNr_encodings_done(server_.sessionCountWithStatus(sesStatusDone));
  info.setNr_encodings_in_progress(server_.sessionCountWithStatus(sesStatusEncoding));
  info.setMP4Box_Present(server_.isMp4boxAvailable());
  info.setFlac_Present(static_cast<bool>(server_.findFlacEncoder()));
  if (caller != 0) {
    // Change counters of the caller's own sessions and sources only.
    const std::vector<std::int32_t> own = server_.getSessionIds(caller);
    std::vector<std::pair<std::int32_t, std::int32_t>> sessions;
    for (const auto& entry : server_.getSessionUpdates())
      if (std::binary_search(own.begin(), own.end(), entry.first)) sessions.push_back(entry);
    info.setSessionsUpdated(std::move(sessions));
    const std::vector<std::int32_t> sources = server_.sources.getSourceIds(caller);
    std::vector<std::pair<std::int32_t, std::int32_t>> updated;
    for (const auto& entry : server_.sources.getUpdatedSources(caller))
      if (entry.first == -1 || std::find(sources.begin(), sources.end(), entry.first) != sources.end())
        updated.push_back(entry);
    info.setSourcesUpdated(std::move(updated));
  }
  answerClosing(response, 200, info.toJsonString());
}

DefaultApiAlbumsResource::DefaultApiAlbumsResource(vse_server& server) : service_resource("/albums/", server) {}

void DefaultApiAlbumsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiAlbumsResource::handleGet));
}

void DefaultApiAlbumsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  std::string text = "{ \"albumIDs\" : [ ";
  const std::vector<std::int32_t> ids = server_.albums.getAlbumIds(caller);
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : " , ") + std::to_string(ids[i]);
  text += " ]  }";
  answerClosing(response, 200, text);
}

DefaultApiSourcesResource::DefaultApiSourcesResource(vse_server& server) : service_resource("/sources/", server) {}

void DefaultApiSourcesResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourcesResource::handleGet));
}

void DefaultApiSourcesResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf, answer_form::closing);
  if (caller == 0) return;
  model::Sources_obj list;
  list.setSourceIDs(server_.sources.getSourceIds(caller));
  answerClosing(response, 200, list.toJsonString());
}

}  // namespace io::swagger::server::api
