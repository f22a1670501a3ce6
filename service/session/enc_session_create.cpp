#include "service/session/enc_session_create.h"

#include "service/core/server_state.h"
#include "service/core/service_vocabulary.h"
#include "service/core/timestamp.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/session/session_vocabulary.h"
#include "service/sources/enc_source_maker.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

using io::swagger::server::model::LoudnessValues;

namespace {

session_creation failed(vse_server& server, std::int32_t id, std::int32_t code) {
  if (id > 0) static_cast<void>(server.deleteSession(id, false, true));
  return {0, code};
}

// The sessions one request makes. None of them is found by a client's
// lookup or held by a state save until all of them are filled; then they
// are published together and the state is saved once. A session that
// failed is gone already and publishes nothing.
class sessions_being_made {
 public:
  explicit sessions_being_made(vse_server& server) : server_(server) {}
  ~sessions_being_made() { publish(); }
  sessions_being_made(const sessions_being_made&) = delete;
  sessions_being_made& operator=(const sessions_being_made&) = delete;

  // A new session being made, or none.
  std::shared_ptr<enc_session> make(std::int64_t usrId, std::int32_t& id) {
    id = server_.createSession(usrId, false);
    const auto session = asEncSession(server_.sessionBeingMade(id));
    if (session) ids_.push_back(id);
    return session;
  }

  void publish() {
    bool any = false;
    for (const std::int32_t id : ids_) {
      if (!server_.sessionBeingMade(id)) continue;
      server_.publishSession(id);
      any = true;
    }
    ids_.clear();
    if (any) saveServerState(server_);
  }

 private:
  vse_server& server_;
  std::vector<std::int32_t> ids_;
};

// The sessions of one request, all still being made: `made` publishes them.
session_creation makeSessions(vse_server& server, const session_request& request, sessions_being_made& made);

std::int32_t nextAddedNr(vse_server& server) { return server.sessionStore.nextAddedNr(); }

// The silence the album puts after the request's track; 0 for none.
float trackSilence(const session_request& request, const album& record) {
  const auto tracks = record.getTracks();
  if (request.trackIndex < 0 || static_cast<std::size_t>(request.trackIndex) >= tracks.size()) return 0.0f;
  return tracks[static_cast<std::size_t>(request.trackIndex)].Silence;
}

// The run of a new session reads the silence after its track as its post-roll.
void takeTrackSilence(session_run& run, float silence) {
  if (silence > 0.0f) run.setPostrollSilence(silence);
}

void linkAlbum(enc_session& session, const session_request& request, const album& record) {
  session.mAlbum.outToSameFile = request.outToSameFile;
  session.mAlbum.gapless = request.gapless;
  session.mAlbum.oneSource = record.getAlbumType() == albumTracksCut ? 1 : 0;
  const auto tracks = record.getTracks();
  session.mAlbum.trackSourceIds.clear();
  for (const auto& track : tracks) session.mAlbum.trackSourceIds.push_back(track.SourceId);
}

void fillAlbumTracks(vse_server& server, enc_session& session, const session_plan& plan, const album& record,
                     bool storeTotal) {
  // The session learns its rate only when it is set up; the gaps and ranges
  // are in samples of the rate its source has.
  const auto source = server.sources.getSource(session.mSourceId, 0);
  const float rate = source && source->sampleRate >= 1.0f ? source->sampleRate : plan.sampleRate;
  album_track_layout layout;
  const std::uint64_t total = server.setSessionAlbumTracks(layout, rate, record);
  session.mAlbum.trackLengths = layout.lengths;
  session.mAlbum.trackStarts = layout.starts;
  session.mAlbum.trackSilences = layout.silences;
  session.mAlbum.tracksCut = layout.cut;
  session.mAlbum.tracksStartBeyondEnd = layout.reset;
  session.mAlbum.totalSamples = storeTotal ? static_cast<std::int64_t>(total) : 0;
}

}  // namespace

void relinkRestoredAlbum(vse_server& server, enc_session& session) {
  if (session.mAlbumId <= 0) return;
  const auto record = server.albums.getAlbum(session.mAlbumId, 0);
  if (!record) return;
  const auto tracks = record->getTracks();
  if (tracks.empty()) return;
  session.mAlbum.trackCount = static_cast<std::int32_t>(tracks.size());
  session.mAlbum.trackSourceIds.clear();
  for (const auto& track : tracks) session.mAlbum.trackSourceIds.push_back(track.SourceId);
  // Album-wide sessions and their sub-sessions carry the album's flags and
  // count its total; per-track sessions carry neither.
  fillAlbumTracks(server, session, session.mSetup, *record,
                  session.mAlbum.outToSameFile != 0 || session.mAlbum.gapless != 0);
}

