// Set-up of an encode that needs no 3D encoder (earlier codec, conversion,
// metadata), the set-up steps the Zu set-up shares with it, the frame size
// of a config and the outputs of an earlier run.

#include "service/core/allowed_folders.h"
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
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using io::swagger::server::model::Conf_group_settings;
using io::swagger::server::model::LoudnessValues;

namespace {

constexpr char kLoudnessLogHeader[] = "smpl_nr\tMom \tShort \tTP \tPLI \tLRA \n";
// The standard id of a group's custom standard: the first after the 16
// built-in ones.
constexpr std::int32_t kCustomLoudnessStandardId = 16;

std::int32_t frameSizeForRate(double frameRate) {
  switch (static_cast<int>(frameRate)) {
    case 23:
    case 24:
    case 48:
    case 72:
      return 1000;
    case 25:
      return 960;
    case 29:
    case 30:
    case 60:
      return 800;
    default:
      return 1024;
  }
}

int backsModeOf(const std::string& text) {
  if (text == "Discard Backs") return backsModeDiscardBacks;
  if (text == "downmix") return backsModeDownmix;
  if (text == "Discard Surrounds") return backsModeDiscardSurrounds;
  return backsModeKeepAll;
}

// Carrier layout of an earlier-codec encode: (channel count, layout id).
std::pair<std::int32_t, LayoutId> carrierOf(LayoutId bedLayout, std::int32_t channels) {
  switch (bedLayout) {
    case layoutVimo11_0Ext:
    case layoutVimo13_0Ext:
      return {7, layoutSurround7_0};
    case layoutSurround7_1:
    case layoutVimo9_1:
    case layoutVimo10_1:
    case layoutVimo11_1:
      return {6, layoutSurround5_1};
    case layoutSurround7_0:
    case layoutVimo9_0:
    case layoutVimo10_0:
    case layoutVimo11_0:
      return {5, layoutSurround5_0};
    case layoutVimo222:
    case layoutVimo8_0:
      return {4, layoutQuad};
    case layoutSurround5_1:
      return {3, layoutLcr};
    case layoutSurround5_0:
      return {2, layoutStereo};
    default:
      return channels > 4 ? std::pair{8, layoutSurround7_1} : std::pair{2, layoutStereo};
  }
}

// The file type of the WAV and FLAC choices of an earlier-codec config.
std::int32_t wavFlacType(bool multi, bool flac) {
  return multi ? (flac ? fileTypeWavFlac : fileTypeMultiWav) : (flac ? fileTypeFlac : fileTypeUnknown);
}

// Whether the one multichannel file of a medium names its surround pair at
// the side speakers and none at the back (a 5.1 of side surrounds, say).
bool surroundsAtTheSides(const enc_source_media_element& media) {
  std::vector<std::shared_ptr<enc_file>> files;
  media.getFiles(files);
  if (files.size() != 1 || !files.front()) return false;
  int channels = 0;
  std::uint64_t length = 0;
  int bits = 0;
  bool floatingPoint = false;
  float rate = 0.0f;
  juce::AudioChannelSet set;
  if (getAudioFileInfo(files.front()->path, channels, length, bits, floatingPoint, rate, set) != 0) return false;
  const auto has = [&set](juce::AudioChannelSet::ChannelType type) { return set.getChannelIndexForType(type) >= 0; };
  return has(juce::AudioChannelSet::leftSurroundSide) && has(juce::AudioChannelSet::rightSurroundSide) &&
         !has(juce::AudioChannelSet::leftSurround) && !has(juce::AudioChannelSet::rightSurround);
}

// The rate a source is encoded at: the highest of its media that carry
// channels, in whole Hz; 0 when none does.
float encodeRateOf(const enc_source& source) {
  float rate = 0.0f;
  for (const std::int32_t id : source.getMediaIds())
    if (const auto element = source.getMediaElement(id); element && element->nrChannels != 0)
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

}  // namespace

std::int32_t frameSizeForFrameRate(double frameRate) { return frameSizeForRate(frameRate); }

std::int32_t enc_session::frameSizeForConfig(const std::shared_ptr<enc_config>& given) {
  std::shared_ptr<enc_config> config = given ? given : mSetup.config;
  if (!config && mConfigId >= 0) config = mServer->getConfig(mConfigId);
  if (!config) return 1024;
  switch (config->enc_type) {
    case encTypeVimoCodec:
      return config->vcSettings.getProfile() == "Movie" ? frameSizeForRate(config->vcSettings.getFramerate()) : 1024;
    case encTypeZu: {
      const auto source = findSource(mSourceId);
      if (source) {
        if (const auto element = source->getLoudnessElement()) {
          const auto media = source->getMediaElement(element->mediaId);
          if (media && media->codecScan.detected != 0 && source->blockSize > 0 && source->detectedLayout > layoutMono)
            return source->blockSize;
        }
      }
      const auto& zu = config->zuSettings;
      if (zu.codingMode() == zuModeLossy)
        return mSetup.sampleRate > 96000.0f ? 4096 : mSetup.sampleRate > 48000.0f ? 2048 : 1024;
      if (zu.getProfile() == "Movie") {
        double rate = zu.getFramerate();
        if (zu.getUseFPSfromVideo() != 0 && source && source->video.frameRate != 0.0f) rate = source->video.frameRate;
        return frameSizeForRate(rate);
      }
      return 1024;
    }
    default:
      return 1024;
  }
}

void enc_session::setEncoderType(std::int32_t type) {
  std::lock_guard<std::mutex> guard(mLock);
  mEncoderType = type;
}

int enc_session::setupSourceChecks(std::shared_ptr<enc_source>& source) {
  mEncodingError = sesErrOk;
  setErrorReason({});
  mLoudnessElement.reset();
  source = findSource(mSourceId);
  if (!source) return mEncodingError = sesErrNoSource;
  std::vector<std::shared_ptr<enc_source_media_element>> media;
  for (const std::int32_t id : source->getMediaIds())
    if (auto element = source->getMediaElement(id)) media.push_back(std::move(element));
  // A source refused for its files says why when a medium its intake
  // refused or found not fitting gave a reason.
  const auto missingFiles = [this, &media] {
    for (const auto& element : media)
      if (std::string reason = element->failureReasonCopy(); !reason.empty()) {
        setErrorReason(reason);
        break;
      }
    return mEncodingError = sesErrSourceMissingFiles;
  };
  // A medium its intake refused (it has made no element either).
  for (const auto& element : media)
    if (element->state == enc_source_media_element::stateFailed) return missingFiles();
  if (!source->getLoudnessElement()) return missingFiles();
  // A source without media has nothing to encode; the frame loop needs a
  // set-up session, so it is refused (its files are missing) rather than
  // queued half set up.
  if (media.empty()) return mEncodingError = sesErrSourceMissingFiles;
  const float rate = encodeRateOf(*source);
  mSetup.sampleRate = rate >= 1.0f ? rate : 48000.0f;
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
  if (withMedia == 0) return mEncodingError = sesErrBadElement;
  if (!isSourceReady()) return mEncodingError = sesErrSourceMissingFiles;
  // An album read track after track in one encode; refused before it
  // starts, as an encoder refuses a rate, naming the track that differs.
  if ((mAlbumOutToSameFile != 0 || mAlbumGapless != 0) && mAlbumTotalSamples != 0 && mAlbumOneSource == 0) {
    const std::string unlike =
        albumTracksUnlike(mAlbumTrackSourceIds, *source, [this](std::int32_t id) { return findSource(id); });
    if (!unlike.empty()) {
      std::printf("\nvse_server : session %d : %s", mSessionId, unlike.c_str());
      setErrorReason(unlike);
      return mEncodingError = sesErrCodecInit;
    }
  }
  return sesErrOk;
}

void enc_session::setupBacksModes(const enc_source_element& loudnessElement) {
  const auto& bed = loudnessElement.bedSettings;
  if (!bed.getBacks_Mode().empty()) mBacksMode = backsModeOf(bed.getBacks_Mode());
  mSetup.topRouting = topMidDmixToHeights;
  if (!bed.getTopMidDmixMode().empty())
    mSetup.topRouting = bed.getTopMidDmixMode() == "to Center Top" ? topMidDmixToCenterTop : topMidDmixToHeights;
}

LayoutId enc_session::setupBedLayout(enc_source& source, const Conf_group_settings& group, bool zuRules) {
  LayoutId L = source.getSourceLayout(false);
  const LayoutId V = source.detectedLayout;
  if (group.getRenderLayoutMode() == "Custom") {
    const LayoutId R = group.getRenderingLayout();
    const LayoutId S = source.getSourceLayout(true);
    if (V > layoutMono) {
      if (R != V) mWarnings |= sesWarnCustomLayoutSmaller;
    } else {
      bool forbidden = false;
      if (S == layout7_1_2)
        forbidden = R < layoutVimo11_1Ext;
      else if (S == layout5_1_2)
        forbidden = zuRules ? (R < layoutVimo9_1 || R > layoutVimo11_1) : R < layoutVimo9_1;
      else if (zuRules && S == layoutSurround7_1)
        forbidden = R < layoutVimo11_1Ext;
      else if (zuRules && S == layoutSurround5_1)
        forbidden = R >= layoutVimo11_1Ext;
      else
        forbidden = R < S;
      // A layout without channels would encode silence.
      if (!layoutHasChannels(R)) forbidden = true;
      if (forbidden)
        mWarnings |= sesWarnCustomLayoutSmaller;
      else
        L = R;
    }
  }
  mSetup.bedLayout = chooseBedLayout(L, mBacksMode, mEncoderType, mSetup.topRouting, source.countElementsOfType1(), V);
  return L;
}

int enc_session::setupSampleRange(enc_source& source, bool codecRules) {
  const bool track = mAlbumId > 0 && mAlbumTrackNr >= 0 &&
                     static_cast<std::size_t>(mAlbumTrackNr) < mTrackLengths.size() &&
                     static_cast<std::size_t>(mAlbumTrackNr) < mTrackStarts.size() &&
                     static_cast<std::size_t>(mAlbumTrackNr) < mTrackSilences.size();
  const auto fail = [this](int code) {
    mEncodingError = code;
    mEncodingStatus = sesStatusFailed;
    return code;
  };
  if (track) {
    const auto i = static_cast<std::size_t>(mAlbumTrackNr);
    mFrames.totalSamples = mTrackLengths[i] + mTrackSilences[i];
    mSubSessionStart = mFrames.sampleStart = mTrackStarts[i];
    mFrames.trailingSilence = mTrackSilences[i];
    if (mAlbumTrackCount > 0) {
      mLoudness.trackLoudnessIn.resize(static_cast<std::size_t>(mAlbumTrackCount));
      mLoudness.trackLoudnessOut.resize(static_cast<std::size_t>(mAlbumTrackCount));
      if (i < mLoudness.trackLoudnessIn.size()) mLoudness.trackLoudnessIn[i] = mLoudness.loudnessIn;
      for (std::size_t j = 0; j < mLoudness.trackLoudnessIn.size() && j < mAlbumTrackSourceIds.size(); ++j) {
        if (const auto other = findSource(mAlbumTrackSourceIds[j]))
          if (const auto values = other->getLoudnessValues()) mLoudness.trackLoudnessIn[j] = *values;
      }
    }
    if (mFrames.sampleStart + mTrackLengths[i] > source.getLongestMedia()) return fail(sesErrTocDuration);
    const bool cut = mTracksCut.count(mAlbumTrackNr) != 0;
    const bool beyond = mTracksStartBeyondEnd.count(mAlbumTrackNr) != 0;
    if (mAlbumOutToSameFile != 0) {
      if (!mTracksCut.empty()) mWarnings |= sesWarnTocDuration;
      if (codecRules ? beyond : !mTracksStartBeyondEnd.empty()) return fail(sesErrTocStart);
    } else {
      if (cut) mWarnings |= sesWarnTocDuration;
      if (beyond) return fail(sesErrTocStart);
    }
  } else {
    mFrames.totalSamples = source.getLongestMedia();
    mFrames.sampleStart = mSubSessionStart = mFrames.trailingSilence = 0;
    if (mFrames.postrollSilenceSec > 0.0f) {
      mFrames.postrollSamples = static_cast<std::int32_t>(mFrames.postrollSilenceSec * mSetup.sampleRate);
      mFrames.totalSamples += mFrames.postrollSamples;
    }
  }
  mDurationSec = static_cast<float>(mFrames.totalSamples) / mSetup.sampleRate;
  if (!codecRules && mAlbumOutToSameFile != 0)
    mDurationSec = static_cast<float>(mAlbumTotalSamples) / mSetup.sampleRate;
  mOutputSamples = 0;
  mJoinFilled = 0;
  mJoinEncoded = 0;
  mOutputMeterStarts.clear();
  // Each track's start, and the output's own (set-up and loudness pass).
  mOutputMeterStarts.reserve(static_cast<std::size_t>(std::max(mAlbumTrackCount, 0)) + 4);
  if (mFrames.totalSamples == 0) return fail(sesErrZeroSamples);
  return sesErrOk;
}

void enc_session::padAlbumTotalToFrames() {
  // A gapless album with a file per track reads every track in whole
  // frames, its last one padded with silence (each file ends with its
  // track), so the album's frames run that padding longer than the tracks
  // add up to; only the last track ends where it ends. An album in one file
  // joins its tracks and is as long as they are.
  if (mAlbumTotalSamples == 0 || mSetup.frameSize <= 0 || mAlbumOutToSameFile != 0 || mAlbumGapless == 0) return;
  const std::size_t count = std::min(mTrackLengths.size(), mTrackSilences.size());
  if (count == 0) return;
  const std::int64_t n = mSetup.frameSize;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t piece = mTrackLengths[i] + mTrackSilences[i];
    total += i + 1 < count ? (piece + n - 1) / n * n : piece;
  }
  mAlbumTotalSamples = total;
}

