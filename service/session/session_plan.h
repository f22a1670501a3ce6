#pragma once

#include "service/core/service_vocabulary.h"
#include "service/core/session_codes.h"
#include "service/model/conf_group_settings.h"
#include "service/model/enc_hp_settings.h"
#include "service/model/enc_settings.h"
#include "service/sources/engines/v3denc_wrapper.h"
#include "service/sources/engines/vimo_codec_wrapper.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class configGroup;
class enc_config;
class enc_session;
class enc_source;
class enc_source_element;

// Channels a session frame carries.
inline constexpr int kPlanChannels = 31;
using channel_map = std::array<std::int32_t, kPlanChannels>;
inline constexpr channel_map unmappedChannelMap() {
  channel_map map{};
  map.fill(-1);
  return map;
}

// What a set-up refuses: the error and, where the code alone does not
// say it, why (a config's parameter and its value, say).
struct session_refusal {
  enc_session_error error = sesErrOk;
  std::string reason;
};

// The album track a session encodes: where the track lies in its album, how
// the album is written (one file or one per track, gapless) and the layout
// of its tracks (lengths, starts, silences after them, tracks cut short or
// starting beyond their source's end). Set when the session is created.
struct session_album {
  std::int32_t trackNr = 0;
  std::int32_t trackCount = 0;
  std::int32_t outToSameFile = 0;
  std::int32_t gapless = 0;
  std::int32_t oneSource = 0;
  std::int64_t totalSamples = 0;
  std::vector<std::int64_t> trackLengths;
  std::vector<std::int64_t> trackStarts;
  std::vector<std::int64_t> trackSilences;
  std::set<std::int32_t> tracksCut;
  std::set<std::int32_t> tracksStartBeyondEnd;
  std::vector<std::int32_t> trackSourceIds;
};

// The bed layout an encode takes of its source's layout, and where the
// bed's channels come from when the choice moved the source's speakers.
struct bed_choice {
  LayoutId layout = layoutMono;
  // The source-layout position each bed channel reads where the backs were
  // dropped or taken for the surrounds; -1 everywhere else.
  channel_map channelMap = unmappedChannelMap();
  // The source's speakers are laid out anew (warning sesWarnLayoutRemapped).
  bool remapped = false;
};
// The choice for a source layout, its backs mode and top routing, the
// encoder type, its object count and the layout a detected stream embeds
// (kept for a 5.1 or 7.1 bed when `useMediaLayout` or the type keeps it).
bed_choice chooseBedLayout(LayoutId sourceLayout, backs_mode backsMode, encoder_type encoderType,
                           top_mid_dmix_mode topRouting, std::int32_t objectCount, LayoutId embeddedLayout,
                           bool useMediaLayout);

// What the bed layout of an encode is chosen from.
struct layout_request {
  LayoutId programmed = layoutMono;  // the source's layout as its programme asks
  LayoutId own = layoutMono;         // the source's own layout (its medium's)
  LayoutId embedded = layoutUnset;   // the layout a detected stream embeds
  std::int32_t objectCount = 0;
  backs_mode backsMode = backsModeKeepAll;
  top_mid_dmix_mode topRouting = topMidDmixToHeights;
  encoder_type encoderType = encTypeVimoCodec;
  bool useMediaLayout = false;
  // A custom render layout of the group ("RenderLayoutMode" "Custom").
  bool customRender = false;
  LayoutId renderLayout = layoutMono;
  // The Zu set-up's stricter refusals of a custom layout.
  bool zuRules = false;
};
// The bed layout decided: the layout it was chosen from (the custom render
// layout when taken), the choice, and the warnings the decision raises
// (sesWarnCustomLayoutSmaller, sesWarnLayoutRemapped).
struct layout_plan {
  LayoutId programmed = layoutMono;
  bed_choice bed;
  std::uint64_t warnings = 0;
};
layout_plan planBedLayout(const layout_request& request);

// The downmix levels (dB) an encode takes: the group's custom ones (given its
// shared settings as they are now, none for a session of no group), else its
// source's loudness element's unless standard or all 0 dB.
struct downmix_plan {
  bool custom = false;
  float low = 0.0f;
  float high = 0.0f;
  float top = 0.0f;
};
downmix_plan planDownmixGains(const io::swagger::server::model::Conf_group_settings* groupSettings,
                              const enc_source& source);

// The range an encode reads and how its frames run: where it starts in its
// source, the samples it encodes (the silence after them among them), the
// pre-roll of an earlier-codec encode, the post-roll the request asks for
// and whether the last block is trimmed.
struct frame_plan {
  std::int64_t sampleStart = 0;
  std::int64_t totalSamples = 0;
  std::int64_t trailingSilence = 0;
  std::int32_t prerollSamples = 0;
  std::int32_t prerollFrames = 0;
  std::int32_t trimLastBlock = 0;
  float postrollSilenceSec = 0.0f;
  std::int32_t postrollSamples = 0;
};

