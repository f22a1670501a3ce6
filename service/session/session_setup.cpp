#include "service/session/session_setup.h"

#include "core/std/build_stamp.h"
#include "service/core/allowed_folders.h"
#include "service/core/durable_files.h"
#include "service/core/log_text.h"
#include "service/core/service_vocabulary.h"
#include "service/core/timestamp.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/session/session_vocabulary.h"
#include "service/sources/engines/vimo_codec_wrapper.h"
#include "service/sources/engines/vimo_decoder_wrapper.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_channels.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using io::swagger::server::model::Conf_group_settings;
using io::swagger::server::model::Enc_hp_settings;
using io::swagger::server::model::LoudnessValues;
namespace {

// Whether the one multichannel file of a medium names its surround pair at
// the side speakers and none at the back (a 5.1 of side surrounds, say).
// The speaker mask of a medium's one file; 0 when it has none or several files.
std::uint32_t fileSpeakerMask(const enc_source_media_element& media) {
  std::vector<std::shared_ptr<enc_file>> files;
  media.getFiles(files);
  if (files.size() != 1 || !files.front()) return 0;
  int channels = 0;
  std::uint64_t length = 0;
  int bits = 0;
  bool floatingPoint = false;
  float rate = 0.0f;
  juce::AudioChannelSet set;
  std::uint32_t mask = 0;
  if (getAudioFileInfo(files.front()->path, channels, length, bits, floatingPoint, rate, set, nullptr, nullptr,
                       &mask) != 0)
    return 0;
  return mask;
}

// The rate a source is encoded at: the highest of its media that carry
// audio (channels, or the objects of an ADM file of objects alone, which
// counts no channel), in whole Hz; 0 when none does.
float encodeRateOf(const enc_source& source) {
  float rate = 0.0f;
  for (const std::int32_t id : source.getMediaIds())
    if (const auto element = source.getMediaElement(id);
        element && (element->nrChannels != 0 || (element->fileType == fileTypeAdm && element->admObjectCount > 0)))
      rate = std::max(rate, std::trunc(element->sampleRate));
  return rate;
}

// Why the tracks of an album read in one encode (one file, or the gapless
// files of one stream) cannot share it, or empty when they can. The encode
// takes the rate and layout of the track it is set up with for every
// track: a track at another rate would play at the wrong speed, one of
// another layout would lose the channels that layout lacks or place them
// wrongly. Nothing is resampled or laid out anew: the outputs hold each
// track's samples as they are, or there are none.
std::string albumTracksUnlike(const std::vector<std::int32_t>& trackSourceIds, const enc_source& current,
                              const std::function<std::shared_ptr<enc_source>(std::int32_t)>& find) {
  const float rate = encodeRateOf(current);
  const LayoutId layout = current.getSourceLayout(false);
  std::size_t currentTrack = trackSourceIds.size();
  for (std::size_t t = 0; t < trackSourceIds.size() && currentTrack == trackSourceIds.size(); ++t)
    if (trackSourceIds[t] == current.srcId) currentTrack = t;
  const std::string reference = currentTrack < trackSourceIds.size() ? "track " + std::to_string(currentTrack + 1)
                                                                     : "source " + std::to_string(current.srcId);
  const std::string remedy =
      "; an album in one file (\"Output2SameFile\") or gapless (\"Gapless\") is one encode, so its tracks must "
      "share them (an album with neither encodes each track on its own)";
  for (std::size_t t = 0; t < trackSourceIds.size(); ++t) {
    if (trackSourceIds[t] == current.srcId) continue;
    // A track without a source or audio: the encode fails on it when it
    // gets there, saying so.
    const auto other = find(trackSourceIds[t]);
    const float otherRate = other ? encodeRateOf(*other) : 0.0f;
    if (otherRate < 1.0f) continue;
    const std::string track = "track " + std::to_string(t + 1) + " (source " + std::to_string(other->srcId) + ")";
    if (otherRate != rate)
      return "album tracks of different sample rates: " + track + " is at " +
             std::to_string(static_cast<long long>(otherRate)) + " Hz, " + reference + " at " +
             std::to_string(static_cast<long long>(rate)) + " Hz" + remedy;
    if (const LayoutId otherLayout = other->getSourceLayout(false); otherLayout != layout)
      return "album tracks of different layouts: " + track + " is " + describeLayout(otherLayout) + ", " + reference +
             " " + describeLayout(layout) + remedy;
  }
  return {};
}

// A set-up choice that the config keeps, where requests and state saves read
// it: made on the session's own copy and, through its store, on the config.
void keepInConfig(vse_server& server, const std::shared_ptr<configGroup>& group, enc_config& own,
                  const std::function<void(enc_config&)>& change) {
  change(own);
  if (group)
    static_cast<void>(group->updateConfig(own.conf_id, change));
  else
    static_cast<void>(server.configStore.updateConfig(own.conf_id, change));
}

// "Mmm dd yyyy - hh:mm:ss" of the build.
std::string buildText() { return std::string(vimo::build_date()) + " - " + vimo::build_time(); }

}  // namespace

session_setup::session_setup(enc_session& session, session_plan& plan, session_run& run, session_loudness& loudness,
                             session_outputs& outputs)
    : session_(session),
      encoderType_(session.mEncoderType),
      plan_(plan),
      run_(run),
      loudness_(loudness),
      outputs_(outputs) {}