void enc_session::setupLoudnessStandard(const Conf_group_settings& group) {
  const std::string name = group.getLdsStandard();
  const std::int32_t id = loudnessStandardIdFromName(name);
  const auto builtIn = loudnessStandards.get().find(id);
  if (builtIn != loudnessStandards.get().end()) {
    mLoudnessStandard = builtIn->second;
    mLoudnessStandardId = id;
    return;
  }
  mLoudnessStandardId = kCustomLoudnessStandardId;
  for (const auto& [customId, standard] : mServer->getCustomLoudnessStandards(mUserId)) {
    if (standard.Name == name) {
      mLoudnessStandard = standard;
      return;
    }
  }
}

void enc_session::setupOutputTruePeak(enc_source& source) {
  mLoudness.measureOutTruePeak = 0;
  const int calc = mServer->getUserGlobalSetting(mUserId, 0);
  if (calc < 0) return;
  if (mLoudness.loudnessNormMode != maxILModeOff) mLoudness.measureOutTruePeak = 1;
  if (calc >= 1) {
    const auto programmes = source.getPrograms();
    if (!programmes.empty() && programmes.front().getLoudness().getLoudnessValid() == 0)
      mLoudness.measureOutTruePeak = 1;
  }
}

void enc_session::setupPeakLimiters(const enc_source_element& loudnessElement) {
  const auto& bed = loudnessElement.bedSettings;
  auto release = static_cast<std::int32_t>(mSetup.sampleRate * static_cast<float>(bed.getAutoGainRelease()));
  if (release <= 0) release = 100;
  auto mix = static_cast<float>(bed.getAutoGainDistribution() / 100.0);
  if (mix < 0.0f || mix > 1.0f) mix = 0.7f;
  auto threshold = static_cast<float>(bed.getAutoGainLimiterMaxval());
  if (threshold > 0.0f) threshold = -0.1f;
  for (auto& limiter : mPeakLimiters) {
    limiter.setRelease(release, mSetup.frameSize > 0 ? mSetup.frameSize : 1024);
    limiter.setThresholdDb(threshold);
    limiter.setMix(mix);
  }
}

