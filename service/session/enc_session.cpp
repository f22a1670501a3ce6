/*
 * Holds the state of one encoding session and converts it to and from its stored JSON entry and
 * the status answer. The session refers to its source, config, config group and album by id and
 * looks the object up on the server when it needs it; source, config and group hold the session's
 * id in turn, so their setters go through relink, which updates both sides. Set-up, run, loudness
 * and output details live in helper members that are read or filled here. Both status and toJson
 * hold the non-recursive mLock for their whole snapshot, so whatever they call must not lock it
 * again.
 */
#include "service/session/enc_session.h"

#include "core/std/build_stamp.h"
#include "service/core/allowed_folders.h"
#include "service/core/json_document.h"
#include "service/core/log_text.h"
#include "service/core/timestamp.h"
#include "service/core/vse_server.h"
#include "service/session/session_setup.h"
#include "service/sources/enc_source_maker.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/layout_channels.h"
#include "service/tables/session_texts.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

using io::swagger::server::model::LoudnessValues;
using io::swagger::server::model::Output_settings;

namespace {

// The not-measured mark as a float, the default for the album figures, which are floats; the
// per-session loudness values are read as doubles and use the constant directly.
constexpr float notMeasured = static_cast<float>(LoudnessValues::kNotMeasured);

// Returns null both when the key is absent and when its value is not an array, so one test covers
// both cases. The array stays owned by the object: the pointer must not be used after the object
// has let go of it.
const juce::Array<juce::var>* readJsonArray(const juce::var& object, const char* key) {
  return object.getProperty(juce::Identifier(key), juce::var()).getArray();
}

// A file that can be opened for reading (a folder cannot).
bool isReadableFile(const std::string& path) {
  // The error-code overload keeps a failing lookup from throwing; such a path then simply fails to
  // open below. Folders are sorted out first because opening one as a stream can succeed on POSIX
  // systems.
  std::error_code ec;
  if (path.empty() || std::filesystem::is_directory(path, ec)) return false;
  return std::ifstream(path, std::ios::binary).is_open();
}

// One bit-rate array entry per group config id, -1 for an id without rate.
juce::Array<juce::var> bitratesOf(const std::set<std::int32_t>& ids, const std::map<std::int32_t, float>& rates) {
  juce::Array<juce::var> values;
  // The set is walked in ascending id order, and readBitrates relies on the same order to pair the
  // values again. With ids {3, 7} and a rate of 256 for id 7 only, the array is [-1, 256].
  for (const std::int32_t id : ids) {
    const auto found = rates.find(id);
    values.add(found == rates.end() ? -1.0 : static_cast<double>(found->second));
  }
  return values;
}

// Pairs the values with the ids by position, so the id set must be restored before this runs. Ids
// {3, 7} with [-1, 256] give 3 -> -1 and 7 -> 256. Surplus values are ignored, and an id beyond
// the end of the array gets no rate. When the array is missing, the map ends up empty instead of
// keeping older rates.
void readBitrates(const juce::var& entry, const char* key, const std::set<std::int32_t>& ids,
                  std::map<std::int32_t, float>& rates) {
  rates.clear();
  const auto* values = readJsonArray(entry, key);
  if (!values) return;
  auto id = ids.begin();
  for (int i = 0; i < values->size() && id != ids.end(); ++i, ++id) rates[*id] = jsonFloat(values->getReference(i));
}

// Restored sessions are never queued or running.
enc_session_status restoredStatus(enc_session_status saved) {
  // Work that had not started or was on hold can be started afresh, so it becomes idle; an encode
  // cut off in the middle shows as stopped. Finished and failed states pass through unchanged.
  switch (saved) {
    case sesStatusQueued:
    case sesStatusPaused:
      return sesStatusIdle;
    case sesStatusEncoding:
      return sesStatusStopped;
    default:
      return saved;
  }
}

// The linear gain of a level in dB; -144 dB and below is silence.

}  // namespace

// Starts with id -1 and user 0. While the id is not positive, toJson writes nothing for the
// session.
enc_session::enc_session(vse_server* server) : enc_session(-1, 0, server) {}

enc_session::enc_session(std::int32_t sessionId, std::int64_t userId, vse_server* server)
    : service_session(sessionId, userId), mServer(server) {}

// Written into each stored entry by toJson; fromJson does not read it back.
std::string enc_session::versionText() {
  return std::string("v2.3.0  built ") + vimo::build_date() + " - " + vimo::build_time() + " Intel";
}

// Moves the session from one linked object to another, keeping the object's set of sessions and
// the session's own id in step. Going from 4 to 9 leaves 4, joins 9 and then stores 9; going from
// 4 to 0 leaves 4 and stores 0 without a lookup. Setting the same id again skips the leaving but
// still looks the object up and joins it. If the current object cannot be found, the call returns
// before anything has changed.
template <class Lookup, class Leave, class Join>
enc_session_error enc_session::relink(std::int32_t& linkedId, std::int32_t id, enc_session_error missing, Lookup lookup,
                                      Leave leave, Join join) {
  if (linkedId > 0 && linkedId != id) {
    const auto current = lookup(linkedId);
    if (!current) return missing;
    leave(*current);
  }
  if (id <= 0) {
    linkedId = id;
    return sesErrOk;
  }
  const auto target = lookup(id);
  if (!target) return missing;
  join(*target);
  linkedId = id;
  return sesErrOk;
}

