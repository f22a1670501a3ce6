// Preparation of a session before it is queued, the Zu and headphone
// set-up (one 3D encoder pass for every config of a group) and the session's
// downmix gains.

#include "core/std/build_stamp.h"
#include "service/core/log_text.h"
#include "service/core/service_vocabulary.h"
#include "service/core/timestamp.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/session/session_vocabulary.h"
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

namespace fs = std::filesystem;
using io::swagger::server::model::Conf_group_settings;
using io::swagger::server::model::Enc_hp_settings;

namespace {

// setupZuOutput assigns a coding mode to an output kind without a conversion, so the two sets of
// numbers must stay equal; a change to one alone stops the build here.
static_assert(v3dencWrapper::kindLossless == zuModeLossless && v3dencWrapper::kindTransparent == zuModeTransparent &&
              v3dencWrapper::kindLossy == zuModeLossy && v3dencWrapper::kindVimoCodec == zuModeVcc);

// Room preset of "HeadphonePreset" (hpRoomPresetIds); -1 for a text that names none.
int headphonePresetOf(const std::string& text) {
  // findId gives null for a text it does not know, and the caller tests for a negative preset
  // before using it.
  const std::int32_t* preset = findId(hpRoomPresetIds, text);
  return preset == nullptr ? -1 : *preset;
}

// The steps must stay in ascending order, because zuBitRateEstimate takes the first one above its
// estimate.
constexpr std::array<float, 57> kBitRateLadder = {
    48,   64,    80,    96,    128,   160,   192,   256,   320,   384,   448,   512,  576,  640,  704,
    768,  832,   896,   960,   1024,  1152,  1280,  1408,  1536,  1664,  1792,  1920, 2048, 2176, 2304,
    2560, 2816,  3072,  3328,  3584,  3840,  4096,  4352,  4608,  4864,  5120,  5632, 6144, 7168, 8192,
    9216, 10240, 11264, 12288, 13312, 14336, 15360, 16384, 18432, 20480, 22528, 24576};

// "Mmm dd yyyy - hh:mm:ss" of the build.
std::string buildText() { return std::string(vimo::build_date()) + " - " + vimo::build_time(); }

}  // namespace

// An optional without a value equals none of the three levels, so an unset quality ends as custom,
// like any value not listed here.
std::int32_t zuQualitySelection(std::optional<enc_quality> quality) {
  if (quality == encQualityLow) return v3dencWrapper::qualityLow;
  if (quality == encQualityMedium) return v3dencWrapper::qualityMedium;
  if (quality == encQualityHigh) return v3dencWrapper::qualityHigh;
  return v3dencWrapper::qualityCustom;
}

// Gives kbit/s: a per-channel rate times the channels without the LFE, reduced as channels grow,
// then raised to the next ladder step. Lossy, medium, 48000 Hz and 12 channels with an LFE: m =
// 11, 11 * 96 * (1 - 10/46) = about 826, which gives 832.
float zuBitRateEstimate(int kind, std::optional<enc_quality> quality, float sampleRate, int channels, bool hasLfe) {
  float q = 0.0f;
  // The rate is tested before the kind, so above 48000 Hz a lossless or lossy output takes these
  // figures too.
  if (sampleRate > 48000.0f) {
    q = quality == encQualityHigh ? 512.0f : quality == encQualityMedium ? 384.0f : 256.0f;
  } else if (kind == v3dencWrapper::kindLossless) {
    q = 400.0f;
  } else if (kind == v3dencWrapper::kindLossy) {
    q = quality == encQualityHigh ? 128.0f : quality == encQualityMedium ? 96.0f : 64.0f;
  } else {
    q = quality == encQualityHigh ? 320.0f : quality == encQualityMedium ? 256.0f : 160.0f;
  }
  const float m = static_cast<float>(hasLfe ? channels - 1 : channels);
  // The per-channel reduction stops at one half, which is reached at m = 24, since 23/46 = 0.5.
  const float estimate = m * q * std::max(0.5f, 1.0f - (m - 1.0f) / 46.0f);
  // The step must be strictly greater: an estimate of exactly 768 gives 832. Zero channels give
  // the lowest step, 48.
  for (const float step : kBitRateLadder)
    if (step > estimate) return step;
  // Only an estimate at or above the last step, 24576, gets here, and it is returned unrounded.
  return estimate;
}

