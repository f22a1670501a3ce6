/*
 * Keeps a session's loudness figures and turns them into the gain applied to the programme. A
 * measuring pass is opened by startInputLoudness and driven frame by frame through
 * calcPreEncInpLoudness, which fills the input, per-track and album figures; figures measured
 * elsewhere come in through takeSourceLoudness, startAlbumTrack or startTracks. calcAdjGainLocked
 * then weighs those figures against the target and peak limit of the plan in use and stores the
 * gain both in dB and as a linear factor. Meter readings of the finished output are folded back by
 * foldOutputMeter. The figures are shared with status answers and state saves, which read them
 * under the session's mLock.
 */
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

// Converts dB to a linear amplitude factor, so 0 dB gives 1.0 and -6 dB about 0.501. At -144 dB
// and below the result is exact silence, 0.0, instead of a tiny factor.
float gainOfDb(float db) { return db > -144.0f ? std::pow(10.0f, db / 20.0f) : 0.0f; }

// The maxima move upwards only, so a new measurement has to set both to kNotMeasured first or it
// inherits the peaks of the previous one.
void raise(LoudnessValues& values, double momentary, double shortTerm) {
  values.setLoudnessMaxMomentary(std::max(values.getLoudnessMaxMomentary(), momentary));
  values.setLoudnessMaxShortTerm(std::max(values.getLoudnessMaxShortTerm(), shortTerm));
}

// Shifts the level figures by g dB. The loudness range is left out because it is a difference
// between levels and a constant gain does not change it.
void addGain(LoudnessValues& values, double g) {
  values.setLoudnessIntegrated(values.getLoudnessIntegrated() + g);
  values.setLoudnessTruePeak(values.getLoudnessTruePeak() + g);
  values.setLoudnessMaxMomentary(values.getLoudnessMaxMomentary() + g);
  values.setLoudnessMaxShortTerm(values.getLoudnessMaxShortTerm() + g);
}

}  // namespace

loudness_plan session_loudness::plan() const { return planned; }

session_loudness::figures_record session_loudness::figures() const { return figures_; }

void session_loudness::restoreFigures(const figures_record& figures) { figures_ = figures; }

// An empty output path keeps foldOutputMeter from writing rows, and an empty input path does the
// same for the measuring pass until that pass sets its own.
void session_loudness::keepLogs(const std::string& input, const std::string& output) {
  loudnessInLog = input;
  loudnessOutLog = output;
}

// Combines the plan with the results of the last gain calculation, so the gain, target and album
// output level are meaningful once calcAdjGainLocked has run; before that they hold what
// resetFigures or restored figures left.
loudness_decision session_loudness::decision() const {
  loudness_decision decided;
  decided.gain = loudnessAdjGain;
  decided.gainDb = figures_.adjustmentGainDb;
  decided.target = loudnessTarget;
  decided.normMode = planned.normMode;
  decided.albumNormalize = planned.albumNormalize;
  decided.measureOutLoudness = measureOutLoudness;
  decided.measureOutTruePeak = planned.measureOutTruePeak;
  decided.inputIntegrated = figures_.input.getLoudnessIntegrated();
  decided.albumIntegratedOut = figures_.album.integratedOut;
  return decided;
}

// Applies the readings in order, taking the session lock anew for each one. A reading marked first
// discards the maxima of the previous measurement; integrated loudness and range are simply
// overwritten, as the meter delivers them as running results.
void session_loudness::foldOutputMeter(std::span<const output_reading> readings) {
  enc_session& session = session_;
  for (const output_reading& reading : readings) {
    // Without loudness figures only the true peak may be touched, so the integrated, momentary and
    // short-term values keep what they held.
    if (!reading.loudness) {
      std::lock_guard<std::mutex> guard(session.mLock);
      if (reading.first) figures_.output.setLoudnessTruePeak(kNotMeasured);
      figures_.output.setLoudnessTruePeak(std::max(figures_.output.getLoudnessTruePeak(), double(reading.truePeakDb)));
      continue;
    }
    {
      std::lock_guard<std::mutex> guard(session.mLock);
      if (reading.first) {
        figures_.output.setLoudnessTruePeak(kNotMeasured);
        figures_.output.setLoudnessMaxMomentary(kNotMeasured);
        figures_.output.setLoudnessMaxShortTerm(kNotMeasured);
      }
      figures_.output.setLoudnessIntegrated(reading.integrated);
      figures_.output.setLoudnessRange(reading.loudnessRange);
      figures_.output.setLoudnessTruePeak(std::max(figures_.output.getLoudnessTruePeak(), double(reading.truePeakDb)));
      raise(figures_.output, reading.momentary, reading.shortTerm);
    }
    // Rows are written on meter steps only, and not while the integrated value is still at or
    // below -144. The true peak column holds the running maximum, not the peak of this one
    // reading.
    if (loudnessLogOn > 0 && reading.step != 0 && reading.integrated > -144.0f && !loudnessOutLog.empty()) {
      if (std::FILE* log = std::fopen(loudnessOutLog.c_str(), "a")) {
        std::fprintf(log, "%lld\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t\n", static_cast<long long>(reading.position),
                     reading.momentary, reading.shortTerm, figures_.output.getLoudnessTruePeak(), reading.integrated,
                     reading.loudnessRange);
        std::fclose(log);
      }
    }
  }
}