void session_setup::handOver(bool locked) {
  if (locked) {
    session_.takeDecisions(decided_);
  } else {
    std::lock_guard<std::mutex> guard(session_.mLock);
    session_.takeDecisions(decided_);
  }
  decided_ = session_decisions{};
}

void session_setup::decideEncoderType(encoder_type type) {
  encoderType_ = type;
  decided_.encoderType = type;
}

std::int32_t session_setup::frameSizeForConfig(const std::shared_ptr<enc_config>& given) {
  enc_session& session = session_;
  std::shared_ptr<enc_config> config = given ? given : plan_.config;
  if (!config && session.mConfigId >= 0) config = session.mServer->configStore.configSnapshot(session.mConfigId);
  if (!config) return 1024;
  // The source is looked up only where the frame size can depend on it.
  const auto source = config->enc_type == encTypeZu ? session.findSource(session.mSourceId) : nullptr;
  return planFrameSize(config.get(), source.get(), plan_.sampleRate);
}

enc_session_error session_setup::setupSourceChecks(std::shared_ptr<enc_source>& source) {
  enc_session& session = session_;
  session.setError(sesErrOk);
  session.setErrorReason({});
  run_.forgetLoudnessElement();
  source = session.findSource(session.mSourceId);
  if (!source) return session.setError(sesErrNoSource);
  std::vector<std::shared_ptr<enc_source_media_element>> media;
  for (const std::int32_t id : source->getMediaIds())
    if (auto element = source->getMediaElement(id)) media.push_back(std::move(element));
  // A source refused for its files says why when a medium its intake
  // refused or found not fitting gave a reason.
  const auto missingFiles = [&session, &media] {
    for (const auto& element : media)
      if (std::string reason = element->failureReasonCopy(); !reason.empty()) {
        session.setErrorReason(reason);
        break;
      }
    return session.setError(sesErrSourceMissingFiles);
  };
  // A medium its intake refused (it has made no element either).
  for (const auto& element : media)
    if (element->state == enc_source_media_element::stateFailed) return missingFiles();
  if (!source->getLoudnessElement()) return missingFiles();
  // A source without media has nothing to encode; the frame loop needs a
  // set-up session, so it is refused (its files are missing) rather than
  // queued half set up.
  if (media.empty()) return session.setError(sesErrSourceMissingFiles);
  const float rate = encodeRateOf(*source);
  plan_.sampleRate = rate >= 1.0f ? rate : 48000.0f;
  int withMedia = 0;
  for (const std::int32_t id : source->getElementIds()) {
    const auto element = source->getElement(id);
    if (!element) continue;
    const auto medium = source->getMediaElement(element->mediaId);
    if (!medium) continue;
    ++withMedia;
    if (element->type == enc_source_element::typeBed && element->bedLayout != medium->layout &&
        getLayoutNrChannels(element->bedLayout) != getLayoutNrChannels(medium->layout) &&
        medium->codecScan.detected == 0)
      element->setBedLayout(medium->layout);
  }
  if (withMedia == 0) return session.setError(sesErrBadElement);
  if (!session.isSourceReady()) return session.setError(sesErrSourceMissingFiles);
  // An album read track after track in one encode; refused before it
  // starts, as an encoder refuses a rate, naming the track that differs.
  if ((session.mAlbum.outToSameFile != 0 || session.mAlbum.gapless != 0) && session.mAlbum.totalSamples != 0 &&
      session.mAlbum.oneSource == 0) {
    const std::string unlike = albumTracksUnlike(session.mAlbum.trackSourceIds, *source,
                                                 [this, &session](std::int32_t id) { return session.findSource(id); });
    if (!unlike.empty()) {
      std::printf("\nvse_server : session %d : %s", session.mSessionId, unlike.c_str());
      session.setErrorReason(unlike);
      return session.setError(sesErrCodecInit);
    }
  }
  return sesErrOk;
}

void session_setup::setupBacksModes(const enc_source_element& loudnessElement) {
  const auto& bed = loudnessElement.bedSettings;
  if (const std::optional<backs_mode> mode = bed.backsMode()) plan_.backsMode = *mode;
  plan_.topRouting = bed.topRouting();
}

LayoutId session_setup::setupBedLayout(enc_source& source, const Conf_group_settings& group, bool zuRules) {
  enc_session& session = session_;
  layout_request request;
  request.programmed = source.getSourceLayout(false);
  request.own = source.getSourceLayout(true);
  request.embedded = source.detectedLayout;
  request.objectCount = source.countObjectElements();
  request.backsMode = plan_.backsMode;
  request.topRouting = plan_.topRouting;
  request.encoderType = encoderType_;
  request.useMediaLayout = plan_.useMediaLayout != 0;
  request.customRender = group.getRenderLayoutMode() == "Custom";
  request.renderLayout = group.getRenderingLayout();
  request.zuRules = zuRules;
  const layout_plan layout = planBedLayout(request);
  plan_.bedLayout = layout.bed.layout;
  plan_.bedChannelMap = layout.bed.channelMap;
  session.addWarnings(layout.warnings);
  return layout.programmed;
}