template <class Object>
void enc_session::leaveConfig(Object& object) {
  // Configs and groups keep their sessions under the session store's lock.
  mServer->sessionStore.unlink(object.sessionIds, mSessionId);
}

template <class Object>
void enc_session::joinConfig(Object& object) {
  mServer->sessionStore.link(object.sessionIds, mSessionId);
}

enc_session_error enc_session::setConfigGroupId(std::int32_t id) {
  return relink(
      mConfigGroupId, id, sesErrNoConfig,
      [this](std::int32_t groupId) { return mServer->configs.getConfigGroup(groupId, 0); },
      [this](configGroup& group) { leaveConfig(group); }, [this](configGroup& group) { joinConfig(group); });
}

// Linking also takes over the config's encoder type. Clearing the link with an id of 0 does not
// run the join step, so the last type stays in place; it also stays when no snapshot of the config
// is available.
enc_session_error enc_session::setConfigId(std::int32_t id) {
  return relink(
      mConfigId, id, sesErrNoConfig, [this](std::int32_t configId) { return mServer->configs.getConfig(configId); },
      [this](enc_config& config) { leaveConfig(config); },
      [this](enc_config& config) {
        joinConfig(config);
        // Its type as it is now: a request may be changing the config.
        if (const auto now = mServer->configStore.configSnapshot(config.conf_id)) mEncoderType = now->enc_type;
      });
}

session_setup enc_session::setUp() { return session_setup(*this, mSetup, mRun, mLoudness, mOutputs); }

int enc_session::prepare() { return setUp().prepare(); }

void enc_session::unlink() {
  // The session is out of every lookup already, but a request that found it
  // just before may still be reading it: its own ids stay as they were (a
  // status answer shows it whole, never with source -1), only the source,
  // config and group forget it.
  if (const auto source = mSourceId > 0 ? findSource(mSourceId) : nullptr) source->removeSession(mSessionId);
  // Unlike relink, a config or group that no longer exists is skipped without an error, since
  // there is nothing left to forget the session.
  if (const auto config = mConfigId > 0 ? mServer->configs.getConfig(mConfigId) : nullptr) leaveConfig(*config);
  if (const auto group = mConfigGroupId > 0 ? mServer->configs.getConfigGroup(mConfigGroupId, 0) : nullptr)
    leaveConfig(*group);
  // No thread encodes a session that can be deleted.
  mRun.releaseWorkingState();
}

// Moving away from an album that is gone fails just like choosing an unknown one, and mAlbumId
// then keeps its value. An id of 0 or below clears the album without looking up a new one.
enc_session_error enc_session::setAlbumId(std::int32_t id) {
  // Albums keep no set of sessions: only their existence is checked.
  if (mAlbumId > 0 && mAlbumId != id && !mServer->albums.getAlbum(mAlbumId, 0)) return sesErrNoAlbum;
  if (id > 0 && !mServer->albums.getAlbum(id, 0)) return sesErrNoAlbum;
  mAlbumId = id;
  return sesErrOk;
}

// Gives null when there is no such source, and the callers here test for that before using it.
std::shared_ptr<enc_source> enc_session::findSource(std::int32_t id) const {
  // User 0: any registered source, never a draft.
  return asEncSource(mServer->sources.getSource(id, 0));
}

enc_session_error enc_session::setSourceId(std::int32_t id) {
  return relink(
      mSourceId, id, sesErrNoSource, [this](std::int32_t sourceId) { return findSource(sourceId); },
      [this](enc_source& source) { source.removeSession(mSessionId); },
      [this](enc_source& source) { source.addSession(mSessionId); });  // reports the source as changed
}

// The folder of the source's first media file, or nothing when there is no source, no file or no
// slash in the path.
std::optional<std::string> enc_session::sourceFolder() const {
  const auto source = mSourceId > 0 ? findSource(mSourceId) : nullptr;
  if (!source) return std::nullopt;
  std::string firstFile;
  {
    // The file list is shared with other users of the source. The path is copied under the lock,
    // so the text can be cut up after the lock is released.
    std::lock_guard<std::recursive_mutex> guard(source->mediaLock);
    if (!source->files.empty() && source->files.front()) firstFile = source->files.front()->path;
  }
  // "/media/a/in.wav" gives "/media/a", while a bare "in.wav" gives no folder. Only forward
  // slashes count as separators here.
  const std::size_t slash = firstFile.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  return firstFile.substr(0, slash);
}

// The channels of a status answer, in the order clients list them (the
// first for layouts up to 9.1.6, the second for 22.2).
constexpr std::int32_t kStatusChannelOrder[] = {0, 2, 1, 8, 23, 24, 3, 4, 5, 7, 9, 11, 12, 13, 10, 17, 27, 28};
constexpr std::int32_t kStatusChannelOrder24[] = {0,  1,  2,  21, 22, 3,  4,  5,  7,  6,  9,  10,
                                                  11, 17, 12, 13, 14, 16, 15, 18, 20, 19, 31, 32};
// The table must name as many channels as the 22.2 layout has; a change to either one alone stops
// the build.
static_assert(std::size(kStatusChannelOrder24) == kLayout22_2Channels);