// The range an encode reads: its frames, where the album track it encodes
// starts in its source, how long the outputs last, the warnings the range
// raises and what refuses it.
struct range_plan {
  frame_plan frames;
  std::int64_t subSessionStart = 0;
  float durationSec = 0.0f;
  std::uint64_t warnings = 0;  // sesWarnTocDuration
  // The album track the range reads; none for a whole source.
  std::optional<std::size_t> track;
  // What refuses the range: the track's place in its source
  // (sesErrTocDuration, sesErrTocStart: no duration then), or a range
  // without samples (sesErrZeroSamples); sesErrOk when nothing does.
  enc_session_error refusal = sesErrOk;
};
// The range of `album`'s track (when `inAlbum` and the track is in its
// tables) or of the whole source of `longestMedia` samples, the post-roll
// and pre-roll of `previous` kept (the whole source takes its post-roll).
// `codecRules`: the earlier codec's set-up, whose album in one file is
// refused only for its own track starting beyond its source, and lasts as
// its track rather than as the album.
range_plan planSampleRange(const session_album& album, bool inAlbum, const frame_plan& previous,
                           std::int64_t longestMedia, float sampleRate, bool codecRules);
// The album's total once the frame size is final: a gapless album with a
// file per track reads every track but the last in whole frames of
// `frameSize`; every other album keeps its total.
std::int64_t planAlbumTotal(const session_album& album, std::int32_t frameSize);

// The channels an encoder is given: its layout, their count and which
// speaker each carries (-1: none), and the channel of each speaker.
struct encoder_channels {
  LayoutId layout = layoutSurround5_1;
  std::int32_t count = 6;
  std::array<std::int32_t, kPlanChannels> toSpeaker{};
  std::map<std::int32_t, std::int32_t> ofSpeaker;
};
// The bed's own channels (every encoder but the earlier codec), `count`
// of them.
encoder_channels planBedChannels(LayoutId bedLayout, std::int32_t count);
// The earlier codec's carrier of a bed layout of `count` channels.
encoder_channels planCarrierChannels(LayoutId bedLayout, std::int32_t count);

// How an encode treats its loudness: the normalisation mode, whether the
// album's figures normalise it, the standard, whether the output's true peak
// is measured.
struct loudness_plan {
  max_il_mode normMode = maxILModeOff;
  std::int32_t albumNormalize = 0;
  std::int32_t standardId = -1;
  std::optional<LoudnessStandardDef> standard = LoudnessStandardDef();
  std::int32_t measureOutTruePeak = 0;
};
// The standard a group names: a built-in one, else the owner's custom one of
// that name (the id of a custom standard either way); the plan's standard
// stays where the name is neither.
void chooseLoudnessStandard(loudness_plan& plan, const std::string& name,
                            const std::map<std::int32_t, LoudnessStandardDef>& customStandards);
// Whether the output's true peak is measured: with a normalisation, or when
// the owner's loudness setting `calc` (negative: off) measures a programme
// whose loudness is not known.
std::int32_t measuresOutputTruePeak(max_il_mode normMode, int calc, const enc_source& source);

// What the loudness of an encode is decided from.
struct loudness_request {
  // The settings in force: kept where nothing decides them.
  loudness_plan current;
  // The group's shared settings; none for a stand-alone earlier-codec config.
  const io::swagger::server::model::Conf_group_settings* group = nullptr;
  // The album's input figures (-144 dB or below: not measured).
  float albumIntegratedIn = -145.0f;
  float albumTruePeakIn = -145.0f;
  // A gapless album or one of one source: a track normalisation of a Zu
  // encode takes the album's figures.
  bool albumJoined = false;
  // A Zu encode that carries a detected stream as it is: not normalised.
  bool carriedStream = false;
  // The owner's loudness setting (negative: off) and custom standards.
  int calc = 0;
  std::map<std::int32_t, LoudnessStandardDef> customStandards;
};
// The loudness of an earlier-codec encode, a conversion or a metadata
// encode: a group's normalisation mode and standard (an album mode takes the
// album's figures when both are measured), the output's true peak.
loudness_plan planCodecLoudness(const loudness_request& request, const enc_source& source);
// The loudness of a Zu or headphone encode: the same, with the group's
// settings always, a track mode taking the album's figures too where the
// album is read as one, and no normalisation of a carried stream.
loudness_plan planZuLoudness(const loudness_request& request, const enc_source& source);

// The pair limiters' release (samples), threshold (dB) and mix, over blocks
// of `blockSize`.
struct limiter_plan {
  std::int32_t release = 100;
  float thresholdDb = -0.1f;
  float mix = 0.7f;
  std::int32_t blockSize = 1024;
};