// Clears the last run's counters, then sends the session one of two ways: Zu and headphone configs
// go to setupZuEncode, other types to setupCodecEncode, with the group or with null for a
// stand-alone config. Any nonzero result marks the session failed, so the set-up phases can simply
// return their error code.
int enc_session::prepare() {
  mProcessingUs = 0;
  mProcessedSamples = 0;
  {
    // A new run: the last run's speed and refusal are not this one's.
    std::lock_guard<std::mutex> guard(mLock);  // status answers read them
    // The guard's scope ends before the set-up starts, because setupZuEncode locks mLock itself
    // and a std::mutex must not be locked twice by one thread.
    mSpeed = 0;
    mErrorReason.clear();
  }
  int result = 0;
  if (mConfigGroupId > 0) {
    result = prepareFromConfigGroup();
  } else {
    const auto config = mServer->getConfig(mConfigId);
    // Another user's config is answered with the same error as one that does not exist.
    if (!config || config->usr_id != mUserId) {
      mEncodingError = sesErrNoConfig;
      result = sesErrNoConfig;
    } else if (config->enc_type == encTypeZu || config->enc_type == encTypeHeadphone) {
      // A stand-alone Zu or headphone config is one output of the 3D encoder,
      // as a group of that one config would be.
      mSetup.config = config;
      setEncoderType(config->enc_type);
      result = setupZuEncode(nullptr);
    } else {
      result = setupCodecEncode(config, nullptr);
    }
  }
  if (result != 0) mEncodingStatus = sesStatusFailed;
  return result;
}

// The first config of the session decides the path for the whole group: if it is Zu or headphone,
// one encoder pass serves all the configs, otherwise only this config is encoded.
int enc_session::prepareFromConfigGroup() {
  const auto group = mServer->getConfigGroup(mConfigGroupId, 0);
  if (!group || group->usr_id != mUserId) return mEncodingError = sesErrNoConfig;
  // Must come before begin() is dereferenced below. This exit leaves mEncodingError as it was;
  // prepare still marks the session failed.
  if (mGroupConfigIds.empty()) return -1;
  // A group that lost the config this session was made for cannot be set
  // up: refused rather than queued with the working state of a last run.
  const auto config = group->getConfig(*mGroupConfigIds.begin());
  if (!config) return mEncodingError = sesErrNoConfig;
  mSetup.config = config;
  if (config->enc_type == encTypeZu || config->enc_type == encTypeHeadphone) {
    setEncoderType(config->enc_type);
    return setupZuEncode(group);
  }
  return setupCodecEncode(config, group);
}

// Picks the gains in the order group, then bed, and returns whether custom ones apply. The group's
// "Custom" counts even when its gains are all zero, while the bed's gains count only if one of
// them is nonzero. mInput.limiterOn must be set before the call.
bool enc_session::updateDownmixGains(const std::shared_ptr<configGroup>& group, enc_source& source) {
  bool custom = false;
  float lo = 0.0f, hi = 0.0f, to = 0.0f;
  if (group) {
    const Conf_group_settings settings = group->shared;
    if (settings.getDownmixGains() == "Custom") {
      custom = true;
      lo = static_cast<float>(settings.getDmixGainL());
      hi = static_cast<float>(settings.getDmixGainH());
      to = static_cast<float>(settings.getDmixGainT());
    }
  }
  // Reached also without a group, so a stand-alone config can take its gains from the bed settings
  // of the source.
  if (!custom) {
    if (const auto element = source.getLoudnessElement();
        element && element->bedSettings.getDownmixGains() != "Standard") {
      const auto& bed = element->bedSettings;
      lo = static_cast<float>(bed.getDmixGainL());
      hi = static_cast<float>(bed.getDmixGainH());
      to = static_cast<float>(bed.getDmixGainT());
      custom = lo != 0.0f || hi != 0.0f || to != 0.0f;
    }
  }
  // With neither custom gains nor the limiter, setOutputGains is not called. With the limiter
  // alone it is called with three zeros, and the result is still false.
  if (!custom && mInput.limiterOn == 0) return false;
  setOutputGains(lo, hi, to);
  return custom;
}

// What the phases of the Zu set-up hand on to each other.
struct enc_session::ZuSetup {
  // Null for a stand-alone config.
  std::shared_ptr<configGroup> group;
  // The configs of the encode: the group's in ascending id order, or the
  // session's stand-alone config.
  std::vector<std::shared_ptr<enc_config>> configs;
  // A copy of the group's shared settings, or default ones without a group, so the phases need not
  // test for a group to read them.
  Conf_group_settings settings;
  std::shared_ptr<enc_source> source;
  std::shared_ptr<enc_source_element> loudnessElement;
  LayoutId layoutBeforeChoice = layoutMono;  // the bed layout before setupBedLayout chose one
  std::int32_t channelCount = 0;             // channels of the chosen bed layout
  std::int32_t layoutChannels = 0;           // channels of the layout before the choice (the bit-rate estimate's)
  bool hasLfe = false;                       // the chosen bed layout has an LFE
  bool overwrite = false;                    // outputs may replace existing files
  // Counts every headphone config, also those setupZuOutput later skips because one is already
  // taken.
  int headphoneCount = 0;
  // One lossy Zu config is enough to give every output of the encode a block size of 1024.
  bool anyLossy = false;
  std::string timeText;  // the time stamp of the output names
  std::string baseName;  // the session's own output base name, if any
  // Set by the first headphone config; later ones only raise a warning.
  bool headphoneTaken = false;
  std::int32_t roomPreset = -1;  // the room of the first headphone config
  // Block size and rate of every output, for the segment alignment.
  std::vector<std::pair<std::int32_t, std::uint32_t>> alignment;
};