// Builds a complete copy of the session under mLock, so that a client sees values belonging to one
// moment. errorText and warningTexts read guarded members without locking, because the lock is
// already held here.
session_status enc_session::status() const {
  session_status record;
  std::lock_guard<std::mutex> guard(mLock);
  fillBaseStatus(record);
  record.addedNr = mAddedNr;
  record.batchName = mBatchName;
  // This looks up the source and takes its mediaLock while mLock is held. Code that holds a
  // mediaLock must therefore not wait for mLock, or the two could block each other.
  record.folderAlias = getSourceFolderAlias();
  record.statusDetail = static_cast<std::int32_t>(mEncodingSubState.load());
  record.progress = mProgress;
  record.errorText = errorText();
  record.errorReason = mErrorReason;
  record.warnings = warningTexts();
  record.groupConfigIds.assign(mGroupConfigIds.begin(), mGroupConfigIds.end());
  // Lines the rates up with record.groupConfigIds, so it may be called only once that list is
  // filled. An id without a rate gets -1, which keeps the positions equal: ids {3, 7} with a rate
  // for 7 only give [-1, rate].
  const auto valuesOf = [&record](const std::map<std::int32_t, float>& values) {
    std::vector<float> list;
    for (const std::int32_t id : record.groupConfigIds) {
      const auto found = values.find(id);
      list.push_back(found == values.end() ? -1.0f : found->second);
    }
    return list;
  };
  record.groupConfigBitrates = valuesOf(mGroupConfigBitrates);
  record.groupConfigPeakBitrates = valuesOf(mGroupConfigPeakBitrates);
  record.groupConfigAvgBitrates = valuesOf(mGroupConfigAvgBitrates);
  record.albumTrackNr = mAlbum.trackNr;
  record.albumTrackCount = mAlbum.trackCount;
  record.albumOutToSameFile = mAlbum.outToSameFile;
  record.albumGapless = mAlbum.gapless;
  record.albumSourceIds = mAlbum.trackSourceIds;
  record.durationSec = mDurationSec;
  record.outputName = mOutputs.chosenName();
  record.speed = mSpeed;
  const auto levels = mRun.figures().maxLevels;
  // The loudest of all level slots, not only of those the layout uses. Levels are kept as linear
  // gains and turned into dB only for the answer.
  record.maxLevelDb = gainToDb(*std::max_element(levels.begin(), levels.end()));
  record.bedLayout = mSetup.bedLayout;
  record.zuBitrate = mZuBitrate;
  record.segmentMs = mCalcSegmentMs;
  record.startTime = mStartTime;
  record.doneTime = mDoneTime;
  record.encodingTimeMs = mEncodingTimeMs;
  const bool wide = mSetup.encChannelCount == kLayout22_2Channels;
  const std::int32_t* begin = wide ? std::begin(kStatusChannelOrder24) : std::begin(kStatusChannelOrder);
  const std::int32_t* end = wide ? std::end(kStatusChannelOrder24) : std::end(kStatusChannelOrder);
  for (const std::int32_t* id = begin; id != end; ++id) {
    // The order table covers several layouts, so ids that the current layout lacks are skipped.
    // What remains is the layout's own channels in the clients' order.
    const ChannelInfo* channel = findLayoutChannel(mSetup.encLayout, *id);
    if (!channel) continue;
    std::int32_t slot = channel->index;
    // For this encoder type the levels are indexed by encoder channel, which can differ from the
    // layout's own index. If speaker 2 is mapped to encoder channel 1, its level comes from slot 1
    // whatever channel->index says. A speaker missing from the map takes slot 0.
    if (mEncoderType == encTypeVimoCodec) {
      const auto found = mSetup.speakerToEncChannel.find(*id);
      slot = found == mSetup.speakerToEncChannel.end() ? 0 : found->second;
    }
    // Guards the array access below: an index outside the level slots drops the channel from the
    // answer.
    if (slot < 0 || slot >= maxChannelIds) continue;
    record.channelLevels.push_back({*id, gainToDb(levels[static_cast<std::size_t>(slot)])});
  }
  session_loudness::figures_record loudness = mLoudness.figures();
  record.loudnessIn = loudness.input;
  record.loudnessOut = loudness.output;
  record.loudnessAdjGainDb = loudness.adjustmentGainDb;
  record.albumLoudnessIn = loudness.album.integratedIn;
  record.albumTruePeakIn = loudness.album.truePeakIn;
  record.albumLoudnessOut = loudness.album.integratedOut;
  record.albumTruePeakOut = loudness.album.truePeakOut;
  // The record is a local copy, so its track lists can be moved out without touching the session's
  // own figures. They must not be read from it after this.
  record.trackLoudnessIn = std::move(loudness.tracksIn);
  record.trackLoudnessOut = std::move(loudness.tracksOut);
  return record;
}

std::string enc_session::getSourceFolderAlias() const {
  const auto folder = sourceFolder();
  return folder ? mServer->getFolderAlias(*folder) : std::string();
}

bool enc_session::isSourceReady() const {
  const auto source = findSource(mSourceId);
  return source && source->allMediaReady();
}

// Besides keeping the settings for this session, stores them as the last ones used by mUserId, so
// the user id has to be set before.
int enc_session::setOutputSettings(const Output_settings& settings) {
  mOutputSettings = settings;
  mServer->settingsStore.rememberLastOutputSettings(mUserId, settings);
  return sesErrNumber(sesErrOk);
}