enc_session_error session_setup::setupSampleRange(enc_source& source, bool codecRules) {
  enc_session& session = session_;
  // What the set-up does not decide (the post-roll the request asked for,
  // the pre-roll of the last earlier-codec encode) stays as it is.
  const range_plan range = planSampleRange(session.mAlbum, session.mAlbumId > 0, run_.framePlan(),
                                           source.getLongestMedia(), plan_.sampleRate, codecRules);
  plan_.frames = range.frames;
  decided_.subSessionStart = range.subSessionStart;
  handOver();
  const auto fail = [this, &session](enc_session_error code) {
    session.setError(code);
    decided_.failed = true;
    handOver();
    return code;
  };
  if (range.track) {
    run_.takeFrames(plan_.frames);
    if (session.mAlbum.trackCount > 0) {
      // The measured loudness of every track's source, where known.
      std::vector<std::optional<LoudnessValues>> measured;
      for (const std::int32_t id : session.mAlbum.trackSourceIds) {
        const auto other = session.findSource(id);
        measured.push_back(other ? other->getLoudnessValues() : std::nullopt);
      }
      loudness_.startTracks(session.mAlbum.trackCount, *range.track, measured);
    }
    session.addWarnings(range.warnings);
    if (range.refusal == sesErrTocDuration || range.refusal == sesErrTocStart) return fail(range.refusal);
  }
  run_.takeFrames(plan_.frames);
  decided_.durationSec = range.durationSec;
  handOver();
  run_.startRange(session.mAlbum.trackCount);
  if (range.refusal != sesErrOk) return fail(range.refusal);
  return sesErrOk;
}

void session_setup::padAlbumTotalToFrames() {
  if (const std::int64_t total = planAlbumTotal(session_.mAlbum, plan_.frameSize);
      total != session_.mAlbum.totalSamples) {
    decided_.albumTotalSamples = total;
    handOver();
  }
}

void session_setup::setupEncodingSubState(enc_source& source) {
  enc_session& session = session_;
  session.setProgress(0.0f);
  const int calc = session.mServer->userSettings.getUserGlobalSetting(session.mUserId, 0);
  decided_.loudnessPassFirst =
      loudness_.startEncode(plan_.loudness, source.getLoudnessValues(), calc, session.mAlbum.oneSource != 0);
  handOver();
}

// The values the phases of setupCodecEncode hand on to the later ones.
struct session_setup::CodecSetup {
  std::shared_ptr<enc_config> config;
  std::shared_ptr<configGroup> group;
  Conf_group_settings settings;
  std::shared_ptr<enc_source> source;
  std::shared_ptr<enc_source_element> loudnessElement;
  std::int32_t channelCount = 0;  // channels of the chosen bed layout
  // The group's custom downmix levels (dB), else the loudness element's.
  std::optional<downmix_plan> downmix;
  // The form of the WAV outputs.
  file_type fileType = fileTypeMultiWav;
  std::string channelOrder;
  bool monoWavs = false;
  // An earlier-codec config of a source of at most three channels: the
  // encode converts instead.
  bool converted = false;
  std::string folder;  // the output folder, without a trailing '/'
};

enc_session_error session_setup::setupCodecEncode(const std::shared_ptr<enc_config>& config,
                                                  const std::shared_ptr<configGroup>& group) {
  enc_session& session = session_;
  if (!config) return session.setError(sesErrNoConfig);
  CodecSetup setup;
  setup.config = config;
  setup.group = group;
  setup.settings = group ? session.mServer->configStore.groupFields(*group).shared : Conf_group_settings();
  decideEncoderType(config->enc_type);
  handOver(false);
  session.setError(sesErrOk);

  if (const enc_session_error checked = setupSourceChecks(setup.source); checked != sesErrOk) return checked;
  setup.loudnessElement = setup.source->getLoudnessElement();
  if (!setup.loudnessElement) return session.setError(sesErrSourceMissingFiles);

  std::lock_guard<std::mutex> guard(session.mLock);
  if (const enc_session_error framed = setupCodecFrames(setup); framed != sesErrOk) return framed;
  readCodecDownmixGains(setup);
  resetCodecFigures(setup);
  chooseCodecConversion(setup);
  setupCodecLoudness(setup);
  if (encoderType_ != encTypeVimoCodec) {
    mapBedOutputChannels(setup);
  } else {
    if (const enc_session_error started = setupVimoCodecEncoder(setup); started != sesErrOk) return started;
    mapCarrierOutputChannels(setup);
  }
  setupOutputMeterSurrounds();
  setupCodecOutputFolder(setup);
  if (encoderType_ != encTypeZu)
    if (const enc_session_error started = startCodecWavExports(setup); started != sesErrOk) return started;
  finishCodecSetup(setup);
  return sesErrOk;
}

enc_session_error session_setup::setupCodecFrames(CodecSetup& setup) {
  enc_session& session = session_;
  enc_source& source = *setup.source;
  setupBacksModes(*setup.loudnessElement);
  setupBedLayout(source, setup.settings, false);
  setup.channelCount = std::clamp(getLayoutNrChannels(plan_.bedLayout), 0, static_cast<int>(maxChannels));

  if (outputs_.chosenName().empty())
    if (const auto naming = outputs_.namingInputs(-1, "", -1)) {
      decideEncoderType(planOutputEncoderType(encoderType_, naming->config.get(), naming->inGroup));
      handOver();
      outputs_.chooseName(outputBaseName(*naming));
    }
  if (setup.group)
    keepInConfig(*session.mServer, setup.group, *setup.config, [&setup](enc_config& config) {
      config.vcSettings.setFramerate(setup.settings.getFramerate());
      config.vcSettings.setProfile(setup.settings.getProfile());
    });
  plan_.frameSize = frameSizeForConfig(setup.config);
  keepInConfig(*session.mServer, setup.group, *setup.config,
               [this](enc_config& config) { config.vcSettings.setFramesize(plan_.frameSize); });
  if (setup.group && setup.settings.getProfile() == "Movie") {
    plan_.frames = run_.framePlan();
    ++plan_.frames.trimLastBlock;
    run_.takeFrames(plan_.frames);
  }
  if (session.mAlbumId > 0 && session.mAlbum.trackCount > 0) {
    loudness_.sizeTracks(session.mAlbum.trackCount);
  }
  if (const enc_session_error range = setupSampleRange(source, true); range != sesErrOk) return range;
  padAlbumTotalToFrames();
  run_.allocChannelBuffers(plan_.frameSize);
  return sesErrOk;
}

