/*
 * Turns a session's settings, source and album data into plain plan values: bed layout, sample
 * range, frame size, loudness, encoder settings and outputs. The functions share no mutable state;
 * each works from its arguments, and refusals and warnings travel back as fields of the returned
 * plan, so the caller has to look at them before using the rest. Results feed one another: the bed
 * layout decides the channel maps and the codec's refusals, the frame size sets the limiter
 * blocks, the codec's tail, the album total and the engine's frame count, and the sample range is
 * the base the codec plan extends. Output plans are made per config and checked together once
 * their paths are filled in.
 */
#include "service/session/session_plan.h"

#include "service/core/enc_config.h"
#include "service/core/log_text.h"
#include "service/session/session_vocabulary.h"
#include "service/sources/enc_source.h"
#include "service/sources/engines/vimo_decoder_wrapper.h"
#include "service/tables/layout_channels.h"
#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

using io::swagger::server::model::Conf_group_settings;
namespace {

// The standard id of a group's custom standard: the first after the 16
// built-in ones.
constexpr std::int32_t kCustomLoudnessStandardId = 16;

// The rate is truncated to a whole number first, so 23.976 and 24 both give 1000, and 29.97 and 30
// both give 800. At 48 kHz these sizes divide a video frame evenly: 1000 samples are half a 24 fps
// frame, 960 half a 25 fps frame and 800 half a 30 fps frame. The sample rate itself plays no
// part, and a rate not listed falls back to 1024.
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

// Carrier layout of an earlier-codec encode: (channel count, layout id).
std::pair<std::int32_t, LayoutId> carrierOf(LayoutId bedLayout, std::int32_t channels) {
  // Count and layout are returned as a pair because they have to agree. `channels` matters just
  // for beds no case names: more than four channels give the 7.1 carrier, four or fewer give
  // stereo.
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
file_type wavFlacType(bool multi, bool flac) {
  // With both flags set one type stands for the pair of files. With neither set the result is
  // fileTypeUnknown, which leaves the form undecided rather than defaulting to WAV.
  return multi ? (flac ? fileTypeWavFlac : fileTypeMultiWav) : (flac ? fileTypeFlac : fileTypeUnknown);
}

// Room preset of "HeadphonePreset" (hpRoomPresetIds); -1 for a text that names none.
int headphonePresetOf(const std::string& text) {
  const std::int32_t* preset = findId(hpRoomPresetIds, text);
  return preset == nullptr ? -1 : *preset;
}

// Position of a channel id in a layout, -1 when the layout lacks it.
std::int32_t positionIn(LayoutId layout, std::int32_t channelId) {
  const ChannelInfo* channel = findLayoutChannel(layout, channelId);
  return channel == nullptr ? -1 : channel->index;
}

// The steps have to stay in ascending order, because zuBitRateEstimate takes the first one above
// its estimate. The array size is written out: a new step needs a new size, and a size too large
// would leave zeros at the end.
constexpr std::array<float, 57> kBitRateLadder = {
    48,   64,    80,    96,    128,   160,   192,   256,   320,   384,   448,   512,  576,  640,  704,
    768,  832,   896,   960,   1024,  1152,  1280,  1408,  1536,  1664,  1792,  1920, 2048, 2176, 2304,
    2560, 2816,  3072,  3328,  3584,  3840,  4096,  4352,  4608,  4864,  5120,  5632, 6144, 7168, 8192,
    9216, 10240, 11264, 12288, 13312, 14336, 15360, 16384, 18432, 20480, 22528, 24576};

}  // namespace

std::int32_t frameSizeForFrameRate(double frameRate) { return frameSizeForRate(frameRate); }

bed_choice chooseBedLayout(LayoutId sourceLayout, backs_mode backsMode, encoder_type encoderType,
                           top_mid_dmix_mode topRouting, std::int32_t objectCount, LayoutId embeddedLayout,
                           bool useMediaLayout) {
  const LayoutId L = sourceLayout;
  bed_choice choice;
  const auto mark = [&choice] { choice.remapped = true; };
  // Every exit goes through here, so the result carries the flag set so far and, unless the last
  // stage ran, a channel map of -1 throughout.
  const auto done = [&choice](LayoutId layout) {
    choice.layout = layout;
    return choice;
  };
  const bool typeKeepsEmbedded =
      encoderType == encTypeVimoCodec || encoderType == encTypeConvert || encoderType == encTypeHeadphone;
  // This comes before the backs mode and top routing, so neither alters an embedded layout. The
  // types outside `typeKeepsEmbedded` need `useMediaLayout` for it.
  if ((L == layoutSurround5_1 || L == layoutSurround7_1) && isMultichannelLayout(embeddedLayout) &&
      (typeKeepsEmbedded || useMediaLayout))
    return done(embeddedLayout);

  const bool keepAll = backsMode == backsModeKeepAll;
  const bool toCenterTop = topRouting == topMidDmixToCenterTop;
  LayoutId C = L;
  // A conversion is settled wholly inside this branch: the backs mode has no influence and no
  // channel map is built. The range test below compares LayoutId values, so it depends on the
  // order of that enumeration.
  if (encoderType == encTypeConvert) {
    // Only the 7.1.2 to 9.1.2 beds with objects change.
    if (objectCount == 0 || L < layout7_1_2 || L > layout9_1_2) return done(L);
    if (L == layout7_1_2 || L == layout9_1_2) {
      mark();
      return done(layoutVimo11_1Ext);
    }
    if (L == layout5_1_2) {
      mark();
      return done(layoutVimo9_1);
    }
    // A bed inside the range that neither case names keeps its layout, without the remap flag.
    return done(L);
  }
  if (encoderType == encTypeVimoCodec || encoderType == encTypeHeadphone) {
    if (isLayout7_1_6To9_1_2(L)) {
      mark();
      // Backs mode and top routing choose independently. With backs kept, center-top routing gives
      // layoutVimo13_1Ext and heights give layoutVimo11_1Ext; with backs dropped the same two
      // routings give layoutVimo11_1 and layoutVimo9_1.
      C = keepAll ? (toCenterTop ? layoutVimo13_1Ext : layoutVimo11_1Ext)
                  : (toCenterTop ? layoutVimo11_1 : layoutVimo9_1);
    } else if (L == layout7_1_2) {
      mark();
      C = keepAll ? layoutVimo11_1Ext : layoutVimo9_1;
    } else if (L == layout5_1_2) {
      mark();
      C = layoutVimo9_1;
    }
    // With the backs kept the map stays at -1 even if the layout has changed; the map describes
    // dropped or exchanged backs and nothing else.
    if (keepAll) return done(C);
  } else {
    // The remaining encoder types take a bed with its backs as it is: a 7.1.2 source stays
    // layout7_1_2 here, where the codec branch above would have made it layoutVimo11_1Ext.
    if (keepAll) return done(L);
    if (isLayout7_1_6To9_1_2(L)) {
      mark();
      C = toCenterTop ? layoutVimo11_1 : layoutVimo9_1;
    } else if (L == layout7_1_2) {
      mark();
      C = layoutVimo9_1;
    } else if (L == layout5_1_2) {
      // Returns ahead of the map stage, so a 5.1.2 bed has no channel map here, while in the codec
      // branch it goes on and gets one when the backs are dropped.
      mark();
      return done(layoutVimo9_1);
    }
  }

  // Backs not kept: a 7-channel-based bed becomes its 5-channel-based form.
  if (findLayoutChannel(C, channelNumber(channelLb)) != nullptr) {
    // The targets picked above for dropped backs are already the smaller forms, so the Ext cases
    // here serve sources that came in with such a layout. A layout with backs but no smaller form
    // listed passes through unchanged.
    switch (C) {
      case layoutSurround7_0:
        C = layoutSurround5_0;
        break;
      case layoutSurround7_1:
        C = layoutSurround5_1;
        break;
      case layoutVimo11_1Ext:
        C = layoutVimo9_1;
        break;
      case layoutVimo13_1Ext:
        C = layoutVimo11_1;
        break;
      case layoutVimo11_0Ext:
        C = layoutVimo9_0;
        break;
      case layoutVimo13_0Ext:
        C = layoutVimo11_0;
        break;
      default:
        break;
    }
  }
  // Each channel of the new bed looks up its speaker's position in L. Going from 7.1 to 5.1, the
  // front channels find their old positions; a speaker L does not have yields -1.
  if (!keepAll && C != L) {
    const bool backsForSurrounds = backsMode == backsModeDiscardSurrounds;
    for (const ChannelInfo& channel : getLayoutChannelTable(C)) {
      // Keeps the index inside the fixed-size map, and skips table entries that have no position.
      if (channel.index < 0 || channel.index >= kPlanChannels) continue;
      std::int32_t id = channel.channelId;
      // With the surrounds discarded, the bed's Ls and Rs keep their own places but read the
      // source's Lb and Rb. Only the looked-up id is exchanged, not the position written to.
      if (backsForSurrounds && channelAt(id) == channelLs) id = channelNumber(channelLb);
      if (backsForSurrounds && channelAt(id) == channelRs) id = channelNumber(channelRb);
      choice.channelMap[static_cast<std::size_t>(channel.index)] = positionIn(L, id);
    }
  }
  return done(C);
}

// The custom render layout is settled first, because the bed is then chosen from whichever layout
// wins. A custom layout that cannot be taken is not an error: it raises a warning and the
// programmed layout stays in force.
layout_plan planBedLayout(const layout_request& request) {
  layout_plan plan;
  LayoutId L = request.programmed;
  const LayoutId V = request.embedded;
  if (request.customRender) {
    const LayoutId R = request.renderLayout;
    const LayoutId S = request.own;
    if (isMultichannelLayout(V)) {
      // A stream with its own multichannel layout keeps it. The custom layout is not taken even if
      // it is larger, and the warning comes up whenever the two differ.
      if (R != V) plan.warnings |= sesWarnCustomLayoutSmaller;
    } else {
      // The tests compare with the source's own layout, not the programmed one, and use LayoutId
      // values as a size order. Inserting or moving an enumerator would change which layouts are
      // refused.
      bool forbidden = false;
      if (S == layout7_1_2)
        forbidden = R < layoutVimo11_1Ext;
      else if (S == layout5_1_2)
        forbidden = request.zuRules ? (R < layoutVimo9_1 || R > layoutVimo11_1) : R < layoutVimo9_1;
      else if (request.zuRules && S == layoutSurround7_1)
        forbidden = R < layoutVimo11_1Ext;
      else if (request.zuRules && S == layoutSurround5_1)
        forbidden = R >= layoutVimo11_1Ext;
      else
        forbidden = R < S;
      // A layout without channels would encode silence.
      if (!layoutHasChannels(R)) forbidden = true;
      if (forbidden)
        plan.warnings |= sesWarnCustomLayoutSmaller;
      else
        L = R;
    }
  }
  plan.programmed = L;
  // A custom layout passes through the same backs and routing rules as a source's. The positions
  // in the resulting channel map therefore refer to `plan.programmed`, which may be the custom
  // layout rather than the source's own.
  plan.bed = chooseBedLayout(L, request.backsMode, request.encoderType, request.topRouting, request.objectCount, V,
                             request.useMediaLayout);
  if (plan.bed.remapped) plan.warnings |= sesWarnLayoutRemapped;
  // A bed of 7.1.2 to 9.1.2 encoded in another layout is remapped, also
  // where the choice above did not make the change: 5.1.2 and 7.1.2 took
  // their programme's 9.1 or 11.1 when their medium was laid out (their top
  // sides split over the heights and height surrounds).
  if (const LayoutId own = request.own; own >= layout7_1_2 && own <= layout9_1_2 && plan.bed.layout != own)
    plan.warnings |= sesWarnLayoutRemapped;
  return plan;
}

// A built-in standard wins over a custom one of the same name. Custom standards all get the same
// id, so the definition copied into the plan, not the id, tells them apart. Where two custom ones
// share a name, the one with the lowest key is taken.
void chooseLoudnessStandard(loudness_plan& plan, const std::string& name,
                            const std::map<std::int32_t, LoudnessStandardDef>& customStandards) {
  const std::int32_t id = loudnessStandardIdFromName(name);
  const auto builtIn = loudnessStandards.get().find(id);
  if (builtIn != loudnessStandards.get().end()) {
    plan.standard = builtIn->second;
    plan.standardId = id;
    return;
  }
  // Set before the search, so a name found nowhere still leaves the custom id, paired with the
  // standard the plan held on entry.
  plan.standardId = kCustomLoudnessStandardId;
  for (const auto& [customId, standard] : customStandards) {
    if (standard.Name == name) {
      plan.standard = standard;
      return;
    }
  }
}

std::int32_t measuresOutputTruePeak(max_il_mode normMode, int calc, const enc_source& source) {
  // A negative setting overrides even an active normalisation.
  if (calc < 0) return 0;
  std::int32_t measure = normMode != maxILModeOff ? 1 : 0;
  // Looks at the first programme alone. With normalisation off and its loudness not valid, `calc`
  // 1 gives 1 and `calc` 0 gives 0.
  if (calc >= 1) {
    const auto programmes = source.getPrograms();
    if (!programmes.empty() && programmes.front().getLoudness().getLoudnessValid() == 0) measure = 1;
  }
  return measure;
}

// The order of the Zu tests is a priority: the block size of a detected stream comes first, then
// the lossy sizes, then the "Movie" profile. A lossy config therefore ignores the profile's frame
// rate.
std::int32_t planFrameSize(const enc_config* config, const enc_source* source, float sampleRate) {
  if (config == nullptr) return 1024;
  switch (config->enc_type) {
    case encTypeVimoCodec:
      return config->vcSettings.getProfile() == "Movie" ? frameSizeForRate(config->vcSettings.getFramerate()) : 1024;
    case encTypeZu: {
      if (source != nullptr) {
        if (const auto element = source->getLoudnessElement()) {
          const auto media = source->getMediaElement(element->mediaId);
          // All of these have to hold before the source's block size is kept; if one fails, the
          // size comes from the config as for any other source.
          if (media && media->codecScan.detected != 0 && source->blockSize > 0 &&
              isMultichannelLayout(source->detectedLayout))
            return source->blockSize;
        }
      }
      const auto& zu = config->zuSettings;
      // The limits belong to the lower size: 48000 Hz gives 1024, 96000 Hz gives 2048 and 192000
      // Hz gives 4096. At these three rates a block lasts the same time, so it matches the
      // 1024-sample blocks at 48 kHz that planZuOutput sets for lossy outputs.
      if (zu.codingMode() == zuModeLossy) return sampleRate > 96000.0f ? 4096 : sampleRate > 48000.0f ? 2048 : 1024;
      if (zu.getProfile() == "Movie") {
        double rate = zu.getFramerate();
        // A video rate of 0 counts as unknown and leaves the configured rate in place.
        if (zu.getUseFPSfromVideo() != 0 && source != nullptr && source->video.frameRate != 0.0f)
          rate = source->video.frameRate;
        return frameSizeForRate(rate);
      }
      return 1024;
    }
    default:
      return 1024;
  }
}

// A setting out of range is replaced by its default, not clamped to the nearest limit: a
// distribution of 120 gives a mix of 0.7, not 1.0, and a threshold of 2 dB gives -0.1 dB. A
// threshold of exactly 0 dB is kept.
limiter_plan planPeakLimiters(const enc_source_element& loudnessElement, float sampleRate, std::int32_t frameSize) {
  const auto& bed = loudnessElement.bedSettings;
  limiter_plan plan;
  // The release is multiplied by the rate to get samples: 0.5 at 48000 Hz gives 24000. Anything
  // that truncates to 0 or is negative becomes 100.
  plan.release = static_cast<std::int32_t>(sampleRate * static_cast<float>(bed.getAutoGainRelease()));
  if (plan.release <= 0) plan.release = 100;
  plan.mix = static_cast<float>(bed.getAutoGainDistribution() / 100.0);
  if (plan.mix < 0.0f || plan.mix > 1.0f) plan.mix = 0.7f;
  plan.thresholdDb = static_cast<float>(bed.getAutoGainLimiterMaxval());
  if (plan.thresholdDb > 0.0f) plan.thresholdDb = -0.1f;
  plan.blockSize = frameSize > 0 ? frameSize : 1024;
  return plan;
}

// Starts from a copy of `previous`, so fields not assigned below, the pre-roll among them, carry
// over. A refusal over the track's place returns early, with the frames partly filled and the
// duration still 0.
range_plan planSampleRange(const session_album& album, bool inAlbum, const frame_plan& previous,
                           std::int64_t longestMedia, float sampleRate, bool codecRules) {
  range_plan range;
  range.frames = previous;
  frame_plan& frames = range.frames;
  // The number has to be valid in all three tables, since each is indexed with it below. If one is
  // too short, the range falls back to the whole source instead of reading past the end.
  const bool track = inAlbum && album.trackNr >= 0 &&
                     static_cast<std::size_t>(album.trackNr) < album.trackLengths.size() &&
                     static_cast<std::size_t>(album.trackNr) < album.trackStarts.size() &&
                     static_cast<std::size_t>(album.trackNr) < album.trackSilences.size();
  if (track) {
    const auto i = static_cast<std::size_t>(album.trackNr);
    range.track = i;
    frames.totalSamples = album.trackLengths[i] + album.trackSilences[i];
    range.subSessionStart = frames.sampleStart = album.trackStarts[i];
    frames.trailingSilence = album.trackSilences[i];
    // The silence is left out of this test because it is not read from the source. A track
    // starting at 480000 with 96000 samples ends at 576000 and is refused if the longest medium
    // has 500000.
    if (frames.sampleStart + album.trackLengths[i] > longestMedia) {
      range.refusal = sesErrTocDuration;
      return range;
    }
    const bool cut = album.tracksCut.count(album.trackNr) != 0;
    const bool beyond = album.tracksStartBeyondEnd.count(album.trackNr) != 0;
    // In a joined file, a cut in any track raises the warning, whichever track this session
    // encodes. With a file per track, only the session's own track counts.
    if (album.outToSameFile != 0) {
      if (!album.tracksCut.empty()) range.warnings |= sesWarnTocDuration;
      if (codecRules ? beyond : !album.tracksStartBeyondEnd.empty()) range.refusal = sesErrTocStart;
    } else {
      if (cut) range.warnings |= sesWarnTocDuration;
      if (beyond) range.refusal = sesErrTocStart;
    }
    if (range.refusal != sesErrOk) return range;
  } else {
    frames.totalSamples = longestMedia;
    frames.sampleStart = range.subSessionStart = frames.trailingSilence = 0;
    // Post-roll is added in this branch alone; an album track gets its silence from the album's
    // tables. 2.5 s at 48000 Hz adds 120000 samples to the total.
    if (frames.postrollSilenceSec > 0.0f) {
      frames.postrollSamples = static_cast<std::int32_t>(frames.postrollSilenceSec * sampleRate);
      frames.totalSamples += frames.postrollSamples;
    }
  }
  range.durationSec = static_cast<float>(frames.totalSamples) / sampleRate;
  // Under the other set-ups an album in one file lasts as long as the whole album, so this
  // replaces the track's duration just computed.
  if (!codecRules && album.outToSameFile != 0) range.durationSec = static_cast<float>(album.totalSamples) / sampleRate;
  // The total includes the silence, so a track of length 0 followed by silence is not refused
  // here.
  if (frames.totalSamples == 0) range.refusal = sesErrZeroSamples;
  return range;
}

std::int64_t planAlbumTotal(const session_album& album, std::int32_t frameSize) {
  // A gapless album with a file per track reads every track in whole
  // frames, its last one padded with silence (each file ends with its
  // track), so the album's frames run that padding longer than the tracks
  // add up to; only the last track ends where it ends. An album in one file
  // joins its tracks and is as long as they are.
  if (album.totalSamples == 0 || frameSize <= 0 || album.outToSameFile != 0 || album.gapless == 0)
    return album.totalSamples;
  // The shorter table sets the limit, so both can be indexed safely in the loop.
  const std::size_t count = std::min(album.trackLengths.size(), album.trackSilences.size());
  if (count == 0) return album.totalSamples;
  const std::int64_t n = frameSize;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t piece = album.trackLengths[i] + album.trackSilences[i];
    // Rounds up to whole frames except for the last track. With frames of 1024 and two tracks of
    // 1500 samples, the total is 2048 + 1500 = 3548 instead of 3000.
    total += i + 1 < count ? (piece + n - 1) / n * n : piece;
  }
  return total;
}