// An empty name is ignored and does not clear a name set earlier. A real name is registered with
// the batch store and also tied to the folder of the source, when one can be found; that part
// needs mSourceId to be set already.
int enc_session::setBatchName(const std::string& name) {
  if (name.empty()) return sesErrNumber(sesErrOk);
  mServer->batchStore.addName(name);
  mBatchName = name;

  if (const auto folder = sourceFolder()) mServer->setBatchFolder(*folder, name);
  return sesErrNumber(sesErrOk);
}

// A null file is dropped and still reported as success. It must not get into mFiles, because
// hasFile and toJson use the entries without testing them. The file's user and role are
// overwritten here whatever the caller had set.
int enc_session::addFile(std::shared_ptr<enc_file> file) {
  if (!file) return sesErrNumber(sesErrOk);
  file->usrId = mUserId;
  file->role = 1;  // a session output
  mFiles.push_back(std::move(file));
  return sesErrNumber(sesErrOk);
}

int enc_session::addFile(enc_file file) { return addFile(std::make_shared<enc_file>(std::move(file))); }

// Compares the paths as plain text, so two spellings of the same place count as different files.
bool enc_session::hasFile(const std::string& path) const {
  return std::any_of(mFiles.begin(), mFiles.end(),
                     [&path](const std::shared_ptr<enc_file>& file) { return file->path == path; });
}

// Checks against this session's own output list, not against the disk. A path that is not listed
// yet comes back unchanged.
std::string enc_session::makeUniqueFileName(const std::string& path) const {
  if (!hasFile(path)) return path;
  const std::size_t dot = path.rfind('.');
  const std::size_t separator = path.find_last_of("/\\");
  // A dot counts as the start of an extension only after the last separator. "/out/mix.wav" splits
  // into "/out/mix" and ".wav", while in "/out.v1/mix" the dot belongs to the folder and the name
  // has no extension.
  const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  const std::string base = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : std::string();
  std::string candidate;
  // Numbering starts at 2 because the plain name counts as the first: with "mix.wav" and
  // "mix-2.wav" taken, the result is "mix-3.wav".
  for (int n = 2; n <= 999; ++n) {
    candidate = base + "-" + std::to_string(n) + extension;
    if (!hasFile(candidate)) break;
  }
  return candidate;
}

void enc_session::setOutputGains(float levelA, float levelB, float levelC) {
  mRun.setOutputGains(levelA, levelB, levelC);
}

