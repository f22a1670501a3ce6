#pragma once

#include "service/tables/file_types.h"
#include "service/tables/settings_vocabulary.h"

#include <cstdint>
#include <optional>
#include <string>

namespace io::swagger::server::model {

// Settings of the Zu codec encoder (config key "Enc_ZU"). Frame size, frame
// rate and profile are read but never written: the config group sets them.
class Enc_zu_settings {
 public:
  Enc_zu_settings() = default;
  Enc_zu_settings(const Enc_zu_settings&) = default;
  Enc_zu_settings& operator=(const Enc_zu_settings&) = default;
  virtual ~Enc_zu_settings() = default;

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  double getFramesize() const { return Framesize_; }
  void setFramesize(double v) { Framesize_ = v; }
  double getFramerate() const { return Framerate_; }
  void setFramerate(double v) { Framerate_ = v; }
  std::string getProfile() const { return Profile_; }
  void setProfile(std::string v) { Profile_ = std::move(v); }
  std::int32_t getDiscardTOC() const { return DiscardTOC_; }
  void setDiscardTOC(std::int32_t v) { DiscardTOC_ = v; }
  std::string getOutFileType() const { return OutFileType_; }
  void setOutFileType(std::string v) { OutFileType_ = std::move(v); }
  // The file type whose short name OutFileType is, exactly, or the fragmented MP4
  // for "frag"; none for any other text.
  std::optional<file_type> outFileType() const;
  std::string getEncType() const { return EncType_; }
  void setEncType(std::string v);
  // The coding mode that EncType names; none for a text that names no mode.
  std::optional<zu_mode> codingMode() const { return CodingMode_; }
  std::string getEncQuality() const { return EncQuality_; }
  void setEncQuality(std::string v);
  // The quality that EncQuality names; Custom for a text that names no quality.
  enc_quality quality() const { return Quality_; }
  std::int32_t getEncodingGroup() const { return EncodingGroup_; }
  void setEncodingGroup(std::int32_t v) { EncodingGroup_ = v; }
  std::int32_t getOptimizeElements() const { return OptimizeElements_; }
  void setOptimizeElements(std::int32_t v) { OptimizeElements_ = v; }
  std::int32_t getScalableStream() const { return ScalableStream_; }
  void setScalableStream(std::int32_t v) { ScalableStream_ = v; }
  std::int32_t getEmbedBinaural() const { return EmbedBinaural_; }
  void setEmbedBinaural(std::int32_t v) { EmbedBinaural_ = v; }
  std::int32_t getInABR() const { return InABR_; }
  void setInABR(std::int32_t v) { InABR_ = v; }
  std::int32_t getUseFPSfromVideo() const { return UseFPSfromVideo_; }
  void setUseFPSfromVideo(std::int32_t v) { UseFPSfromVideo_ = v; }

 private:
  double Framesize_ = 1000.0;
  double Framerate_ = 24.0;
  std::string Profile_ = "Music";
  std::int32_t DiscardTOC_ = 0;
  std::string OutFileType_ = "mp4a";
  std::string EncType_ = "Lossless";
  std::string EncQuality_ = "High";
  // EncType and EncQuality as read, kept with their texts.
  std::optional<zu_mode> CodingMode_ = zuModeLossless;
  enc_quality Quality_ = encQualityHigh;
  std::int32_t EncodingGroup_ = 0;
  std::int32_t OptimizeElements_ = 0;
  std::int32_t ScalableStream_ = 0;
  std::int32_t EmbedBinaural_ = 0;
  std::int32_t InABR_ = 0;
  std::int32_t UseFPSfromVideo_ = 1;
};

}  // namespace io::swagger::server::model
