#pragma once

#include "service/core/service_vocabulary.h"
#include "service/core/session_codes.h"
#include "service/model/loudness_values.h"
#include "service/session/loudness_input.h"
#include "service/session/low_pass_chain.h"
#include "service/session/obj_wav_exporter.h"
#include "service/session/peak_limiter.h"
#include "service/session/run_end.h"
#include "service/session/session_plan.h"
#include "service/sources/enc_source.h"
#include "service/sources/engines/lyrpan_wrapper.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "service/sources/engines/vimo_codec_wrapper.h"
#include "service/sources/engines/vimo_decoder_wrapper.h"
#include "service/sources/media/lds_meter.h"
#include "service/tables/layout_channels.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class enc_session;

// The encode itself, one frame per call: the read and mix of the source's
// elements into the bed, the input stage (loudness gain, low-pass, pair
// limiter, carrier downmix), the engine adapters or exporters the frame goes
// to, the joins of an album in one file, the output metering and the move to
// the next album track; with the state all of it runs on (the range and the
// position in it, the input stage's gains and levels, the frame blocks,
// readers, meters, panners and engine adapters), all of it its own. It reads
// what the set-up decided through the plan it is given, applies what the
// loudness phase decided as the orchestrator hands it on, and hands back by
// return what a frame leaves to the others (the output meter's readings,
// the outputs whose post actions are due, the album's next track); it
// reports its errors, warnings and progress to its session. The input
// loudness pass takes it as its loudness_input.
class session_run : public loudness_input {
 public:
  // Channels a session frame carries, and slots of the per-channel-id tables.
  static constexpr int maxChannels = session_plan::maxChannels;
  static constexpr int maxChannelIds = 45;

  // `plan`: the set-up's decisions, which the run reads and never writes.
  session_run(enc_session& session, const session_plan& plan) : session_(session), plan_(plan) {}

  session_run(const session_run&) = delete;
  session_run& operator=(const session_run&) = delete;