// Runs the phases in a fixed order: source checks, frames, encoder, folder, outputs, segments and
// gains, final checks. Each relies on what the earlier ones left in ZuSetup, mSetup and
// mV3dEncoder. The first error ends the set-up and is returned.
int enc_session::setupZuEncode(const std::shared_ptr<configGroup>& group) {
  ZuSetup setup;
  setup.group = group;
  if (group) {
    // An id the group no longer holds is left out rather than treated as an error.
    for (const std::int32_t id : mGroupConfigIds)
      if (auto config = group->getConfig(id)) setup.configs.push_back(std::move(config));
  } else if (mSetup.config) {
    setup.configs.push_back(mSetup.config);
  }
  setup.settings = group ? group->shared : Conf_group_settings();

  if (const int checked = setupSourceChecks(setup.source); checked != sesErrOk) return checked;
  setup.loudnessElement = setup.source->getLoudnessElement();
  if (!setup.loudnessElement) return mEncodingError = sesErrSourceMissingFiles;

  // Held from here to the end, so the phases write session state without locking; none of them may
  // lock mLock again.
  std::lock_guard<std::mutex> guard(mLock);
  if (const int framed = setupZuFrames(setup); framed != sesErrOk) return framed;
  if (const int started = setupZuEncoder(setup); started != sesErrOk) return started;
  setupZuOutputFolder(setup);
  setup.overwrite = mOutputSettings.getOverwriteExistingOutFile() != 0;
  // Needs the layouts found by setupZuFrames. The channel count is that of the layout before the
  // choice, while the LFE test looks at the chosen one.
  setup.layoutChannels = getLayoutNrChannels(setup.layoutBeforeChoice);
  setup.hasLfe = findLayoutChannel(mSetup.bedLayout, channelLfe) != nullptr;
  for (const auto& config : setup.configs)
    if (const int added = setupZuOutput(setup, config); added != sesErrOk) return added;
  // Comes after the loop because the segment time is aligned to the block sizes and rates the
  // outputs have added, and the headphone room depends on whether a headphone config set one.
  setupZuSegmentsAndGains(setup);
  if (const int checked = checkZuOutputs(setup); checked != sesErrOk) return checked;
  finishZuSetup(setup);
  return sesErrOk;
}

// Settles bed layout, frame size and sample range, then sizes the buffers and resets the input,
// loudness and progress values for a new run. The encoder set-up reads these values, so this phase
// must come first.
int enc_session::setupZuFrames(ZuSetup& setup) {
  enc_source& source = *setup.source;
  setupBacksModes(*setup.loudnessElement);
  setup.layoutBeforeChoice = setupBedLayout(source, setup.settings, true);
  const LayoutId detected = source.detectedLayout;
  // The upper bound matters later, when this count is used as an end offset into the per-channel
  // gain array.
  setup.channelCount = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));

  // The main config takes the group's frame settings.
  std::shared_ptr<enc_config> main;
  // The first lossy Zu config wins. Without one, the loop below has no break and so leaves the
  // last Zu config, and failing that the last config of any type is taken. Lossless 3, lossy 5,
  // lossless 8 gives 5; without 5 it gives 8.
  for (const auto& config : setup.configs)
    if (config->enc_type == encTypeZu && config->zuSettings.codingMode() == zuModeLossy) {
      main = config;
      break;
    }
  if (!main)
    for (const auto& config : setup.configs)
      if (config->enc_type == encTypeZu) main = config;
  if (!main && !setup.configs.empty()) main = setup.configs.back();
  // Done before frameSizeForConfig, which is given this config. The lock is taken while mLock is
  // held, so code that needs both must take mLock first or risk a deadlock.
  if (main && setup.group) {
    // The group's own config: state saves read its fields under the config lock.
    std::lock_guard<std::mutex> guard(mServer->configLock);
    main->zuSettings.setFramerate(setup.settings.getFramerate());
    main->zuSettings.setProfile(setup.settings.getProfile());
    main->zuSettings.setUseFPSfromVideo(setup.settings.getUseFPSfromVideo());
  }
  mSetup.frameSize = frameSizeForConfig(main);
  // Replaces the config's frame size when the media's layout is used and one was detected.
  if (mSetup.useMediaLayout != 0 && detected > layoutMono) mSetup.frameSize = 1024;

  if (const int range = setupSampleRange(source, false); range != sesErrOk) return range;

  // The buffers are sized by the frame size, so a later change of it must allocate them again, as
  // setupZuEncoder does.
  allocChannelBuffers(mSetup.frameSize);
  mInput.clipCount = 0;
  // updateDownmixGains and setupZuSegmentsAndGains read this flag later in the same set-up.
  mInput.limiterOn = setup.loudnessElement->bedSettings.getAutoGainOn() ? 1 : 0;
  setupOutputMeter();
  mLoudness.loudnessTarget = -25.0f;
  // A factor of 1 and 0 dB are the same unity gain, held in both forms.
  mLoudness.loudnessAdjGain = 1.0f;
  mLoudness.loudnessAdjGainDb = 0.0f;
  mLoudness.measureOutLoudness = setup.settings.getLdsMeasureOutp();
  mSamplesDone = 0;
  mProgress = 0.0f;
  mSetup.encLayout = mSetup.bedLayout;
  mSetup.encChannelCount = setup.channelCount;
  return sesErrOk;
}