void enc_session::setupEncodingSubState(enc_source& source) {
  mProgress = 0.0f;
  const int calc = mServer->getUserGlobalSetting(mUserId, 0);
  if (calc < 0 || (calc == 0 && mLoudness.loudnessNormMode == maxILModeOff)) {
    mEncodingSubState = subStateReady;
  } else if (mLoudness.albumNormalize != 0) {
    mLoudness.loudnessOut = mLoudness.loudnessIn;
    mLoudness.calcAdjGainLocked(source.getLoudnessValues(), true);
    mEncodingSubState = mAlbumOneSource != 0 ? subStateNotBegun : subStateReady;
  } else {
    mEncodingSubState = subStateNotBegun;
  }
}

void enc_session::setupLoudnessOutLog() {
  if (mLoudness.loudnessLogOn <= 0 || mLoudness.measureOutLoudness == 0) return;
  mLoudness.loudnessOutLog = mOutputs.outFolder + "/logs/" + mOutputs.outBaseName + "_lds_out.txt";
  std::error_code error;
  fs::create_directories(fs::path(mLoudness.loudnessOutLog).parent_path(), error);
  if (std::FILE* log = std::fopen(mLoudness.loudnessOutLog.c_str(), "a")) {
    std::fputs(kLoudnessLogHeader, log);
    std::fclose(log);
  }
}