// What the earlier codec's encoder is set up with.
using codec_plan = vimoCodecWrapper::Settings;

// An earlier-codec encode decided: what refuses it (a layout the codec
// cannot carry: sesErrVimoCodecLayout, or not above 48 kHz:
// sesErrVimoCodecLayout96k), its frames with the pre-roll and the carrier's
// tail, and the codec's settings.
struct codec_encode_plan {
  enc_session_error refusal = sesErrOk;
  frame_plan frames;
  codec_plan codec;
};
// What an earlier-codec encode of the config's codec settings `vc` takes
// for a bed of `bedLayout` at `sampleRate` in frames of `frameSize`, of the
// range `range`: a pre-roll when the config activates one outside the
// "Movie" profile (none for an album track after the first whose album
// takes it on track 1 only: `laterTrackWithoutPreroll`), the decoder's
// latency of coded silence after a source that is no album track, and the
// group's upmix preset (`groupSettings`, none for a stand-alone config).
codec_encode_plan planCodecEncoder(const io::swagger::server::model::Enc_settings& vc,
                                   const io::swagger::server::model::Conf_group_settings* groupSettings,
                                   LayoutId bedLayout, float sampleRate, std::int32_t frameSize,
                                   const frame_plan& range, bool albumTrack, bool laterTrackWithoutPreroll);

// What the 3D encoder is set up with: rate, frames, layouts, gains, upmix,
// loudness standard, headphone room and the outputs.
using engine_plan = v3dencWrapper::Settings;

// "EncQuality" is read once (Enc_zu_settings::quality) and that reading has
// two uses, which read a text that names no quality differently: the bit-rate
// estimate takes it as the lowest quality, the output's quality selection as
// the selection that codes at the estimated bit rate.

// The Zu bit-rate estimate in kbit/s of a coding mode and quality (Custom:
// the lowest) for a layout of `channels` (one of them the LFE when
// `hasLfe`): raised to the next step of the bit-rate ladder, or kept above it.
float zuBitRateEstimate(zu_mode mode, enc_quality quality, float sampleRate, int channels, bool hasLfe);
// The same of an "EncQuality" text.
inline float zuBitRateEstimate(zu_mode mode, std::string_view quality, float sampleRate, int channels, bool hasLfe) {
  return zuBitRateEstimate(mode, encQualityOf(quality), sampleRate, channels, hasLfe);
}

// The configs of a Zu encode as a whole: the first whose coding mode
// refuses the source's rate (its reason then: the encoder would refuse it
// after the input was measured), how many render for headphones and code
// VCC, and whether any codes lossy.
struct zu_configs_plan {
  std::string refusal;  // empty: none refused
  int headphoneCount = 0;
  int vccCount = 0;
  bool anyLossy = false;
};
zu_configs_plan planZuConfigs(const std::vector<std::shared_ptr<enc_config>>& configs, float sampleRate);

// The frames the 3D encoder is told of: their count in frames of
// `frameSize`, the length of the source (the album's, read as one), and
// the tracks' lengths of a gapless album with a file per track (else none).
struct engine_frames {
  std::int32_t frameCount = 0;
  std::int64_t sourceLength = 0;
  std::vector<std::uint64_t> trackLengths;
};
engine_frames planEngineFrames(const session_album& album, std::int64_t totalSamples, std::int32_t frameSize);

// The type an output is encoded as, and named for: in a config group each
// output is its own config's type; a session of a stand-alone config (or
// of a group without one) keeps `current`, which the set-up may have
// turned into a conversion.
encoder_type planOutputEncoderType(encoder_type current, const enc_config* config, bool inGroup);

// The WAV outputs of an earlier-codec, conversion or metadata encode: an
// earlier-codec config of a source of at most three channels (not mono
// WAV files) converts instead; their form (WAV, FLAC or both, channel
// order, mono files) is the codec settings' for the codec and a
// conversion, the input settings' for the others.
struct codec_outputs {
  encoder_type encoderType = encTypeVimoCodec;
  bool converted = false;
  file_type fileType = fileTypeMultiWav;
  std::string channelOrder;
  bool monoWavs = false;
};
codec_outputs planCodecOutputs(const enc_config& config, encoder_type encoderType, file_type mediaType,
                               int mediaChannels);

// The output meter's surround pair: the positions of Ls and Rs in the
// encoder's layout (-1 both where it lacks either), or for the earlier
// codec's carrier the channels that carry them (0 for one it does not).
std::pair<std::int32_t, std::int32_t> planMeterSurrounds(LayoutId encLayout,
                                                         const std::map<std::int32_t, std::int32_t>& ofSpeaker,
                                                         bool carrier);