std::string uniqueSessionName(std::set<std::string>& names, std::string name) {
  for (int round = 0; round < 1000 && names.count(name) != 0; ++round) {
    const char last = name.empty() ? '\0' : name.back();
    if (last >= '0' && last <= '8') {
      name.back() = static_cast<char>(last + 1);
    } else if (last == '9') {
      name = name.substr(0, name.size() - 1) + "10";
    } else {
      name += "-1";
    }
  }
  names.insert(name);
  return name;
}

float albumIntegratedLoudness(const std::vector<std::pair<float, double>>& loudnessAndLength) {
  double weights = 0.0;
  double energy = 0.0;
  for (const auto& [loudness, length] : loudnessAndLength) {
    if (loudness <= -144.0f) continue;
    const double amplitude = std::pow(10.0, loudness / 20.0);
    weights += length;
    energy += amplitude * amplitude * length;
  }
  if (weights <= 0.0 || energy <= 0.0) return -144.0f;
  return std::max(-144.0f, static_cast<float>(20.0 * std::log10(std::sqrt(energy / weights))));
}

session_creation createSessionFromRequest(vse_server& server, const session_request& request) {
  sessions_being_made made(server);
  return makeSessions(server, request, made);
}

namespace {

// The name of a new session's output for `configId` of its group (-1: the
// group as a whole, or its config), and the type the session encodes as
// until it is set up; none when the group has no config to name it for.
std::optional<std::string> nameOutput(enc_session& session, const session_outputs& outputs, std::int32_t configId) {
  const auto naming = outputs.namingInputs(configId, "", -1);
  if (!naming) return std::nullopt;
  session.mEncoderType = planOutputEncoderType(session.mEncoderType, naming->config.get(), naming->inGroup);
  return outputBaseName(*naming);
}

// The loudness a new session starts from: the album's figures the request
// carries, the source's input loudness once measured in full (its range
// unmeasured when not measured at all), the output's unmeasured.
void startLoudness(session_loudness& loudness, const session_request& request,
                   const std::optional<LoudnessValues>& values) {
  session_loudness::figures_record figures = loudness.figures();
  if (request.albumId > 0) {
    if (request.albumLoudness > -144.0f) figures.album.integratedIn = request.albumLoudness;
    if (request.albumTruePeak > -144.0f) figures.album.truePeakIn = request.albumTruePeak;
  }
  if (values && values->getLoudnessProgress() >= 99.9) figures.input = *values;
  if (!values || values->getLoudnessProgress() == 0.0) figures.input.setLoudnessRange(LoudnessValues::kNotMeasured);
  markLoudnessNotMeasured(figures.output);
  loudness.restoreFigures(figures);
}

// A sub-session starts from its main session's loudness: the album's
// figures when it encodes an album, the input's when the source had any.
void startSubLoudness(session_loudness& loudness, const session_loudness& main, bool album, bool measured) {
  session_loudness::figures_record figures = loudness.figures();
  const session_loudness::figures_record mainFigures = main.figures();
  if (album) {
    figures.album.integratedIn = mainFigures.album.integratedIn;
    figures.album.truePeakIn = mainFigures.album.truePeakIn;
  }
  if (measured) figures.input = mainFigures.input;
  markLoudnessNotMeasured(figures.output);
  loudness.restoreFigures(figures);
}

// A new session's plan starts with its source's layout as the bed and,
// when asked, the media's own layout.
void startPlan(session_plan& plan, LayoutId bedLayout, bool useMediaLayout) {
  plan.bedLayout = bedLayout;
  if (useMediaLayout) plan.useMediaLayout = 1;
}

session_creation makeSessions(vse_server& server, const session_request& request, sessions_being_made& made) {
  std::lock_guard<std::mutex> create(server.sessionCreateLock);
  std::int32_t id = 0;
  const auto session = made.make(request.usrId, id);
  if (!session) return failed(server, id, -1);
  if (request.sourceId < 1 || (request.configId < 1 && request.groupId < 1)) return failed(server, id, -1);
  if (session->setSourceId(request.sourceId) != sesErrOk) return failed(server, id, sesErrNumber(sesErrNoSource));
  const enc_session_error linked =
      request.configId >= 1 ? session->setConfigId(request.configId) : session->setConfigGroupId(request.groupId);
  if (linked != sesErrOk) return failed(server, id, -1);
  session->mAddedNr = request.addedNr;

  float silence = 0.0f;
  if (request.albumId > 0) {
    if (session->setAlbumId(request.albumId) != sesErrOk) return failed(server, id, sesErrNumber(sesErrNoAlbum));
    session->mAlbum.trackNr = request.trackIndex;
    session->mAlbum.trackCount = request.trackCount;
    const auto record = server.albums.getAlbum(request.albumId, 0);
    if (!record) return failed(server, id, sesErrNumber(sesErrNoAlbum));
    if (record->getTracks().empty()) return failed(server, id, sesErrNumber(sesErrNoSourcesInAlbum));
    linkAlbum(*session, request, *record);
    silence = trackSilence(request, *record);
    takeTrackSilence(session->mRun, silence);
  } else if (request.addedNr < 1) {
    session->mAddedNr = nextAddedNr(server);
  }

  session->setOutputSettings(request.outputSettings);
  session_outputs& outputs = session->mOutputs;
  // A group's session encodes its first config's type until its configs are chosen.
  const std::optional<std::string> name = nameOutput(*session, outputs, -1);
  if (!name || name->empty()) return failed(server, id, -1);
  outputs.chooseName(uniqueSessionName(server.sessionNames, *name));

  const auto source = asEncSource(server.sources.getSource(request.sourceId, 0));
  if (!source) return failed(server, id, sesErrNumber(sesErrNoSource));
  outputs.collectTags(*source, -1, "");
  const LayoutId sourceLayout = source->getSourceLayout(false);
  bool codecCarrying = false;
  if (const auto element = source->getLoudnessElement())
    if (const auto media = source->getMediaElement(element->mediaId)) codecCarrying = media->codecScan.detected != 0;
  const LayoutId carriedLayout = codecCarrying ? source->detectedLayout : layoutUnset;

  const auto values = source->getLoudnessValues();
  startLoudness(session->mLoudness, request, values);

  if (!request.batch.empty()) static_cast<void>(session->setBatchName(request.batch));
  const auto group = request.configId >= 1 ? nullptr : server.configs.getConfigGroup(request.groupId, 0);
  if (!group) {
    startPlan(session->mSetup, sourceLayout, false);
    ++session->mUpdateCounter;
    return {id, 0};
  }
  const std::vector<std::int32_t> ids = group->getConfigIds();
  if (ids.empty()) return failed(server, id, -1);

  int vccCount = 0;
  for (const std::int32_t configId : ids)
    if (const auto config = group->configSnapshot(configId);
        config && config->enc_type == encTypeZu && config->zuSettings.codingMode() == zuModeVcc)
      ++vccCount;
  // Codec-carrying media coded again by a VCC config keep the codec's
  // 1,024-sample units through the session's frames.
  startPlan(session->mSetup, sourceLayout, codecCarrying && vccCount > 0);
  const float sourceRate = [&] {
    float rate = 0.0f;
    for (const std::int32_t mediaId : source->getMediaIds())
      if (const auto media = source->getMediaElement(mediaId)) rate = std::max(rate, media->sampleRate);
    return rate;
  }();
  std::vector<std::int32_t> mainList;
  std::vector<std::int32_t> secondary;
  for (const std::int32_t configId : ids) {
    const auto config = group->configSnapshot(configId);
    if (!config) continue;
    if (config->enc_type == encTypeZu) {
      if (config->zuSettings.codingMode() == zuModeVcc && sourceRate > 48000.0f && vccCount > 0 &&
          (request.flags & session_request::flagWithoutZu) == 0) {
        const LayoutId layout = codecCarrying ? carriedLayout : sourceLayout;
        if (layout == layoutVimo10_1 || layout == layoutVimo11_1 || layout == layoutVimo13_1Ext) {
          session->addWarnings(sesWarnVccSkipped);
          continue;
        }
      }
      if ((request.flags & session_request::flagWithoutZu) == 0) mainList.push_back(configId);
    } else {
      secondary.push_back(configId);
    }
  }
  if ((request.flags & session_request::flagWithoutOthers) != 0) secondary.clear();

  std::size_t firstSub = 0;
  if (mainList.empty() && !secondary.empty()) {
    mainList.push_back(secondary.front());
    firstSub = 1;
  }
  session->mGroupConfigIds = std::set<std::int32_t>(mainList.begin(), mainList.end());
  if (session->mGroupConfigIds.size() == 1) {
    // A session of one config is named for it.
    server.sessionNames.erase(outputs.chosenName());
    if (std::optional<std::string> own = nameOutput(*session, outputs, *session->mGroupConfigIds.begin()))
      outputs.chooseName(std::move(*own));
    outputs.chooseName(uniqueSessionName(server.sessionNames, outputs.chosenName()));
  }
  std::set<std::string> requestNames{outputs.chosenName()};
  session->mSubSessionIndex = 0;
  session->mParentSessionId = id;
  session->mSubTimestamp = timestampNow();

  for (std::size_t i = firstSub; i < secondary.size(); ++i) {
    std::int32_t subId = 0;
    const auto sub = made.make(request.usrId, subId);
    if (!sub) continue;
    static_cast<void>(sub->setSourceId(request.sourceId));
    static_cast<void>(sub->setConfigGroupId(request.groupId));
    if (request.albumId > 0) {
      static_cast<void>(sub->setAlbumId(request.albumId));
      sub->mAlbum.trackNr = session->mAlbum.trackNr;
      sub->mAlbum.trackCount = session->mAlbum.trackCount;
      sub->mAlbum.outToSameFile = session->mAlbum.outToSameFile;
      sub->mAlbum.gapless = session->mAlbum.gapless;
      sub->mAlbum.oneSource = session->mAlbum.oneSource;
      sub->mAlbum.trackSourceIds = session->mAlbum.trackSourceIds;
      takeTrackSilence(sub->mRun, silence);
      if (const auto record = server.albums.getAlbum(request.albumId, 0))
        fillAlbumTracks(server, *sub, sub->mSetup, *record, sub->mAlbum.outToSameFile != 0 || sub->mAlbum.gapless != 0);
    }
    sub->mAddedNr = session->mAddedNr;
    sub->mGroupConfigIds = {secondary[i]};
    sub->mSubSessionIndex = static_cast<std::int32_t>(i);
    sub->mParentSessionId = id;
    sub->setOutputSettings(session->mOutputSettings);
    sub->mSubTimestamp = session->mSubTimestamp;
    session_outputs& subOutputs = sub->mOutputs;
    std::string subName = nameOutput(*sub, subOutputs, secondary[i]).value_or(std::string());
    subOutputs.takeTags(outputs);
    if (requestNames.count(subName) != 0) subName.append("-").append(std::to_string(i));
    requestNames.insert(subName);
    subOutputs.chooseName(std::move(subName));
    startPlan(sub->mSetup, sourceLayout, false);
    startSubLoudness(sub->mLoudness, session->mLoudness, request.albumId > 0, values.has_value());
    ++sub->mUpdateCounter;
  }
  ++session->mUpdateCounter;
  return {id, 0};
}

}  // namespace