void enc_session::setupOutputMeter() {
  mMeterOut.sampleRate = mSetup.sampleRate;
  mMeterOut.reset();
  mMeterOut.integratedEnabled = true;
}

// The values the phases of setupCodecEncode hand on to the later ones.
struct enc_session::CodecSetup {
  std::shared_ptr<enc_config> config;
  std::shared_ptr<configGroup> group;
  Conf_group_settings settings;
  std::shared_ptr<enc_source> source;
  std::shared_ptr<enc_source_element> loudnessElement;
  std::int32_t channelCount = 0;  // channels of the chosen bed layout
  // The group's custom downmix levels (dB), else the loudness element's.
  bool customGains = false;
  float gainLow = 0.0f;
  float gainHigh = 0.0f;
  float gainTop = 0.0f;
  // The form of the WAV outputs.
  std::int32_t fileType = fileTypeMultiWav;
  std::string channelOrder;
  bool monoWavs = false;
  // An earlier-codec config of a source of at most three channels: the
  // encode converts instead.
  bool converted = false;
  std::string folder;  // the output folder, without a trailing '/'
};

int enc_session::setupCodecEncode(const std::shared_ptr<enc_config>& config,
                                  const std::shared_ptr<configGroup>& group) {
  if (!config) return mEncodingError = sesErrNoConfig;
  CodecSetup setup;
  setup.config = config;
  setup.group = group;
  setup.settings = group ? group->shared : Conf_group_settings();
  setEncoderType(config->enc_type);
  mEncodingError = sesErrOk;

  if (const int checked = setupSourceChecks(setup.source); checked != sesErrOk) return checked;
  setup.loudnessElement = setup.source->getLoudnessElement();
  if (!setup.loudnessElement) return mEncodingError = sesErrSourceMissingFiles;

  std::lock_guard<std::mutex> guard(mLock);
  if (const int framed = setupCodecFrames(setup); framed != sesErrOk) return framed;
  readCodecDownmixGains(setup);
  resetCodecFigures(setup);
  chooseCodecConversion(setup);
  setupCodecLoudness(setup);
  if (mEncoderType != encTypeVimoCodec) {
    mapBedOutputChannels(setup);
  } else {
    if (const int started = setupVimoCodecEncoder(setup); started != sesErrOk) return started;
    mapCarrierOutputChannels(setup);
  }
  setupOutputMeterSurrounds();
  setupCodecOutputFolder(setup);
  if (mEncoderType != encTypeZu)
    if (const int started = startCodecWavExports(setup); started != sesErrOk) return started;
  finishCodecSetup(setup);
  return sesErrOk;
}

