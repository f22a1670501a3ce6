#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "service/tables/enc_param_descr.h"

#include "service/tables/settings_vocabulary.h"
#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// Render and downmix settings of a bed element.
class BedSettings {
 public:
  BedSettings(const BedSettings&) = default;
  BedSettings& operator=(const BedSettings&) = default;
  virtual ~BedSettings() = default;

  // The first three defaults come from the bed-parameter descriptors.
  BedSettings();

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  // Copies of every bed-parameter descriptor, in ascending id order.
  static std::vector<Enc_param_descr> getParamDescriptors();

  std::string getBacks_Mode() const { return Backs_Mode_; }
  void setBacks_Mode(std::string v);
  // The backs mode Backs_Mode names ("Discard Backs", "downmix", "Discard
  // Surrounds"; any other text Keep All); none for an empty text, which
  // leaves an encode's mode as it was.
  std::optional<backs_mode> backsMode() const { return BacksMode_; }
  std::string getTopMidDmixMode() const { return TopMidDmixMode_; }
  void setTopMidDmixMode(std::string v);
  // The top routing TopMidDmixMode names: to the centre top for "to Center
  // Top", to the heights for any other text.
  top_mid_dmix_mode topRouting() const { return TopRouting_; }
  double getWideDmixFrontAmount() const { return WideDmixFrontAmount_; }
  void setWideDmixFrontAmount(double v) { WideDmixFrontAmount_ = v; }
  LayoutId getRenderingLayout() const { return RenderingLayout_; }
  void setRenderingLayout(LayoutId v) { RenderingLayout_ = v; }
  std::string getDownmixGains() const { return DownmixGains_; }
  void setDownmixGains(std::string v) { DownmixGains_ = std::move(v); }
  double getDmixGainL() const { return DmixGainL_; }
  void setDmixGainL(double v) { DmixGainL_ = v; }
  double getDmixGainH() const { return DmixGainH_; }
  void setDmixGainH(double v) { DmixGainH_ = v; }
  double getDmixGainT() const { return DmixGainT_; }
  void setDmixGainT(double v) { DmixGainT_ = v; }
  bool getAutoGainOn() const { return AutoGainOn_; }
  void setAutoGainOn(bool v) { AutoGainOn_ = v; }
  double getAutoGainLimiterMaxval() const { return AutoGainLimiterMaxval_; }
  void setAutoGainLimiterMaxval(double v) { AutoGainLimiterMaxval_ = v; }
  double getAutoGainRelease() const { return AutoGainRelease_; }
  void setAutoGainRelease(double v) { AutoGainRelease_ = v; }
  double getAutoGainDistribution() const { return AutoGainDistribution_; }
  void setAutoGainDistribution(double v) { AutoGainDistribution_ = v; }
  float getDmixScanProgress() const { return DmixScanProgress_; }
  void setDmixScanProgress(float v) { DmixScanProgress_ = v; }

 private:
  std::string Backs_Mode_;
  std::string TopMidDmixMode_;
  // Backs_Mode and TopMidDmixMode as read, kept with their texts.
  std::optional<backs_mode> BacksMode_;
  top_mid_dmix_mode TopRouting_ = topMidDmixToHeights;
  double WideDmixFrontAmount_ = 60.0;
  LayoutId RenderingLayout_ = layoutMono;
  std::string DownmixGains_ = "Custom";
  double DmixGainL_ = 0.0;
  double DmixGainH_ = 0.0;
  double DmixGainT_ = 0.0;
  bool AutoGainOn_ = false;
  double AutoGainLimiterMaxval_ = -1.0;
  double AutoGainRelease_ = 1.0;
  double AutoGainDistribution_ = 50.0;
  float DmixScanProgress_ = -1.0f;
};

}  // namespace io::swagger::server::model
