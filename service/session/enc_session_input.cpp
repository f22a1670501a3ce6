// The input side of an encode: the loudness pass before it, the loudness
// adjustment that follows, and the input stage (gain, low-pass, pair
// limiter) every frame runs through.

#include "service/core/service_vocabulary.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/layout_channels.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

using io::swagger::server::model::LoudnessValues;

namespace {

constexpr float kNotMeasured = static_cast<float>(LoudnessValues::kNotMeasured);
constexpr char kLoudnessLogHeader[] = "smpl_nr\tMom \tShort \tTP \tPLI \tLRA \n";

float gainOfDb(float db) { return db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f; }

// The frame channel of a speaker in the layout; null when the layout lacks it.
float* channelOf(LayoutId layout, std::int32_t id, const std::array<float*, enc_session::maxChannels>& channels) {
  const ChannelInfo* info = findLayoutChannel(layout, id);
  if (info == nullptr || info->index < 0 || info->index >= enc_session::maxChannels) return nullptr;
  return channels[static_cast<std::size_t>(info->index)];
}

void raise(LoudnessValues& values, double momentary, double shortTerm) {
  values.setLoudnessMaxMomentary(std::max(values.getLoudnessMaxMomentary(), momentary));
  values.setLoudnessMaxShortTerm(std::max(values.getLoudnessMaxShortTerm(), shortTerm));
}

void addGain(LoudnessValues& values, double g) {
  values.setLoudnessIntegrated(values.getLoudnessIntegrated() + g);
  values.setLoudnessTruePeak(values.getLoudnessTruePeak() + g);
  values.setLoudnessMaxMomentary(values.getLoudnessMaxMomentary() + g);
  values.setLoudnessMaxShortTerm(values.getLoudnessMaxShortTerm() + g);
}

}  // namespace

int enc_session::limitPairWithTop(std::int32_t base, std::int32_t height, std::int32_t slot,
                                  const std::array<float*, maxChannels>& channels, std::int32_t count,
                                  float& topReductionDb) {
  float* b = channelOf(mSetup.bedLayout, base, channels);
  float* h = channelOf(mSetup.bedLayout, height, channels);
  float* t = channelOf(mSetup.bedLayout, channelT, channels);
  if (b == nullptr || h == nullptr || t == nullptr || slot < 0 || slot >= maxChannels) return 0;
  peak_limiter& limiter = mPeakLimiters[static_cast<std::size_t>(slot)];
  limiter.weightFirst = mInput.channelGains[static_cast<std::size_t>(base)];
  limiter.weightSecond = mInput.channelGains[static_cast<std::size_t>(height)];
  limiter.weightThird = mInput.channelGains[channelT];
  float rb = 0.0f, rh = 0.0f, rt = 0.0f, meanSquare = 0.0f;
  const int clips = limiter.computeTripleGains(b, h, t, count, rb, rh, rt, meanSquare);
  mInput.appliedGains[static_cast<std::size_t>(base)] =
      gainOfDb(rb) * mInput.channelGains[static_cast<std::size_t>(base)];
  mInput.appliedGains[static_cast<std::size_t>(height)] =
      gainOfDb(rh) * mInput.channelGains[static_cast<std::size_t>(height)];
  topReductionDb = rt + gainToDb(mInput.channelGains[channelT]);
  mInput.limiterClips[static_cast<std::size_t>(slot)] = clips;
  return clips;
}