int enc_session::setupCodecFrames(CodecSetup& setup) {
  enc_source& source = *setup.source;
  setupBacksModes(*setup.loudnessElement);
  setupBedLayout(source, setup.settings, false);
  setup.channelCount = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));

  if (mOutputs.outBaseName.empty()) makeOutputName(-1, "", -1);
  auto& vc = setup.config->vcSettings;
  {
    // The group's own config: state saves read its fields under the config lock.
    std::lock_guard<std::mutex> configGuard(mServer->configLock);
    if (setup.group) {
      vc.setFramerate(setup.settings.getFramerate());
      vc.setProfile(setup.settings.getProfile());
    }
    mSetup.frameSize = frameSizeForConfig(setup.config);
    vc.setFramesize(mSetup.frameSize);
  }
  if (setup.group && setup.settings.getProfile() == "Movie") ++mFrames.trimLastBlock;
  if (mAlbumId > 0 && mAlbumTrackCount > 0) {
    mLoudness.trackLoudnessIn.resize(static_cast<std::size_t>(mAlbumTrackCount));
    mLoudness.trackLoudnessOut.resize(static_cast<std::size_t>(mAlbumTrackCount));
  }
  if (const int range = setupSampleRange(source, true); range != sesErrOk) return range;
  padAlbumTotalToFrames();
  allocChannelBuffers(mSetup.frameSize);
  return sesErrOk;
}

