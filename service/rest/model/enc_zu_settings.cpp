/*
 * Converts a group of encoder settings to and from JSON. Reading gives each listed member either
 * the value in the text or its own fallback, so a partial text resets what it leaves out.
 */
#include "service/rest/model/enc_zu_settings.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string Enc_zu_settings::toJsonString() const {
  json_tree::Tree t;
  json_tree::putOnOff(t, "DiscardTOC", DiscardTOC_ != 0);
  json_tree::putText(t, "OutFileType", OutFileType_);
  json_tree::putText(t, "EncType", EncType_);
  json_tree::putText(t, "EncQuality", EncQuality_);
  json_tree::putInt(t, "EncodingGroup", EncodingGroup_);
  json_tree::putInt(t, "OptimizeElements", OptimizeElements_);
  json_tree::putInt(t, "ScalableStream", ScalableStream_);
  json_tree::putInt(t, "EmbedBinaural", EmbedBinaural_);
  json_tree::putInt(t, "InABR", InABR_);
  // Any nonzero value is written as on, and on reads back as exactly 1. The integers above are
  // written as they are.
  json_tree::putOnOff(t, "UseFPSfromVideo", UseFPSfromVideo_ != 0);
  return json_tree::write(t);
}

void Enc_zu_settings::fromJsonString(const std::string& json) {
  const json_tree::Tree t = json_tree::parse(json);
  // Values gather in a copy that is moved in last, so an exception while reading cannot leave the
  // object half updated.
  Enc_zu_settings s(*this);
  s.Framesize_ = json_tree::readDouble(t, "Framesize", 0.0);
  s.Framerate_ = json_tree::readDouble(t, "Framerate", 0.0);
  s.Profile_ = json_tree::readText(t, "Profile", "Music");
  s.DiscardTOC_ = json_tree::readOnOff(t, "DiscardTOC", "off") ? 1 : 0;
  s.OutFileType_ = json_tree::readText(t, "OutFileType", "mp4a");
  s.EncType_ = json_tree::readText(t, "EncType", "Lossless");
  s.EncQuality_ = json_tree::readText(t, "EncQuality", "High");
  s.EncodingGroup_ = json_tree::readInt(t, "EncodingGroup", 0);
  s.OptimizeElements_ = json_tree::readInt(t, "OptimizeElements", 0);
  s.ScalableStream_ = json_tree::readInt(t, "ScalableStream", 0);
  s.EmbedBinaural_ = json_tree::readInt(t, "EmbedBinaural", 0);
  s.InABR_ = json_tree::readInt(t, "InABR", 0);
  // On when absent, unlike DiscardTOC: an empty JSON object gives UseFPSfromVideo_ 1 and
  // DiscardTOC_ 0.
  s.UseFPSfromVideo_ = json_tree::readOnOff(t, "UseFPSfromVideo", "on") ? 1 : 0;
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
