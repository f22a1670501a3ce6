#include "service/session/session_loudness.h"

#include "service/session/enc_session.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using io::swagger::server::model::LoudnessValues;

namespace {

constexpr float kNotMeasured = static_cast<float>(LoudnessValues::kNotMeasured);
constexpr char kLoudnessLogHeader[] = "smpl_nr\tMom \tShort \tTP \tPLI \tLRA \n";

float gainOfDb(float db) { return db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f; }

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

loudness_plan session_loudness::plan() const {
  loudness_plan plan;
  plan.normMode = loudnessNormMode;
  plan.albumNormalize = albumNormalize;
  plan.standardId = standardId;
  plan.standard = standard;
  plan.measureOutTruePeak = measureOutTruePeak;
  return plan;
}

void session_loudness::take(const loudness_plan& plan) {
  loudnessNormMode = plan.normMode;
  albumNormalize = plan.albumNormalize;
  standardId = plan.standardId;
  standard = plan.standard;
  measureOutTruePeak = plan.measureOutTruePeak;
}

void session_loudness::resetFigures(std::int32_t measureOutput) {
  loudnessTarget = -25.0f;
  loudnessAdjGain = 1.0f;
  loudnessAdjGainDb = 0.0f;
  measureOutLoudness = measureOutput;
}

void session_loudness::sizeTracks(std::int32_t count) {
  trackLoudnessIn.resize(static_cast<std::size_t>(count));
  trackLoudnessOut.resize(static_cast<std::size_t>(count));
}

void session_loudness::startTracks(std::int32_t count, std::size_t current,
                                   const std::vector<std::optional<LoudnessValues>>& measured) {
  sizeTracks(count);
  if (current < trackLoudnessIn.size()) trackLoudnessIn[current] = loudnessIn;
  for (std::size_t j = 0; j < trackLoudnessIn.size() && j < measured.size(); ++j)
    if (measured[j]) trackLoudnessIn[j] = *measured[j];
}

void session_loudness::startOutLog(const std::string& path) {
  if (loudnessLogOn <= 0 || measureOutLoudness == 0) return;
  loudnessOutLog = path;
  std::error_code error;
  fs::create_directories(fs::path(loudnessOutLog).parent_path(), error);
  if (std::FILE* log = std::fopen(loudnessOutLog.c_str(), "a")) {
    std::fputs(kLoudnessLogHeader, log);
    std::fclose(log);
  }
}

bool session_loudness::startEncode(const loudness_plan& plan, const std::optional<LoudnessValues>& measured, int calc,
                                   bool oneSource) {
  if (calc < 0 || (calc == 0 && plan.normMode == maxILModeOff)) return false;
  if (plan.albumNormalize == 0) return true;
  loudnessOut = loudnessIn;
  static_cast<void>(calcAdjGainLocked(measured, true));
  return oneSource;
}

int session_loudness::startInputLoudness(enc_source& source) {
  enc_session& session = session_;
  const auto element = source.getLoudnessElement();
  if (!element) {
    session.setError(sesErrSourceMissingFiles);
    return sesErrNumber(sesErrSourceMissingFiles);
  }
  const auto media = source.getMediaElement(element->mediaId);
  if (!media) return 0;
  {
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    if (media->files.empty()) return sesErrNumber(sesErrSourceMissingFiles);
  }
  if (media->state == enc_source_media_element::stateFailed) return sesErrNumber(sesErrSourceMissingFiles);
  session.mRun.frames.sampleStart = session.mSubSessionStart;
  if (session.mRun.frames.totalSamples == 0) return sesErrNumber(sesErrZeroSamples);

  session.mEncodingSubState = enc_session::subStateInputLoudness;
  if (session.mAlbum.trackCount > 0) {
    while (session.mRun.trackMeters.size() < static_cast<std::size_t>(session.mAlbum.trackCount))
      session.mRun.trackMeters.push_back(std::make_unique<lds_meter>());
    session.mRun.trackMeters.resize(static_cast<std::size_t>(session.mAlbum.trackCount));
  }
  const ChannelInfo* ls = findLayoutChannel(session.mSetup.bedLayout, channelNumber(channelLs));
  const ChannelInfo* rs = findLayoutChannel(session.mSetup.bedLayout, channelNumber(channelRs));
  const auto setUp = [&](lds_meter& meter) {
    meter.surroundLeft = ls != nullptr && rs != nullptr ? ls->index : -1;
    meter.surroundRight = ls != nullptr && rs != nullptr ? rs->index : -1;
    meter.sampleRate = element->sampleRate;
    meter.reset();
    meter.truePeakEnabled = true;
  };
  setUp(session.mRun.meterIn);
  for (auto& meter : session.mRun.trackMeters) setUp(*meter);
  session.mRun.allocChannelBuffers(session.mSetup.frameSize);
  const auto entries =
      static_cast<std::size_t>(session.mRun.frames.totalSamples / std::max(session.mSetup.frameSize, 1) + 1);
  loudnessHistoryIntegrated.assign(entries, 0.0f);
  loudnessHistoryShortTerm.assign(entries, 0.0f);
  std::lock_guard<std::mutex> guard(session.mLock);  // status answers read the figures
  for (LoudnessValues* values : {&loudnessIn, &loudnessOut}) {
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

int session_loudness::calcPreEncInpLoudness(enc_source& source) {
  enc_session& session = session_;
  if (!source.getLoudnessElement()) {
    session.setError(sesErrSourceMissingFiles);
    ++session.mUpdateCounter;
    return sesErrNumber(sesErrSourceMissingFiles);
  }
  const std::int32_t m =
      std::clamp(getLayoutNrChannels(session.mSetup.bedLayout), 0, static_cast<int>(enc_session::maxChannels));
  const std::int32_t n = session.mSetup.frameSize;
  if (n <= 0 || n > session.mRun.frameCapacity) {
    session.setError(sesErrSourceMissingFiles);
    ++session.mUpdateCounter;
    return -1;
  }
  if (session.mRun.frames.sampleStart < session.mSubSessionStart)
    session.mRun.frames.sampleStart = session.mSubSessionStart;
  if (session.mRun.getSamples(source) < 0) {
    // A read that failed says so (11, with what it could not read), as it
    // does in the encode: the pass meets the same file at the same place.
    session.setErrorIfNone(sesErrSourceMissingFiles);
    ++session.mUpdateCounter;
    return -1;
  }

  std::int64_t measuredEnd = session.mRun.frames.totalSamples - session.mRun.frames.trailingSilence;
  bool measure = true;
  const bool oneSourceAlbum = session.mAlbum.oneSource != 0 && session.mAlbum.totalSamples != 0;
  if (oneSourceAlbum) {
    measure = false;
    const std::size_t tracks = std::min({session.mAlbum.trackStarts.size(), session.mAlbum.trackLengths.size()});
    if (tracks > 0)
      measuredEnd =
          session.mAlbum.trackStarts[tracks - 1] + session.mAlbum.trackLengths[tracks - 1] - session.mSubSessionStart;
    for (std::size_t i = 0; i < tracks; ++i) {
      if (session.mRun.frames.sampleStart < session.mAlbum.trackStarts[i] ||
          session.mRun.frames.sampleStart >= session.mAlbum.trackStarts[i] + session.mAlbum.trackLengths[i])
        continue;
      measure = true;
      if (i >= session.mRun.trackMeters.size()) continue;
      lds_meter& meter = *session.mRun.trackMeters[i];
      meter.process(session.mRun.mixSet.data(), m, n);
      std::lock_guard<std::mutex> guard(session.mLock);
      if (i < trackLoudnessIn.size()) {
        LoudnessValues& values = trackLoudnessIn[i];
        values.setLoudnessIntegrated(meter.integrated);
        values.setLoudnessRange(meter.loudnessRange);
        values.setLoudnessTruePeak(meter.maxTruePeakDb);
        raise(values, meter.momentary, meter.shortTerm);
      }
    }
  }

  if (measure) {
    const int step = session.mRun.meterIn.process(session.mRun.mixSet.data(), m, n);
    const auto j = static_cast<std::size_t>(session.mRun.frames.sampleStart / n);
    if (j < loudnessHistoryIntegrated.size()) {
      loudnessHistoryIntegrated[j] = session.mRun.meterIn.integrated;
      loudnessHistoryShortTerm[j] = session.mRun.meterIn.shortTerm;
    }
    {
      std::lock_guard<std::mutex> guard(session.mLock);
      loudnessIn.setLoudnessIntegrated(session.mRun.meterIn.integrated);
      loudnessIn.setLoudnessRange(session.mRun.meterIn.loudnessRange);
      raise(loudnessIn, session.mRun.meterIn.momentary, session.mRun.meterIn.shortTerm);
      loudnessIn.setLoudnessTruePeak(session.mRun.meterIn.maxTruePeakDb);
      if (session.mAlbum.trackNr >= 0 && session.mAlbum.trackCount > 1 && session.mAlbum.totalSamples == 0 &&
          static_cast<std::size_t>(session.mAlbum.trackNr) < trackLoudnessIn.size())
        trackLoudnessIn[static_cast<std::size_t>(session.mAlbum.trackNr)] = loudnessIn;
    }
    albumLoudness.peakIn = std::max(albumLoudness.peakIn, session.mRun.meterIn.truePeakDb);
    if (j == 0 && loudnessLogOn > 0) {
      loudnessInLog = session.mOutputs.outFolder + "/logs/" + session.mOutputs.outBaseName + "_lds_in.txt";
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::path(loudnessInLog).parent_path(), error);
      if (std::FILE* log = std::fopen(loudnessInLog.c_str(), "w")) {
        std::fputs(kLoudnessLogHeader, log);
        std::fclose(log);
      }
    }
    if (step != 0) {
      if (loudnessLogOn > 0 && !loudnessInLog.empty()) {
        if (std::FILE* log = std::fopen(loudnessInLog.c_str(), "a")) {
          std::fprintf(log, "%lld\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t\n",
                       static_cast<long long>(session.mRun.frames.sampleStart), session.mRun.meterIn.momentary,
                       session.mRun.meterIn.shortTerm, albumLoudness.peakIn, session.mRun.meterIn.integrated,
                       session.mRun.meterIn.loudnessRange);
          std::fclose(log);
        }
      }
      albumLoudness.peakIn = kNotMeasured;
    }
  }

  if (session.mEncoderType == encTypeConvert) {
    std::lock_guard<std::mutex> guard(session.mLock);
    loudnessOut = loudnessIn;
  } else {
    session.mRun.applyInputStage(source, session.mRun.mixSet);
    int measured = m;
    const float* const* rows = session.mRun.mixSet.data();
    if (session.mEncoderType == encTypeVimoCodec) {
      std::array<float*, enc_session::maxChannels> carriers{};
      for (std::size_t i = 0; i < 8; ++i) carriers[i] = session.mRun.outSet[i];
      session.mRun.mixLimitedDownmix(session.mRun.mixSet, carriers);
      measured = std::clamp(session.mSetup.encChannelCount, 0, 8);
      rows = session.mRun.outSet.data();
    }
    session.mRun.meterOut.process(rows, measured, n);
    std::lock_guard<std::mutex> guard(session.mLock);
    loudnessOut.setLoudnessIntegrated(session.mRun.meterOut.integrated);
    loudnessOut.setLoudnessRange(session.mRun.meterOut.loudnessRange);
    loudnessOut.setLoudnessTruePeak(
        std::max(loudnessOut.getLoudnessTruePeak(), double(session.mRun.meterOut.truePeakDb)));
    raise(loudnessOut, session.mRun.meterOut.momentary, session.mRun.meterOut.shortTerm);
  }

  session.mRun.frames.sampleStart += n;
  session.setProgress(measuredEnd > 0 ? static_cast<float>(session.mRun.frames.sampleStart - session.mSubSessionStart) *
                                            25.0f / static_cast<float>(measuredEnd)
                                      : 25.0f);
  int result = 0;
  if (measuredEnd < session.mRun.frames.sampleStart + n - session.mSubSessionStart) {
    source.closeAdmMedia();
    session.mRun.readerSet.clear();
    session.mRun.admFrames.close();
    session.mRun.pannerSource = -1;  // the encode reads the objects from their start: fresh panners
    session.mRun.frames.sampleStart = session.mSubSessionStart;
    std::printf("\nvse_server : calcPreEncInpLoudness  IL %.1f  R %.1f   TP %.1f  (avg rms_dB %.1f)",
                loudnessIn.getLoudnessIntegrated(), loudnessIn.getLoudnessRange(), loudnessIn.getLoudnessTruePeak(),
                powerToLoudness(session.mRun.meterIn.absGatedPower));
    if (oneSourceAlbum) {
      albumLoudness.integratedIn = static_cast<float>(loudnessIn.getLoudnessIntegrated());
      albumLoudness.truePeakIn = static_cast<float>(loudnessIn.getLoudnessTruePeak());
      std::printf("\n\t inp lds tracks : ");
      for (const auto& meter : session.mRun.trackMeters)
        std::printf("%.1f  (%.1f)\t", meter->integrated, meter->maxTruePeakDb);
    }
    result = 1;
  }
  ++session.mUpdateCounter;
  return result;
}

int session_loudness::calcAdjGain(const std::optional<LoudnessValues>& values, bool accumulate) {
  enc_session& session = session_;
  std::lock_guard<std::mutex> guard(session.mLock);
  return calcAdjGainLocked(values, accumulate);
}

int session_loudness::calcAdjGainLocked(const std::optional<LoudnessValues>& values, bool accumulate) {
  enc_session& session = session_;
  session.mRun.restartOutputMeter();
  if (!standard || loudnessNormMode == maxILModeOff) {
    albumLoudness.integratedOut = albumLoudness.integratedIn;
    albumLoudness.truePeakOut = albumLoudness.truePeakIn;
    loudnessAdjGain = 1.0f;
    loudnessAdjGainDb = 0.0f;
    albumGainDb = 0.0f;
    for (std::size_t i = 0; i < trackLoudnessOut.size() && i < trackLoudnessIn.size(); ++i)
      trackLoudnessOut[i] = trackLoudnessIn[i];
  } else {
    loudnessTarget = standard->MaxIntegrated;
    const float peakLimit = standard->MaxTruePeak;
    const bool albumMode =
        albumNormalize != 0 && albumLoudness.integratedIn > -144.0f && albumLoudness.truePeakIn > -144.0f;
    float c = 0.0f, f = 0.0f;
    if (albumMode) {
      c = loudnessTarget - albumLoudness.integratedIn;
      f = peakLimit - albumLoudness.truePeakIn;
    } else {
      const LoudnessValues& v = values ? *values : loudnessOut;
      c = loudnessTarget - static_cast<float>(v.getLoudnessIntegrated());
      f = peakLimit - static_cast<float>(v.getLoudnessTruePeak());
    }
    float g = c;
    if (c < 0.0f) {
      g = std::min(c, f);
    } else if (f < c) {
      g = f;
      session.addWarnings(sesWarnLoudnessBelowTarget);
    }
    g = std::min(g, 10.0f);
    if (accumulate) addGain(loudnessOut, g);
    if (session.mEncoderType != encTypeConvert && g > 0.0f) g -= 0.5f;
    loudnessAdjGainDb = g;
    loudnessAdjGain = gainOfDb(g);
    if (albumMode) {
      albumGainDb = g;
      albumLoudness.integratedOut = g + albumLoudness.integratedIn;
      albumLoudness.truePeakOut = g + albumLoudness.truePeakIn;
      if (values) trackGainDb = (loudnessTarget - static_cast<float>(values->getLoudnessIntegrated())) - g;
      for (std::size_t i = 0; i < trackLoudnessOut.size() && i < trackLoudnessIn.size(); ++i) {
        trackLoudnessOut[i] = trackLoudnessIn[i];
        addGain(trackLoudnessOut[i], g);
      }
    } else {
      albumLoudness.integratedOut = loudnessTarget;
      trackGainDb = g;
      albumGainDb = 0.0f;
      albumLoudness.truePeakOut = kNotMeasured;
      const auto nr = static_cast<std::size_t>(session.mAlbum.trackNr);
      if (session.mAlbum.trackNr >= 0 && nr < trackLoudnessOut.size() && nr < trackLoudnessIn.size()) {
        trackLoudnessOut[nr] = trackLoudnessIn[nr];
        addGain(trackLoudnessOut[nr], g);
      }
    }
  }
  std::printf("\nvse_server : calc loudness adj gain : %.1f dB   alb %.1f  trk %.1f", loudnessAdjGainDb, albumGainDb,
              trackGainDb);
  return 0;
}
