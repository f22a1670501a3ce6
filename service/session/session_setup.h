#pragma once

#include "service/core/session_codes.h"
#include "service/model/conf_group_settings.h"
#include "service/session/session_plan.h"
#include "service/tables/speaker_layouts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class configGroup;
class enc_config;
class enc_session;
class enc_source;
class enc_source_element;
class session_loudness;
class session_outputs;
class session_run;

// What a set-up decides of the session's own fields (those the state file
// saves and status answers report), kept until the set-up hands them to the
// session (enc_session::takeDecisions), which is their one writer. A field
// left empty is not decided and stays as it is.
struct session_decisions {
  std::optional<encoder_type> encoderType;
  std::optional<std::int64_t> subSessionStart;
  std::optional<float> durationSec;
  std::optional<std::int64_t> albumTotalSamples;
  std::optional<std::int64_t> samplesDone;
  std::optional<std::int32_t> speed;
  std::optional<float> zuBitrate;
  // The bit rates of the group's configs, all of them: a new encode's
  // start over (their peaks with them).
  std::optional<std::map<std::int32_t, float>> groupConfigBitrates;
  std::optional<std::int32_t> segmentMs;
  std::optional<std::string> errorReason;
  // The encode starts with the input loudness pass (else straight with
  // the frames).
  std::optional<bool> loudnessPassFirst;
  // The set-up refused: the session's status is failed.
  bool failed = false;
};

// The set-up of a session: reads its request (config or group, source,
// album track, output settings) and the service, fills the session's plan
// (session_plan) and readies the other phases of its session for the run
// (frames, input stage, loudness, outputs, engine adapters), for every
// encoder type (the earlier codec, conversions and metadata in one pass; Zu
// and headphone configs in one 3D encoder pass for a whole group), with the
// steps both share. Made for one set-up and dropped after it, with the
// session it sets up and the phases it readies: the plan it fills, the run,
// the loudness and the outputs (enc_session::setUp hands them).
class session_setup {
 public:
  static constexpr int maxChannels = kPlanChannels;

  session_setup(enc_session& session, session_plan& plan, session_run& run, session_loudness& loudness,
                session_outputs& outputs);

  session_setup(const session_setup&) = delete;
  session_setup& operator=(const session_setup&) = delete;

  // Chooses the set-up for the session's config or group: 0, or the code
  // that failed it (status 6 then). A group session whose group or first
  // config is gone, or a config of another user, fails with error 2.
  int prepare();
  int prepareFromConfigGroup();
  // One 3D encoder pass for every Zu and headphone config of the group (or
  // the stand-alone config when `group` is none): 0 or an error code.
  enc_session_error setupZuEncode(const std::shared_ptr<configGroup>& group);

  // Set-up of every encode but a Zu/headphone group: 0 or an error code.
  enc_session_error setupCodecEncode(const std::shared_ptr<enc_config>& config,
                                     const std::shared_ptr<configGroup>& group);
  // Frame size of a config (none: the session's own) at the plan's rate.
  std::int32_t frameSizeForConfig(const std::shared_ptr<enc_config>& config);

  // Set-up steps every encoder type shares (the Zu set-up reuses them).
  // Source, media, rate, element layouts and readiness: 0 or the error set.
  enc_session_error setupSourceChecks(std::shared_ptr<enc_source>& source);
  void setupBacksModes(const enc_source_element& loudnessElement);
  // Chooses bedLayout (custom render layout, then chooseBedLayout); the
  // layout before the choice. `zuRules`: the Zu set-up's stricter refusals.
  LayoutId setupBedLayout(enc_source& source, const io::swagger::server::model::Conf_group_settings& group,
                          bool zuRules);
  // The range of the source (or album track) to encode: 0 or the error set.
  enc_session_error setupSampleRange(enc_source& source, bool codecRules);
  // Raises the total of a gapless album with a file per track by the frame
  // padding of every track but the last, once the frame size is final.
  void padAlbumTotalToFrames();
  // What an encode counts and measures, reset: clips, limiter, output meter,
  // loudness target and gain, progress.
  void resetEncodeFigures(const enc_source_element& loudnessElement,
                          const io::swagger::server::model::Conf_group_settings& settings);
  // Sub-state 0 (input loudness pass first) or 2 (straight to the frames).
  // The caller holds mLock.
  void setupEncodingSubState(enc_source& source);