// Makes the encoder on first use and otherwise reuses it, so whatever an earlier run left in it is
// reset before the new values are set. Configs are checked here too, before any output folder is
// made.
int enc_session::setupZuEncoder(ZuSetup& setup) {
  enc_source& source = *setup.source;
  if (!mV3dEncoder) mV3dEncoder = makeV3dEncoder();
  if (!mV3dEncoder || mV3dEncoder->status != 0) return mEncodingError = sesErrCodecInit;
  // setupZuOutput appends to this list and checkZuOutputs tests it for being empty, so outputs of
  // an earlier run must not remain.
  mV3dEncoder->clearOutputs();
  // setupZuOutput sets this only in one case, so it has to be cleared for the runs where that case
  // does not arise.
  mV3dEncoder->originalSampleRate = 0;
  // The callback captures the session by a plain pointer, so the encoder must not call it once the
  // session is gone.
  mV3dEncoder->setAudioCallback(
      [this](const std::int32_t* const* channels, std::uint64_t samples, std::int32_t channelCount, std::int32_t,
             std::uint32_t) { static_cast<void>(headphoneFeed(channels, samples, channelCount)); });

  // These unity gains stay in force unless setupZuSegmentsAndGains copies the channel gains over
  // them.
  mInput.appliedGains.fill(1.0f);
  mInput.channelGainDb.fill(0.0f);
  mSetup.encChannelToSpeaker.fill(-1);
  mSetup.speakerToEncChannel.clear();
  mLoudness.loudnessNormMode = setup.settings.getLdsMaxILmode();

  int vccCount = 0;
  for (const auto& config : setup.configs) {
    // A mode the encoder would refuse at this rate is refused here, before
    // the session starts, rather than after its input was measured.
    if (config->enc_type == encTypeZu && !zuModeTakesRate(config->zuSettings.codingMode(), mSetup.sampleRate)) {
      const std::string reason = "invalid sample rate " + std::to_string(static_cast<long long>(mSetup.sampleRate)) +
                                 " Hz for Zu \"" + logText(config->zuSettings.getEncType()) + "\" of config " +
                                 std::to_string(config->conf_id) + " (it takes sources at " +
                                 zuModeRatesText(config->zuSettings.codingMode()) + ")";
      mErrorReason = reason;  // the set-up runs under mLock
      std::printf("\nvse_server : session %d : %s", mSessionId, reason.c_str());
      return mEncodingError = sesErrCodecInit;
    }
    const std::optional<zu_mode> mode = config->zuSettings.codingMode();
    // The type is tested first, so a headphone config never counts as VCC, whatever mode its Zu
    // settings hold.
    if (config->enc_type == encTypeHeadphone)
      ++setup.headphoneCount;
    else if (mode == zuModeVcc)
      ++vccCount;
    if (config->enc_type == encTypeZu && mode == zuModeLossy) setup.anyLossy = true;
  }
  // This changes the frame size after setupZuFrames sized the buffers, hence the new allocation.
  // It must stay ahead of setFrameSize, the album padding and the frame count, which all use the
  // final size.
  if (mSetup.sampleRate > 48000.0f && vccCount > 0 && setup.configs.size() > 1) {
    mSetup.frameSize = 1024;
    allocChannelBuffers(1024);
  }

  const auto media = source.getMediaElement(setup.loudnessElement->mediaId);
  if ((mSetup.bedLayout == layoutSurround5_1 || mSetup.bedLayout == layoutSurround7_1) && media &&
      media->codecScan.detected != 0 && setup.headphoneCount == 0) {
    mV3dEncoder->setOriginalLayout(source.detectedLayout);
    mV3dEncoder->setInputLayout(mSetup.bedLayout);
    // With the mode off, neither branch of the album test below can hold, so this line must
    // precede it.
    mLoudness.loudnessNormMode = maxILModeOff;
  }
  // Needs both album measurements above -144 and a mode that works on the album. Track mode counts
  // only for a gapless album or one from a single source.
  mLoudness.albumNormalize =
      mLoudness.albumLoudness[albumIntegratedIn] > -144.0f && mLoudness.albumLoudness[albumTruePeakIn] > -144.0f &&
              (mLoudness.loudnessNormMode == maxILModeAlbum ||
               (mLoudness.loudnessNormMode == maxILModeTrack && (mAlbumGapless != 0 || mAlbumOneSource != 0)))
          ? 1
          : 0;
  setupOutputTruePeak(source);
  setupLoudnessStandard(setup.settings);

  mV3dEncoder->setSampleRate(mSetup.sampleRate);
  mV3dEncoder->setFrameSize(mSetup.frameSize);
  mV3dEncoder->setLoudnessStandard(mLoudnessStandardId);
  // May change the album total, so it runs before that total is used as the base of the frame
  // count.
  padAlbumTotalToFrames();
  // An album that is gapless or goes into one file is counted as a whole; otherwise only this
  // session's own samples count.
  const std::int64_t frameBase =
      mAlbumOutToSameFile == 0 && mAlbumGapless == 0 ? mFrames.totalSamples : mAlbumTotalSamples;
  // Rounds up so that a last partial frame is counted: 2500 samples at a frame size of 1024 give
  // (2500 + 1023) / 1024 = 3. The lower bound of 1 keeps a zero frame size from dividing by zero.
  const auto frames = static_cast<std::int32_t>((frameBase + mSetup.frameSize - 1) / std::max(mSetup.frameSize, 1));
  // Comes down to a gapless album with a file per track, where the encoder needs to know the track
  // borders. Each length includes the silence of its track.
  if ((mAlbumOutToSameFile != 0 || mAlbumGapless != 0) && mAlbumOutToSameFile == 0) {
    std::vector<std::uint64_t> lengths;
    for (std::size_t i = 0; i < mTrackLengths.size() && i < mTrackSilences.size(); ++i)
      lengths.push_back(static_cast<std::uint64_t>(mTrackLengths[i] + mTrackSilences[i]));
    mV3dEncoder->setTrackLengths(lengths);
  }
  mV3dEncoder->setFrameCount(frames);
  mV3dEncoder->setSourceLength(frameBase);
  mV3dEncoder->setInputLayout(mSetup.bedLayout);
  // Raised again by the first config that writes MP4 files.
  mV3dEncoder->writeMp4 = false;
  mV3dEncoder->setExportMode(false);
  mV3dEncoder->setApplicationName("Vimo Encoder Service");
  mV3dEncoder->setApplicationVersion(buildText());
  mV3dEncoder->setServiceVersion();
  return sesErrOk;
}