// `count` is stored as given and not checked against the layout's table. The speaker-to-channel
// map is built from the finished `toSpeaker` array, so the two directions agree.
encoder_channels planBedChannels(LayoutId bedLayout, std::int32_t count) {
  encoder_channels channels;
  channels.count = count;
  channels.layout = bedLayout;
  // The member starts out as zeros, and the loop below takes 0 for a speaker, so unused channels
  // have to be set to -1 first.
  channels.toSpeaker.fill(-1);
  for (const ChannelInfo& channel : getLayoutChannelTable(bedLayout))
    if (channel.index >= 0 && channel.index < kPlanChannels)
      channels.toSpeaker[static_cast<std::size_t>(channel.index)] = channel.channelId;
  for (std::int32_t k = 0; k < kPlanChannels; ++k)
    if (channels.toSpeaker[static_cast<std::size_t>(k)] >= 0)
      channels.ofSpeaker[channels.toSpeaker[static_cast<std::size_t>(k)]] = k;
  return channels;
}

// `count` is the bed's channel count and serves just to pick a carrier; the plan's own count is
// the carrier's. A 5.1 bed gives a three-channel carrier: entries 0 to 2 are filled and the others
// stay -1.
encoder_channels planCarrierChannels(LayoutId bedLayout, std::int32_t count) {
  encoder_channels channels;
  const auto [carrierChannels, carrierLayout] = carrierOf(bedLayout, count);
  channels.count = carrierChannels;
  channels.layout = carrierLayout;
  channels.toSpeaker.fill(-1);
  for (std::int32_t j = 0; j < channels.count; ++j) {
    const std::int32_t s = carrierChannelIndex(j, channels.count);
    channels.toSpeaker[static_cast<std::size_t>(j)] = s;
    channels.ofSpeaker[s] = j;
  }
  return channels;
}