void session_setup::readCodecDownmixGains(CodecSetup& setup) {
  const auto& bed = setup.loudnessElement->bedSettings;
  if (setup.settings.getDownmixGains() == "Custom") {
    setup.downmix = downmix_plan{true, static_cast<float>(setup.settings.getDmixGainL()),
                                 static_cast<float>(setup.settings.getDmixGainH()),
                                 static_cast<float>(setup.settings.getDmixGainT())};
  } else if (bed.getDownmixGains() != "Standard") {
    setup.downmix = downmix_plan{true, static_cast<float>(bed.getDmixGainL()), static_cast<float>(bed.getDmixGainH()),
                                 static_cast<float>(bed.getDmixGainT())};
  }
}

void session_setup::resetEncodeFigures(const enc_source_element& loudnessElement, const Conf_group_settings& settings) {
  enc_session& session = session_;
  run_.startFigures(plan_.sampleRate, loudnessElement.bedSettings.getAutoGainOn());
  loudness_.resetFigures(settings.getLdsMeasureOutp());
  decided_.samplesDone = 0;
  handOver();
  session.setProgress(0.0f);
}

void session_setup::resetCodecFigures(const CodecSetup& setup) {
  resetEncodeFigures(*setup.loudnessElement, setup.settings);
  run_.setLowPassCode(static_cast<std::int32_t>(setup.config->vcSettings.getLPF()));
}

void session_setup::chooseCodecConversion(CodecSetup& setup) {
  const codec_outputs outputs = planCodecOutputs(*setup.config, encoderType_, setup.loudnessElement->getMediaType(),
                                                 setup.loudnessElement->getMediaNrChannels());
  if (outputs.converted) {
    decideEncoderType(encTypeConvert);
    handOver();
  }
  setup.converted = outputs.converted;
  setup.fileType = outputs.fileType;
  setup.channelOrder = outputs.channelOrder;
  setup.monoWavs = outputs.monoWavs;
}

void session_setup::setupCodecLoudness(const CodecSetup& setup) {
  // Without a group the encode keeps the loudness settings it had.
  plan_.loudness = planCodecLoudness(loudnessRequest(setup.group ? &setup.settings : nullptr), *setup.source);
  loudness_.take(plan_.loudness);
}

loudness_request session_setup::loudnessRequest(const Conf_group_settings* group) const {
  const enc_session& session = session_;
  loudness_request request;
  request.current = loudness_.plan();
  request.group = group;
  const session_loudness::album_figures album = loudness_.figures().album;
  request.albumIntegratedIn = album.integratedIn;
  request.albumTruePeakIn = album.truePeakIn;
  request.albumJoined = session.mAlbum.gapless != 0 || session.mAlbum.oneSource != 0;
  request.calc = session.mServer->userSettings.getUserGlobalSetting(session.mUserId, 0);
  if (group != nullptr)
    request.customStandards = session.mServer->userSettings.getCustomLoudnessStandards(session.mUserId);
  return request;
}

void session_setup::mapBedOutputChannels(const CodecSetup& setup) {
  takeEncoderChannels(planBedChannels(plan_.bedLayout, setup.channelCount));
}

enc_session_error session_setup::setupVimoCodecEncoder(const CodecSetup& setup) {
  enc_session& session = session_;
  const auto& vc = setup.config->vcSettings;
  bool laterTrackWithoutPreroll = false;
  if (session.mAlbumId > 0 && session.mAlbum.trackNr > 0)
    if (const auto record = session.mServer->albums.getAlbum(session.mAlbumId, 0))
      laterTrackWithoutPreroll = record->getPrerollTr0Only() != 0;
  const codec_encode_plan codec =
      planCodecEncoder(vc, setup.group ? &setup.settings : nullptr, plan_.bedLayout, plan_.sampleRate, plan_.frameSize,
                       plan_.frames, !session.mAlbum.trackLengths.empty(), laterTrackWithoutPreroll);
  if (codec.refusal != sesErrOk) return session.setError(codec.refusal);
  plan_.frames = codec.frames;
  run_.takeFrames(plan_.frames);
  run_.startCodecEncoder(codec.codec, planPeakLimiters(*setup.loudnessElement, plan_.sampleRate, plan_.frameSize),
                         setup.downmix, plan_.sampleRate);
  return sesErrOk;
}

void session_setup::takeEncoderChannels(const encoder_channels& channels) {
  plan_.encChannelCount = channels.count;
  plan_.encLayout = channels.layout;
  plan_.encChannelToSpeaker = channels.toSpeaker;
  plan_.speakerToEncChannel = channels.ofSpeaker;
}