 private:
  // The phases of setupCodecEncode, in order; those that can fail answer 0
  // or the error they set (mEncodingError).
  struct CodecSetup;
  // Bed layout, frame size of the config, sample range and buffers.
  enc_session_error setupCodecFrames(CodecSetup& setup);
  // The group's custom downmix levels, else the loudness element's.
  static void readCodecDownmixGains(CodecSetup& setup);
  // Clip count, limiter, low-pass, output meter and loudness figures reset.
  void resetCodecFigures(const CodecSetup& setup);
  // The form of the WAV outputs; an earlier-codec encode of a source of at
  // most three channels converts.
  void chooseCodecConversion(CodecSetup& setup);
  // The group's loudness normalisation and standard, the output true peak.
  void setupCodecLoudness(const CodecSetup& setup);
  // What the loudness is decided from: the settings in force, the album's
  // figures, the owner's settings, and `group`'s (none: a stand-alone
  // earlier-codec config).
  loudness_request loudnessRequest(const io::swagger::server::model::Conf_group_settings* group) const;
  // The outputs carry the bed's channels (every encoder but the earlier codec).
  void mapBedOutputChannels(const CodecSetup& setup);
  // The earlier codec's encoder, pre-roll, carrier tail, low-pass, limiters
  // and gains: 0, sesErrVimoCodecLayout96k or sesErrVimoCodecLayout.
  enc_session_error setupVimoCodecEncoder(const CodecSetup& setup);
  // The outputs carry the earlier codec's carrier channels.
  void mapCarrierOutputChannels(const CodecSetup& setup);
  // The plan takes the channels the encoder is given.
  void takeEncoderChannels(const encoder_channels& channels);
  // The surround channels of the output meter.
  void setupOutputMeterSurrounds();
  // The output folder made and earlier outputs removed.
  void setupCodecOutputFolder(CodecSetup& setup);
  // The multichannel and mono WAV exporters the outputs ask for, started:
  // 0 or sesErrFileWriter.
  enc_session_error startCodecWavExports(const CodecSetup& setup);
  // The logs folder and loudness log, the sub-state, levels and pre-roll.
  void finishCodecSetup(const CodecSetup& setup);

  // The phases of setupZuEncode, in order; each answers 0 or the error it
  // set (mEncodingError).
  struct ZuSetup;
  // Bed layout, main config and frame size, sample range, buffers and meters.
  enc_session_error setupZuFrames(ZuSetup& setup);
  // The 3D encoder adapter made (sesErrCodecInit when unusable), the
  // engine plan's rate, frames, layouts and the loudness plan decided.
  enc_session_error setupZuEncoder(ZuSetup& setup);
  // The output time stamp, folder and logs folder; earlier outputs removed.
  void setupZuOutputFolder(ZuSetup& setup);
  // One config's output of the encoder (a skipped config answers 0 too).
  enc_session_error setupZuOutput(ZuSetup& setup, const std::shared_ptr<enc_config>& config);
  // The WAV exporter of the headphone output: 0, sesErrOutFileExists or
  // sesErrFileWriter.
  enc_session_error startZuHeadphoneExport(ZuSetup& setup, const std::string& folder);
  // Streaming segment time, downmix gains, limiters, upmix and the room of
  // the binaural rendering.
  void setupZuSegmentsAndGains(ZuSetup& setup);
  // Refuses an encode without outputs (sesErrZuVccLayout) or with a config
  // whose "OutFileType" gives no file (sesErrCodecInit, the key and value in
  // mErrorReason).
  enc_session_error checkZuOutputs(const ZuSetup& setup);
  // The session's own base name, the surround meter channels, the loudness
  // log and the sub-state.
  void finishZuSetup(ZuSetup& setup);

  // Hands what was decided since the last hand-over to the session; the
  // caller holds mLock when `locked`.
  void handOver(bool locked = true);
  // Decides the encoder type the steps after read.
  void decideEncoderType(encoder_type type);

  enc_session& session_;
  // Decided and not yet handed to the session.
  session_decisions decided_;
  // The encoder type as decided so far (the session's until the set-up
  // decides one).
  encoder_type encoderType_;
  // The bit rates of the group's configs decided so far.
  std::map<std::int32_t, float> bitrates_;
  // The plan being made: the session's own, which the phases read.
  session_plan& plan_;
  session_run& run_;
  session_loudness& loudness_;
  session_outputs& outputs_;
};