// The layout refusals come first and return with the range as it was passed in and the codec
// settings at their defaults.
codec_encode_plan planCodecEncoder(const io::swagger::server::model::Enc_settings& vc,
                                   const Conf_group_settings* groupSettings, LayoutId bedLayout, float sampleRate,
                                   std::int32_t frameSize, const frame_plan& range, bool albumTrack,
                                   bool laterTrackWithoutPreroll) {
  codec_encode_plan plan;
  plan.frames = range;
  // Tested before the general refusal, so these three layouts report the rate as the reason
  // whenever it is above 48 kHz.
  if (sampleRate > 48000.0f &&
      (bedLayout == layoutVimo10_1 || bedLayout == layoutVimo11_1 || bedLayout == layoutVimo13_1Ext)) {
    plan.refusal = sesErrVimoCodecLayout96k;
    return plan;
  }
  if (isRefusedByVimoCodec(bedLayout)) {
    plan.refusal = sesErrVimoCodecLayout;
    return plan;
  }
  frame_plan& frames = plan.frames;
  // Clears a pre-roll carried over in `range`; otherwise it would survive when the config asks for
  // none.
  frames.prerollSamples = 0;
  // The time is in milliseconds and the result is rounded to the nearest sample: 500 ms at 48000
  // Hz gives 24000.
  if (vc.getPreRollActivate() && vc.getProfile() != "Movie" && !laterTrackWithoutPreroll)
    frames.prerollSamples = static_cast<std::int32_t>(vc.getPreRollTime() * sampleRate / 1000.0 + 0.5);
  if (!albumTrack) {
    // Whoever decodes the carrier hears each unit a decoder latency after
    // it is carried: the carrier goes on that long after the source (coded
    // silence), or the source's last units never come out of a decoder.
    const std::int32_t tail = vimoDecoderWrapper::latencyFor(frameSize);
    // Both figures grow together because `totalSamples` includes the trailing silence. Raising one
    // alone would move the point where the source's samples end.
    frames.totalSamples += tail;
    frames.trailingSilence += tail;
  }
  plan.codec.sampleRate = sampleRate;
  plan.codec.bitRate = frameSize;
  plan.codec.inputLayout = bedLayout;
  // A preset name that is not known leaves the codec's upmix setting untouched.
  if (groupSettings != nullptr)
    if (const int preset = upmixPresetIndex(groupSettings->getVimomaticPreset()); preset >= 0)
      plan.codec.upmix = vimoCodecWrapper::Upmix{preset, groupSettings->getVimomaticStrength()};
  return plan;
}