// Makes the main folder and its "logs" subfolder, and empties the per-run lists that setupZuOutput
// fills config by config. It has to run once, before the first output.
void enc_session::setupZuOutputFolder(ZuSetup& setup) {
  setup.timeText = mSubTimestamp.empty() ? timestampNow() : mSubTimestamp;
  // Saved first because mOutputs.outBaseName is overwritten as the outputs are named;
  // finishZuSetup puts it back.
  setup.baseName = mOutputs.outBaseName;
  cleanOutputs();
  std::string folder = makeOutputFolder(setup.source, setup.group, setup.timeText, -1).first;
  // Paths are built as folder + "/" + name, so a trailing slash would be doubled.
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  mOutputs.outFolder = folder;
  mOutputFolders[0] = folder;
  std::error_code error;
  // The error_code form reports a failure without throwing, and a folder that already exists is
  // not an error.
  fs::create_directories(folder + "/logs", error);
  mSetupConfigIds.clear();
  mOutputNamesUsed.clear();
  mGroupConfigBitrates.clear();
  mGroupConfigPeakBitrates.clear();
  mTagFiles.clear();
  mAbrFiles.clear();
  mWavExporter.reset();
}

// Turns one config into an encoder output: kind, rate, block size and bit rate first, then the
// name, then the files. A config that is skipped returns sesErrOk with a warning, so the others
// still run; if none remains, checkZuOutputs refuses the session.
int enc_session::setupZuOutput(ZuSetup& setup, const std::shared_ptr<enc_config>& config) {
  const std::int32_t c = config->conf_id;
  // A coding mode is the engine's waveform coding kind of the same number.
  int kind = config->zuSettings.codingMode().value_or(zuModeLossless);
  float bitRate = 0.0f;
  float rate = mSetup.sampleRate;
  std::int32_t block = mSetup.frameSize;
  std::string folder = mOutputs.outFolder;
  bool inAbr = false;
  const std::optional<enc_quality> quality = config->zuSettings.quality();
  if (config->enc_type == encTypeHeadphone) {
    if (setup.headphoneTaken) {
      mWarnings |= sesWarnOneHeadphoneConfig;
      return sesErrOk;
    }
    setup.headphoneTaken = true;
    kind = v3dencWrapper::kindHeadphones;
  } else {
    if (config->zuSettings.getInABR() != 0) {
      mSetupConfigIds.push_back(c);
      inAbr = true;
    }
    // VCC is not encoded for a mono or stereo bed.
    if (kind == v3dencWrapper::kindVimoCodec && (mSetup.bedLayout == layoutMono || mSetup.bedLayout == layoutStereo)) {
      mWarnings |= sesWarnVccSkipped;
      return sesErrOk;
    }
    if (kind == v3dencWrapper::kindLossy) {
      // A lossy output runs at no more than 48000 Hz: a 96000 Hz source gives 48000 for this
      // output, while the other kinds keep 96000.
      if (mSetup.sampleRate > 48000.0f) {
        rate = 48000.0f;
        // A ladder that mixes rates keeps the source's rate in its MP4
        // files when the group asks for it.
        if (setup.settings.getMP4forceSR() != 0 && mGroupConfigIds.size() > 1)
          mV3dEncoder->originalSampleRate = static_cast<std::int32_t>(mSetup.sampleRate);
      }
      block = 1024;
    }
  }
  if (kind != v3dencWrapper::kindHeadphones) {
    // Takes the session's rate, not this output's, so a lossy output of a 96000 Hz source is
    // estimated with the figures for rates above 48000.
    bitRate = zuBitRateEstimate(kind, quality, mSetup.sampleRate, setup.layoutChannels, setup.hasLfe);
    mZuBitrate = bitRate;
    mGroupConfigBitrates[c] = bitRate;
  } else {
    const auto& hp = config->hpSettings;
    mV3dEncoder->setHeadphoneRoom(hp.getRoomPreset(), hp.getHeadSize(), hp.getRoomSize(), hp.getSpeakerDistance(),
                                  hp.getEarlyRevLevel(), hp.getReverbLevel(), hp.getReverbDamping(),
                                  hp.getHeadphoneLFElevel());
    setup.roomPreset = hp.getRoomPreset();
  }
  makeOutputName(c, setup.timeText, -1);

  v3dencWrapper::Output output;
  output.group = c;
  output.kind = kind;
  // From kbit/s to bit/s, so 832 becomes 832000. A headphone output keeps 0.
  output.targetBitRate = bitRate * 1000.0f;
  output.sampleRate = rate;
  // The outputs share one encoder pass, so a single lossy config sets the block size for all,
  // whatever their order.
  output.blockSize = setup.anyLossy ? 1024 : block;
  output.quality = zuQualitySelection(quality);
  bool mp4 = false;
  mOutputs.rawStreamOut = 0;
  if (kind != v3dencWrapper::kindHeadphones) {
    std::optional<file_type> type = config->zuSettings.outFileType();
    // A fragmented type is written as an M4A file, so it goes through the MP4 path below.
    if (type == fileTypeFragmented) type = fileTypeM4a;
    mp4 = type == fileTypeMp4 || type == fileTypeM4a;
    mOutputs.rawStreamOut = type == fileTypeV3ds ? 1 : 0;
  }
  // Later configs of type V3DS get no path here, and checkZuOutputs then refuses them.
  if (mOutputs.rawStreamOut != 0 && c == setup.configs.front()->conf_id) {
    mOutputs.rawStreamFile = folder + "/" + mOutputs.outBaseName + ".v3ds";
    std::error_code error;
    fs::create_directories(fs::path(mOutputs.rawStreamFile).parent_path(), error);
    output.rawStreamPath = mOutputs.rawStreamFile;
  }
  if (mp4)
    if (const int reserved = reserveZuMp4Files(setup, c, rate, inAbr, folder, output); reserved != sesErrOk)
      return reserved;
  if (kind == v3dencWrapper::kindHeadphones)
    if (const int started = startZuHeadphoneExport(setup, folder); started != sesErrOk) return started;
  // Pushed only now because the list takes a copy: paths set on the local output afterwards would
  // not reach the encoder.
  mV3dEncoder->outputs.push_back(output);
  setup.alignment.emplace_back(output.blockSize, static_cast<std::uint32_t>(rate));
  std::printf("\nvse_server zu group : type %d    sr %d    blksize %d\n", kind, static_cast<int>(rate),
              output.blockSize);
  return sesErrOk;
}