  // An output whose post actions are due: the frame's own source's (no id)
  // or the source with this id, and the output's index among the album's
  // tracks (0 for the encode's one output).
  struct track_end {
    std::optional<std::int32_t> sourceId;
    std::int32_t outputIndex = 0;
  };
  // What one frame did and what it hands on: the frame's result (0 go on;
  // -1 ended or failed (error set); 7 the encoder cannot be opened),
  // whether it was a pre-roll frame of silence, the samples it counts, the
  // time it took and the speed so far (filled by the orchestrator, which
  // times the frame and its hand-over); the output meter's readings not yet
  // handed on, for the loudness phase; the outputs whose post actions are
  // due (the encode ended); whether the album's next track is to begin
  // (nextAlbumTrack, once the outputs have taken the track's end).
  struct frame_step {
    int result = 0;
    bool silence = false;
    std::int32_t samples = 0;
    std::uint64_t microseconds = 0;
    std::int32_t speed = 0;
    std::span<const output_reading> outputMeter;
    std::span<const track_end> ended;
    bool nextTrack = false;
  };
  // One frame: read and mix, input stage, encoder or exporter, metering,
  // advance; an album in one file hands the encoder frames joined across
  // its tracks (joinAndEncode).
  frame_step processElementsFrame(enc_source& source, bool silence);
  // The samples a frame counts.
  std::int32_t frameSamples() const { return plan_.frameSize; }
  // Whether the next frame is one of pre-roll silence (one fewer left then).
  bool takePrerollFrame();
  // Counts a frame of `samples` that took `microseconds` into the speed:
  // the speed so far.
  std::int32_t countFrame(std::int32_t samples, std::uint64_t microseconds);
  // The next album track of a continuous output, once the session's track
  // number has moved on: its range, source and downmix gains set up. The
  // result (0 begun, -1 the album is over, 20 or 3 it cannot move on), the
  // outputs whose post actions are due when it is over, and for the
  // loudness phase the new track's source's own measurement (when it has
  // one) and whether the session's only outputs are headphone renders.
  struct track_start {
    int result = 0;
    std::span<const track_end> ended;
    std::optional<io::swagger::server::model::LoudnessValues> measured;
    bool rendersOnly = false;
  };
  track_start nextAlbumTrack();
  // The new track's programme loudness told to the 3D encoder (a track
  // written to files of its own), under the loudness decided for it.
  void startTrackProgramme();
  // The loudness phase's decision the input stage and the output meter
  // apply from now on.
  void takeLoudness(const loudness_decision& decision) { loudness_ = decision; }
  // The output meter's readings not handed on yet, in order, and their
  // hand-over done.
  std::span<const output_reading> outputMeter() const { return outputReadings_; }
  void clearOutputMeter() { outputReadings_.clear(); }
  // Sample frames per second of processing time so far (0 before a frame).
  std::int32_t speed() const;
  // The readers of the source's files closed (a session stopped before it
  // began keeps nothing open).
  void closeReaders() { readerSet.clear(); }
  // Whether the pair limiter is on.
  bool limits() const { return input.limiterOn != 0; }
  // The range's samples; a range not known yet becomes the source's
  // longest medium.
  std::int64_t rangeOf(enc_source& source);
  // Sizes the three channel blocks for `frameSize` samples; only grows. 0.
  int allocChannelBuffers(std::int32_t frameSize);
  // Stops the main and the mono WAV exporter when present: false when a
  // file of theirs could not be completed.
  bool stopExporters();
  // Gives back what only a running encode needs (frame blocks, readers,
  // meters of its tracks, exporters, engines, panners, join buffers) once
  // the session has ended or is deleted: a session kept for its answers
  // holds its figures and output list only. A later start sets all of it
  // up again.
  void releaseWorkingState();
  // Rendered stereo of the 3D encoder adapter into the main WAV exporter
  // (24-bit values in 32-bit words): the exporter's result, 0 when unused.
  // Written samples at full scale count as clips (input.clipCount, warning
  // 8192); a render that is the session's only output is its output meter's.
  int headphoneFeed(const std::int32_t* const* channels, std::uint64_t samples, std::int32_t channelCount);

  // Reads and mixes one frame of the first programme into the mix set in
  // the bed layout: 0, -1 failed (error set where known), or the number of
  // selected elements without media.
  int getSamples(enc_source& source);

  // Loudness gain, low-pass and pair limiter over the frame in place. An
  // album joined into one file takes the gain on each track's own frames
  // and the low-pass and limiter on the frames the encoder takes, so that
  // their filters run on through a join as through the tracks.
  enum class input_stage { all, gain, dynamics };
  int applyInputStage(enc_source& source, const std::array<float*, maxChannels>& channels,
                      input_stage part = input_stage::all);
  // The word length of the samples the Zu encoder is handed, where it is
  // known to be 16 bits: every file of the bed's medium (WAV, FLAC or an ADM
  // file) holds integer samples of at most 16 bits at the session's rate,
  // the source has no element but that bed, and nothing scales the samples
  // on their way (a loudness gain, the limiter, custom downmix gains, the
  // split of an ADM bed's top pair); 0 otherwise.
  int zuMaterialBitDepth(enc_source& source);
  void updateChannelGainDb(LayoutId layout);
  // The carrier downmix of the limited channels into the output rows.
  void mixLimitedDownmix(const std::array<float*, maxChannels>& inputs, const std::array<float*, maxChannels>& rows);
  // Starts the output meter for a new track (or the output): at once, or,
  // while the last track's tail waits in the join, where the new track's
  // first sample will be encoded.
  void restartOutputMeter() override;