// Begins with the settings in force, so without a group the mode and standard stay as they are and
// just the true-peak decision is made afresh.
loudness_plan planCodecLoudness(const loudness_request& request, const enc_source& source) {
  loudness_plan plan = request.current;
  if (request.group != nullptr) {
    plan.normMode = request.group->getLdsMaxILmode();
    // Both album figures have to lie above -144 dB. The request's default of -145 therefore
    // switches album normalisation off until both are measured.
    plan.albumNormalize =
        plan.normMode == maxILModeAlbum && request.albumIntegratedIn > -144.0f && request.albumTruePeakIn > -144.0f ? 1
                                                                                                                    : 0;
    chooseLoudnessStandard(plan, request.group->getLdsStandard(), request.customStandards);
  }
  // Has to follow the choice of `normMode`, which it reads.
  plan.measureOutTruePeak = measuresOutputTruePeak(plan.normMode, request.calc, source);
  return plan;
}

loudness_plan planZuLoudness(const loudness_request& request, const enc_source& source) {
  // Without a group, default-constructed settings stand in, so the mode and standard come from
  // those defaults rather than from `request.current`.
  const Conf_group_settings settings = request.group != nullptr ? *request.group : Conf_group_settings();
  loudness_plan plan = request.current;
  // Turning the mode off for a carried stream also makes `albumNormalize` 0, since both of its
  // cases need an album or track mode. The true peak may still be measured because of `calc`.
  plan.normMode = request.carriedStream ? maxILModeOff : settings.getLdsMaxILmode();
  plan.albumNormalize =
      request.albumIntegratedIn > -144.0f && request.albumTruePeakIn > -144.0f &&
              (plan.normMode == maxILModeAlbum || (plan.normMode == maxILModeTrack && request.albumJoined))
          ? 1
          : 0;
  plan.measureOutTruePeak = measuresOutputTruePeak(plan.normMode, request.calc, source);
  chooseLoudnessStandard(plan, settings.getLdsStandard(), request.customStandards);
  return plan;
}

