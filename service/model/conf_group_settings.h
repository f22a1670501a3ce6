#pragma once

#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// The settings a config group applies to every config in it: loudness, upmix,
// headphone choice, ABR packaging, frame settings, downmix gains, render layout.
class Conf_group_settings {
 public:
  Conf_group_settings(const Conf_group_settings&) = default;
  Conf_group_settings& operator=(const Conf_group_settings&) = default;
  virtual ~Conf_group_settings() = default;

  // Loudness standard 7 and the first downmix and render-layout modes.
  Conf_group_settings();

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  bool isRenderLayoutModeCustom() const;

  std::string getLdsStandard() const { return LdsStandard_; }
  void setLdsStandard(std::string v) { LdsStandard_ = std::move(v); }
  max_il_mode getLdsMaxILmode() const { return LdsMaxILmode_; }
  void setLdsMaxILmode(max_il_mode v) { LdsMaxILmode_ = v; }
  double getLdsTargetRange() const { return LdsTargetRange_; }
  void setLdsTargetRange(double v) { LdsTargetRange_ = v; }
  std::int32_t getLdsNormAlbum() const { return LdsNormAlbum_; }
  void setLdsNormAlbum(std::int32_t v) { LdsNormAlbum_ = v; }
  std::int32_t getLdsMeasureOutp() const { return LdsMeasureOutp_; }
  void setLdsMeasureOutp(std::int32_t v) { LdsMeasureOutp_ = v; }
  std::string getVimomaticSetting() const { return VimomaticSetting_; }
  void setVimomaticSetting(std::string v) { VimomaticSetting_ = std::move(v); }
  std::int32_t getVimomaticStrength() const { return VimomaticStrength_; }
  void setVimomaticStrength(std::int32_t v) { VimomaticStrength_ = v; }
  std::string getVimomaticPreset() const { return VimomaticPreset_; }
  void setVimomaticPreset(std::string v) { VimomaticPreset_ = std::move(v); }
  std::string getHeadphoneSetting() const { return HeadphoneSetting_; }
  void setHeadphoneSetting(std::string v) { HeadphoneSetting_ = std::move(v); }
  std::string getHeadphonePreset() const { return HeadphonePreset_; }
  void setHeadphonePreset(std::string v) { HeadphonePreset_ = std::move(v); }
  double getHeadphoneLFElevel() const { return HeadphoneLFElevel_; }
  void setHeadphoneLFElevel(double v) { HeadphoneLFElevel_ = v; }
  std::int32_t getABRSegmentTime_ms() const { return ABRSegmentTime_ms_; }
  void setABRSegmentTime_ms(std::int32_t v) { ABRSegmentTime_ms_ = v; }
  float getABRSegmentTime_s() const { return ABRSegmentTime_s_; }
  void setABRSegmentTime_s(float v) { ABRSegmentTime_s_ = v; }
  std::string getABROutFormat() const { return ABROutFormat_; }
  void setABROutFormat(std::string v) { ABROutFormat_ = std::move(v); }
  std::int32_t getABROutZip() const { return ABROutZip_; }
  void setABROutZip(std::int32_t v) { ABROutZip_ = v; }
  std::int32_t getMP4forceSR() const { return MP4forceSR_; }
  void setMP4forceSR(std::int32_t v) { MP4forceSR_ = v; }
  double getFramesize() const { return Framesize_; }
  void setFramesize(double v) { Framesize_ = v; }
  double getFramerate() const { return Framerate_; }
  void setFramerate(double v) { Framerate_ = v; }
  std::string getProfile() const { return Profile_; }
  void setProfile(std::string v) { Profile_ = std::move(v); }
  std::int32_t getUseFPSfromVideo() const { return UseFPSfromVideo_; }
  void setUseFPSfromVideo(std::int32_t v) { UseFPSfromVideo_ = v; }
  double getDmixGainL() const { return DmixGainL_; }
  void setDmixGainL(double v) { DmixGainL_ = v; }
  double getDmixGainH() const { return DmixGainH_; }
  void setDmixGainH(double v) { DmixGainH_ = v; }
  double getDmixGainT() const { return DmixGainT_; }
  void setDmixGainT(double v) { DmixGainT_ = v; }
  std::string getDownmixGains() const { return DownmixGains_; }
  void setDownmixGains(std::string v) { DownmixGains_ = std::move(v); }
  std::string getRenderLayoutMode() const { return RenderLayoutMode_; }
  void setRenderLayoutMode(std::string v) { RenderLayoutMode_ = std::move(v); }
  LayoutId getRenderingLayout() const { return RenderingLayout_; }
  void setRenderingLayout(LayoutId v) { RenderingLayout_ = v; }

 private:
  std::string LdsStandard_;
  max_il_mode LdsMaxILmode_ = maxILModeOff;
  double LdsTargetRange_ = 0.0;
  std::int32_t LdsNormAlbum_ = 0;
  std::int32_t LdsMeasureOutp_ = 0;
  std::string VimomaticSetting_;
  std::int32_t VimomaticStrength_ = 12;
  std::string VimomaticPreset_ = "Medium";
  std::string HeadphoneSetting_;
  std::string HeadphonePreset_;
  double HeadphoneLFElevel_ = 0.0;
  std::int32_t ABRSegmentTime_ms_ = 3000;
  float ABRSegmentTime_s_ = 3.0f;
  std::string ABROutFormat_ = "HLS";
  std::int32_t ABROutZip_ = 1;
  std::int32_t MP4forceSR_ = 1;
  double Framesize_ = 1000.0;
  double Framerate_ = 24.0;
  std::string Profile_ = "Music";
  std::int32_t UseFPSfromVideo_ = 1;
  double DmixGainL_ = 0.0;
  double DmixGainH_ = 0.0;
  double DmixGainT_ = 0.0;
  std::string DownmixGains_;
  std::string RenderLayoutMode_;
  LayoutId RenderingLayout_ = layoutVimo11_1Ext;
};

}  // namespace io::swagger::server::model