  // ---- the input loudness pass (loudness_input) ----
  position passPosition() const override;
  position beginPass(std::int64_t start) override;
  void startPassMeters(std::int32_t tracks, std::int32_t surroundLeft, std::int32_t surroundRight, float sampleRate,
                       std::int32_t frameSize) override;
  std::int32_t passFrameCapacity() const override { return frameCapacity; }
  int readPassFrame(enc_source& source, std::int64_t start) override;
  const lds_meter* measurePassTrack(std::size_t track, std::int32_t channels, std::int32_t samples) override;
  int measurePassInput(std::int32_t channels, std::int32_t samples) override;
  const lds_meter& measurePassOutput(enc_source& source, std::int32_t channels, std::optional<std::int32_t> carriers,
                                     std::int32_t samples) override;
  std::int64_t advancePass(std::int32_t samples) override;
  void endPass(enc_source& source, std::int64_t start) override;
  const lds_meter& passInputMeter() const override { return meterIn; }
  std::size_t passTrackMeters() const override { return trackMeters.size(); }
  const lds_meter& passTrackMeter(std::size_t track) const override { return *trackMeters[track]; }

  // The WAV exporters of an encode made from their settings and started at
  // `rate` in `layout` (a mono exporter beside the main one when given):
  // the error that failed them (sesErrCodecInit with the refusal of a layout
  // no WAV file holds, else sesErrFileWriter), the main exporter's folder
  // and the files both opened. The headphone render's exporter starts its
  // clip and sample counts afresh.
  struct wav_start {
    enc_session_error error = sesErrOk;
    std::string refusal;
    std::string outputPath;
    std::vector<ExportFileEntry> files;
  };
  wav_start startWavExports(const wav_export_settings& main, const std::optional<wav_export_settings>& mono, float rate,
                            LayoutId layout);
  wav_start startHeadphoneExport(const wav_export_settings& settings, float rate);
  // No WAV exporter (the encode writes no WAV file, or not yet).
  void dropWavExports();

  // What an encode counts and measures, started afresh: no clips, the
  // limiter on or off, the output meter at `rate`.
  void startFigures(float rate, bool limiterOn);
  void setLowPassCode(std::int32_t code) { input.lowPassCode = code; }
  void setUpLimiters(const limiter_plan& plan);
  // The base gains at 0 dB (the set-up's downmix gains come after).
  void resetGains();
  // The earlier codec's encoder made (unless there is one) and set up, the
  // low-pass of the input stage, the limiters and the custom downmix gains.
  void startCodecEncoder(const codec_plan& plan, const limiter_plan& limiters, const std::optional<downmix_plan>& gains,
                         float rate);
  // The downmix gains of the plan taken (takeDownmixGains); the gains in dB
  // of the first `channelCount` bed channels of `bedLayout` the 3D encoder
  // codes at, none when no gain applies.
  std::vector<float> startDownmixGains(const downmix_plan& plan, LayoutId bedLayout, std::int32_t channelCount);
  // The output meter's surround pair (-1: none).
  void setMeterSurrounds(std::int32_t left, std::int32_t right);
  // The peaks of the input and the output, and the speed's figures, at zero.
  void resetLevels();
  void resetSpeed();
  // The loudness element is looked up again.
  void forgetLoudnessElement() { loudnessElement.reset(); }

  // The range and frame values in force, and the set-up's taken. Not while
  // the session's thread runs frames: it advances them.
  frame_plan framePlan() const;
  // The post-roll the request asked for, which only the set-up and a
  // restore write: the state file reads it while frames run.
  float postrollSilenceSec() const { return frames.postrollSilenceSec; }
  void takeFrames(const frame_plan& plan);
  // A new range begins: nothing handed to an album's output or waiting in
  // the join yet, the output meter's starts kept for `trackCount` tracks.
  void startRange(std::int32_t trackCount);
  // The downmix levels of the plan become the base gains when custom or
  // while the limiter is on: true when custom gains are in force.
  bool takeDownmixGains(const downmix_plan& plan);
  // Makes the 3D encoder adapter unless there is one: false when it is
  // unusable (no engine).
  bool makeZuEncoder();
  // Sets the 3D encoder up from the plan in one call, its headphone render
  // delivering into headphoneFeed: the aligned segment time.
  std::int32_t setUpZuEncoder(const engine_plan& plan);
  // Stops the 3D encoder (when there is one): what it left, none without one.
  const v3dencWrapper::Report* finishZuEncoder();
  // The run ends for the finishing of its outputs: the WAV exporters
  // stopped and, when the encode `began`, the 3D encoder finished and the
  // earlier codec's encoder released; the readers closed. What they wrote and
  // what the frames measured, handed back.
  run_end endRun(bool began);