v3dencHeadphoneRender::HeadphoneRoom headphoneRoomOf(const io::swagger::server::model::Enc_hp_settings& hp) {
  v3dencHeadphoneRender::HeadphoneRoom room;
  room.headSize = hp.getHeadSize();
  room.roomSize = hp.getRoomSize();
  room.speakerDistance = hp.getSpeakerDistance();
  room.earlyLevelDb = hp.getEarlyRevLevel();
  room.lateLevelDb = hp.getReverbLevel();
  room.damping = hp.getReverbDamping();
  room.lfeLevelDb = hp.getHeadphoneLFElevel();
  return room;
}

// A config that is left out returns early with `skipWarning` set and `output` not filled in, so
// the caller has to test that field before taking the output.
zu_output_plan planZuOutput(const enc_config& config, const zu_output_context& context) {
  zu_output_plan plan;
  const zu_mode mode = config.zuSettings.codingMode().value_or(zuModeLossless);
  float rate = context.sampleRate;
  std::int32_t block = context.frameSize;
  const enc_quality quality = config.zuSettings.quality();
  if (config.enc_type == encTypeHeadphone) {
    // The caller keeps track of this across the group's configs; nothing here remembers an earlier
    // call.
    if (context.headphoneTaken) {
      plan.skipWarning = sesWarnOneHeadphoneConfig;
      return plan;
    }
    plan.headphones = true;
  } else {
    plan.inAbr = config.zuSettings.getInABR() != 0;
    if (mode == zuModeVcc && (context.bedLayout == layoutMono || context.bedLayout == layoutStereo)) {
      plan.skipWarning = sesWarnVccSkipped;
      return plan;
    }
    if (mode == zuModeLossy) {
      // The rate is only ever lowered: 96000 Hz becomes 48000, while 44100 Hz stays as it is.
      if (context.sampleRate > 48000.0f) {
        rate = 48000.0f;
        // A ladder that mixes rates keeps the source's rate in its MP4
        // files when the group asks for it.
        if (context.keepSourceRate) plan.originalSampleRate = static_cast<std::int32_t>(context.sampleRate);
      }
      block = 1024;
    }
  }
  if (!plan.headphones) {
    plan.bitRate = zuBitRateEstimate(mode, quality, context.sampleRate, context.layoutChannels, context.hasLfe);
  } else {
    plan.room = headphoneRoomOf(config.hpSettings);
    plan.roomPreset = config.hpSettings.getRoomPreset();
  }
  v3dencWrapper::Output& output = plan.output;
  // refuseUnwrittenOutputs uses this id to find the config an output belongs to.
  output.group = config.conf_id;
  output.kind = plan.headphones ? v3dencWrapper::kindHeadphones : v3dencWrapper::outputKind(mode);
  // Converts kbit/s to bit/s: 448 becomes 448000. A headphone output has no estimate, so its
  // target is 0.
  output.targetBitRate = plan.bitRate * 1000.0f;
  output.sampleRate = rate;
  output.blockSize = context.anyLossy ? 1024 : block;
  output.quality = quality;
  if (!plan.headphones) {
    // A fragmented file counts as M4A from here on and so sets `mp4`. A type that names no known
    // file leaves both `mp4` and `raw` false.
    std::optional<file_type> type = config.zuSettings.outFileType();
    if (type == fileTypeFragmented) type = fileTypeM4a;
    plan.mp4 = type == fileTypeMp4 || type == fileTypeM4a;
    plan.raw = type == fileTypeV3ds;
  }
  return plan;
}