// Switches the figures to the next album track. A finished measurement (progress 99.9 or more)
// replaces the input figures, one that has not begun (exactly 0) only clears the range, and one in
// between leaves them as they are.
void session_loudness::startAlbumTrack(const LoudnessValues& measured, bool rendersOnly) {
  enc_session& session = session_;
  std::lock_guard<std::mutex> guard(session.mLock);  // state saves and status answers read the figures
  if (measured.getLoudnessProgress() >= 99.9)
    figures_.input = measured;
  else if (measured.getLoudnessProgress() == 0.0)
    figures_.input.setLoudnessRange(kNotMeasured);
  if (measureOutLoudness == 0 && !rendersOnly) {
    figures_.output = figures_.input;
    if (planned.albumNormalize != 0) addGain(figures_.output, figures_.adjustmentGainDb);
  }
  // What the track alone would need beyond the album gain: with a target of -23, a track at -20
  // and an album gain of -1 dB this is -3 + 1 = -2 dB.
  trackGainDb = (loudnessTarget - static_cast<float>(measured.getLoudnessIntegrated())) - albumGainDb;
  std::printf("\nvse_server : processElementsFrame : trk %d  loudness adj gain : track %.1f  alb %.1f  ",
              session.mAlbum.trackNr, trackGainDb, albumGainDb);
  // The locked variant is needed here: mLock is a plain std::mutex already held by this method,
  // and calcAdjGain would lock it a second time.
  static_cast<void>(calcAdjGainLocked(measured, measureOutLoudness == 0));
}

// Has to come before a gain calculation, which reads the standard, the mode and the album flag
// from this plan.
void session_loudness::take(const loudness_plan& plan) { planned = plan; }

// Back to unity gain, held as 1.0 and as 0 dB, which must agree. The -25 target lasts until a
// calculation with an active standard replaces it.
void session_loudness::resetFigures(std::int32_t measureOutput) {
  loudnessTarget = -25.0f;
  loudnessAdjGain = 1.0f;
  figures_.adjustmentGainDb = 0.0f;
  measureOutLoudness = measureOutput;
}

// Resizing keeps the figures of tracks that remain. The count must not be negative, as the cast
// would turn it into an enormous size.
void session_loudness::sizeTracks(std::int32_t count) {
  figures_.tracksIn.resize(static_cast<std::size_t>(count));
  figures_.tracksOut.resize(static_cast<std::size_t>(count));
}

// The current track first gets the session's input figures, then stored measurements overwrite the
// tracks that have one, the current track included. Entries without a value leave their track
// untouched, and a list shorter or longer than count is tolerated.
void session_loudness::startTracks(std::int32_t count, std::size_t current,
                                   const std::vector<std::optional<LoudnessValues>>& measured) {
  sizeTracks(count);
  if (current < figures_.tracksIn.size()) figures_.tracksIn[current] = figures_.input;
  for (std::size_t j = 0; j < figures_.tracksIn.size() && j < measured.size(); ++j)
    if (measured[j]) figures_.tracksIn[j] = *measured[j];
}

// Depends on measureOutLoudness, so resetFigures has to run first. The file is opened for
// appending, which keeps earlier rows and puts a fresh header below them. A directory or file that
// cannot be created is ignored: the log is optional and must not stop the encode.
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

// Returns false when calc is negative, or when it is 0 with normalisation off. Without album
// normalisation it returns true and leaves the gain untouched; with it, the output figures restart
// from the input, the gain is added to them, and oneSource decides the result.
bool session_loudness::startEncode(const loudness_plan& plan, const std::optional<LoudnessValues>& measured, int calc,
                                   bool oneSource) {
  if (calc < 0 || (calc == 0 && plan.normMode == maxILModeOff)) return false;
  if (plan.albumNormalize == 0) return true;
  figures_.output = figures_.input;
  static_cast<void>(calcAdjGainLocked(measured, true));
  return oneSource;
}