  // The working values of an encode, one struct per part they belong to,
  // so that every use names its part (frames.sampleStart, input.clipCount).
  // A default-made struct holds a fresh session's values.
  template <class T, std::size_t N>
  static constexpr std::array<T, N> filledArray(T value) {
    std::array<T, N> values{};
    values.fill(value);
    return values;
  }

  // ---- frame loop: the range encoded and the position in it ----
  // The range the set-up planned (its pre-roll frames counted down as they
  // are coded), and what the loop adds to it.
  struct frame_phase : frame_plan {
    std::int32_t engineResult = 0;
    std::int64_t outputSamples = 0;  // samples handed to an album's one output
  };
  // ---- input stage: gains, low-pass, limiter and levels ----
  struct input_phase {
    std::uint8_t customDownmixGains = 0;
    std::array<float, maxChannels> channelGainDb{};
    std::int32_t lowPassCode = 0;
    std::int32_t limiterOn = 0;
    std::array<std::int32_t, maxChannelIds> limiterClips{};
    // Bed channels of the frame a limiter took (bit = channel index): it
    // counts their clips itself.
    std::uint32_t limitedChannels = 0;
    std::array<float, maxChannelIds> appliedGains = filledArray<float, maxChannelIds>(1.0f);
    std::array<float, maxChannelIds> channelGains = filledArray<float, maxChannelIds>(1.0f);
    std::int32_t clipCount = 0;
    std::array<float, maxChannelIds> maxInputLevels{};
    std::array<float, maxChannelIds> maxLevels{};
  };
  // What the encode counted and measured that status answers show and the
  // state file keeps: each channel's peak level, the clips and the details
  // of the three clip warnings (headphone render, input, ADM render).
  struct figures_record {
    std::array<float, maxChannelIds> maxLevels{};
    std::int32_t clipCount = 0;
    std::int64_t headphoneClips = 0;
    std::int64_t inputClips = 0;
    std::int64_t admRenderClips = 0;
  };
  // Read under the session's lock, which the run takes to raise the levels.
  figures_record figures() const;
  // Figures restored (from a state file): they replace the current ones.
  void restoreFigures(const figures_record& figures);

  // The input stage's gains, levels and counts.
  const input_phase& inputStage() const { return input; }
  // The base gains of the 45 channel ids from three levels in dB: A for
  // channels 0..7, B for 9..16, C for 17; a level of -144 or below mutes,
  // every other channel keeps 1.0.
  void setOutputGains(float levelA, float levelB, float levelC);
  // The base gains of the 45 channel ids as given.
  void setChannelGains(const std::array<float, maxChannelIds>& gains) { input.channelGains = gains; }
  // The gain the input stage applies to a channel id (the limiter's
  // reduction on its base gain), and whether custom downmix gains are in
  // force; the set-up and the limiter decide both in an encode.
  void setAppliedGain(std::size_t channelId, float gain) { input.appliedGains[channelId] = gain; }
  void setCustomDownmixGains(bool custom) { input.customDownmixGains = custom ? 1 : 0; }
  // Whether the pair limiter runs (startFigures sets it for an encode).
  void setLimiterOn(bool on) { input.limiterOn = on ? 1 : 0; }
  // The low-pass chains of the input stage made and tuned for its code at
  // `rate` (when the code asks for a low-pass).
  void startLowPass(float rate);
  // The post-roll of silence the request asks for (seconds).
  void setPostrollSilence(float seconds) { frames.postrollSilenceSec = seconds; }
  // What the last engine call of the encoder's set-up answered.
  std::int32_t engineResult() const { return frames.engineResult; }
  // The Zu encoder's declared word length (zuMaterialBitDepth), set at the
  // first frame.
  int zuDeclaredBitDepth() const { return zuDeclaredBitDepth_; }
  // Samples the frames counted for the speed.
  std::uint64_t processedSampleCount() const { return processedSamples; }
  // Whether a Zu frame that the input stage leaves as it was read may take
  // its samples straight from the file's integers (on by default; a test
  // turns it off to compare with the float road), and the frames that did.
  void useDirectFrames(bool on) { directFrames_ = on; }
  std::uint64_t directFrameCount() const { return directFrameCount_; }