// Stops at the first refused config, so the counts and `anyLossy` are complete only while
// `refusal` is empty.
zu_configs_plan planZuConfigs(const std::vector<std::shared_ptr<enc_config>>& configs, float sampleRate) {
  zu_configs_plan plan;
  for (const auto& config : configs) {
    if (config->enc_type == encTypeZu && !zuModeTakesRate(config->zuSettings.codingMode(), sampleRate)) {
      // The cast to a whole number keeps decimals out of the message: std::to_string of the float
      // would print 96000.000000.
      plan.refusal = "invalid sample rate " + std::to_string(static_cast<long long>(sampleRate)) + " Hz for Zu \"" +
                     logText(config->zuSettings.getEncType()) + "\" of config " + std::to_string(config->conf_id) +
                     " (it takes sources at " + zuModeRatesText(config->zuSettings.codingMode()) + ")";
      return plan;
    }
    const std::optional<zu_mode> mode = config->zuSettings.codingMode();
    if (config->enc_type == encTypeHeadphone)
      ++plan.headphoneCount;
    else if (mode == zuModeVcc)
      ++plan.vccCount;
    if (config->enc_type == encTypeZu && mode == zuModeLossy) plan.anyLossy = true;
  }
  return plan;
}

// A session of no album has both flags at 0 and so takes its own `totalSamples`. The other cases
// read `album.totalSamples`, which has to hold the final total by then.
engine_frames planEngineFrames(const session_album& album, std::int64_t totalSamples, std::int32_t frameSize) {
  engine_frames frames;
  frames.sourceLength = album.outToSameFile == 0 && album.gapless == 0 ? totalSamples : album.totalSamples;
  // Rounds up so that a partly filled last frame counts: 3548 samples in frames of 1024 give 4.
  // The std::max keeps a frame size of 0 from dividing by zero.
  frames.frameCount = static_cast<std::int32_t>((frames.sourceLength + frameSize - 1) / std::max(frameSize, 1));
  if (album.outToSameFile == 0 && album.gapless != 0)
    for (std::size_t i = 0; i < album.trackLengths.size() && i < album.trackSilences.size(); ++i)
      frames.trackLengths.push_back(static_cast<std::uint64_t>(album.trackLengths[i] + album.trackSilences[i]));
  return frames;
}

