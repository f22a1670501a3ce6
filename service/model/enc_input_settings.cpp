#include "service/model/enc_input_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Enc_input_settings::toJsonString() const {
  json_tree::Tree t;
  json_tree::putInt(t, "RenderingLayout", layoutNumber(RenderingLayout_));
  json_tree::putText(t, "OutFileType", OutFileType_);
  json_tree::putText(t, "ChannelOrder", ChannelOrder_);
  json_tree::putOnOff(t, "DiscardTOC", DiscardTOC_ != 0);
  json_tree::putOnOff(t, "LdsMeasureOutp", LdsMeasureOutp_);
  json_tree::putOnOff(t, "OutputMonoWavs", OutputMonoWavs_);
  json_tree::putOnOff(t, "OutputMultiWav", OutputMultiWav_);
  json_tree::putInt(t, "OutputADMtype", OutputADMtype_);
  json_tree::putOnOff(t, "OutputADM", OutputADM_);
  json_tree::putOnOff(t, "ADMprofileAtmos", ADMprofileAtmos_);
  return json_tree::write(t);
}

void Enc_input_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Enc_input_settings s(*this);
  s.RenderingLayout_ = LayoutId{r.integer("RenderingLayout", 0)};
  s.OutFileType_ = r.text("OutFileType", "");
  s.ChannelOrder_ = r.text("ChannelOrder", "ITU");
  s.DiscardTOC_ = r.onOff("DiscardTOC", "off") ? 1 : 0;
  s.LdsMeasureOutp_ = r.onOff("LdsMeasureOutp", "off");
  s.OutputMonoWavs_ = r.onOff("OutputMonoWavs", "off");
  s.OutputMultiWav_ = r.onOff("OutputMultiWav", "on");
  s.OutputADM_ = r.onOff("OutputADM", "off");
  s.ADMprofileAtmos_ = r.onOff("ADMprofileAtmos", "off");
  s.OutputADMtype_ = r.integer("OutputADMtype", 0);
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
