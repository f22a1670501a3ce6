#include "service/session/session_plan.h"

#include "service/core/enc_config.h"
#include "service/session/session_vocabulary.h"
#include "service/sources/enc_source.h"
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

// Position of a channel id in a layout, -1 when the layout lacks it.
std::int32_t positionIn(LayoutId layout, std::int32_t channelId) {
  const ChannelInfo* channel = findLayoutChannel(layout, channelId);
  return channel == nullptr ? -1 : channel->index;
}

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
  const auto done = [&choice](LayoutId layout) {
    choice.layout = layout;
    return choice;
  };
  const bool typeKeepsEmbedded =
      encoderType == encTypeVimoCodec || encoderType == encTypeConvert || encoderType == encTypeHeadphone;
  if ((L == layoutSurround5_1 || L == layoutSurround7_1) && isMultichannelLayout(embeddedLayout) &&
      (typeKeepsEmbedded || useMediaLayout))
    return done(embeddedLayout);

  const bool keepAll = backsMode == backsModeKeepAll;
  const bool toCenterTop = topRouting == topMidDmixToCenterTop;
  LayoutId C = L;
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
    return done(L);
  }
  if (encoderType == encTypeVimoCodec || encoderType == encTypeHeadphone) {
    if (isLayout7_1_6To9_1_2(L)) {
      mark();
      C = keepAll ? (toCenterTop ? layoutVimo13_1Ext : layoutVimo11_1Ext)
                  : (toCenterTop ? layoutVimo11_1 : layoutVimo9_1);
    } else if (L == layout7_1_2) {
      mark();
      C = keepAll ? layoutVimo11_1Ext : layoutVimo9_1;
    } else if (L == layout5_1_2) {
      mark();
      C = layoutVimo9_1;
    }
    if (keepAll) return done(C);
  } else {
    if (keepAll) return done(L);
    if (isLayout7_1_6To9_1_2(L)) {
      mark();
      C = toCenterTop ? layoutVimo11_1 : layoutVimo9_1;
    } else if (L == layout7_1_2) {
      mark();
      C = layoutVimo9_1;
    } else if (L == layout5_1_2) {
      mark();
      return done(layoutVimo9_1);
    }
  }

  // Backs not kept: a 7-channel-based bed becomes its 5-channel-based form.
  if (findLayoutChannel(C, channelNumber(channelLb)) != nullptr) {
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
  if (!keepAll && C != L) {
    const bool backsForSurrounds = backsMode == backsModeDiscardSurrounds;
    for (const ChannelInfo& channel : getLayoutChannelTable(C)) {
      if (channel.index < 0 || channel.index >= kPlanChannels) continue;
      std::int32_t id = channel.channelId;
      if (backsForSurrounds && channelAt(id) == channelLs) id = channelNumber(channelLb);
      if (backsForSurrounds && channelAt(id) == channelRs) id = channelNumber(channelRb);
      choice.channelMap[static_cast<std::size_t>(channel.index)] = positionIn(L, id);
    }
  }
  return done(C);
}

layout_plan planBedLayout(const layout_request& request) {
  layout_plan plan;
  LayoutId L = request.programmed;
  const LayoutId V = request.embedded;
  if (request.customRender) {
    const LayoutId R = request.renderLayout;
    const LayoutId S = request.own;
    if (isMultichannelLayout(V)) {
      if (R != V) plan.warnings |= sesWarnCustomLayoutSmaller;
    } else {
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

void chooseLoudnessStandard(loudness_plan& plan, const std::string& name,
                            const std::map<std::int32_t, LoudnessStandardDef>& customStandards) {
  const std::int32_t id = loudnessStandardIdFromName(name);
  const auto builtIn = loudnessStandards.get().find(id);
  if (builtIn != loudnessStandards.get().end()) {
    plan.standard = builtIn->second;
    plan.standardId = id;
    return;
  }
  plan.standardId = kCustomLoudnessStandardId;
  for (const auto& [customId, standard] : customStandards) {
    if (standard.Name == name) {
      plan.standard = standard;
      return;
    }
  }
}

std::int32_t measuresOutputTruePeak(max_il_mode normMode, int calc, const enc_source& source) {
  if (calc < 0) return 0;
  std::int32_t measure = normMode != maxILModeOff ? 1 : 0;
  if (calc >= 1) {
    const auto programmes = source.getPrograms();
    if (!programmes.empty() && programmes.front().getLoudness().getLoudnessValid() == 0) measure = 1;
  }
  return measure;
}

std::int32_t planFrameSize(const enc_config* config, const enc_source* source, float sampleRate) {
  if (config == nullptr) return 1024;
  switch (config->enc_type) {
    case encTypeVimoCodec:
      return config->vcSettings.getProfile() == "Movie" ? frameSizeForRate(config->vcSettings.getFramerate()) : 1024;
    case encTypeZu: {
      if (source != nullptr) {
        if (const auto element = source->getLoudnessElement()) {
          const auto media = source->getMediaElement(element->mediaId);
          if (media && media->codecScan.detected != 0 && source->blockSize > 0 &&
              isMultichannelLayout(source->detectedLayout))
            return source->blockSize;
        }
      }
      const auto& zu = config->zuSettings;
      if (zu.codingMode() == zuModeLossy) return sampleRate > 96000.0f ? 4096 : sampleRate > 48000.0f ? 2048 : 1024;
      if (zu.getProfile() == "Movie") {
        double rate = zu.getFramerate();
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

limiter_plan planPeakLimiters(const enc_source_element& loudnessElement, float sampleRate, std::int32_t frameSize) {
  const auto& bed = loudnessElement.bedSettings;
  limiter_plan plan;
  plan.release = static_cast<std::int32_t>(sampleRate * static_cast<float>(bed.getAutoGainRelease()));
  if (plan.release <= 0) plan.release = 100;
  plan.mix = static_cast<float>(bed.getAutoGainDistribution() / 100.0);
  if (plan.mix < 0.0f || plan.mix > 1.0f) plan.mix = 0.7f;
  plan.thresholdDb = static_cast<float>(bed.getAutoGainLimiterMaxval());
  if (plan.thresholdDb > 0.0f) plan.thresholdDb = -0.1f;
  plan.blockSize = frameSize > 0 ? frameSize : 1024;
  return plan;
}

float zuBitRateEstimate(zu_mode mode, enc_quality quality, float sampleRate, int channels, bool hasLfe) {
  float q = 0.0f;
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
  const float estimate = m * q * std::max(0.5f, 1.0f - (m - 1.0f) / 46.0f);
  for (const float step : kBitRateLadder)
    if (step > estimate) return step;
  return estimate;
}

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
