#pragma once

#include <cstdint>
#include <string>

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// Settings of the input conversion without a codec (config key "Enc_INP").
class Enc_input_settings {
 public:
  Enc_input_settings() = default;
  Enc_input_settings(const Enc_input_settings&) = default;
  Enc_input_settings& operator=(const Enc_input_settings&) = default;
  virtual ~Enc_input_settings() = default;

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  LayoutId getRenderingLayout() const { return RenderingLayout_; }
  void setRenderingLayout(LayoutId v) { RenderingLayout_ = v; }
  std::string getOutFileType() const { return OutFileType_; }
  void setOutFileType(std::string v) { OutFileType_ = std::move(v); }
  std::string getChannelOrder() const { return ChannelOrder_; }
  void setChannelOrder(std::string v) { ChannelOrder_ = std::move(v); }
  bool getLdsMeasureOutp() const { return LdsMeasureOutp_; }
  void setLdsMeasureOutp(bool v) { LdsMeasureOutp_ = v; }
  std::int32_t getDiscardTOC() const { return DiscardTOC_; }
  void setDiscardTOC(std::int32_t v) { DiscardTOC_ = v; }
  bool getOutputMonoWavs() const { return OutputMonoWavs_; }
  void setOutputMonoWavs(bool v) { OutputMonoWavs_ = v; }
  bool getOutputMultiWav() const { return OutputMultiWav_; }
  void setOutputMultiWav(bool v) { OutputMultiWav_ = v; }
  bool getOutputADM() const { return OutputADM_; }
  void setOutputADM(bool v) { OutputADM_ = v; }
  bool getADMprofileAtmos() const { return ADMprofileAtmos_; }
  void setADMprofileAtmos(bool v) { ADMprofileAtmos_ = v; }
  std::int32_t getOutputADMtype() const { return OutputADMtype_; }
  void setOutputADMtype(std::int32_t v) { OutputADMtype_ = v; }

 private:
  LayoutId RenderingLayout_ = layoutMono;
  std::string OutFileType_ = "multi channel WAV";
  std::string ChannelOrder_ = "ITU";
  bool LdsMeasureOutp_ = false;
  std::int32_t DiscardTOC_ = 0;
  bool OutputMonoWavs_ = false;
  bool OutputMultiWav_ = true;
  bool OutputADM_ = false;
  bool ADMprofileAtmos_ = false;
  std::int32_t OutputADMtype_ = 0;
};

}  // namespace io::swagger::server::model