int enc_session::limitPair(std::int32_t base, std::int32_t height, std::int32_t slot, LayoutId layout,
                           const std::array<float*, maxChannels>& channels, std::int32_t count) {
  float* b = channelOf(layout, base, channels);
  float* h = channelOf(layout, height, channels);
  if (b == nullptr || h == nullptr || slot < 0 || slot >= maxChannels) return 0;
  peak_limiter& limiter = mPeakLimiters[static_cast<std::size_t>(slot)];
  limiter.weightFirst = mInput.channelGains[static_cast<std::size_t>(base)];
  limiter.weightSecond = mInput.channelGains[static_cast<std::size_t>(height)];
  float rb = 0.0f, rh = 0.0f, meanSquare = 0.0f;
  const int clips = limiter.computePairGains(b, h, count, rb, rh, meanSquare);
  mInput.appliedGains[static_cast<std::size_t>(base)] =
      gainOfDb(rb) * mInput.channelGains[static_cast<std::size_t>(base)];
  mInput.appliedGains[static_cast<std::size_t>(height)] =
      gainOfDb(rh) * mInput.channelGains[static_cast<std::size_t>(height)];
  mInput.limiterClips[static_cast<std::size_t>(slot)] = clips;
  return clips;
}

void enc_session::updateChannelGainDb(LayoutId layout) {
  for (const ChannelInfo& channel : getLayoutChannelTable(layout)) {
    if (channel.index < 0 || channel.index >= maxChannels) continue;
    std::int32_t id = channel.channelId;
    if (id == channelTL) id = channelHL;
    if (id == channelTR) id = channelHR;
    const float g = id < 0 || id >= maxChannelIds ? 1.0f : mInput.appliedGains[static_cast<std::size_t>(id)];
    mInput.channelGainDb[static_cast<std::size_t>(channel.index)] = g > 6.3095734e-8f ? 20.0f * std::log10(g) : -144.0f;
  }
}

int enc_session::zuMaterialBitDepth(enc_source& source) {
  if (mInput.limiterOn != 0 || mInput.customDownmixGains != 0) return 0;
  if (mLoudness.loudnessTarget < -0.1f && mLoudness.loudnessNormMode != maxILModeOff &&
      mLoudness.loudnessAdjGain != 1.0f)
    return 0;
  const auto element = loudnessElementOf(source);
  if (!element) return 0;
  {
    std::lock_guard<std::mutex> guard(source.elementLock);
    if (source.elements.size() != 1) return 0;
  }
  const auto media = source.getMediaElement(element->mediaId);
  if (!media) return 0;
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    // An ADM bed's top pair read into a wider layout is split at -3 dB.
    if (media->heightSourceChannels[0] >= 0 || media->heightSourceChannels[1] >= 0) return 0;
    for (const auto& file : media->files)
      if (file) paths.push_back(file->path);
  }
  if (paths.empty()) return 0;
  for (const std::string& path : paths) {
    int channels = 0, bits = 0;
    std::uint64_t length = 0;
    bool floating = true;
    float rate = 0.0f;
    juce::AudioChannelSet set;
    if (getAudioFileInfo(path, channels, length, bits, floating, rate, set) != 0 || floating || bits <= 0 ||
        bits > 16 || rate != mSetup.sampleRate)
      return 0;
  }
  return 16;
}