void enc_session::toJson(juce::DynamicObject& entry) const {
  // The whole entry is one moment of the session: its set-up and encoding
  // thread change these members under the same lock.
  std::lock_guard<std::mutex> guard(mLock);
  // A session without an id, a source, or either a config or a config group is not worth storing,
  // and the entry is left untouched.
  if (mSessionId <= 0 || mSourceId <= 0 || (mConfigId <= 0 && mConfigGroupId <= 0)) return;

  entry.setProperty("ses_id", mSessionId);
  entry.setProperty("usr_id", static_cast<juce::int64>(mUserId));
  entry.setProperty("alb_id", mAlbumId);
  entry.setProperty("alb_trk_nr", mAlbum.trackNr);
  entry.setProperty("src_id", mSourceId);
  entry.setProperty("conf_id", mConfigId);
  entry.setProperty("confgrp_id", mConfigGroupId);
  juce::Array<juce::var> groupConfigIds;
  for (const std::int32_t id : mGroupConfigIds) groupConfigIds.add(id);
  entry.setProperty("confgrpconf_ids", groupConfigIds);
  entry.setProperty("postroll_silence_s", static_cast<double>(mRun.postrollSilenceSec()));
  entry.setProperty("alb_out2same_file", mAlbum.outToSameFile);
  entry.setProperty("alb_gapless", mAlbum.gapless);
  entry.setProperty("alb_1source", mAlbum.oneSource);
  entry.setProperty("ses_added_nr", mAddedNr);
  if (!mBatchName.empty()) entry.setProperty("batch_name", jsonText(mBatchName));
  // A negative mEndingStatus means none is set, and the ordinary status is written. A value of 0
  // or above takes its place, both in the stored status and in the test further down for whether
  // the outputs are still being written.
  const std::int32_t ending = mEndingStatus.load();
  const enc_session_status status = ending >= 0 ? enc_session_status{ending} : mEncodingStatus.load();
  entry.setProperty("enc_stat", sesStatusNumber(status));
  entry.setProperty("enc_err", sesErrNumber(mEncodingError.load()));
  if (!mErrorReason.empty()) entry.setProperty("enc_err_reason", jsonText(mErrorReason));
  entry.setProperty("enc_progr", static_cast<double>(mProgress));
  entry.setProperty("enc_speed", mSpeed);
  entry.setProperty("enc_nr_chan", mSetup.encChannelCount);
  entry.setProperty("enc_layout", layoutNumber(mSetup.encLayout));
  entry.setProperty("enc_time_ms", mEncodingTimeMs);
  entry.setProperty("enc_type", encTypeNumber(mEncoderType));
  entry.setProperty("enc_warn", static_cast<juce::int64>(mWarnings));
  if (!mToolFailures.empty()) {
    juce::Array<juce::var> failures;
    for (const std::string& failure : mToolFailures) failures.add(jsonText(failure));
    entry.setProperty("enc_warn_detail", failures);
  }
  entry.setProperty("sub_ses_start", static_cast<juce::int64>(mSubSessionStart));
  entry.setProperty("sub_timestamp", jsonText(mSubTimestamp));
  entry.setProperty("bedlayout", layoutNumber(mSetup.bedLayout));
  entry.setProperty("zu_bitrate", static_cast<double>(mZuBitrate));
  entry.setProperty("calc_segment_ms", mCalcSegmentMs);
  entry.setProperty("confgrpconf_bitrates", bitratesOf(mGroupConfigIds, mGroupConfigBitrates));
  entry.setProperty("confgrpconf_measured_peak_bitrates", bitratesOf(mGroupConfigIds, mGroupConfigPeakBitrates));
  entry.setProperty("ves_version", jsonText(versionText()));
  const session_loudness::figures_record loudness = mLoudness.figures();
  entry.setProperty("lds_integr_inp", loudness.input.getLoudnessIntegrated());
  entry.setProperty("lds_integr_outp", loudness.output.getLoudnessIntegrated());
  entry.setProperty("lds_truep_inp", loudness.input.getLoudnessTruePeak());
  entry.setProperty("lds_truep_outp", loudness.output.getLoudnessTruePeak());
  entry.setProperty("lds_range_inp", loudness.input.getLoudnessRange());
  entry.setProperty("lds_range_outp", loudness.output.getLoudnessRange());
  entry.setProperty("lds_maxmom_inp", loudness.input.getLoudnessMaxMomentary());
  entry.setProperty("lds_maxmom_outp", loudness.output.getLoudnessMaxMomentary());
  entry.setProperty("lds_maxshort_inp", loudness.input.getLoudnessMaxShortTerm());
  entry.setProperty("lds_maxshort_outp", loudness.output.getLoudnessMaxShortTerm());
  entry.setProperty("album_lds_integr", static_cast<double>(loudness.album.integratedIn));
  entry.setProperty("album_lds_tp", static_cast<double>(loudness.album.truePeakIn));
  entry.setProperty("lds_adj_gain_db", static_cast<double>(loudness.adjustmentGainDb));
  entry.setProperty("enc_started", jsonText(timestampFromTicks(mStartTime)));
  entry.setProperty("enc_done", jsonText(timestampFromTicks(mDoneTime)));

  juce::Array<juce::var> channelSpeakers;
  // The count can come from a stored entry, which fromJson takes over as it is, so it is clamped
  // to the array size before it is used as a loop limit.
  for (int i = 0; i < std::clamp(mSetup.encChannelCount, 0, maxChannels); ++i)
    channelSpeakers.add(mSetup.encChannelToSpeaker[i]);
  entry.setProperty("enc_ch_2_spkr", channelSpeakers);
  const session_run::figures_record run = mRun.figures();
  juce::Array<juce::var> maxLevels;
  for (int i = 0; i < std::clamp(mSetup.encChannelCount, 0, maxChannelIds); ++i)
    maxLevels.add(static_cast<double>(run.maxLevels[i]));
  entry.setProperty("max_levels", maxLevels);
  entry.setProperty("nr_clips", run.clipCount);
  // The counts the clip warnings name.
  entry.setProperty("nr_clips_hp", static_cast<juce::int64>(run.headphoneClips));
  entry.setProperty("nr_clips_input", static_cast<juce::int64>(run.inputClips));
  entry.setProperty("nr_clips_adm", static_cast<juce::int64>(run.admRenderClips));
  entry.setProperty("outbasename", jsonText(mOutputs.chosenName()));
  entry.setProperty("out_settings", jsonText(mOutputSettings.toJsonString()));

  // The outputs of an encode that is still running (or paused) are begun,
  // not complete: they are marked, so that a restart after a crash does not
  // list and serve a cut file. Album tracks already completed are whole.
  const bool running = status == sesStatusEncoding || status == sesStatusPaused;
  juce::Array<juce::var> files;
  for (std::size_t i = 0; i < mFiles.size(); ++i) {
    const auto& file = mFiles[i];
    juce::DynamicObject::Ptr item(new juce::DynamicObject());
    item->setProperty("path", jsonText(file->path));
    item->setProperty("chan", file->channel);
    item->setProperty("type", fileTypeNumber(file->type));
    item->setProperty("samplerate", static_cast<double>(file->sampleRate));
    item->setProperty("nr_smpls", static_cast<juce::int64>(file->length));
    // Only unfinished outputs carry this property. fromJson reads a missing one as 0 and treats
    // the file as complete.
    if (running && !mOutputs.isFinished(*file)) item->setProperty("stat", session_outputs::kUnfinishedOutput);
    files.add(juce::var(item.get()));
  }
  entry.setProperty("files", files);
}