  // The frame blocks the reads mix into and the reads of one element land
  // in (their samples are the caller's to fill and read; the blocks stay).
  const std::array<float*, maxChannels>& mixChannels() const { return mixSet; }
  const std::array<float*, maxChannels>& readChannels() const { return readSet; }
  // Whether anything only a running encode needs is held (frame blocks,
  // readers, encoders, exporters, meters of the tracks, panners, join and
  // engine buffers): none once the working state is released.
  bool holdsWorkingState() const;

  // The engine adapters and exporters of the encode, when there are.
  const v3dencWrapper* zuEncoder() const { return v3dEncoder.get(); }
  const ObjWavExporter* wavExport() const { return wavExporter.get(); }
  const ObjWavExporter* monoWavExport() const { return monoWavExporter.get(); }
  // Stand-ins a test or benchmark hands the run: how the set-up makes its
  // engine adapters, an adapter, exporter or decoder of their own.
  void makeCodecEncodersWith(std::function<std::unique_ptr<vimoCodecWrapper>()> make) {
    makeCodecEncoder = std::move(make);
  }
  void makeZuEncodersWith(std::function<std::unique_ptr<v3dencWrapper>()> make) { makeV3dEncoder = std::move(make); }
  void useZuEncoder(std::unique_ptr<v3dencWrapper> encoder) { v3dEncoder = std::move(encoder); }
  void useWavExporter(std::unique_ptr<ObjWavExporter> exporter) { wavExporter = std::move(exporter); }
  void useDecoder(std::unique_ptr<vimoDecoderWrapper> decoder) { this->decoder = std::move(decoder); }

 private:
  frame_phase frames;
  input_phase input;

  // The session's own frame figures, for its speed (reset by a preparation).
  std::uint64_t processingUs = 0;
  std::uint64_t processedSamples = 0;
  // How the set-up makes its engine adapters (tests give stand-ins).
  std::function<std::unique_ptr<vimoCodecWrapper>()> makeCodecEncoder = [] {
    return std::make_unique<vimoCodecWrapper>();
  };
  std::function<std::unique_ptr<v3dencWrapper>()> makeV3dEncoder = [] { return std::make_unique<v3dencWrapper>(); };

  int zuDeclaredBitDepth_ = 0;

