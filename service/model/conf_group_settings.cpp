#include "service/model/conf_group_settings.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"
#include "service/tables/content_lists.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/settings_vocabulary.h"

namespace io::swagger::server::model {

namespace {

// The standard a new group aims at.
constexpr std::int32_t kDefaultLoudnessStandardId = 7;

// Broadcast rates are named by their usual texts; other rates are whole frames per second.
std::string framerateText(double rate) {
  if (std::fabs(rate - 23.976) < 0.01) return "23.976";
  if (std::fabs(rate - 29.97) < 0.01) return "29.97";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(rate));
  return buf;
}

std::int32_t truncatedLayout(double value) {
  const double t = std::trunc(value);
  if (t >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (t <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

}  // namespace

Conf_group_settings::Conf_group_settings()
    : DownmixGains_(textOf(downmixGainsModeNames, 0)), RenderLayoutMode_(textOf(renderLayoutModeNames, 0)) {
  if (auto it = loudnessStandards.find(kDefaultLoudnessStandardId); it != loudnessStandards.end()) {
    LdsStandard_ = it->second.Name;
  }
}

bool Conf_group_settings::isRenderLayoutModeCustom() const {
  return RenderLayoutMode_ == textOf(renderLayoutModeNames, 1);
}

std::string Conf_group_settings::toJsonString() const {
  return json_tree::flat_text()
      .text("LdsStandard", LdsStandard_)
      .text("LdsMaxILmode", textOf(maxILModeNames, maxILModeNumber(LdsMaxILmode_)))
      .real("LdsTargetRange", LdsTargetRange_)
      .onOff("LdsNormAlbum", LdsNormAlbum_ != 0)
      .onOff("LdsMeasureOutp", LdsMeasureOutp_ != 0)
      .text("VimomaticSetting", VimomaticSetting_)
      .integer("VimomaticStrength", VimomaticStrength_)
      .text("VimomaticPreset", VimomaticPreset_)
      .text("HeadphoneSetting", HeadphoneSetting_)
      .text("HeadphoneSettingConfig", HeadphoneSetting_)
      .text("HeadphonePreset", HeadphonePreset_)
      .real("HeadphoneLFElevel", HeadphoneLFElevel_)
      .single("ABRSegmentTime_s", ABRSegmentTime_s_)
      .text("ABROutFormat", ABROutFormat_)
      .onOff("ABROutZip", ABROutZip_ != 0)
      .onOff("MP4forceSR", MP4forceSR_ != 0)
      .real("Framesize", Framesize_)
      .text("Framerate", framerateText(Framerate_))
      .text("Profile", Profile_)
      .onOff("UseFPSfromVideo", UseFPSfromVideo_ != 0)
      .text("DownmixGains", DownmixGains_)
      .real("DmixGainL", DmixGainL_)
      .real("DmixGainH", DmixGainH_)
      .real("DmixGainT", DmixGainT_)
      .text("RenderLayoutMode", RenderLayoutMode_)
      .integer("RenderingLayout", layoutNumber(RenderingLayout_))
      .str();
}

void Conf_group_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Conf_group_settings s(*this);
  s.LdsStandard_ = r.text("LdsStandard", "");
  s.LdsMaxILmode_ = max_il_mode{idOf(maxILModeIds, r.text("LdsMaxILmode", "off"))};
  s.LdsNormAlbum_ = r.onOff("LdsNormAlbum", "off") ? 1 : 0;
  s.LdsMeasureOutp_ = r.onOff("LdsMeasureOutp", "off") ? 1 : 0;
  s.LdsTargetRange_ = r.real("LdsTargetRange", 0.0);
  s.VimomaticSetting_ = r.text("VimomaticSetting", "");
  s.VimomaticStrength_ = r.integer("VimomaticStrength", 12);
  s.VimomaticPreset_ = r.text("VimomaticPreset", "");
  // Both spellings are understood; the later one wins, and neither leaves the setting as it was.
  s.HeadphoneSetting_ = r.text("HeadphoneSetting", s.HeadphoneSetting_);
  s.HeadphoneSetting_ = r.text("HeadphoneSettingConfig", s.HeadphoneSetting_);
  s.HeadphonePreset_ = r.text("HeadphonePreset", "");
  s.HeadphoneLFElevel_ = r.real("HeadphoneLFElevel", 0.0);
  s.ABRSegmentTime_ms_ = r.integer("ABRSegmentTime_ms", 0);
  if (s.ABRSegmentTime_ms_ > 0) {
    s.ABRSegmentTime_s_ = static_cast<float>(s.ABRSegmentTime_ms_) / 1000.0f;
  } else {
    s.ABRSegmentTime_s_ = r.real32("ABRSegmentTime_s", 3.0f);
  }
  s.ABROutFormat_ = r.text("ABROutFormat", "HLS");
  s.ABROutZip_ = r.onOff("ABROutZip", "on") ? 1 : 0;
  s.MP4forceSR_ = r.onOff("MP4forceSR", "on") ? 1 : 0;
  s.Framesize_ = r.real("Framesize", 0.0);
  s.Framerate_ = r.real("Framerate", 0.0);
  s.Profile_ = r.text("Profile", "Music");
  s.UseFPSfromVideo_ = r.onOff("UseFPSfromVideo", "on") ? 1 : 0;
  s.DownmixGains_ = r.text("DownmixGains", textOf(downmixGainsModeNames, 0));
  s.DmixGainL_ = r.real("DmixGainL", 0.0);
  s.DmixGainH_ = r.real("DmixGainH", 0.0);
  s.DmixGainT_ = r.real("DmixGainT", 0.0);
  s.RenderLayoutMode_ = r.text("RenderLayoutMode", textOf(renderLayoutModeNames, 0));
  s.RenderingLayout_ = LayoutId{truncatedLayout(r.real("RenderingLayout", -1.0))};
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