void session_setup::mapCarrierOutputChannels(const CodecSetup& setup) {
  takeEncoderChannels(planCarrierChannels(plan_.bedLayout, setup.channelCount));
}

void session_setup::setupOutputMeterSurrounds() {
  const auto [left, right] =
      planMeterSurrounds(plan_.encLayout, plan_.speakerToEncChannel, encoderType_ == encTypeVimoCodec);
  run_.setMeterSurrounds(left, right);
}

void session_setup::setupCodecOutputFolder(CodecSetup& setup) {
  enc_session& session = session_;
  const std::string timeText = session.mSubTimestamp.empty() ? timestampNow() : session.mSubTimestamp;
  std::string folder = outputs_.makeFolder(setup.source, setup.group, timeText, -1).first;
  session.cleanOutputs();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  // The folder an encode writes to: the one made here, even when no exporter
  // is made, so that the logs always go beside the outputs.
  outputs_.useFolder(folder);
  setup.folder = std::move(folder);
}

enc_session_error session_setup::startCodecWavExports(const CodecSetup& setup) {
  enc_session& session = session_;
  const file_type fileType = setup.fileType;
  const bool multi = fileType == fileTypeMultiWav || fileType == fileTypeFlac || fileType == fileTypeWavFlac;
  if (!multi && !setup.monoWavs) {
    run_.dropWavExports();
    return sesErrOk;
  }
  // A file in the medium's own layout names the speakers its channels came
  // from, in their order: side surrounds stay side surrounds.
  const auto media = setup.source->getMediaElement(setup.loudnessElement->mediaId);
  wav_export_settings main;
  main.name = "EncodedWavExporter";
  main.sourceMask = multi && media && media->layout == plan_.encLayout &&
                            (media->fileType == fileTypeMultiWav || media->fileType == fileTypeFlac)
                        ? fileSpeakerMask(*media)
                        : 0;
  main.channelOrder.assign(plan_.encChannelToSpeaker.begin(), plan_.encChannelToSpeaker.end());
  main.folder = setup.folder;
  main.baseName = outputs_.wavBaseName(setup.folder, outputs_.chosenName(), multi,
                                       session.mOutputSettings.getOverwriteExistingOutFile() == 0);
  // The session is known by the name its files got.
  outputs_.chooseName(main.baseName);
  main.subFolder = "";
  main.lssLabels = session.mOutputSettings.getChanNamesType() == "Lss,Lsr";
  main.channelSeparator = session.mOutputSettings.getChanSeparator();
  std::optional<wav_export_settings> mono;
  if (multi && setup.monoWavs) {
    mono = main;
    mono->name = "EncodedMonoWavExporter";
  }
  main.multiChannel = multi;
  main.smpteOrder = multi && fileType == fileTypeMultiWav && setup.channelOrder == "SMPTE";
  const session_run::wav_start started = run_.startWavExports(main, mono, plan_.sampleRate, plan_.encLayout);
  if (started.error != sesErrOk) {
    // A layout no WAV file holds is the config's misfit, said at the start
    // (the set-up holds the session's lock).
    if (!started.refusal.empty()) {
      decided_.errorReason = started.refusal;
      handOver();
    }
    return session.setError(started.error);
  }
  outputs_.takeExports(started.outputPath, started.files);
  return sesErrOk;
}

void session_setup::finishCodecSetup(const CodecSetup& setup) {
  // The output folder (a new Q_ folder in Exports, say) is in its parent's
  // entries on the disk before its outputs are synced into it.
  static_cast<void>(createFoldersDurably(outputs_.folder() + "/logs"));
  loudness_.startOutLog(outputs_.logPath("_lds_out.txt"));
  setupEncodingSubState(*setup.source);
  run_.resetLevels();
  plan_.frames.prerollFrames = plan_.frames.prerollSamples > 0 && encoderType_ == encTypeVimoCodec
                                   ? plan_.frames.prerollSamples / std::max(plan_.frameSize, 1)
                                   : 0;
  run_.takeFrames(plan_.frames);
}

int session_setup::prepare() {
  enc_session& session = session_;
  run_.resetSpeed();
  {
    // A new run: the last run's speed and refusal are not this one's.
    std::lock_guard<std::mutex> guard(session.mLock);  // status answers read them
    decided_.speed = 0;
    decided_.errorReason = std::string();
    handOver();
  }
  int result = 0;
  if (session.mConfigGroupId > 0) {
    result = prepareFromConfigGroup();
  } else {
    // The session reads a copy of its own: a request may change the config meanwhile.
    const auto config = session.mServer->configStore.configSnapshot(session.mConfigId);
    if (!config || config->usr_id != session.mUserId) {
      session.setError(sesErrNoConfig);
      result = sesErrNumber(sesErrNoConfig);
    } else if (config->enc_type == encTypeZu || config->enc_type == encTypeHeadphone) {
      // A stand-alone Zu or headphone config is one output of the 3D encoder,
      // as a group of that one config would be.
      plan_.config = config;
      decideEncoderType(config->enc_type);
      handOver(false);
      result = sesErrNumber(setupZuEncode(nullptr));
    } else {
      result = sesErrNumber(setupCodecEncode(config, nullptr));
    }
  }
  if (result != 0) {
    decided_.failed = true;
    handOver(false);
  }
  return result;
}