void enc_session::readCodecDownmixGains(CodecSetup& setup) {
  const auto& bed = setup.loudnessElement->bedSettings;
  if (setup.settings.getDownmixGains() == "Custom") {
    setup.customGains = true;
    setup.gainLow = static_cast<float>(setup.settings.getDmixGainL());
    setup.gainHigh = static_cast<float>(setup.settings.getDmixGainH());
    setup.gainTop = static_cast<float>(setup.settings.getDmixGainT());
  } else if (bed.getDownmixGains() != "Standard") {
    setup.customGains = true;
    setup.gainLow = static_cast<float>(bed.getDmixGainL());
    setup.gainHigh = static_cast<float>(bed.getDmixGainH());
    setup.gainTop = static_cast<float>(bed.getDmixGainT());
  }
}

void enc_session::resetCodecFigures(const CodecSetup& setup) {
  mInput.clipCount = 0;
  mInput.limiterOn = setup.loudnessElement->bedSettings.getAutoGainOn() ? 1 : 0;
  mInput.lowPassCode = static_cast<std::int32_t>(setup.config->vcSettings.getLPF());
  setupOutputMeter();
  mLoudness.loudnessTarget = -25.0f;
  mLoudness.loudnessAdjGain = 1.0f;
  mLoudness.loudnessAdjGainDb = 0.0f;
  mLoudness.measureOutLoudness = setup.settings.getLdsMeasureOutp();
  mSamplesDone = 0;
  mProgress = 0.0f;
}

void enc_session::chooseCodecConversion(CodecSetup& setup) {
  const auto& vc = setup.config->vcSettings;
  if (mEncoderType == encTypeVimoCodec && setup.loudnessElement->getMediaType() != fileTypeMonoWav &&
      setup.loudnessElement->getMediaNrChannels() <= 3) {
    mEncoderType = encTypeConvert;
    setup.converted = true;
    setup.channelOrder = vc.getChannelOrder();
    setup.fileType = wavFlacType(vc.getOutputMultiWav(), vc.getOutputFlac());
  }
}

void enc_session::setupCodecLoudness(const CodecSetup& setup) {
  if (setup.group) {
    mLoudness.loudnessNormMode = setup.settings.getLdsMaxILmode();
    mLoudness.albumNormalize = mLoudness.loudnessNormMode == maxILModeAlbum &&
                                       mLoudness.albumLoudness[albumIntegratedIn] > -144.0f &&
                                       mLoudness.albumLoudness[albumTruePeakIn] > -144.0f
                                   ? 1
                                   : 0;
    setupLoudnessStandard(setup.settings);
  }
  setupOutputTruePeak(*setup.source);
}

void enc_session::mapBedOutputChannels(CodecSetup& setup) {
  mSetup.encChannelCount = setup.channelCount;
  mSetup.encLayout = mSetup.bedLayout;
  mSetup.encChannelToSpeaker.fill(-1);
  mSetup.speakerToEncChannel.clear();
  for (const ChannelInfo& channel : getLayoutChannelTable(mSetup.bedLayout))
    if (channel.index >= 0 && channel.index < maxChannels)
      mSetup.encChannelToSpeaker[static_cast<std::size_t>(channel.index)] = channel.channelId;
  for (std::int32_t k = 0; k < maxChannels; ++k)
    if (mSetup.encChannelToSpeaker[static_cast<std::size_t>(k)] >= 0)
      mSetup.speakerToEncChannel[mSetup.encChannelToSpeaker[static_cast<std::size_t>(k)]] = k;
  const auto& input = setup.config->inputSettings;
  if (!setup.converted) {
    setup.channelOrder = input.getChannelOrder();
    setup.fileType = input.getOutputMultiWav() ? fileTypeMultiWav : fileTypeUnknown;
  }
  setup.monoWavs = input.getOutputMonoWavs();
}