// Restores the session from an entry written by toJson. It fills the members without taking mLock
// and sets the linked ids without joining the other objects, so it has to run before other threads
// can use the session. Several steps depend on earlier ones, so the order of reading matters. The
// result is 0 when at least one output file is still there and -1 otherwise.
int enc_session::fromJson(const juce::var& entry) {
  mSessionId = readJsonInt(entry, "ses_id", 0);
  mUserId = readJsonInt64(entry, "usr_id", 0);
  mAlbumId = readJsonInt(entry, "alb_id", 0);
  mAlbum.trackNr = readJsonInt(entry, "alb_trk_nr", 0);
  mSourceId = readJsonInt(entry, "src_id", 0);
  mConfigId = readJsonInt(entry, "conf_id", 0);
  mConfigGroupId = readJsonInt(entry, "confgrp_id", 0);
  // These ids must be in place before the two readBitrates calls below, which match the stored
  // rates to them by position.
  mGroupConfigIds.clear();
  if (const auto* ids = readJsonArray(entry, "confgrpconf_ids"))
    for (const juce::var& id : *ids) mGroupConfigIds.insert(jsonInt(id));
  mRun.setPostrollSilence(readJsonFloat(entry, "postroll_silence_s", 0.0f));
  mAlbum.outToSameFile = readJsonInt(entry, "alb_out2same_file", 0);
  mAlbum.gapless = readJsonInt(entry, "alb_gapless", 0);
  mAlbum.oneSource = readJsonInt(entry, "alb_1source", 0);
  mAddedNr = readJsonInt(entry, "ses_added_nr", 0);
  // Needs mSourceId from above, because setBatchName looks up the source's folder to tie the name
  // to it.
  setBatchName(readJsonText(entry, "batch_name"));
  mEncodingStatus = restoredStatus(enc_session_status{readJsonInt(entry, "enc_stat", sesStatusNumber(sesStatusIdle))});
  mEncodingError = static_cast<enc_session_error>(readJsonInt(entry, "enc_err", sesErrNumber(sesErrOk)));
  mErrorReason = readJsonText(entry, "enc_err_reason");
  mProgress = readJsonFloat(entry, "enc_progr", 0.0f);
  mSpeed = readJsonInt(entry, "enc_speed", 0);
  mSetup.encChannelCount = readJsonInt(entry, "enc_nr_chan", 0);
  mSetup.encLayout = LayoutId{readJsonInt(entry, "enc_layout", layoutNumber(layoutMono))};
  mEncodingTimeMs = readJsonInt(entry, "enc_time_ms", 0);
  mEncoderType = encoder_type{readJsonInt(entry, "enc_type", encTypeNumber(encTypeVimoCodec))};
  mWarnings = static_cast<std::uint64_t>(readJsonInt64(entry, "enc_warn", 0));
  // Entries that are not text are skipped, and the list is held to the same limit that
  // postToolFailed applies.
  mToolFailures.clear();
  if (const auto* failures = entry["enc_warn_detail"].getArray())
    for (const juce::var& failure : *failures)
      if (failure.isString() && mToolFailures.size() < kMaxToolFailures)
        mToolFailures.push_back(failure.toString().toStdString());
  mSubSessionStart = readJsonInt64(entry, "sub_ses_start", 0);
  mSubTimestamp = readJsonText(entry, "sub_timestamp");
  mSetup.bedLayout = LayoutId{readJsonInt(entry, "bedlayout", layoutNumber(layoutMono))};
  mZuBitrate = readJsonFloat(entry, "zu_bitrate", 0.0f);
  mCalcSegmentMs = readJsonInt(entry, "calc_segment_ms", 0);
  readBitrates(entry, "confgrpconf_bitrates", mGroupConfigIds, mGroupConfigBitrates);
  readBitrates(entry, "confgrpconf_measured_peak_bitrates", mGroupConfigIds, mGroupConfigPeakBitrates);

  const double nm = LoudnessValues::kNotMeasured;
  // Starts from the current figures and not from an empty record, so that values the entry does
  // not carry, such as the track lists, keep what they had when the record is handed back.
  session_loudness::figures_record loudness = mLoudness.figures();
  loudness.input.setLoudnessIntegrated(readJsonNumber(entry, "lds_integr_inp", nm));
  loudness.output.setLoudnessIntegrated(readJsonNumber(entry, "lds_integr_outp", nm));
  loudness.input.setLoudnessTruePeak(readJsonNumber(entry, "lds_truep_inp", nm));
  loudness.output.setLoudnessTruePeak(readJsonNumber(entry, "lds_truep_outp", nm));
  loudness.input.setLoudnessRange(readJsonNumber(entry, "lds_range_inp", nm));
  loudness.output.setLoudnessRange(readJsonNumber(entry, "lds_range_outp", nm));
  loudness.input.setLoudnessMaxMomentary(readJsonNumber(entry, "lds_maxmom_inp", nm));
  loudness.output.setLoudnessMaxMomentary(readJsonNumber(entry, "lds_maxmom_outp", nm));
  loudness.input.setLoudnessMaxShortTerm(readJsonNumber(entry, "lds_maxshort_inp", nm));
  loudness.output.setLoudnessMaxShortTerm(readJsonNumber(entry, "lds_maxshort_outp", nm));
  loudness.album.integratedIn = readJsonFloat(entry, "album_lds_integr", notMeasured);
  loudness.album.truePeakIn = readJsonFloat(entry, "album_lds_tp", notMeasured);
  loudness.adjustmentGainDb = readJsonFloat(entry, "lds_adj_gain_db", 0.0f);
  mLoudness.restoreFigures(loudness);

  // -1 marks an encoder channel without a speaker. Filling first matters because the stored array
  // may be shorter than maxChannels.
  mSetup.encChannelToSpeaker.fill(-1);
  if (const auto* speakers = readJsonArray(entry, "enc_ch_2_spkr"))
    for (int i = 0; i < std::min(speakers->size(), maxChannels); ++i)
      mSetup.encChannelToSpeaker[i] = jsonInt(speakers->getReference(i));
  // The reverse map is not stored but rebuilt from the channel list: [0, 2, 1] gives speaker 0 ->
  // channel 0, 2 -> 1 and 1 -> 2. If a speaker occurs twice, the later channel wins. status uses
  // this map to find a speaker's level.
  mSetup.speakerToEncChannel.clear();
  for (int i = 0; i < maxChannels; ++i)
    if (mSetup.encChannelToSpeaker[i] >= 0) mSetup.speakerToEncChannel[mSetup.encChannelToSpeaker[i]] = i;
  session_run::figures_record run = mRun.figures();
  if (const auto* levels = readJsonArray(entry, "max_levels"))
    for (int i = 0; i < std::min(levels->size(), maxChannelIds); ++i)
      run.maxLevels[i] = jsonFloat(levels->getReference(i));
  run.clipCount = readJsonInt(entry, "nr_clips", 0);
  run.headphoneClips = readJsonInt64(entry, "nr_clips_hp", 0);
  run.inputClips = readJsonInt64(entry, "nr_clips_input", 0);
  run.admRenderClips = readJsonInt64(entry, "nr_clips_adm", 0);
  mRun.restoreFigures(run);
  if (const std::string baseName = readJsonText(entry, "outbasename"); !baseName.empty()) mOutputs.chooseName(baseName);
  if (const std::string settings = readJsonText(entry, "out_settings"); !settings.empty()) {
    try {
      mOutputSettings.fromJsonString(settings);
    } catch (const std::exception&) {
      // A damaged settings text keeps the defaults; the session itself is still restored.
    }
  }

  // Both counters are compared after the loop: unfinished outputs and files that cannot be opened
  // count as missing.
  int listed = 0;
  int missing = 0;
  mFiles.clear();
  mOutputs.keepFinishedFiles(0);
  if (const auto* files = readJsonArray(entry, "files")) {
    for (const juce::var& item : *files) {
      ++listed;
      auto file = std::make_shared<enc_file>(readJsonText(item, "path"));
      file->channel = readJsonInt(item, "chan", 0);
      file->type = file_type{readJsonInt(item, "type", 0)};
      file->status = readJsonInt(item, "stat", 0);
      if (file->status == session_outputs::kUnfinishedOutput) {
        // Begun by an encode that never ended: a cut file no reader takes.
        ++missing;
        std::error_code error;
        // The path comes from stored text, so the file is deleted only if it lies where this user
        // is allowed to work and is a regular file. In any other case the entry is just dropped
        // from the list.
        if (isAllowedPath(mServer->paths, mUserId, file->path) && std::filesystem::is_regular_file(file->path, error)) {
          std::printf("\nvse_server : Session Id %d  removing unfinished output %s", mSessionId,
                      logText(file->path, logPathBytes).c_str());
          std::fflush(stdout);
          std::filesystem::remove(file->path, error);
        }
        continue;
      }
      // A file that has been moved or deleted is left out of mFiles, so the next toJson no longer
      // lists it.
      if (!isReadableFile(file->path)) {
        ++missing;
        std::printf("\nvse_server : Session Id %d  out file not found : %s", mSessionId,
                    logText(file->path, logPathBytes).c_str());
        std::fflush(stdout);
        continue;
      }
      // The first file that is kept decides the output folder: "/out/mix/a.wav" gives "/out/mix".
      // Later files do not change it, even if they lie elsewhere.
      if (mOutputs.folder().empty())
        mOutputs.useFolder(std::filesystem::path(file->path).parent_path().generic_string());
      // addFile stamps the file with mUserId, which was read at the top.
      addFile(std::move(file));
    }
  }
  // Three files listed and two missing still count as restored; three of three missing, or none
  // listed at all, give -1. The members read above keep their restored values either way, but the
  // logs are not taken up again.
  if (listed == 0 || missing == listed) return -1;
  mOutputs.restoreSessionLog();
  mLoudness.keepLogs(mOutputs.logPath("_lds_in.txt"), mOutputs.logPath("_lds_out.txt"));
  return 0;
}

