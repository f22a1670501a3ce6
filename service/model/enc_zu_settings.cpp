/*
 * Writes and reads the encoder settings as flat JSON and turns three of their texts into typed
 * values. The coding mode and the quality are worked out when their texts are set and then stored,
 * while the file type is looked up at each call. Reading fills a copy and assigns it last, so a
 * throw leaves the object as it was.
 */
#include "service/model/enc_zu_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Enc_zu_settings::toJsonString() const {
  return json_tree::flat_text()
      .onOff("DiscardTOC", DiscardTOC_ != 0)
      .text("OutFileType", OutFileType_)
      .text("EncType", EncType_)
      .text("EncQuality", EncQuality_)
      .integer("EncodingGroup", EncodingGroup_)
      .integer("OptimizeElements", OptimizeElements_)
      .integer("ScalableStream", ScalableStream_)
      .integer("EmbedBinaural", EmbedBinaural_)
      .integer("InABR", InABR_)
      .onOff("UseFPSfromVideo", UseFPSfromVideo_ != 0)
      .str();
}

std::optional<file_type> Enc_zu_settings::outFileType() const {
  if (OutFileType_ == "frag") return fileTypeFragmented;
  // The match is exact in case and length: "MP4A" finds nothing, while "HLS" finds the same type
  // as "frag".
  for (const auto& [id, text] : fileTypeNames.get())
    if (text == OutFileType_) return static_cast<file_type>(id);
  return std::nullopt;
}

namespace {

std::optional<zu_mode> codingModeOf(std::string_view text) {
  const int32_t* mode = findId(zuModeIds, text);
  // An unknown text gives no mode and is not an error.
  if (mode == nullptr) return std::nullopt;
  return static_cast<zu_mode>(*mode);
}

}  // namespace

void Enc_zu_settings::setEncType(std::string v) {
  EncType_ = std::move(v);
  // Looks up the stored text, because v has been moved from by now.
  CodingMode_ = codingModeOf(EncType_);
}

void Enc_zu_settings::setEncQuality(std::string v) {
  EncQuality_ = std::move(v);
  Quality_ = encQualityOf(EncQuality_);
}

void Enc_zu_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Enc_zu_settings s(*this);
  s.Framesize_ = r.real("Framesize", 0.0);
  s.Framerate_ = r.real("Framerate", 0.0);
  s.Profile_ = r.text("Profile", "Music");
  s.DiscardTOC_ = r.onOff("DiscardTOC", "off") ? 1 : 0;
  s.OutFileType_ = r.text("OutFileType", "mp4a");
  // Goes through the setters so that the mode and the quality follow their texts; assigning
  // EncType_ directly would keep the old mode.
  s.setEncType(r.text("EncType", "Lossless"));
  s.setEncQuality(r.text("EncQuality", "High"));
  s.EncodingGroup_ = r.integer("EncodingGroup", 0);
  s.OptimizeElements_ = r.integer("OptimizeElements", 0);
  s.ScalableStream_ = r.integer("ScalableStream", 0);
  s.EmbedBinaural_ = r.integer("EmbedBinaural", 0);
  s.InABR_ = r.integer("InABR", 0);
  // A missing key gives 1, but a present one must be the text "on": the number 1 gives 0.
  s.UseFPSfromVideo_ = r.onOff("UseFPSfromVideo", "on") ? 1 : 0;
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