int enc_session::setupVimoCodecEncoder(const CodecSetup& setup) {
  const auto& vc = setup.config->vcSettings;
  if (mSetup.sampleRate > 48000.0f && (mSetup.bedLayout == layoutVimo10_1 || mSetup.bedLayout == layoutVimo11_1 ||
                                       mSetup.bedLayout == layoutVimo13_1Ext))
    return mEncodingError = sesErrVimoCodecLayout96k;
  if (isRefusedByVimoCodec(mSetup.bedLayout)) return mEncodingError = sesErrVimoCodecLayout;
  if (!mCodecEncoder) mCodecEncoder = makeCodecEncoder();
  mInput.appliedGains.fill(1.0f);
  mInput.channelGainDb.fill(0.0f);
  mFrames.prerollSamples = 0;
  if (vc.getPreRollActivate() && vc.getProfile() != "Movie") {
    mFrames.prerollSamples = static_cast<std::int32_t>(vc.getPreRollTime() * mSetup.sampleRate / 1000.0 + 0.5);
    if (mAlbumId > 0 && mAlbumTrackNr > 0) {
      if (const auto record = mServer->getAlbum(mAlbumId, 0); record && record->getPrerollTr0Only() != 0)
        mFrames.prerollSamples = 0;
    }
  }
  if (mTrackLengths.empty()) {
    // Whoever decodes the carrier hears each unit a decoder latency after
    // it is carried: the carrier goes on that long after the source (coded
    // silence), or the source's last units never come out of a decoder.
    const std::int32_t tail = vimoDecoderWrapper::latencyFor(mSetup.frameSize);
    mFrames.totalSamples += tail;
    mFrames.trailingSilence += tail;
  }
  if (mInput.lowPassCode != 0) {
    for (auto& chain : mLowPassChains)
      if (!chain) chain = std::make_unique<LowPassChain>();
    setLowPassCutoff(mLowPassChains, mInput.lowPassCode, mSetup.sampleRate);
  }
  setupPeakLimiters(*setup.loudnessElement);
  if (mCodecEncoder) {
    mCodecEncoder->setSampleRate(mSetup.sampleRate);
    mCodecEncoder->setBitrate(mSetup.frameSize);
    mCodecEncoder->setInputLayout(mSetup.bedLayout);
    if (setup.group) {
      if (const int preset = upmixPresetIndex(setup.settings.getVimomaticPreset()); preset >= 0)
        mCodecEncoder->setUpmix(preset, setup.settings.getVimomaticStrength());
    }
  }
  if (setup.customGains) {
    setOutputGains(setup.gainLow, setup.gainHigh, setup.gainTop);
    mInput.appliedGains = mInput.channelGains;
  }
  return sesErrOk;
}

void enc_session::mapCarrierOutputChannels(CodecSetup& setup) {
  const auto [carrierChannels, carrierLayout] = carrierOf(mSetup.bedLayout, setup.channelCount);
  mSetup.encChannelCount = carrierChannels;
  mSetup.encLayout = carrierLayout;
  mSetup.encChannelToSpeaker.fill(-1);
  mSetup.speakerToEncChannel.clear();
  for (std::int32_t j = 0; j < mSetup.encChannelCount; ++j) {
    const std::int32_t s = carrierChannelIndex(j, mSetup.encChannelCount);
    mSetup.encChannelToSpeaker[static_cast<std::size_t>(j)] = s;
    mSetup.speakerToEncChannel[s] = j;
  }
  const auto& vc = setup.config->vcSettings;
  setup.channelOrder = vc.getChannelOrder();
  setup.monoWavs = vc.getOutputMonoWavs();
  setup.fileType = wavFlacType(vc.getOutputMultiWav(), vc.getOutputFlac());
}

void enc_session::setupOutputMeterSurrounds() {
  const ChannelInfo* ls = findLayoutChannel(mSetup.encLayout, channelLs);
  const ChannelInfo* rs = findLayoutChannel(mSetup.encLayout, channelRs);
  mMeterOut.surroundLeft = ls != nullptr && rs != nullptr ? ls->index : -1;
  mMeterOut.surroundRight = ls != nullptr && rs != nullptr ? rs->index : -1;
  if (mEncoderType == encTypeVimoCodec) {
    const auto row = [this](std::int32_t id) {
      const auto found = mSetup.speakerToEncChannel.find(id);
      return found == mSetup.speakerToEncChannel.end() ? 0 : found->second;
    };
    mMeterOut.surroundLeft = row(channelLs);
    mMeterOut.surroundRight = row(channelRs);
  }
}

void enc_session::setupCodecOutputFolder(CodecSetup& setup) {
  const std::string timeText = mSubTimestamp.empty() ? timestampNow() : mSubTimestamp;
  std::string folder = makeOutputFolder(setup.source, setup.group, timeText, -1).first;
  cleanOutputs();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  // The folder an encode writes to: the one made here, even when no exporter
  // is made, so that the logs always go beside the outputs.
  mOutputs.outFolder = folder;
  setup.folder = std::move(folder);
}