// Finds and registers one file per track, or one in all. Output paths, tag and ladder lists,
// folders and file entries are filled together, under the same track number. folder and output are
// changed for the caller.
int enc_session::reserveZuMp4Files(ZuSetup& setup, std::int32_t configId, float rate, bool inAbr, std::string& folder,
                                   v3dencWrapper::Output& output) {
  mV3dEncoder->writeMp4 = true;
  std::size_t k = 1;
  // A gapless album has a file per track, unless it goes into one file.
  if (mAlbumGapless != 0 && mAlbumOutToSameFile == 0 && mTrackLengths.size() > k) k = mTrackLengths.size();
  for (std::size_t j = 0; j < k; ++j) {
    const auto track = static_cast<std::int32_t>(j);
    // A single file uses the folder and name the caller has already set.
    if (k > 1) {
      folder = makeOutputFolder(setup.source, setup.group, setup.timeText, track).first;
      if (!folder.empty() && folder.back() == '/') folder.pop_back();
      makeOutputName(configId, setup.timeText, track);
      mOutBaseNames[track] = mOutputs.outBaseName;
    }
    std::string p = folder + "/" + mOutputs.outBaseName + ".mp4a";
    // Keeps two configs of this encode apart when they arrive at the same name: a second "x.mp4a"
    // becomes "x-1.mp4a". This applies with overwriting too, which concerns existing files only.
    for (int counter = 1;
         counter <= 999 && std::find(mOutputNamesUsed.begin(), mOutputNamesUsed.end(), p) != mOutputNamesUsed.end();
         ++counter)
      p = folder + "/" + mOutputs.outBaseName + "-" + std::to_string(counter) + ".mp4a";
    if (!setup.overwrite) {
      const std::string before = p;
      p = mServer->reserveOutputPath(makeUniqueFileName(p), true);
      if (p.empty()) return mEncodingError = sesErrOutFileExists;
      // The base name must follow the path actually reserved, since names derived from it later
      // have to match the file.
      if (p != before) {
        mOutputs.outBaseName = fileStem(p);
        mOutBaseNames[track] = mOutputs.outBaseName;
      }
    }
    // mp4Path is the first track's file; trackPaths lists them all, the first included.
    if (j == 0) output.mp4Path = p;
    output.trackPaths.push_back(p);
    mTagFiles[track].push_back(p);
    if (inAbr) mAbrFiles[track].push_back(p);
    mOutputNamesUsed.push_back(p);
    mOutputFolders[track] = folder;
    enc_file file(p);
    file.channel = -1;
    file.sampleRate = rate;
    file.length = mFrames.totalSamples;
    addFile(std::move(file));
  }
  return sesErrOk;
}

