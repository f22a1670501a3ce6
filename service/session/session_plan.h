#pragma once

#include "service/core/service_vocabulary.h"
#include "service/core/session_codes.h"
#include "service/model/conf_group_settings.h"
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
#include <string>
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

// What the 3D encoder is set up with: rate, frames, layouts, gains, upmix,
// loudness standard, headphone room and the outputs.
using engine_plan = v3dencWrapper::Settings;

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