encoder_type planOutputEncoderType(encoder_type current, const enc_config* config, bool inGroup) {
  return inGroup && config != nullptr ? config->enc_type : current;
}

// A codec config turned into a conversion remains distinct from one that asked for a conversion:
// `converted` is true for the first alone, and it then takes its channel order and file type from
// the codec settings.
codec_outputs planCodecOutputs(const enc_config& config, encoder_type encoderType, file_type mediaType,
                               int mediaChannels) {
  codec_outputs outputs;
  outputs.encoderType = encoderType;
  const auto& vc = config.vcSettings;
  const auto& input = config.inputSettings;
  // A stereo WAV under a codec config becomes a conversion. A set of mono WAV files stays with the
  // codec whatever `mediaChannels` says.
  if (encoderType == encTypeVimoCodec && mediaType != fileTypeMonoWav && mediaChannels <= 3) {
    outputs.encoderType = encTypeConvert;
    outputs.converted = true;
  }
  if (outputs.encoderType == encTypeVimoCodec || outputs.converted) {
    outputs.channelOrder = vc.getChannelOrder();
    outputs.fileType = wavFlacType(vc.getOutputMultiWav(), vc.getOutputFlac());
  } else {
    outputs.channelOrder = input.getChannelOrder();
    outputs.fileType = input.getOutputMultiWav() ? fileTypeMultiWav : fileTypeUnknown;
  }
  outputs.monoWavs = outputs.encoderType == encTypeVimoCodec ? vc.getOutputMonoWavs() : input.getOutputMonoWavs();
  return outputs;
}

std::pair<std::int32_t, std::int32_t> planMeterSurrounds(LayoutId encLayout,
                                                         const std::map<std::int32_t, std::int32_t>& ofSpeaker,
                                                         bool carrier) {
  if (carrier) {
    // A speaker missing from the carrier reads channel 0, so unlike the -1 of the other case this
    // result cannot be told from a real channel 0.
    const auto row = [&ofSpeaker](std::int32_t id) {
      const auto found = ofSpeaker.find(id);
      return found == ofSpeaker.end() ? 0 : found->second;
    };
    return {row(channelNumber(channelLs)), row(channelNumber(channelRs))};
  }
  const ChannelInfo* ls = findLayoutChannel(encLayout, channelNumber(channelLs));
  const ChannelInfo* rs = findLayoutChannel(encLayout, channelNumber(channelRs));
  if (ls == nullptr || rs == nullptr) return {-1, -1};
  return {ls->index, rs->index};
}