// Copies field by field so that the progress and valid marks in the input figures stay as they
// are. A true peak flagged as invalid is shown as not measured, and the counter signals that the
// figures changed.
void session_loudness::showSourceProgress(const LoudnessValues& measured) {
  enc_session& session = session_;
  std::lock_guard<std::mutex> guard(session.mLock);  // status answers read the figures
  figures_.input.setLoudnessIntegrated(measured.getLoudnessIntegrated());
  figures_.input.setLoudnessTruePeak(measured.getLoudnessTPValid() == 0 ? LoudnessValues::kNotMeasured
                                                                        : measured.getLoudnessTruePeak());
  figures_.input.setLoudnessMaxMomentary(measured.getLoudnessMaxMomentary());
  figures_.input.setLoudnessMaxShortTerm(measured.getLoudnessMaxShortTerm());
  figures_.input.setLoudnessRange(measured.getLoudnessRange());
  ++session.mUpdateCounter;
}

// The order matters: the output starts as a copy of the input and the calculation adds the gain to
// it, while the track entry must be stored first because the calculation derives the track's
// output figures from it.
void session_loudness::takeSourceLoudness(const LoudnessValues& measured) {
  enc_session& session = session_;
  {
    // Status answers and state saves read these under the session lock.
    std::lock_guard<std::mutex> guard(session.mLock);
    figures_.input = measured;
    const auto track = static_cast<std::size_t>(session.mAlbum.trackNr);
    // Applies to albums whose tracks come as separate sources; an album with totalSamples set gets
    // its track figures from the sample ranges in calcPreEncInpLoudness. The sign test on trackNr
    // guards the cast above, which would turn -1 into a huge index.
    if (session.mAlbum.trackNr >= 0 && session.mAlbum.trackCount > 1 && session.mAlbum.totalSamples == 0 &&
        track < figures_.tracksIn.size())
      figures_.tracksIn[track] = measured;
    figures_.output = figures_.input;
  }
  // The block above has released mLock by now, which calcAdjGain requires because it takes the
  // same non-recursive mutex itself.
  static_cast<void>(calcAdjGain(measured, true));
  // Done after the calculation, since the gain was added to the output peak there and would
  // otherwise leave a plausible-looking number built on an invalid peak.
  if (measured.getLoudnessTPValid() == 0) {
    std::lock_guard<std::mutex> guard(session.mLock);
    figures_.input.setLoudnessTruePeak(LoudnessValues::kNotMeasured);
    figures_.output.setLoudnessTruePeak(LoudnessValues::kNotMeasured);
  }
}

