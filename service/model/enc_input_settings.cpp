#include "service/model/enc_input_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Enc_input_settings::toJsonString() const {
  return json_tree::flat_text()
      .integer("RenderingLayout", layoutNumber(RenderingLayout_))
      .text("OutFileType", OutFileType_)
      .text("ChannelOrder", ChannelOrder_)
      .onOff("DiscardTOC", DiscardTOC_ != 0)
      .onOff("LdsMeasureOutp", LdsMeasureOutp_)
      .onOff("OutputMonoWavs", OutputMonoWavs_)
      .onOff("OutputMultiWav", OutputMultiWav_)
      .integer("OutputADMtype", OutputADMtype_)
      .onOff("OutputADM", OutputADM_)
      .onOff("ADMprofileAtmos", ADMprofileAtmos_)
      .str();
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
