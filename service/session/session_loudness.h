#pragma once

#include "service/model/loudness_values.h"
#include "service/session/loudness_input.h"
#include "service/session/session_plan.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/settings_vocabulary.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class enc_session;
class enc_source;

// The loudness of an encode: the input loudness pass before the frames (one
// frame per call, with its log beside the outputs), the adjustment gain it
// leads to under the session's loudness standard, the measured and expected
// figures of the input, the output, the album and each track, and the
// history of the pass. Part of its session, whose plan it reads; it reads
// and measures the input through `input` (the run).
class session_loudness {
 public:
  session_loudness(enc_session& session, loudness_input& input, const session_plan& setup)
      : session_(session), input_(input), setup_(setup) {}

  session_loudness(const session_loudness&) = delete;
  session_loudness& operator=(const session_loudness&) = delete;

  // The album's loudness: measured at the input, expected at the output.
  struct album_figures {
    float peakIn;         // highest input level
    float integratedIn;   // album integrated loudness
    float truePeakIn;     // album true peak
    float integratedOut;  // expected output integrated loudness
    float truePeakOut;    // expected output true peak
  };

  static constexpr album_figures notMeasuredAlbum() {
    constexpr auto none = static_cast<float>(io::swagger::server::model::LoudnessValues::kNotMeasured);
    return {none, none, none, none, none};
  }

  // The input loudness pass: prepare, then one frame per call (1 when done).
  // `inputLogPath`: where the pass logs the input's loudness when it logs
  // loudness (beside the outputs; none: no log).
  int startInputLoudness(enc_source& source, const std::string& inputLogPath = {});
  int calcPreEncInpLoudness(enc_source& source);
  // The loudness adjustment from measured values (none: the output estimate).
  // It takes the session's lock, since state saves and status answers read
  // the figures it sets; calcAdjGainLocked is the same for a caller that
  // holds it.
  int calcAdjGain(const std::optional<io::swagger::server::model::LoudnessValues>& values, bool accumulate);
  int calcAdjGainLocked(const std::optional<io::swagger::server::model::LoudnessValues>& values, bool accumulate);

  // The source's own measurement of its loudness, while it runs: its
  // figures so far become the input's (the session marked updated).
  void showSourceProgress(const io::swagger::server::model::LoudnessValues& measured);
  // The source's finished measurement: the input's (and its album track's)
  // figures and the output's estimate, the adjustment gain they lead to; a
  // measurement without a true peak leaves the true peaks unmeasured.
  void takeSourceLoudness(const io::swagger::server::model::LoudnessValues& measured);

  // What the run applies of the loudness decided so far (the orchestrator
  // hands it to the run whenever the loudness decides anew).
  loudness_decision decision() const;
  // The output meter's readings of the encode, in the order the run took
  // them: the output's figures (under the session's lock, which status
  // answers take) and its loudness log.
  void foldOutputMeter(std::span<const output_reading> readings);
  // The album's next track begins (a continuous output), its source having
  // measured its loudness as `measured`: the input's figures become the
  // track's, the output's follow them unless the output is measured (or is
  // a headphone render only, which its own meter measures), and the track's
  // adjustment gain is decided.
  void startAlbumTrack(const io::swagger::server::model::LoudnessValues& measured, bool rendersOnly);

  // The loudness settings in force (a set-up keeps those it does not decide).
  loudness_plan plan() const;
  // Takes the set-up's loudness settings.
  void take(const loudness_plan& plan);
  // A new encode's target and adjustment (none yet), and whether it
  // measures its output.
  void resetFigures(std::int32_t measureOutput);
  // The figures of an album's `count` tracks, sized; with startTracks the
  // input figures of track `current` are the session's, the others' their
  // sources' measured ones where known.
  void sizeTracks(std::int32_t count);
  void startTracks(std::int32_t count, std::size_t current,
                   const std::vector<std::optional<io::swagger::server::model::LoudnessValues>>& measured);
  // Starts the output loudness log at `path` when the session measures its
  // output and logs loudness.
  void startOutLog(const std::string& path);
  // Whether the encode measures its input loudness before its frames, under
  // the owner's loudness setting `calc` (negative: off); an album normalised
  // by its figures takes its gain now (its source's `measured` figures). The
  // caller holds the session's lock.
  bool startEncode(const loudness_plan& plan, const std::optional<io::swagger::server::model::LoudnessValues>& measured,
                   int calc, bool oneSource);

  // The figures a status answer shows and the state file keeps: the
  // input's and the output's loudness, the adjustment gain (dB), the
  // album's figures and each track's.
  struct figures_record {
    io::swagger::server::model::LoudnessValues input;
    io::swagger::server::model::LoudnessValues output;
    float adjustmentGainDb = 0.0f;
    album_figures album = notMeasuredAlbum();
    std::vector<io::swagger::server::model::LoudnessValues> tracksIn;
    std::vector<io::swagger::server::model::LoudnessValues> tracksOut;
  };
  figures_record figures() const;
  // Figures restored (from a state file, a session made from another, a
  // source's measurement at the creation): they replace the current ones.
  void restoreFigures(const figures_record& figures);
  // The loudness logs beside the outputs (input, output; empty: none), and
  // whether the session logs loudness.
  const std::string& inputLog() const { return loudnessInLog; }
  const std::string& outputLog() const { return loudnessOutLog; }
  void keepLogs(const std::string& input, const std::string& output);
  bool logsLoudness() const { return loudnessLogOn > 0; }

 private:
  // What the set-up decided: the normalisation, the album's part in it, the
  // standard (the default record until a set-up names one) and its id, and
  // whether the output's true peak is measured.
  loudness_plan planned;
  float loudnessTarget = 0.0f;
  float loudnessAdjGain = 1.0f;
  float albumGainDb = 0.0f;
  float trackGainDb = 0.0f;
  // The input's and the output's figures, the gain, the album's and the
  // tracks' (what the state file and status answers read as one).
  figures_record figures_;
  std::int32_t measureOutLoudness = 0;
  std::int32_t loudnessLogOn = 1;
  std::string loudnessInLog;
  std::string loudnessOutLog;

  // The pass's history of its integrated and short-term loudness, which no
  // other object reads.
  std::vector<float> loudnessHistoryIntegrated;
  std::vector<float> loudnessHistoryShortTerm;
  // Where the pass begun last logs the input's loudness.
  std::string inputLogPath_;

  enc_session& session_;
  loudness_input& input_;
  const session_plan& setup_;
};