  // ---- working state of an encode ----
  // Mix, read and output sets: 31 channels of the frame size each.
  std::vector<float> channelBuffers[3];
  std::array<float*, maxChannels> mixSet{};
  std::array<float*, maxChannels> readSet{};
  std::array<float*, maxChannels> outSet{};
  std::int32_t frameCapacity = 0;  // samples per channel the blocks hold
  // Ear samples the headphone render wrote, and whether a write of them
  // failed (the render delivers inside the engine's frame call).
  std::int64_t headphoneSamples = 0;
  bool headphoneWriteFailed = false;
  // Samples of the headphone WAV at full scale (the render clipped there);
  // the detail of warning 8192, also counted in input.clipCount.
  std::atomic<std::int64_t> headphoneClips{0};
  // Samples of the input (warning 16384) and of an ADM render (32768)
  // beyond full scale, capped by the writers: the details of those warnings,
  // also counted in input.clipCount.
  std::atomic<std::int64_t> inputClips{0};
  std::atomic<std::int64_t> admRenderClips{0};
  lds_meter meterIn;
  lds_meter meterOut;
  std::vector<std::unique_ptr<lds_meter>> trackMeters;
  low_pass_bank lowPassChains;
  std::array<peak_limiter, maxChannels> peakLimiters;
  std::unique_ptr<ObjWavExporter> wavExporter;
  std::unique_ptr<ObjWavExporter> monoWavExporter;
  Vimo::MixEngine::ADM::ADM_FrameProcessor admFrames;
  file_reader_cache readerSet;
  std::unique_ptr<v3dencWrapper> v3dEncoder;
  std::unique_ptr<vimoCodecWrapper> codecEncoder;
  std::unique_ptr<vimoDecoderWrapper> decoder;
  // The panners of the source being read (an album track's source), made
  // anew for the next one, whose objects would otherwise start ramped from
  // the places the previous track's objects ended at.
  std::int32_t pannerSource = -1;
  // Panner lists: kAdmPanners holds one per object index of ADM media; each
  // object element of file media (whose objects all have index 0) has a list
  // of its own under its id, or every block would ramp one object's gains
  // from another's place.
  static constexpr std::int32_t kAdmPanners = -1;
  std::map<std::int32_t, std::vector<std::unique_ptr<lyrpanWrapper>>> panners;
  std::vector<std::vector<std::int32_t>> zuInput;  // 24-bit frames for the 3D encoder
  // A direct frame: one element of the bed's own layout read at 0 dB, with
  // nothing in the input stage to change its samples, for the 3D encoder.
  // Its file's integers are read into zuInput and taken from there in one
  // pass (the 24-bit samples, the floats the meters and levels read, the
  // peaks), where the float road converted them four times over; the
  // samples are the same bit for bit. directAllowed_ is set by the frame
  // for its read, directRead_ by the read that took the direct road.
  bool directFrames_ = true;
  bool directAllowed_ = false;
  bool directRead_ = false;
  std::uint64_t directFrameCount_ = 0;
  std::array<std::int32_t*, maxChannels> directReads_{};
  // An album in one file is its tracks and their silences back to back:
  // each track's last frame hands on only its own samples, and the frames
  // the encoder or exporter takes are joined from them. The join holds up
  // to two frames per channel; joinFilled samples of it wait for the next
  // frame, and joinEncoded samples went on to the encoder.
  std::vector<float> joinBuffer;
  std::int32_t joinFilled = 0;
  std::int64_t joinEncoded = 0;
  // Where in the joined output a track begins whose first samples wait in
  // the join: the output meter measures each track's samples only, so it
  // starts afresh there (reserved for every track: no allocation per frame).
  std::vector<std::int64_t> outputMeterStarts;
  std::vector<float> meterPart;  // one track's part of such a frame, per channel
  std::vector<const std::int32_t*> zuInputPointers;
  // The channel gains (dB) handed on with a frame, kept so that a frame
  // allocates nothing.
  std::vector<float> zuGainsDb;
  std::int32_t missingMediaReads = 0;
  std::int32_t dirtyChannels = 0;  // read and mix channels an earlier frame may have written
  // The source's loudness element, looked up once per set-up and source.
  std::shared_ptr<enc_source_element> loudnessElement;
  std::int32_t loudnessElementSource = -1;
  std::vector<std::pair<std::int32_t, float>> programEntries;  // (element or group id, gain dB) of a frame