int enc_session::applyInputStage(enc_source& source, const std::array<float*, maxChannels>& x, input_stage part) {
  const auto loudnessElement = loudnessElementOf(source);
  if (!loudnessElement) {
    mEncodingError = sesErrSourceMissingFiles;
    return sesErrSourceMissingFiles;
  }
  if (!source.getMediaElement(loudnessElement->mediaId)) return mEncodingError;
  const std::int32_t n = mSetup.frameSize;
  const std::int32_t m = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));

  if (part != input_stage::dynamics && mLoudness.loudnessTarget < -0.1f && mLoudness.loudnessNormMode != maxILModeOff &&
      mLoudness.loudnessAdjGain != 1.0f) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
      if (x[i] == nullptr) continue;
      for (std::int32_t k = 0; k < n; ++k) x[i][k] *= mLoudness.loudnessAdjGain;
    }
  }
  if (part == input_stage::gain) return 0;
  if (mEncoderType == encTypeVimoCodec && mInput.lowPassCode != 0) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
      if (x[i] != nullptr && mLowPassChains[i]) mLowPassChains[i]->process(x[i], n);
  }

  if (mInput.limiterOn != 0) {
    int clips = 0;
    const auto mono = [&](std::int32_t id, std::int32_t slot) {
      float* channel = channelOf(mSetup.bedLayout, id, x);
      if (channel == nullptr || slot >= maxChannels) return false;
      const int c = mPeakLimiters[static_cast<std::size_t>(slot)].processMono(channel, channel, n);
      mInput.limiterClips[static_cast<std::size_t>(slot)] = c;
      clips += c;
      return true;
    };
    const bool hasTop = findLayoutChannel(mSetup.bedLayout, channelT) != nullptr;
    const bool hasHC = findLayoutChannel(mSetup.bedLayout, channelHC) != nullptr;
    if (hasTop) {
      float reductions[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      clips += limitPairWithTop(channelL, channelHL, 0, x, n, reductions[0]);
      clips += limitPairWithTop(channelR, channelHR, 2, x, n, reductions[1]);
      clips += limitPairWithTop(channelLs, channelHLs, 3, x, n, reductions[2]);
      clips += limitPairWithTop(channelRs, channelHRs, 4, x, n, reductions[3]);
      if (hasHC)
        clips += limitPair(channelC, channelHC, 1, mSetup.bedLayout, x, n);
      else
        mono(channelC, 1);
      const float r = *std::min_element(std::begin(reductions), std::end(reductions));
      mInput.appliedGains[channelT] = gainOfDb(r);
      if (mEncoderType != encTypeZu) {
        mono(channelLb, 5);
        mono(channelRb, 6);
        mono(channelLfe, 7);
      }
    } else {
      clips += limitPair(channelL, channelHL, 0, mSetup.bedLayout, x, n);
      std::int32_t slot = 1;
      if (hasHC) {
        clips += limitPair(channelC, channelHC, 1, mSetup.bedLayout, x, n);
        slot = 2;
      } else if (mono(channelC, 1)) {
        slot = 2;
      }
      clips += limitPair(channelR, channelHR, slot++, mSetup.bedLayout, x, n);
      clips += limitPair(channelLs, channelHLs, slot++, mSetup.bedLayout, x, n);
      clips += limitPair(channelRs, channelHRs, slot++, mSetup.bedLayout, x, n);
      if (mEncoderType != encTypeZu) {
        for (const std::int32_t id : {channelLb, channelRb, channelLfe})
          if (mono(id, slot)) ++slot;
      }
    }
    mInput.clipCount += clips;
  }
  updateChannelGainDb(mSetup.bedLayout);
  return 0;
}

void enc_session::mixLimitedDownmix(const std::array<float*, maxChannels>& p,
                                    const std::array<float*, maxChannels>& q) {
  const std::int32_t n = mSetup.frameSize;
  const auto rowOf = [this, &q](std::int32_t carrier) -> float* {
    const auto found = mSetup.speakerToEncChannel.find(carrier);
    if (found == mSetup.speakerToEncChannel.end() || found->second < 0 || found->second >= maxChannels) return nullptr;
    return q[static_cast<std::size_t>(found->second)];
  };
  const auto speaker = [this, &p](std::int32_t id) { return channelOf(mSetup.bedLayout, id, p); };
  const auto g = [this](std::int32_t id) { return mInput.appliedGains[static_cast<std::size_t>(id)]; };
  float* top = speaker(channelT);

  const auto carrier = [&](std::int32_t id, std::int32_t height, bool withTop) {
    float* row = rowOf(id);
    if (row == nullptr) return;
    const float* base = speaker(id);
    const float* up = speaker(height);
    if (base == nullptr && up == nullptr) return;
    const bool pair = base != nullptr && up != nullptr;
    for (std::int32_t k = 0; k < n; ++k) {
      float v = 0.0f;
      if (base != nullptr) v += g(id) * base[k];
      if (up != nullptr) v += g(height) * up[k];
      if (pair && withTop && top != nullptr) v += g(channelT) * top[k];
      row[k] = v;
    }
  };
  carrier(channelL, channelHL, true);
  carrier(channelR, channelHR, true);
  carrier(channelC, channelHC, false);
  carrier(channelLs, channelHLs, true);
  carrier(channelRs, channelHRs, true);
  for (const auto& [back, side] : {std::pair{channelLb, channelLs}, std::pair{channelRb, channelRs}}) {
    const float* b = speaker(back);
    float* row = rowOf(side);
    if (b == nullptr || row == nullptr || mSetup.speakerToEncChannel.count(back) != 0) continue;
    for (std::int32_t k = 0; k < n; ++k) row[k] += g(back) * b[k];
  }
  for (const std::int32_t id : {channelLb, channelRb, channelLfe}) {
    const float* s = speaker(id);
    float* row = rowOf(id);
    if (s == nullptr || row == nullptr) continue;
    for (std::int32_t k = 0; k < n; ++k) row[k] = g(id) * s[k];
  }
}