int session_setup::prepareFromConfigGroup() {
  enc_session& session = session_;
  const auto group = session.mServer->configs.getConfigGroup(session.mConfigGroupId, 0);
  if (!group || group->usr_id != session.mUserId) return sesErrNumber(session.setError(sesErrNoConfig));
  if (session.mGroupConfigIds.empty()) return -1;
  // A group that lost the config this session was made for cannot be set
  // up: refused rather than queued with the working state of a last run.
  const auto config = group->configSnapshot(*session.mGroupConfigIds.begin());
  if (!config) return sesErrNumber(session.setError(sesErrNoConfig));
  plan_.config = config;
  if (config->enc_type == encTypeZu || config->enc_type == encTypeHeadphone) {
    decideEncoderType(config->enc_type);
    handOver(false);
    return sesErrNumber(setupZuEncode(group));
  }
  return sesErrNumber(setupCodecEncode(config, group));
}

struct session_setup::ZuSetup {
  std::shared_ptr<configGroup> group;
  // The configs of the encode: the group's in ascending id order, or the
  // session's stand-alone config.
  std::vector<std::shared_ptr<enc_config>> configs;
  Conf_group_settings settings;
  std::shared_ptr<enc_source> source;
  std::shared_ptr<enc_source_element> loudnessElement;
  LayoutId layoutBeforeChoice = layoutMono;  // the bed layout before setupBedLayout chose one
  std::int32_t channelCount = 0;             // channels of the chosen bed layout
  std::int32_t layoutChannels = 0;           // channels of the layout before the choice (the bit-rate estimate's)
  bool hasLfe = false;                       // the chosen bed layout has an LFE
  bool overwrite = false;                    // outputs may replace existing files
  int headphoneCount = 0;
  bool anyLossy = false;
  std::string timeText;  // the time stamp of the output names
  std::string baseName;  // the session's own output base name, if any
  // The base name of the output being set up: the session's, then each
  // config's (each track's, each free one a taken file moved it to).
  std::string outputName;
  bool headphoneTaken = false;
  std::int32_t roomPreset = -1;  // the room of the first headphone config
};

enc_session_error session_setup::setupZuEncode(const std::shared_ptr<configGroup>& group) {
  enc_session& session = session_;
  ZuSetup setup;
  setup.group = group;
  if (group) {
    for (const std::int32_t id : session.mGroupConfigIds)
      if (auto config = group->configSnapshot(id)) setup.configs.push_back(std::move(config));
  } else if (plan_.config) {
    setup.configs.push_back(plan_.config);
  }
  setup.settings = group ? session.mServer->configStore.groupFields(*group).shared : Conf_group_settings();

  if (const enc_session_error checked = setupSourceChecks(setup.source); checked != sesErrOk) return checked;
  setup.loudnessElement = setup.source->getLoudnessElement();
  if (!setup.loudnessElement) return session.setError(sesErrSourceMissingFiles);

  std::lock_guard<std::mutex> guard(session.mLock);
  if (const enc_session_error framed = setupZuFrames(setup); framed != sesErrOk) return framed;
  if (const enc_session_error started = setupZuEncoder(setup); started != sesErrOk) return started;
  setupZuOutputFolder(setup);
  setup.overwrite = session.mOutputSettings.getOverwriteExistingOutFile() != 0;
  setup.layoutChannels = getLayoutNrChannels(setup.layoutBeforeChoice);
  setup.hasLfe = findLayoutChannel(plan_.bedLayout, channelNumber(channelLfe)) != nullptr;
  enc_session_error added = sesErrOk;
  for (const auto& config : setup.configs)
    if (added = setupZuOutput(setup, config); added != sesErrOk) break;
  // The session is known by its last output's name until finishZuSetup keeps its own.
  outputs_.chooseName(setup.outputName);
  if (added != sesErrOk) return added;
  setupZuSegmentsAndGains(setup);
  if (const enc_session_error checked = checkZuOutputs(setup); checked != sesErrOk) return checked;
  finishZuSetup(setup);
  return sesErrOk;
}

enc_session_error session_setup::setupZuFrames(ZuSetup& setup) {
  enc_session& session = session_;
  enc_source& source = *setup.source;
  setupBacksModes(*setup.loudnessElement);
  setup.layoutBeforeChoice = setupBedLayout(source, setup.settings, true);
  const LayoutId detected = source.detectedLayout;
  setup.channelCount = std::clamp(getLayoutNrChannels(plan_.bedLayout), 0, static_cast<int>(maxChannels));

  // The main config takes the group's frame settings.
  std::shared_ptr<enc_config> main;
  for (const auto& config : setup.configs)
    if (config->enc_type == encTypeZu && config->zuSettings.codingMode() == zuModeLossy) {
      main = config;
      break;
    }
  if (!main)
    for (const auto& config : setup.configs)
      if (config->enc_type == encTypeZu) main = config;
  if (!main && !setup.configs.empty()) main = setup.configs.back();
  if (main && setup.group)
    keepInConfig(*session.mServer, setup.group, *main, [&setup](enc_config& config) {
      config.zuSettings.setFramerate(setup.settings.getFramerate());
      config.zuSettings.setProfile(setup.settings.getProfile());
      config.zuSettings.setUseFPSfromVideo(setup.settings.getUseFPSfromVideo());
    });
  plan_.frameSize = frameSizeForConfig(main);
  if (plan_.useMediaLayout != 0 && isMultichannelLayout(detected)) plan_.frameSize = 1024;

  if (const enc_session_error range = setupSampleRange(source, false); range != sesErrOk) return range;

  run_.allocChannelBuffers(plan_.frameSize);
  resetEncodeFigures(*setup.loudnessElement, setup.settings);
  plan_.encLayout = plan_.bedLayout;
  plan_.encChannelCount = setup.channelCount;
  return sesErrOk;
}