// What a Zu encode renders besides its outputs: the streaming segment time
// asked for (ms; 3000 for none), the upmix of a custom setting, the
// binaural rendering of a custom headphone setting and its room preset's
// room (the headphone LFE level the group's), unless a headphone config
// brought its own (`roomTaken`).
struct zu_rendering {
  std::int32_t segmentTargetMs = 3000;
  bool upmixOff = true;
  float upmixStrength = 1.0f;
  std::int32_t upmixPreset = 0;
  bool binauralOff = true;
  std::optional<v3dencHeadphoneRender::HeadphoneRoom> room;
};
zu_rendering planZuRendering(const io::swagger::server::model::Conf_group_settings& settings, bool roomTaken);

// Refuses a Zu encode without outputs (sesErrZuVccLayout) or with one whose
// config's "OutFileType" gives no file (sesErrCodecInit, naming the key and
// value): it would encode for nothing and end "OK" without its output.
session_refusal refuseUnwrittenOutputs(const std::vector<v3dencWrapper::Output>& outputs,
                                       const std::vector<std::shared_ptr<enc_config>>& configs);

// What one config's output of a Zu encode is decided from, besides the
// config.
struct zu_output_context {
  float sampleRate = 48000.0f;
  std::int32_t frameSize = 1024;
  LayoutId bedLayout = layoutMono;
  // Channels of the layout before the bed choice and whether the chosen
  // bed has an LFE: the bit-rate estimate's.
  std::int32_t layoutChannels = 0;
  bool hasLfe = false;
  bool headphoneTaken = false;  // an earlier config of the group renders for headphones
  bool anyLossy = false;        // a config of the group codes lossy: every output in blocks of 1024
  bool keepSourceRate = false;  // a ladder whose MP4 files keep the source's rate ("MP4forceSR")
};
// One config's output of a Zu encode: left out (the warning then: a second
// headphone config, a VCC config of a mono or stereo bed), its place in the
// bit-rate ladder, its estimated bit rate (kbit/s, none for headphones), the
// files it writes, the room of a headphone config and the output the 3D
// encoder is given (no paths yet).
struct zu_output_plan {
  std::uint64_t skipWarning = 0;  // sesWarnOneHeadphoneConfig, sesWarnVccSkipped
  bool headphones = false;
  bool inAbr = false;
  float bitRate = 0.0f;
  bool mp4 = false;
  bool raw = false;
  std::optional<std::int32_t> originalSampleRate;
  std::optional<v3dencHeadphoneRender::HeadphoneRoom> room;
  std::int32_t roomPreset = -1;
  v3dencWrapper::Output output;
};
zu_output_plan planZuOutput(const enc_config& config, const zu_output_context& context);
// The headphone room of a config's headphone settings.
v3dencHeadphoneRender::HeadphoneRoom headphoneRoomOf(const io::swagger::server::model::Enc_hp_settings& settings);

// What the set-up of a session decides before it is queued: the config of
// the encode, the rate and frame size, the bed layout and how the source's
// speakers map into it, the layout the encoder is given and its channel
// maps, the 3D encoder's settings and outputs, the loudness and frame plans.
// A record: the set-up (session_setup) fills it, the run, the loudness and
// the outputs read it; nothing that runs writes it.
struct session_plan {
  // Channels a session frame carries.
  static constexpr int maxChannels = kPlanChannels;

  std::shared_ptr<enc_config> config;
  // The configs the set-up took (a group's configs in their order).
  std::vector<std::int32_t> configIds;
  backs_mode backsMode = backsModeKeepAll;
  float sampleRate = 48000.0f;
  std::int32_t frameSize = 0;
  LayoutId bedLayout = layoutMono;
  // -1: speaker not in the source layout
  channel_map bedChannelMap = unmappedChannelMap();
  top_mid_dmix_mode topRouting = topMidDmixToHeights;
  std::int32_t useMediaLayout = 0;
  LayoutId encLayout = layoutSurround5_1;
  std::int32_t encChannelCount = 6;
  std::array<std::int32_t, maxChannels> encChannelToSpeaker{};
  std::map<std::int32_t, std::int32_t> speakerToEncChannel;
  // The 3D encoder's settings and outputs (a Zu or headphone encode).
  engine_plan engine;
  loudness_plan loudness;
  frame_plan frames;
};

// The frame size of an encode of `config` (none: 1024) at `sampleRate`:
// an earlier-codec "Movie" profile's video frame rate; a Zu stream detected
// in a multichannel medium of `source` keeps its block size, a lossy Zu mode
// takes 1024, 2048 or 4096 by rate, a Zu "Movie" profile its (or the
// source's video's) frame rate; 1024 for everything else.
std::int32_t planFrameSize(const enc_config* config, const enc_source* source, float sampleRate);

// The pair limiters of the loudness element's settings at `sampleRate`
// over blocks of `frameSize` (none set: 1024).
limiter_plan planPeakLimiters(const enc_source_element& loudnessElement, float sampleRate, std::int32_t frameSize);