int enc_session::startInputLoudness(enc_source& source) {
  const auto element = source.getLoudnessElement();
  if (!element) {
    mEncodingError = sesErrSourceMissingFiles;
    return sesErrSourceMissingFiles;
  }
  const auto media = source.getMediaElement(element->mediaId);
  if (!media) return 0;
  {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    if (media->files.empty()) return sesErrSourceMissingFiles;
  }
  if (media->state == enc_source_media_element::stateFailed) return sesErrSourceMissingFiles;
  mFrames.sampleStart = mSubSessionStart;
  if (mFrames.totalSamples == 0) return sesErrZeroSamples;

  mEncodingSubState = subStateInputLoudness;
  if (mAlbumTrackCount > 0) {
    while (mTrackMeters.size() < static_cast<std::size_t>(mAlbumTrackCount))
      mTrackMeters.push_back(std::make_unique<lds_meter>());
    mTrackMeters.resize(static_cast<std::size_t>(mAlbumTrackCount));
  }
  const ChannelInfo* ls = findLayoutChannel(mSetup.bedLayout, channelLs);
  const ChannelInfo* rs = findLayoutChannel(mSetup.bedLayout, channelRs);
  const auto setUp = [&](lds_meter& meter) {
    meter.surroundLeft = ls != nullptr && rs != nullptr ? ls->index : -1;
    meter.surroundRight = ls != nullptr && rs != nullptr ? rs->index : -1;
    meter.sampleRate = element->sampleRate;
    meter.reset();
    meter.truePeakEnabled = true;
  };
  setUp(mMeterIn);
  for (auto& meter : mTrackMeters) setUp(*meter);
  allocChannelBuffers(mSetup.frameSize);
  const auto entries = static_cast<std::size_t>(mFrames.totalSamples / std::max(mSetup.frameSize, 1) + 1);
  mLoudness.loudnessHistoryIntegrated.assign(entries, 0.0f);
  mLoudness.loudnessHistoryShortTerm.assign(entries, 0.0f);
  std::lock_guard<std::mutex> guard(mLock);  // status answers read the figures
  for (LoudnessValues* values : {&mLoudness.loudnessIn, &mLoudness.loudnessOut}) {
    values->setLoudnessIntegrated(kNotMeasured);
    values->setLoudnessTruePeak(kNotMeasured);
    values->setLoudnessMaxMomentary(kNotMeasured);
    values->setLoudnessMaxShortTerm(kNotMeasured);
    values->setLoudnessRange(0.0);
    values->setLoudnessValid(0);
    values->setLoudnessProgress(0.0);
  }
  return 0;
}

