/*
 * Converts the encoder's input and output-file settings to and from JSON. Reading sets every
 * member named in it, so an absent key resets its member to the fallback and does not leave it
 * alone.
 */
#include "service/rest/model/enc_input_settings.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string Enc_input_settings::toJsonString() const {
  json_tree::Tree t;
  json_tree::putInt(t, "RenderingLayout", RenderingLayout_);
  json_tree::putText(t, "OutFileType", OutFileType_);
  json_tree::putText(t, "ChannelOrder", ChannelOrder_);
  // Held as an integer but sent as on or off, so the exact number is lost: 2 is written as on and
  // reads back as 1.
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
  const json_tree::Tree t = json_tree::parse(json);
  // The copy takes the new values first, so an exception while reading leaves this object
  // unchanged.
  Enc_input_settings s(*this);
  s.RenderingLayout_ = json_tree::readInt(t, "RenderingLayout", 0);
  s.OutFileType_ = json_tree::readText(t, "OutFileType", "");
  s.ChannelOrder_ = json_tree::readText(t, "ChannelOrder", "ITU");
  s.DiscardTOC_ = json_tree::readOnOff(t, "DiscardTOC", "off") ? 1 : 0;
  s.LdsMeasureOutp_ = json_tree::readOnOff(t, "LdsMeasureOutp", "off");
  s.OutputMonoWavs_ = json_tree::readOnOff(t, "OutputMonoWavs", "off");
  // The one switch here that is on when absent: an empty JSON object asks for the multichannel WAV
  // and no mono files.
  s.OutputMultiWav_ = json_tree::readOnOff(t, "OutputMultiWav", "on");
  s.OutputADM_ = json_tree::readOnOff(t, "OutputADM", "off");
  s.ADMprofileAtmos_ = json_tree::readOnOff(t, "ADMprofileAtmos", "off");
  s.OutputADMtype_ = json_tree::readInt(t, "OutputADMtype", 0);
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