int session_loudness::startInputLoudness(enc_source& source, const std::string& inputLogPath) {
  enc_session& session = session_;
  inputLogPath_ = inputLogPath;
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
  const loudness_input::position range = input_.beginPass(session.mSubSessionStart);
  if (range.totalSamples == 0) return sesErrNumber(sesErrZeroSamples);

  session.mEncodingSubState = enc_session::subStateInputLoudness;
  const ChannelInfo* ls = findLayoutChannel(setup_.bedLayout, channelNumber(channelLs));
  const ChannelInfo* rs = findLayoutChannel(setup_.bedLayout, channelNumber(channelRs));
  // The surround positions are passed on as a pair: if the bed layout lacks either Ls or Rs, both
  // indexes become -1.
  const bool surrounds = ls != nullptr && rs != nullptr;
  input_.startPassMeters(session.mAlbum.trackCount, surrounds ? ls->index : -1, surrounds ? rs->index : -1,
                         element->sampleRate, setup_.frameSize);
  // One history slot per frame plus one for a partial last frame: 10000 samples in frames of 1024
  // give 9 + 1 = 10 slots. The max with 1 avoids dividing by a frame size of zero.
  const auto entries = static_cast<std::size_t>(range.totalSamples / std::max(setup_.frameSize, 1) + 1);
  loudnessHistoryIntegrated.assign(entries, 0.0f);
  loudnessHistoryShortTerm.assign(entries, 0.0f);
  std::lock_guard<std::mutex> guard(session.mLock);  // status answers read the figures
  // Levels start at kNotMeasured so that the running maxima can rise from there, whereas range and
  // progress start at a plain zero.
  for (LoudnessValues* values : {&figures_.input, &figures_.output}) {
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

// Measures one frame per call and must follow startInputLoudness, which prepares the meters and
// histories. Returns 0 while frames remain, 1 once the pass has ended, and a nonzero error code or
// -1 on failure. The frame is read first, then measured on the input and output side, and the
// position advances last, so both sides see the same samples.
int session_loudness::calcPreEncInpLoudness(enc_source& source) {
  enc_session& session = session_;
  if (!source.getLoudnessElement()) {
    session.setError(sesErrSourceMissingFiles);
    ++session.mUpdateCounter;
    return sesErrNumber(sesErrSourceMissingFiles);
  }
  const std::int32_t m =
      std::clamp(getLayoutNrChannels(setup_.bedLayout), 0, static_cast<int>(enc_session::maxChannels));
  const std::int32_t n = setup_.frameSize;
  // The frame size must fit the buffers set up at the start of the pass; a larger one would run
  // past them.
  if (n <= 0 || n > input_.passFrameCapacity()) {
    session.setError(sesErrSourceMissingFiles);
    ++session.mUpdateCounter;
    return -1;
  }
  if (input_.readPassFrame(source, session.mSubSessionStart) < 0) {
    // A read that failed says so (11, with what it could not read), as it
    // does in the encode: the pass meets the same file at the same place.
    session.setErrorIfNone(sesErrSourceMissingFiles);
    ++session.mUpdateCounter;
    return -1;
  }

  const loudness_input::position at = input_.passPosition();
  // Trailing silence is left out of the range to measure, so it does not count towards progress or
  // delay the end of the pass.
  std::int64_t measuredEnd = at.totalSamples - at.trailingSilence;
  bool measure = true;
  const bool oneSourceAlbum = session.mAlbum.oneSource != 0 && session.mAlbum.totalSamples != 0;
  // With several tracks inside one source, measuring is limited to the tracks, and the pass ends
  // with the last of them. Track starts count from the beginning of the source, hence the
  // subtraction of mSubSessionStart.
  if (oneSourceAlbum) {
    measure = false;
    const std::size_t tracks = std::min({session.mAlbum.trackStarts.size(), session.mAlbum.trackLengths.size()});
    if (tracks > 0)
      measuredEnd =
          session.mAlbum.trackStarts[tracks - 1] + session.mAlbum.trackLengths[tracks - 1] - session.mSubSessionStart;
    for (std::size_t i = 0; i < tracks; ++i) {
      // The start of the frame decides where it belongs: a track starting at 1000 with 5000
      // samples takes frames starting from 1000 to 5999. Frames in the gaps between tracks match
      // none and stay out of the album figures too.
      if (at.sampleStart < session.mAlbum.trackStarts[i] ||
          at.sampleStart >= session.mAlbum.trackStarts[i] + session.mAlbum.trackLengths[i])
        continue;
      measure = true;
      const lds_meter* track = input_.measurePassTrack(i, m, n);
      if (track == nullptr) continue;
      const lds_meter& meter = *track;
      std::lock_guard<std::mutex> guard(session.mLock);
      if (i < figures_.tracksIn.size()) {
        LoudnessValues& values = figures_.tracksIn[i];
        values.setLoudnessIntegrated(meter.integrated);
        values.setLoudnessRange(meter.loudnessRange);
        values.setLoudnessTruePeak(meter.maxTruePeakDb);
        raise(values, meter.momentary, meter.shortTerm);
      }
    }
  }

  if (measure) {
    const int step = input_.measurePassInput(m, n);
    const lds_meter& meterIn = input_.passInputMeter();
    // The index is checked against the history size, so a position beyond the prepared slots is
    // dropped instead of written out of bounds.
    const auto j = static_cast<std::size_t>(at.sampleStart / n);
    if (j < loudnessHistoryIntegrated.size()) {
      loudnessHistoryIntegrated[j] = meterIn.integrated;
      loudnessHistoryShortTerm[j] = meterIn.shortTerm;
    }
    {
      std::lock_guard<std::mutex> guard(session.mLock);
      figures_.input.setLoudnessIntegrated(meterIn.integrated);
      figures_.input.setLoudnessRange(meterIn.loudnessRange);
      raise(figures_.input, meterIn.momentary, meterIn.shortTerm);
      figures_.input.setLoudnessTruePeak(meterIn.maxTruePeakDb);
      if (session.mAlbum.trackNr >= 0 && session.mAlbum.trackCount > 1 && session.mAlbum.totalSamples == 0 &&
          static_cast<std::size_t>(session.mAlbum.trackNr) < figures_.tracksIn.size())
        figures_.tracksIn[static_cast<std::size_t>(session.mAlbum.trackNr)] = figures_.input;
    }
    // Holds the highest peak since the last meter step, unlike maxTruePeakDb in the input figures.
    // It is reset below after each step, whether or not a log is written.
    figures_.album.peakIn = std::max(figures_.album.peakIn, meterIn.truePeakDb);
    if (j == 0 && loudnessLogOn > 0) {
      loudnessInLog = inputLogPath_;
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::path(loudnessInLog).parent_path(), error);
      // Opening with "w" on the first frame discards an older log; the rows further down are
      // appended.
      if (std::FILE* log = std::fopen(loudnessInLog.c_str(), "w")) {
        std::fputs(kLoudnessLogHeader, log);
        std::fclose(log);
      }
    }
    if (step != 0) {
      if (loudnessLogOn > 0 && !loudnessInLog.empty()) {
        if (std::FILE* log = std::fopen(loudnessInLog.c_str(), "a")) {
          std::fprintf(log, "%lld\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t\n", static_cast<long long>(at.sampleStart),
                       meterIn.momentary, meterIn.shortTerm, figures_.album.peakIn, meterIn.integrated,
                       meterIn.loudnessRange);
          std::fclose(log);
        }
      }
      figures_.album.peakIn = kNotMeasured;
    }
  }

  // A conversion takes its output figures from the input at this point; the other encoder types
  // have their output metered separately, with the carrier count limited to 0 to 8 for
  // encTypeVimoCodec.
  if (session.mEncoderType == encTypeConvert) {
    std::lock_guard<std::mutex> guard(session.mLock);
    figures_.output = figures_.input;
  } else {
    const std::optional<std::int32_t> carriers = session.mEncoderType == encTypeVimoCodec
                                                     ? std::optional(std::clamp(setup_.encChannelCount, 0, 8))
                                                     : std::nullopt;
    const lds_meter& meterOut = input_.measurePassOutput(source, m, carriers, n);
    std::lock_guard<std::mutex> guard(session.mLock);
    figures_.output.setLoudnessIntegrated(meterOut.integrated);
    figures_.output.setLoudnessRange(meterOut.loudnessRange);
    figures_.output.setLoudnessTruePeak(std::max(figures_.output.getLoudnessTruePeak(), double(meterOut.truePeakDb)));
    raise(figures_.output, meterOut.momentary, meterOut.shortTerm);
  }

  const std::int64_t next = input_.advancePass(n);
  // This pass fills the first 25 points of the progress: 240000 of 480000 samples give 12.5. An
  // empty range reports 25 directly, avoiding a division by zero.
  session.setProgress(measuredEnd > 0 ? static_cast<float>(next - session.mSubSessionStart) * 25.0f /
                                            static_cast<float>(measuredEnd)
                                      : 25.0f);
  int result = 0;
  // Ends the pass when another full frame would reach beyond the range. With a start of 0, 10000
  // samples and frames of 1024, it stops at next = 9216, since 10240 exceeds 10000; a range of
  // exactly 10240 still gets that last frame.
  if (measuredEnd < next + n - session.mSubSessionStart) {
    input_.endPass(source, session.mSubSessionStart);
    std::printf("\nvse_server : calcPreEncInpLoudness  IL %.1f  R %.1f   TP %.1f  (avg rms_dB %.1f)",
                figures_.input.getLoudnessIntegrated(), figures_.input.getLoudnessRange(),
                figures_.input.getLoudnessTruePeak(), powerToLoudness(input_.passInputMeter().absGatedPower));
    // These two album figures are what lets calcAdjGainLocked choose album mode, which needs both
    // above -144.
    if (oneSourceAlbum) {
      figures_.album.integratedIn = static_cast<float>(figures_.input.getLoudnessIntegrated());
      figures_.album.truePeakIn = static_cast<float>(figures_.input.getLoudnessTruePeak());
      std::printf("\n\t inp lds tracks : ");
      for (std::size_t i = 0; i < input_.passTrackMeters(); ++i)
        std::printf("%.1f  (%.1f)\t", input_.passTrackMeter(i).integrated, input_.passTrackMeter(i).maxTruePeakDb);
    }
    result = 1;
  }
  ++session.mUpdateCounter;
  return result;
}

// For callers that do not hold mLock; those that do must use calcAdjGainLocked directly.
int session_loudness::calcAdjGain(const std::optional<LoudnessValues>& values, bool accumulate) {
  enc_session& session = session_;
  std::lock_guard<std::mutex> guard(session.mLock);
  return calcAdjGainLocked(values, accumulate);
}

// Requires mLock to be held. With no standard or with normalisation off, the gain is unity and the
// input figures pass through to the output; otherwise the gain follows from the distance to the
// loudness target and to the peak limit. With accumulate set, it is also added to the output
// figures.
int session_loudness::calcAdjGainLocked(const std::optional<LoudnessValues>& values, bool accumulate) {
  enc_session& session = session_;
  input_.restartOutputMeter();
  if (!planned.standard || planned.normMode == maxILModeOff) {
    figures_.album.integratedOut = figures_.album.integratedIn;
    figures_.album.truePeakOut = figures_.album.truePeakIn;
    loudnessAdjGain = 1.0f;
    figures_.adjustmentGainDb = 0.0f;
    albumGainDb = 0.0f;
    for (std::size_t i = 0; i < figures_.tracksOut.size() && i < figures_.tracksIn.size(); ++i)
      figures_.tracksOut[i] = figures_.tracksIn[i];
  } else {
    loudnessTarget = planned.standard->MaxIntegrated;
    const float peakLimit = planned.standard->MaxTruePeak;
    // Without usable album figures the calculation falls back to the single programme, using the
    // given values or, if there are none, the current output figures.
    const bool albumMode =
        planned.albumNormalize != 0 && figures_.album.integratedIn > -144.0f && figures_.album.truePeakIn > -144.0f;
    float c = 0.0f, f = 0.0f;
    if (albumMode) {
      c = loudnessTarget - figures_.album.integratedIn;
      f = peakLimit - figures_.album.truePeakIn;
    } else {
      const LoudnessValues& v = values ? *values : figures_.output;
      c = loudnessTarget - static_cast<float>(v.getLoudnessIntegrated());
      f = peakLimit - static_cast<float>(v.getLoudnessTruePeak());
    }
    // c is the gain to reach the target, f the headroom to the peak limit. With a target of -23,
    // loudness -30, limit -1 and peak -5, c is 7 and f is 4, so g becomes 4 and the warning is
    // raised. When the programme is too loud, the larger cut wins: c = -3 and f = -4 give -4,
    // without a warning.
    float g = c;
    if (c < 0.0f) {
      g = std::min(c, f);
    } else if (f < c) {
      g = f;
      session.addWarnings(sesWarnLoudnessBelowTarget);
    }
    // Limits a boost to 10 dB; cuts are not limited.
    g = std::min(g, 10.0f);
    if (accumulate) addGain(figures_.output, g);
    // Boosts outside conversion give up half a dB, so 4 becomes 3.5 dB, a factor of about 1.496.
    // The output figures above were already raised by the full 4.
    if (session.mEncoderType != encTypeConvert && g > 0.0f) g -= 0.5f;
    figures_.adjustmentGainDb = g;
    loudnessAdjGain = gainOfDb(g);
    if (albumMode) {
      albumGainDb = g;
      figures_.album.integratedOut = g + figures_.album.integratedIn;
      figures_.album.truePeakOut = g + figures_.album.truePeakIn;
      if (values) trackGainDb = (loudnessTarget - static_cast<float>(values->getLoudnessIntegrated())) - g;
      // Album mode moves all tracks by the same gain, which keeps the level differences between
      // them.
      for (std::size_t i = 0; i < figures_.tracksOut.size() && i < figures_.tracksIn.size(); ++i) {
        figures_.tracksOut[i] = figures_.tracksIn[i];
        addGain(figures_.tracksOut[i], g);
      }
    } else {
      figures_.album.integratedOut = loudnessTarget;
      trackGainDb = g;
      albumGainDb = 0.0f;
      // A single track says nothing about the peak of the whole album, so that figure is marked as
      // not measured, and just the current track's output entry is updated.
      figures_.album.truePeakOut = kNotMeasured;
      const auto nr = static_cast<std::size_t>(session.mAlbum.trackNr);
      if (session.mAlbum.trackNr >= 0 && nr < figures_.tracksOut.size() && nr < figures_.tracksIn.size()) {
        figures_.tracksOut[nr] = figures_.tracksIn[nr];
        addGain(figures_.tracksOut[nr], g);
      }
    }
  }
  std::printf("\nvse_server : calc loudness adj gain : %.1f dB   alb %.1f  trk %.1f", figures_.adjustmentGainDb,
              albumGainDb, trackGainDb);
  return 0;
}