// Sets up a stereo WAV writer for the headphone rendering that headphoneFeed receives from the
// encoder. Everything about name, folder and labels is set before startExport opens the output.
int enc_session::startZuHeadphoneExport(const ZuSetup& setup, const std::string& folder) {
  mWavExporter = std::make_unique<ObjWavExporter>("HPWavExporter");
  mHeadphoneSamples = 0;
  mHeadphoneWriteFailed = false;
  // A new render: what an earlier run clipped is no longer in the file.
  mHeadphoneClips = 0;
  // Clears this one warning bit and keeps the others, such as those for skipped configs.
  mWarnings &= ~std::uint64_t{sesWarnRenderClipped};
  mWavExporter->setChannelOrder({channelL, channelR});
  mWavExporter->multiChannel = true;
  mWavExporter->smpteOrder = false;
  mWavExporter->setExportFolder(folder);
  mWavExporter->setFileBaseName(mOutputs.outBaseName);
  mWavExporter->setSubFolder("");
  if (!setup.overwrite) {
    const std::string reserved = mServer->reserveOutputPath(folder + "/" + mOutputs.outBaseName + ".wav", true);
    if (reserved.empty()) return mEncodingError = sesErrOutFileExists;
    // A changed reservation has to reach the exporter, or it would write under a name that was not
    // reserved.
    if (fileStem(reserved) != mOutputs.outBaseName) {
      mOutputs.outBaseName = fileStem(reserved);
      mWavExporter->setFileBaseName(mOutputs.outBaseName);
    }
  }
  mWavExporter->lssLabels = mOutputSettings.getChanNamesType() == "Lss,Lsr";
  mWavExporter->setChannelSeparator(mOutputSettings.getChanSeparator());
  if (mWavExporter->startExport(mSetup.sampleRate, layoutStereo) != 0) return mEncodingError = sesErrFileWriter;
  mOutputs.outFolder = mWavExporter->getOutputPath();
  mOutputs.addExporterFiles(*mWavExporter);
  return sesErrOk;
}