int enc_session::calcPreEncInpLoudness(enc_source& source) {
  if (!source.getLoudnessElement()) {
    mEncodingError = sesErrSourceMissingFiles;
    ++mUpdateCounter;
    return sesErrSourceMissingFiles;
  }
  const std::int32_t m = std::clamp(getLayoutNrChannels(mSetup.bedLayout), 0, static_cast<int>(maxChannels));
  const std::int32_t n = mSetup.frameSize;
  if (n <= 0 || n > mFrameCapacity) {
    mEncodingError = sesErrSourceMissingFiles;
    ++mUpdateCounter;
    return -1;
  }
  if (mFrames.sampleStart < mSubSessionStart) mFrames.sampleStart = mSubSessionStart;
  if (getSamples(source) < 0) {
    // A read that failed says so (11, with what it could not read), as it
    // does in the encode: the pass meets the same file at the same place.
    if (mEncodingError == sesErrOk) mEncodingError = sesErrSourceMissingFiles;
    ++mUpdateCounter;
    return -1;
  }

  std::int64_t measuredEnd = mFrames.totalSamples - mFrames.trailingSilence;
  bool measure = true;
  const bool oneSourceAlbum = mAlbumOneSource != 0 && mAlbumTotalSamples != 0;
  if (oneSourceAlbum) {
    measure = false;
    const std::size_t tracks = std::min({mTrackStarts.size(), mTrackLengths.size()});
    if (tracks > 0) measuredEnd = mTrackStarts[tracks - 1] + mTrackLengths[tracks - 1] - mSubSessionStart;
    for (std::size_t i = 0; i < tracks; ++i) {
      if (mFrames.sampleStart < mTrackStarts[i] || mFrames.sampleStart >= mTrackStarts[i] + mTrackLengths[i]) continue;
      measure = true;
      if (i >= mTrackMeters.size()) continue;
      lds_meter& meter = *mTrackMeters[i];
      meter.process(mMixSet.data(), m, n);
      std::lock_guard<std::mutex> guard(mLock);
      if (i < mLoudness.trackLoudnessIn.size()) {
        LoudnessValues& values = mLoudness.trackLoudnessIn[i];
        values.setLoudnessIntegrated(meter.integrated);
        values.setLoudnessRange(meter.loudnessRange);
        values.setLoudnessTruePeak(meter.maxTruePeakDb);
        raise(values, meter.momentary, meter.shortTerm);
      }
    }
  }

  if (measure) {
    const int step = mMeterIn.process(mMixSet.data(), m, n);
    const auto j = static_cast<std::size_t>(mFrames.sampleStart / n);
    if (j < mLoudness.loudnessHistoryIntegrated.size()) {
      mLoudness.loudnessHistoryIntegrated[j] = mMeterIn.integrated;
      mLoudness.loudnessHistoryShortTerm[j] = mMeterIn.shortTerm;
    }
    {
      std::lock_guard<std::mutex> guard(mLock);
      mLoudness.loudnessIn.setLoudnessIntegrated(mMeterIn.integrated);
      mLoudness.loudnessIn.setLoudnessRange(mMeterIn.loudnessRange);
      raise(mLoudness.loudnessIn, mMeterIn.momentary, mMeterIn.shortTerm);
      mLoudness.loudnessIn.setLoudnessTruePeak(mMeterIn.maxTruePeakDb);
      if (mAlbumTrackNr >= 0 && mAlbumTrackCount > 1 && mAlbumTotalSamples == 0 &&
          static_cast<std::size_t>(mAlbumTrackNr) < mLoudness.trackLoudnessIn.size())
        mLoudness.trackLoudnessIn[static_cast<std::size_t>(mAlbumTrackNr)] = mLoudness.loudnessIn;
    }
    mLoudness.albumLoudness[albumPeakIn] = std::max(mLoudness.albumLoudness[albumPeakIn], mMeterIn.truePeakDb);
    if (j == 0 && mLoudness.loudnessLogOn > 0) {
      mLoudness.loudnessInLog = mOutputs.outFolder + "/logs/" + mOutputs.outBaseName + "_lds_in.txt";
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::path(mLoudness.loudnessInLog).parent_path(), error);
      if (std::FILE* log = std::fopen(mLoudness.loudnessInLog.c_str(), "w")) {
        std::fputs(kLoudnessLogHeader, log);
        std::fclose(log);
      }
    }
    if (step != 0) {
      if (mLoudness.loudnessLogOn > 0 && !mLoudness.loudnessInLog.empty()) {
        if (std::FILE* log = std::fopen(mLoudness.loudnessInLog.c_str(), "a")) {
          std::fprintf(log, "%lld\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t\n", static_cast<long long>(mFrames.sampleStart),
                       mMeterIn.momentary, mMeterIn.shortTerm, mLoudness.albumLoudness[albumPeakIn],
                       mMeterIn.integrated, mMeterIn.loudnessRange);
          std::fclose(log);
        }
      }
      mLoudness.albumLoudness[albumPeakIn] = kNotMeasured;
    }
  }

  if (mEncoderType == encTypeConvert) {
    std::lock_guard<std::mutex> guard(mLock);
    mLoudness.loudnessOut = mLoudness.loudnessIn;
  } else {
    applyInputStage(source, mMixSet);
    int measured = m;
    const float* const* rows = mMixSet.data();
    if (mEncoderType == encTypeVimoCodec) {
      std::array<float*, maxChannels> carriers{};
      for (std::size_t i = 0; i < 8; ++i) carriers[i] = mOutSet[i];
      mixLimitedDownmix(mMixSet, carriers);
      measured = std::clamp(mSetup.encChannelCount, 0, 8);
      rows = mOutSet.data();
    }
    mMeterOut.process(rows, measured, n);
    std::lock_guard<std::mutex> guard(mLock);
    mLoudness.loudnessOut.setLoudnessIntegrated(mMeterOut.integrated);
    mLoudness.loudnessOut.setLoudnessRange(mMeterOut.loudnessRange);
    mLoudness.loudnessOut.setLoudnessTruePeak(
        std::max(mLoudness.loudnessOut.getLoudnessTruePeak(), double(mMeterOut.truePeakDb)));
    raise(mLoudness.loudnessOut, mMeterOut.momentary, mMeterOut.shortTerm);
  }

  mFrames.sampleStart += n;
  mProgress = measuredEnd > 0
                  ? static_cast<float>(mFrames.sampleStart - mSubSessionStart) * 25.0f / static_cast<float>(measuredEnd)
                  : 25.0f;
  int result = 0;
  if (measuredEnd < mFrames.sampleStart + n - mSubSessionStart) {
    source.closeAdmMedia();
    mReaderSet.clear();
    mAdmFrames.close();
    mPannerSource = -1;  // the encode reads the objects from their start: fresh panners
    mFrames.sampleStart = mSubSessionStart;
    std::printf("\nvse_server : calcPreEncInpLoudness  IL %.1f  R %.1f   TP %.1f  (avg rms_dB %.1f)",
                mLoudness.loudnessIn.getLoudnessIntegrated(), mLoudness.loudnessIn.getLoudnessRange(),
                mLoudness.loudnessIn.getLoudnessTruePeak(), powerToLoudness(mMeterIn.absGatedPower));
    if (oneSourceAlbum) {
      mLoudness.albumLoudness[albumIntegratedIn] = static_cast<float>(mLoudness.loudnessIn.getLoudnessIntegrated());
      mLoudness.albumLoudness[albumTruePeakIn] = static_cast<float>(mLoudness.loudnessIn.getLoudnessTruePeak());
      std::printf("\n\t inp lds tracks : ");
      for (const auto& meter : mTrackMeters) std::printf("%.1f  (%.1f)\t", meter->integrated, meter->maxTruePeakDb);
    }
    result = 1;
  }
  ++mUpdateCounter;
  return result;
}