enc_session_error session_setup::setupZuEncoder(ZuSetup& setup) {
  enc_session& session = session_;
  enc_source& source = *setup.source;
  if (!run_.makeZuEncoder()) return session.setError(sesErrCodecInit);
  plan_.engine = engine_plan{};

  run_.resetGains();
  plan_.encChannelToSpeaker.fill(-1);
  plan_.speakerToEncChannel.clear();

  const zu_configs_plan configs = planZuConfigs(setup.configs, plan_.sampleRate);
  if (!configs.refusal.empty()) {
    decided_.errorReason = configs.refusal;  // the set-up runs under session.mLock
    handOver();
    std::printf("\nvse_server : session %d : %s", session.mSessionId, configs.refusal.c_str());
    return session.setError(sesErrCodecInit);
  }
  setup.headphoneCount = configs.headphoneCount;
  setup.anyLossy = configs.anyLossy;
  const int vccCount = configs.vccCount;
  if (plan_.sampleRate > 48000.0f && vccCount > 0 && setup.configs.size() > 1) {
    plan_.frameSize = 1024;
    run_.allocChannelBuffers(1024);
  }

  const auto media = source.getMediaElement(setup.loudnessElement->mediaId);
  loudness_request loudness = loudnessRequest(&setup.settings);
  loudness.carriedStream = (plan_.bedLayout == layoutSurround5_1 || plan_.bedLayout == layoutSurround7_1) && media &&
                           media->codecScan.detected != 0 && setup.headphoneCount == 0;
  if (loudness.carriedStream) plan_.engine.originalLayout = source.detectedLayout;
  plan_.loudness = planZuLoudness(loudness, source);
  loudness_.take(plan_.loudness);

  plan_.engine.sampleRate = plan_.sampleRate;
  plan_.engine.frameSize = plan_.frameSize;
  plan_.engine.loudnessStandard = plan_.loudness.standardId;
  padAlbumTotalToFrames();
  engine_frames frames = planEngineFrames(session.mAlbum, plan_.frames.totalSamples, plan_.frameSize);
  plan_.engine.trackLengths = std::move(frames.trackLengths);
  plan_.engine.frameCount = frames.frameCount;
  plan_.engine.sourceLength = frames.sourceLength;
  plan_.engine.inputLayout = plan_.bedLayout;
  // Raised again by the first config that writes MP4 files.
  plan_.engine.writeMp4 = false;
  plan_.engine.exportMode = false;
  plan_.engine.applicationName = "Vimo Encoder Service";
  plan_.engine.applicationVersion = buildText();
  plan_.engine.serviceVersion = true;
  return sesErrOk;
}

void session_setup::setupZuOutputFolder(ZuSetup& setup) {
  enc_session& session = session_;
  setup.timeText = session.mSubTimestamp.empty() ? timestampNow() : session.mSubTimestamp;
  setup.baseName = outputs_.chosenName();
  setup.outputName = setup.baseName;
  session.cleanOutputs();
  std::string folder = outputs_.makeFolder(setup.source, setup.group, setup.timeText, -1).first;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  outputs_.startZuOutputs(folder);
  static_cast<void>(createFoldersDurably(folder + "/logs"));
  plan_.configIds.clear();
  bitrates_.clear();
  decided_.groupConfigBitrates = bitrates_;
  handOver();
  run_.dropWavExports();
}

enc_session_error session_setup::setupZuOutput(ZuSetup& setup, const std::shared_ptr<enc_config>& config) {
  enc_session& session = session_;
  const std::int32_t c = config->conf_id;
  zu_output_context context;
  context.sampleRate = plan_.sampleRate;
  context.frameSize = plan_.frameSize;
  context.bedLayout = plan_.bedLayout;
  context.layoutChannels = setup.layoutChannels;
  context.hasLfe = setup.hasLfe;
  context.headphoneTaken = setup.headphoneTaken;
  context.anyLossy = setup.anyLossy;
  context.keepSourceRate = setup.settings.getMP4forceSR() != 0 && session.mGroupConfigIds.size() > 1;
  const zu_output_plan planned = planZuOutput(*config, context);
  if (planned.inAbr) plan_.configIds.push_back(c);
  if (planned.skipWarning != 0) {
    session.addWarnings(planned.skipWarning);
    return sesErrOk;
  }
  if (planned.headphones) setup.headphoneTaken = true;
  if (planned.originalSampleRate) plan_.engine.originalSampleRate = *planned.originalSampleRate;
  std::string folder = outputs_.folder();
  if (!planned.headphones) {
    decided_.zuBitrate = planned.bitRate;
    bitrates_[c] = planned.bitRate;
    decided_.groupConfigBitrates = bitrates_;
    handOver();
  } else {
    plan_.engine.headphoneRoom = planned.room;
    setup.roomPreset = planned.roomPreset;
  }
  // Each output is encoded as its own config's type, and named for it.
  decideEncoderType(planOutputEncoderType(encoderType_, config.get(), setup.group != nullptr));
  handOver();
  if (const auto naming = outputs_.namingInputs(c, setup.timeText, -1)) setup.outputName = outputBaseName(*naming);

  v3dencWrapper::Output output = planned.output;
  const bool headphones = planned.headphones;
  const bool mp4 = planned.mp4;
  const bool raw = planned.raw;
  const bool inAbr = planned.inAbr;
  const float rate = output.sampleRate;
  // One encode writes one raw stream: its group's first config's.
  output.rawStreamPath =
      outputs_.startRawStream(raw, raw && c == setup.configs.front()->conf_id, folder, setup.outputName);
  if (mp4) {
    plan_.engine.writeMp4 = true;
    session_outputs::mp4_files files;
    files.source = setup.source;
    files.group = setup.group;
    files.timeText = setup.timeText;
    files.configId = c;
    files.rate = rate;
    files.inAbr = inAbr;
    files.overwrite = setup.overwrite;
    files.length = plan_.frames.totalSamples;
    if (const enc_session_error reserved = outputs_.reserveMp4Files(files, folder, setup.outputName, output);
        reserved != sesErrOk)
      return session.setError(reserved);
  }
  if (headphones)
    if (const enc_session_error started = startZuHeadphoneExport(setup, folder); started != sesErrOk) return started;
  plan_.engine.outputs.push_back(output);
  std::printf("\nvse_server zu group : type %d    sr %d    blksize %d\n", v3dencWrapper::kindNumber(output.kind),
              static_cast<int>(rate), output.blockSize);
  return sesErrOk;
}