  // One element read of getSamples: 0, or -1. `direct`: read as the file's
  // integers (getSamples found the frame's only element fit for it).
  int readElement(enc_source& source, enc_source_element& element, float gain, file_type mediaType,
                  bool direct = false);
  // Whether every reader the run holds open reads integer samples: only
  // those read the same samples as integers as through floats (a float file
  // may hold values beyond full scale, which the float road counts and caps).
  bool readersHoldIntegers() const;
  // The element a programme of this one entry reads, when a direct read
  // can take it: an element or a group of one, at 0 dB, whose medium is in
  // the bed's layout; null otherwise.
  std::shared_ptr<enc_source_element> directElementOf(enc_source& source, const std::pair<std::int32_t, float>& entry);
  std::shared_ptr<enc_source_element> loudnessElementOf(enc_source& source);
  int limitPairWithTop(channel_id base, channel_id height, std::int32_t slot,
                       const std::array<float*, maxChannels>& channels, std::int32_t count, float& topReductionDb);
  int limitPair(channel_id base, channel_id height, std::int32_t slot, LayoutId layout,
                const std::array<float*, maxChannels>& channels, std::int32_t count);
  // Records a frame's failure for the pollers: -1.
  int frameFailed(enc_session_error error);
  // The reason of the engine refusal that failed this frame, when the engine
  // gave one, becomes the session's error reason (unless it has one).
  void keepEngineRefusal();
  // Where a frame given to the encoder lies: whether it is the encoder's
  // first and the output's last, a pre-roll or partial last frame, and the
  // end of the frame and of its output (for the exporters' last frame).
  struct encoder_frame {
    bool first = false;
    bool last = false;
    bool silence = false;
    bool partialLast = false;
    std::int64_t end = 0;
    std::int64_t total = 0;
    // The peaks of the frame's input channels as the frame was read, when
    // the input stage left its samples as they were: the levels take them
    // instead of a second pass over the same samples. Null otherwise.
    const std::array<float, maxChannels>* inputPeaks = nullptr;
    // Whether zuInput already holds the frame's 24-bit samples (a direct
    // frame), which the float road makes from the input channels.
    bool integers = false;
  };
  // Step 7 and the metering of processElementsFrame on one frame of the
  // input channels: 0 go on, -1 failed (error set), 7 no encoder.
  int encodeFrame(const std::array<float*, maxChannels>& inputs, const encoder_frame& frame);
  // Whether the frames go into one album file, joined across the tracks.
  bool joinsAlbumTracks() const;
  // Hands the frame's first `samples` samples to the join and encodes the
  // frames it completes (at the album's end, the rest padded): 0 or the
  // result of the failed encode.
  int joinAndEncode(enc_source& source, const std::array<float*, maxChannels>& inputs, std::int32_t samples, bool last);
  // Samples of a frame of `count` ending at `end` that lie before `total`.
  static std::int32_t exportLength(std::int64_t end, std::int64_t total, std::int32_t count);
  // Whether the session's only outputs are headphone renders.
  bool rendersOnly() const;
  // Raises input.maxLevels by the peaks of a frame's first `count` channels
  // (under the session's lock: status answers read them).
  // `known`: the channels' peaks when already taken (a channel without
  // samples at 0), else null.
  void raiseMaxLevels(const std::array<float*, maxChannels>& channels, std::int32_t count, std::int32_t samples,
                      const std::array<float, maxChannels>* known = nullptr);
  // The channels of the output loudness measurement and their levels, for
  // the frame of `count` samples that ends at `frame.end`; a joined frame
  // that crosses a track's start is measured in parts, the meter started
  // afresh for the new track.
  void measureOutput(const std::array<float*, maxChannels>& channels, std::int32_t count, const encoder_frame& frame);
  // The output loudness of `channelCount` channels of one block: the whole
  // measurement when `loudness` is set, else the true peak alone. `first`
  // marks the output's first block; `position` is the block's sample in
  // the output loudness log.
  void meterOutput(const float* const* channels, int channelCount, std::int32_t count, bool first, bool loudness,
                   std::int64_t position);

  // The frame itself: processElementsFrame's result.
  int runElementsFrame(enc_source& source, bool silence);

  enc_session& session_;
  const session_plan& plan_;
  loudness_decision loudness_;
  std::vector<output_reading> outputReadings_;
  std::vector<track_end> ended_;
  bool nextTrack_ = false;
};