zu_rendering planZuRendering(const Conf_group_settings& settings, bool roomTaken) {
  zu_rendering rendering;
  // Seconds become milliseconds, rounded to the nearest: 2.5 gives 2500. A result below 1, such as
  // that of an unset time of 0, becomes 3000.
  const auto target = static_cast<std::int32_t>(settings.getABRSegmentTime_s() * 1000.0 + 0.5);
  rendering.segmentTargetMs = target < 1 ? 3000 : target;
  if (settings.getVimomaticSetting() == "Custom") {
    rendering.upmixOff = false;
    rendering.upmixStrength = static_cast<float>(settings.getVimomaticStrength());
    // An unknown preset name falls back to preset 0 here, whereas planCodecEncoder then sets no
    // upmix.
    rendering.upmixPreset = std::max(upmixPresetIndex(settings.getVimomaticPreset()), 0);
  }
  // Only a custom headphone setting puts the binaural rendering into the
  // encoded stream.
  rendering.binauralOff = settings.getHeadphoneSetting() != "Custom";
  if (!rendering.binauralOff && !roomTaken) {
    // With an unknown preset name the room stays empty, although the binaural rendering remains
    // on.
    if (const int preset = headphonePresetOf(settings.getHeadphonePreset()); preset >= 0) {
      io::swagger::server::model::Enc_hp_settings defaults;
      defaults.setRoomPreset(preset);
      rendering.room = headphoneRoomOf(defaults);
      // Has to come after headphoneRoomOf, which has just written the LFE level of the default
      // settings into the room.
      rendering.room->lfeLevelDb = static_cast<float>(settings.getHeadphoneLFElevel());
    }
  }
  return rendering;
}

// Needs the outputs with their file paths filled in; planZuOutput sets none, so running this
// straight after it would refuse every output that is not for headphones.
session_refusal refuseUnwrittenOutputs(const std::vector<v3dencWrapper::Output>& outputs,
                                       const std::vector<std::shared_ptr<enc_config>>& configs) {
  // The list can end up empty when planZuOutput skips each config, for example a single VCC config
  // with a stereo bed, which is why the VCC layout error is reported.
  if (outputs.empty()) return {sesErrZuVccLayout, ""};
  // A config whose output type names no file this encode writes (an unknown
  // "OutFileType", or a raw stream after the group's first config: one
  // encode writes one raw stream) would encode for nothing, and the session
  // would end "OK" without its output: refused before it starts, naming the
  // value (a config's parameter, not a writer's failure).
  const auto unwritten = std::find_if(outputs.begin(), outputs.end(), [](const v3dencWrapper::Output& o) {
    return o.mp4Path.empty() && o.rawStreamPath.empty() && o.kind != v3dencWrapper::kindHeadphones;
  });
  if (unwritten == outputs.end()) return {};
  std::string type;
  for (const auto& config : configs)
    if (config->conf_id == unwritten->group) type = config->zuSettings.getOutFileType();
  return {sesErrCodecInit,
          "\"OutFileType\" \"" + logText(type) + "\" of config " + std::to_string(unwritten->group) +
              (type == "v3ds" ? " gives no output: an encode writes one raw stream, its group's first config's"
                              : " gives no output file (it takes \"mp4a\", \"mp4\", \"v3ds\", \"HLS\" or \"frag\")")};
}

// Estimates channels times a per-channel rate, less a discount that grows with the channel count.
// Lossy at medium quality, 48 kHz and 6 channels with an LFE: m = 5 and q = 96, so 480 * (1 -
// 4/46) is about 438, and the ladder gives 448.
float zuBitRateEstimate(zu_mode mode, enc_quality quality, float sampleRate, int channels, bool hasLfe) {
  float q = 0.0f;
  // Above 48 kHz the quality alone sets the per-channel rate; the coding mode is not looked at.
  if (sampleRate > 48000.0f) {
    q = quality == encQualityHigh ? 512.0f : quality == encQualityMedium ? 384.0f : 256.0f;
  } else if (mode == zuModeLossless) {
    q = 400.0f;
  } else if (mode == zuModeLossy) {
    q = quality == encQualityHigh ? 128.0f : quality == encQualityMedium ? 96.0f : 64.0f;
  } else {
    q = quality == encQualityHigh ? 320.0f : quality == encQualityMedium ? 256.0f : 160.0f;
  }
  const float m = static_cast<float>(hasLfe ? channels - 1 : channels);
  // The discount stops at one half, which is reached at 24 channels without the LFE.
  const float estimate = m * q * std::max(0.5f, 1.0f - (m - 1.0f) / 46.0f);
  // The comparison is strict, so an estimate that falls exactly on a step moves to the next one:
  // mono lossy at medium quality gives 96 and returns 128.
  for (const float step : kBitRateLadder)
    if (step > estimate) return step;
  return estimate;
}

// The group's custom levels count as custom even when all three are 0 dB, and the source is then
// not consulted. Zeros from the loudness element leave `custom` false.
downmix_plan planDownmixGains(const Conf_group_settings* groupSettings, const enc_source& source) {
  downmix_plan plan;
  if (groupSettings != nullptr && groupSettings->getDownmixGains() == "Custom") {
    plan.custom = true;
    plan.low = static_cast<float>(groupSettings->getDmixGainL());
    plan.high = static_cast<float>(groupSettings->getDmixGainH());
    plan.top = static_cast<float>(groupSettings->getDmixGainT());
  }
  if (!plan.custom) {
    if (const auto element = source.getLoudnessElement();
        element && element->bedSettings.getDownmixGains() != "Standard") {
      const auto& bed = element->bedSettings;
      plan.low = static_cast<float>(bed.getDmixGainL());
      plan.high = static_cast<float>(bed.getDmixGainH());
      plan.top = static_cast<float>(bed.getDmixGainT());
      plan.custom = plan.low != 0.0f || plan.high != 0.0f || plan.top != 0.0f;
    }
  }
  return plan;
}