session_creation addSessionForAlbum(vse_server& server, std::int64_t usrId, std::int32_t albumId, std::int32_t configId,
                                    std::int32_t groupId,
                                    const io::swagger::server::model::Output_settings& outputSettings,
                                    const std::string& batch) {
  // Every session of the album is filled before any of them is found.
  sessions_being_made made(server);
  const auto finish = [&server, &batch](session_creation result) {
    if (!batch.empty())
      if (const auto session = asEncSession(server.sessionBeingMade(result.sessionId)))
        static_cast<void>(session->setBatchName(batch));
    return result;
  };
  const auto record = albumId >= 1 ? server.albums.getAlbum(albumId, usrId) : nullptr;
  if (!record) return {0, sesErrNumber(sesErrNoAlbum)};
  const auto tracks = record->getTracks();
  if (tracks.empty()) return {0, sesErrNumber(sesErrNoSourcesInAlbum)};
  const std::int32_t addedNr = nextAddedNr(server);

  const auto group = groupId > 0 ? server.configs.getConfigGroup(groupId, 0) : nullptr;
  const max_il_mode mode = group ? server.configStore.groupFields(*group).shared.getLdsMaxILmode() : maxILModeOff;
  const bool gapless = record->getGapless() != 0;
  const bool sameFile = record->getOutput2SameFile() != 0;
  const bool trackModeOnGapless = mode == maxILModeTrack && gapless;
  const bool albumLoudnessWanted = mode == maxILModeAlbum;

  std::vector<std::pair<float, double>> measured;
  float maxLoudness = -145.0f;
  float maxTruePeak = -145.0f;
  bool trackWithoutLoudness = false;
  for (const auto& track : tracks) {
    const auto source = asEncSource(server.sources.getSource(track.SourceId, 0));
    if (!source) return {0, sesErrNumber(sesErrNoSource)};
    const auto values = source->getLoudnessValues();
    if (!values || values->getLoudnessIntegrated() <= -144.0) {
      trackWithoutLoudness = true;
      continue;
    }
    measured.emplace_back(static_cast<float>(values->getLoudnessIntegrated()),
                          static_cast<double>(source->getLongestMedia()));
    maxLoudness = std::max(maxLoudness, static_cast<float>(values->getLoudnessIntegrated()));
    maxTruePeak = std::max(maxTruePeak, static_cast<float>(values->getLoudnessTruePeak()));
  }
  const float albumLoudness = albumIntegratedLoudness(measured);
  std::printf("\nvse_server : add session : album IL  from max %.1f   calc %.1f \n", maxLoudness, albumLoudness);
  const float useLoudness = albumLoudnessWanted ? albumLoudness : -145.0f;
  const float useTruePeak = albumLoudnessWanted ? maxTruePeak : -145.0f;

  session_request base;
  base.usrId = usrId;
  base.configId = configId;
  base.groupId = groupId;
  base.addedNr = addedNr;
  base.outputSettings = outputSettings;
  base.albumId = albumId;
  base.trackCount = static_cast<std::int32_t>(tracks.size());

  session_creation first;
  bool perTrack = !sameFile && !gapless;
  std::int32_t trackFlags = 0;
  if (sameFile || gapless) {
    bool makeAlbumSession = true;
    std::int32_t albumFlags = 0;
    if (!sameFile) {
      int zu = 0, others = 0;
      const auto ids = group ? group->getConfigIds() : std::vector<std::int32_t>();
      for (const std::int32_t id : ids)
        if (const auto config = group->configSnapshot(id)) (config->enc_type == encTypeZu ? zu : others)++;
      const bool othersPresent = !group || ids.empty() || others > 0;
      if (othersPresent) albumFlags = session_request::flagWithoutOthers;
      makeAlbumSession = !(zu == 0 && othersPresent);
      perTrack = othersPresent;
      trackFlags = group && others > 0 ? session_request::flagWithoutZu : 0;
    }
    if (makeAlbumSession) {
      session_request request = base;
      request.sourceId = tracks.front().SourceId;
      request.flags = albumFlags;
      request.trackIndex = 0;
      request.outToSameFile = sameFile ? 1 : 0;
      request.gapless = gapless ? 1 : 0;
      request.albumLoudness = useLoudness;
      request.albumTruePeak = useTruePeak;
      first = makeSessions(server, request, made);
      if (!first.made()) return first;
      if (const auto session = asEncSession(server.sessionBeingMade(first.sessionId))) {
        fillAlbumTracks(server, *session, session->mSetup, *record, true);
        if (!session->mAlbum.tracksCut.empty()) session->addWarnings(sesWarnTocDuration);
        if (!session->mAlbum.tracksStartBeyondEnd.empty()) session->setError(sesErrTocStart);
      }
    }
  }
  if (!perTrack) return finish(first);

  session_creation firstTrack;
  std::string timestamp;
  for (std::size_t j = 0; j < tracks.size(); ++j) {
    if (!server.sources.getSource(tracks[j].SourceId, 0))
      return finish(firstTrack.made() ? firstTrack : session_creation{0, sesErrNumber(sesErrNoSource)});
    session_request request = base;
    request.sourceId = tracks[j].SourceId;
    request.flags = trackFlags;
    request.trackIndex = static_cast<std::int32_t>(j);
    request.albumLoudness = trackModeOnGapless ? -145.0f : useLoudness;
    request.albumTruePeak = trackModeOnGapless ? -145.0f : useTruePeak;
    const session_creation track = makeSessions(server, request, made);
    if (!track.made()) return finish(firstTrack.made() ? firstTrack : track);
    const auto session = asEncSession(server.sessionBeingMade(track.sessionId));
    if (!session) continue;
    fillAlbumTracks(server, *session, session->mSetup, *record, false);
    if (!firstTrack.made()) {
      firstTrack = track;
      timestamp = session->mSubTimestamp;
    } else {
      session->mSubTimestamp = timestamp;
      session->mParentSessionId = firstTrack.sessionId;
    }
    if (trackWithoutLoudness) session->addWarnings(sesWarnAlbumNormalizeNeedsLoudness);
    const auto t = static_cast<std::int32_t>(j);
    if (session->mAlbum.tracksCut.count(t) != 0) session->addWarnings(sesWarnTocDuration);
    if (session->mAlbum.tracksStartBeyondEnd.count(t) != 0) session->setError(sesErrTocStart);
  }
  return finish(firstTrack.made() ? firstTrack : first);
}