// The loudness logs are known to mLoudness and not to mOutputs, so their paths are handed over to
// be cleaned along with the outputs.
int enc_session::cleanOutputs() {
  const std::string loudnessLogs[] = {mLoudness.inputLog(), mLoudness.outputLog()};
  return mOutputs.clean(loudnessLogs);
}

void enc_session::postToolFailed(const std::string& reason) {
  // What a tool wrote is outside text: escaped as every logged value is.
  std::printf("\nvse_server : post-encode tool failed : %s", logText(reason, logPathBytes).c_str());
  std::lock_guard<std::mutex> guard(mLock);
  mWarnings |= sesWarnPostToolFailed;
  // Once the list is full, further reasons are only printed. The warning bit above is set for
  // every failure regardless.
  if (mToolFailures.size() < kMaxToolFailures) mToolFailures.push_back(reason);
}

// Joins the text of the error code with the reason: text "A" and reason "B" give "A: B", and
// without a reason just "A". A code that has no text gives an empty string even if a reason is
// set. mErrorReason is read without locking, since status calls this with mLock held.
std::string enc_session::errorText() const {
  const auto& errors = sessionErrorTexts.get();
  const auto text = errors.find(sesErrNumber(mEncodingError));
  if (text == errors.end()) return {};
  return mErrorReason.empty() ? text->second : text->second + ": " + mErrorReason;
}