enc_session_error session_setup::startZuHeadphoneExport(ZuSetup& setup, const std::string& folder) {
  enc_session& session = session_;
  wav_export_settings render;
  render.name = "HPWavExporter";
  render.channelOrder = {channelNumber(channelL), channelNumber(channelR)};
  render.multiChannel = true;
  render.smpteOrder = false;
  render.folder = folder;
  render.subFolder = "";
  const std::optional<std::string> name = outputs_.renderBaseName(folder, setup.outputName, !setup.overwrite);
  if (!name) return session.setError(sesErrOutFileExists);
  setup.outputName = *name;
  render.baseName = *name;
  render.lssLabels = session.mOutputSettings.getChanNamesType() == "Lss,Lsr";
  render.channelSeparator = session.mOutputSettings.getChanSeparator();
  const session_run::wav_start started = run_.startHeadphoneExport(render, plan_.sampleRate);
  if (started.error != sesErrOk) return session.setError(sesErrFileWriter);
  outputs_.takeExports(started.outputPath, started.files);
  return sesErrOk;
}

void session_setup::setupZuSegmentsAndGains(ZuSetup& setup) {
  const zu_rendering rendering = planZuRendering(setup.settings, setup.headphoneCount > 0 && setup.roomPreset >= 0);
  const std::int32_t target = rendering.segmentTargetMs;
  plan_.engine.segmentTargetMs = target;

  plan_.engine.channelGainsDb = run_.startDownmixGains(
      planDownmixGains(setup.group ? &setup.settings : nullptr, *setup.source), plan_.bedLayout, setup.channelCount);
  run_.setUpLimiters(planPeakLimiters(*setup.loudnessElement, plan_.sampleRate, plan_.frameSize));

  plan_.engine.upmixOff = rendering.upmixOff;
  plan_.engine.upmixStrength = rendering.upmixStrength;
  plan_.engine.upmixPreset = rendering.upmixPreset;
  plan_.engine.binauralOff = rendering.binauralOff;
  if (rendering.room) plan_.engine.headphoneRoom = rendering.room;
  // The run's 3D encoder takes the plan in one call and answers the segment
  // time aligned to the blocks of every output.
  const std::int32_t segmentMs = run_.setUpZuEncoder(plan_.engine);
  decided_.segmentMs = segmentMs;
  handOver();
  const float local = std::floor(std::floor(static_cast<float>(target) / 1000.0f * plan_.sampleRate /
                                            static_cast<float>(std::max(plan_.frameSize, 1))) *
                                 static_cast<float>(plan_.frameSize) * 1000.0f / plan_.sampleRate);
  std::printf("\nvse_server ABR segment time  target %d   calc %d   Corelib %d \n", target, static_cast<int>(local),
              segmentMs);
}

enc_session_error session_setup::checkZuOutputs(const ZuSetup& setup) {
  enc_session& session = session_;
  const session_refusal refusal = refuseUnwrittenOutputs(plan_.engine.outputs, setup.configs);
  if (refusal.error == sesErrOk) return sesErrOk;
  if (!refusal.reason.empty()) {
    decided_.errorReason = refusal.reason;  // the set-up runs under session.mLock
    std::printf("\nvse_server : session %d : %s", session.mSessionId, refusal.reason.c_str());
  }
  decided_.failed = true;
  handOver();
  return session.setError(refusal.error);
}

void session_setup::finishZuSetup(ZuSetup& setup) {
  if (!setup.baseName.empty()) outputs_.keepBaseName(setup.baseName);

  const auto [left, right] = planMeterSurrounds(plan_.encLayout, plan_.speakerToEncChannel, false);
  run_.setMeterSurrounds(left, right);

  loudness_.startOutLog(outputs_.logPath("_lds_out.txt"));
  setupEncodingSubState(*setup.source);
  run_.resetLevels();
}