int enc_session::startCodecWavExports(const CodecSetup& setup) {
  const std::int32_t fileType = setup.fileType;
  const bool multi = fileType == fileTypeMultiWav || fileType == fileTypeFlac || fileType == fileTypeWavFlac;
  if (!multi && !setup.monoWavs) {
    mWavExporter.reset();
    mMonoWavExporter.reset();
    return sesErrOk;
  }
  // A file in the medium's own layout names the speakers its channels came
  // from: side surrounds stay side surrounds.
  const auto media = setup.source->getMediaElement(setup.loudnessElement->mediaId);
  const std::int32_t count = getLayoutNrChannels(mSetup.encLayout);
  const bool sides = multi && count >= 4 && count <= 6 && media && media->layout == mSetup.encLayout &&
                     (media->fileType == fileTypeMultiWav || media->fileType == fileTypeFlac) &&
                     surroundsAtTheSides(*media);
  const auto configure = [&](ObjWavExporter& exporter) {
    exporter.sideSurrounds = sides;
    exporter.setChannelOrder(
        std::vector<std::int32_t>(mSetup.encChannelToSpeaker.begin(), mSetup.encChannelToSpeaker.end()));
    exporter.setExportFolder(setup.folder);
    exporter.setFileBaseName(mOutputs.outBaseName);
    exporter.setSubFolder("");
    exporter.lssLabels = mOutputSettings.getChanNamesType() == "Lss,Lsr";
    exporter.setChannelSeparator(mOutputSettings.getChanSeparator());
  };
  mWavExporter = std::make_unique<ObjWavExporter>("EncodedWavExporter");
  configure(*mWavExporter);
  mMonoWavExporter.reset();
  if (multi && setup.monoWavs) {
    mMonoWavExporter = std::make_unique<ObjWavExporter>("EncodedMonoWavExporter");
    configure(*mMonoWavExporter);
    mMonoWavExporter->multiChannel = false;
  }
  if (mOutputSettings.getOverwriteExistingOutFile() == 0) reserveWavBaseName(setup.folder, multi);
  mWavExporter->multiChannel = multi;
  mWavExporter->smpteOrder = multi && fileType == fileTypeMultiWav && setup.channelOrder == "SMPTE";
  if (mWavExporter->startExport(mSetup.sampleRate, mSetup.encLayout) != 0) return mEncodingError = sesErrFileWriter;
  if (mMonoWavExporter && mMonoWavExporter->startExport(mSetup.sampleRate, mSetup.encLayout) != 0)
    return mEncodingError = sesErrFileWriter;
  mOutputs.outFolder = mWavExporter->getOutputPath();
  mOutputs.addExporterFiles(*mWavExporter);
  if (mMonoWavExporter) mOutputs.addExporterFiles(*mMonoWavExporter);
  return sesErrOk;
}

void enc_session::reserveWavBaseName(const std::string& folder, bool multi) {
  const std::string probe = multi ? folder + "/" + mOutputs.outBaseName + ".wav"
                                  : folder + "/" + mOutputs.outBaseName + mOutputSettings.getChanSeparator() + "L.wav";
  const std::string reserved = mServer->reserveOutputPath(probe, true);
  std::string stem = fileStem(reserved);
  if (!multi) {
    const std::string tail = mOutputSettings.getChanSeparator() + "L";
    if (stem.size() > tail.size() && stem.compare(stem.size() - tail.size(), tail.size(), tail) == 0)
      stem.resize(stem.size() - tail.size());
  }
  if (!reserved.empty() && stem != mOutputs.outBaseName) {
    mOutputs.outBaseName = stem;
    mWavExporter->setFileBaseName(mOutputs.outBaseName);
    if (mMonoWavExporter) mMonoWavExporter->setFileBaseName(mOutputs.outBaseName);
  }
}

void enc_session::finishCodecSetup(const CodecSetup& setup) {
  std::error_code error;
  fs::create_directories(mOutputs.outFolder + "/logs", error);
  setupLoudnessOutLog();
  setupEncodingSubState(*setup.source);
  mInput.maxLevels.fill(0.0f);
  mInput.maxInputLevels.fill(0.0f);
  mFrames.prerollFrames = mFrames.prerollSamples > 0 && mEncoderType == encTypeVimoCodec
                              ? mFrames.prerollSamples / std::max(mSetup.frameSize, 1)
                              : 0;
}