// Takes mLock through setErrorReason, so it must not be called while that lock is held. An empty
// reason is replaced by a general one, so that a reason is always shown with this error.
void enc_session::readFailed(const std::string& reason) {
  mEncodingError = sesErrRead;
  setErrorReason(reason.empty() ? "the source's audio cannot be read" : reason);
}

enc_session_error enc_session::setError(enc_session_error code) {
  mEncodingError = code;
  return code;
}

// Keeps the first error, so that a failure that merely follows from it does not hide the cause.
void enc_session::setErrorIfNone(enc_session_error code) {
  if (mEncodingError == sesErrOk) mEncodingError = code;
}

void enc_session::addWarnings(std::uint64_t bits) { mWarnings |= bits; }

void enc_session::clearWarnings(std::uint64_t bits) { mWarnings &= ~bits; }

void enc_session::setProgress(float percent) { mProgress = percent; }

void enc_session::setErrorReason(const std::string& reason) {
  std::lock_guard<std::mutex> guard(mLock);
  keepErrorReason(reason);
}

// The test and the write happen under one lock, so two threads reporting at once cannot both find
// the reason empty.
void enc_session::setErrorReasonIfNone(const std::string& reason) {
  std::lock_guard<std::mutex> guard(mLock);
  if (mErrorReason.empty()) keepErrorReason(reason);
}

// The variant that does not lock, for callers that already hold mLock; setErrorReason would block
// forever there.
void enc_session::keepErrorReason(const std::string& reason) { mErrorReason = reason; }

// Applies only the decisions that were made: an empty optional leaves its member as it is. It uses
// keepErrorReason and takes no lock itself, so it can run while the caller holds mLock.
void enc_session::takeDecisions(const session_decisions& decided) {
  if (decided.encoderType) mEncoderType = *decided.encoderType;
  if (decided.subSessionStart) mSubSessionStart = *decided.subSessionStart;
  if (decided.durationSec) mDurationSec = *decided.durationSec;
  if (decided.albumTotalSamples) mAlbum.totalSamples = *decided.albumTotalSamples;
  if (decided.samplesDone) mSamplesDone = *decided.samplesDone;
  if (decided.speed) mSpeed = *decided.speed;
  if (decided.zuBitrate) mZuBitrate = *decided.zuBitrate;
  // Peak rates measured earlier belong to the old target rates, so they are dropped with them.
  // status then shows -1 for each peak until new ones arrive.
  if (decided.groupConfigBitrates) {
    mGroupConfigBitrates = *decided.groupConfigBitrates;
    mGroupConfigPeakBitrates.clear();
  }
  if (decided.segmentMs) mCalcSegmentMs = *decided.segmentMs;
  if (decided.errorReason) keepErrorReason(*decided.errorReason);
  // There are three cases: no decision leaves the sub-state alone, true means a loudness pass
  // still has to come first, and false means the encode is ready to go.
  if (decided.loudnessPassFirst) mEncodingSubState = *decided.loudnessPassFirst ? subStateNotBegun : subStateReady;
  // Can only turn the status to failed; a false value does not reset a failure set earlier.
  if (decided.failed) mEncodingStatus = sesStatusFailed;
}

// Takes the plain text for each warning bit and adds details to some of them. It reads
// mToolFailures without locking, because status calls it with mLock held.
std::vector<std::string> enc_session::warningTexts() const {
  std::vector<std::string> texts = sessionWarningList(static_cast<std::int64_t>(mWarnings));
  // A clip warning names the samples capped.
  const session_run::figures_record run = mRun.figures();
  const std::pair<enc_session_warning, std::int64_t> counted[] = {{sesWarnRenderClipped, run.headphoneClips},
                                                                  {sesWarnInputClipped, run.inputClips},
                                                                  {sesWarnAdmRenderClipped, run.admRenderClips}};
  for (const auto& [bit, count] : counted) {
    // A count can be left over without its warning, and a warning can be set without a count; in
    // both cases the plain text stays as it is.
    if ((mWarnings & bit) == 0 || count <= 0) continue;
    const std::string& plain = sessionWarningText(static_cast<std::int32_t>(bit));
    // The list does not say which bit a text came from, so the entry is found by comparing it with
    // the plain text. A count of 12 turns "X" into "X: 12".
    for (std::string& text : texts)
      if (text == plain) text += ": " + std::to_string(count);
  }
  if ((mWarnings & sesWarnPostToolFailed) == 0 || mToolFailures.empty()) return texts;
  std::string detail;
  // The first reason is preceded by a colon and the others by a semicolon: "a" and "b" turn the
  // warning "X" into "X: a; b".
  for (const std::string& failure : mToolFailures) detail += (detail.empty() ? ": " : "; ") + failure;
  const std::string& plain = sessionWarningText(sesWarnPostToolFailed);
  for (std::string& text : texts)
    if (text == plain) text += detail;
  return texts;
}

// What the steps of the finishing hand on to each other.

void enc_session::setEncoderType(encoder_type type) {
  // Locks for itself, so it must not be called with mLock held; takeDecisions sets the member
  // directly for that reason.
  std::lock_guard<std::mutex> guard(mLock);
  mEncoderType = type;
}