int enc_session::calcLoudnessAdjGain(const std::optional<LoudnessValues>& values, bool accumulate) {
  std::lock_guard<std::mutex> guard(mLock);
  return calcLoudnessAdjGainLocked(values, accumulate);
}

int enc_session::calcLoudnessAdjGainLocked(const std::optional<LoudnessValues>& values, bool accumulate) {
  restartOutputMeter();
  if (!mLoudnessStandard || mLoudness.loudnessNormMode == maxILModeOff) {
    mLoudness.albumLoudness[albumIntegratedOut] = mLoudness.albumLoudness[albumIntegratedIn];
    mLoudness.albumLoudness[albumTruePeakOut] = mLoudness.albumLoudness[albumTruePeakIn];
    mLoudness.loudnessAdjGain = 1.0f;
    mLoudness.loudnessAdjGainDb = 0.0f;
    mLoudness.albumGainDb = 0.0f;
    for (std::size_t i = 0; i < mLoudness.trackLoudnessOut.size() && i < mLoudness.trackLoudnessIn.size(); ++i)
      mLoudness.trackLoudnessOut[i] = mLoudness.trackLoudnessIn[i];
  } else {
    mLoudness.loudnessTarget = mLoudnessStandard->MaxIntegrated;
    const float peakLimit = mLoudnessStandard->MaxTruePeak;
    const bool albumMode = mLoudness.albumNormalize != 0 && mLoudness.albumLoudness[albumIntegratedIn] > -144.0f &&
                           mLoudness.albumLoudness[albumTruePeakIn] > -144.0f;
    float c = 0.0f, f = 0.0f;
    if (albumMode) {
      c = mLoudness.loudnessTarget - mLoudness.albumLoudness[albumIntegratedIn];
      f = peakLimit - mLoudness.albumLoudness[albumTruePeakIn];
    } else {
      const LoudnessValues& v = values ? *values : mLoudness.loudnessOut;
      c = mLoudness.loudnessTarget - static_cast<float>(v.getLoudnessIntegrated());
      f = peakLimit - static_cast<float>(v.getLoudnessTruePeak());
    }
    float g = c;
    if (c < 0.0f) {
      g = std::min(c, f);
    } else if (f < c) {
      g = f;
      mWarnings |= sesWarnLoudnessBelowTarget;
    }
    g = std::min(g, 10.0f);
    if (accumulate) addGain(mLoudness.loudnessOut, g);
    if (mEncoderType != encTypeConvert && g > 0.0f) g -= 0.5f;
    mLoudness.loudnessAdjGainDb = g;
    mLoudness.loudnessAdjGain = gainOfDb(g);
    if (albumMode) {
      mLoudness.albumGainDb = g;
      mLoudness.albumLoudness[albumIntegratedOut] = g + mLoudness.albumLoudness[albumIntegratedIn];
      mLoudness.albumLoudness[albumTruePeakOut] = g + mLoudness.albumLoudness[albumTruePeakIn];
      if (values)
        mLoudness.trackGainDb = (mLoudness.loudnessTarget - static_cast<float>(values->getLoudnessIntegrated())) - g;
      for (std::size_t i = 0; i < mLoudness.trackLoudnessOut.size() && i < mLoudness.trackLoudnessIn.size(); ++i) {
        mLoudness.trackLoudnessOut[i] = mLoudness.trackLoudnessIn[i];
        addGain(mLoudness.trackLoudnessOut[i], g);
      }
    } else {
      mLoudness.albumLoudness[albumIntegratedOut] = mLoudness.loudnessTarget;
      mLoudness.trackGainDb = g;
      mLoudness.albumGainDb = 0.0f;
      mLoudness.albumLoudness[albumTruePeakOut] = kNotMeasured;
      const auto nr = static_cast<std::size_t>(mAlbumTrackNr);
      if (mAlbumTrackNr >= 0 && nr < mLoudness.trackLoudnessOut.size() && nr < mLoudness.trackLoudnessIn.size()) {
        mLoudness.trackLoudnessOut[nr] = mLoudness.trackLoudnessIn[nr];
        addGain(mLoudness.trackLoudnessOut[nr], g);
      }
    }
  }
  std::printf("\nvse_server : calc loudness adj gain : %.1f dB   alb %.1f  trk %.1f", mLoudness.loudnessAdjGainDb,
              mLoudness.albumGainDb, mLoudness.trackGainDb);
  return 0;
}