// Runs when all outputs are known: aligns the segment time, then settles gains, limiters, upmix
// and headphone room.
void enc_session::setupZuSegmentsAndGains(ZuSetup& setup) {
  const Conf_group_settings& settings = setup.settings;
  // Seconds to milliseconds, rounded to the nearest: 2.0 gives 2000. Anything below 1 ms, an unset
  // 0 included, becomes 3000.
  std::int32_t target = static_cast<std::int32_t>(settings.getABRSegmentTime_s() * 1000.0 + 0.5);
  if (target < 1) target = 3000;
  mCalcSegmentMs = setup.alignment.empty() ? target : mV3dEncoder->alignSegmentTime(target, setup.alignment);
  // Used for the log line only: the target cut down to whole frames. 3000 ms at 48000 Hz with 1024
  // samples is 140.6 frames, so 140 frames or 2986 ms.
  const float local = std::floor(std::floor(static_cast<float>(target) / 1000.0f * mSetup.sampleRate /
                                            static_cast<float>(std::max(mSetup.frameSize, 1))) *
                                 static_cast<float>(mSetup.frameSize) * 1000.0f / mSetup.sampleRate);
  std::printf("\nvse_server ABR segment time  target %d   calc %d   Corelib %d \n", target, static_cast<int>(local),
              mCalcSegmentMs);

  // Must come before channelGains is copied below, so that the copy is taken after the downmix
  // gains were chosen.
  mInput.customDownmixGains = updateDownmixGains(setup.group, *setup.source) ? 1 : 0;
  if (mInput.customDownmixGains != 0 || mInput.limiterOn != 0) {
    mInput.appliedGains = mInput.channelGains;
    updateChannelGainDb(mSetup.bedLayout);
    // Passes on only the channels of the chosen bed, not the whole fixed-size array.
    mV3dEncoder->setChannelGains(
        std::vector<float>(mInput.channelGainDb.begin(), mInput.channelGainDb.begin() + setup.channelCount));
  }
  setupPeakLimiters(*setup.loudnessElement);

  if (settings.getVimomaticSetting() == "Custom")
    mV3dEncoder->setUpmix(false, static_cast<float>(settings.getVimomaticStrength()),
                          std::max(upmixPresetIndex(settings.getVimomaticPreset()), 0));
  else
    mV3dEncoder->setUpmix(true, 1.0f, 0);

  // Only a custom headphone setting puts the binaural rendering into the
  // encoded stream.
  mV3dEncoder->binauralOff = settings.getHeadphoneSetting() != "Custom";
  // The room of a headphone config takes precedence; the group's preset is used only if no such
  // config supplied a valid one.
  if (settings.getHeadphoneSetting() == "Custom" && (setup.headphoneCount == 0 || setup.roomPreset < 0)) {
    const int preset = headphonePresetOf(settings.getHeadphonePreset());
    if (preset >= 0) {
      // The group names just a preset and an LFE level, so the remaining room values come from a
      // default-constructed settings object. A preset text that is not known changes nothing.
      Enc_hp_settings defaults;
      defaults.setRoomPreset(preset);
      mV3dEncoder->setHeadphoneRoom(preset, defaults.getHeadSize(), defaults.getRoomSize(),
                                    defaults.getSpeakerDistance(), defaults.getEarlyRevLevel(),
                                    defaults.getReverbLevel(), defaults.getReverbDamping(),
                                    static_cast<float>(settings.getHeadphoneLFElevel()));
    }
  }
}

int enc_session::checkZuOutputs(const ZuSetup& setup) {
  // Happens when every config was skipped, for example a lone VCC config on a stereo bed.
  if (mV3dEncoder->outputs.empty()) {
    mEncodingStatus = sesStatusFailed;
    return mEncodingError = sesErrZuVccLayout;
  }
  // A config whose output type names no file this encode writes (an unknown
  // "OutFileType", or a raw stream after the group's first config: one
  // encode writes one raw stream) would encode for nothing, and the session
  // would end "OK" without its output: refused before it starts, naming the
  // value (a config's parameter, not a writer's failure).
  const auto unwritten =
      std::find_if(mV3dEncoder->outputs.begin(), mV3dEncoder->outputs.end(), [](const v3dencWrapper::Output& o) {
        return o.mp4Path.empty() && o.rawStreamPath.empty() && o.kind != v3dencWrapper::kindHeadphones;
      });
  if (unwritten == mV3dEncoder->outputs.end()) return sesErrOk;
  std::string type;
  // The output keeps only the config's id, so the text of its type is looked up again for the
  // message.
  for (const auto& config : setup.configs)
    if (config->conf_id == unwritten->group) type = config->zuSettings.getOutFileType();
  const std::string reason =
      "\"OutFileType\" \"" + logText(type) + "\" of config " + std::to_string(unwritten->group) +
      (type == "v3ds" ? " gives no output: an encode writes one raw stream, its group's first config's"
                      : " gives no output file (it takes \"mp4a\", \"mp4\", \"v3ds\", \"HLS\" or \"frag\")");
  mErrorReason = reason;  // the set-up runs under mLock
  std::printf("\nvse_server : session %d : %s", mSessionId, reason.c_str());
  mEncodingStatus = sesStatusFailed;
  return mEncodingError = sesErrCodecInit;
}

// Restores the session's own base name after the per-config naming and resets the meters. It runs
// last, when no error can follow.
void enc_session::finishZuSetup(ZuSetup& setup) {
  if (!setup.baseName.empty()) {
    mOutputs.outBaseName = setup.baseName;
    const std::string prefix = mOutputs.outFolder + "/";
    const std::string reserved = mServer->reserveOutputPath(prefix + setup.baseName, false);
    // The reserved path must be longer than the folder prefix for a name to remain; an empty
    // answer leaves the base name as it was.
    if (reserved.size() > prefix.size()) mOutputs.outBaseName = reserved.substr(prefix.size());
  }

  const ChannelInfo* ls = findLayoutChannel(mSetup.encLayout, channelLs);
  const ChannelInfo* rs = findLayoutChannel(mSetup.encLayout, channelRs);
  // Both surround channels or neither: if the layout lacks one of them, both indexes are -1.
  mMeterOut.surroundLeft = ls != nullptr && rs != nullptr ? ls->index : -1;
  mMeterOut.surroundRight = ls != nullptr && rs != nullptr ? rs->index : -1;

  setupLoudnessOutLog();
  setupEncodingSubState(*setup.source);
  mInput.maxLevels.fill(0.0f);
  mInput.maxInputLevels.fill(0.0f);
}
