/*
 * Holds one set of encoder settings as plain values, which the setters store unchecked, and turns
 * them into JSON and back. Defaults come from two places: a new object takes the initialisers
 * below, while a read replaces every field and uses the reader's own default for a missing key.
 * The two differ for the profile, so a read of an empty object is not the same as a new object.
 */
#pragma once

#include <cstdint>
#include <string>

namespace io::swagger::server::model {

// Settings of the earlier-codec encoder (config key "Enc_VC"). Frame rate and
// profile are read but not written: an encode takes them from its config group.
class Enc_settings {
 public:
  Enc_settings() = default;
  Enc_settings(const Enc_settings&) = default;
  Enc_settings& operator=(const Enc_settings&) = default;
  virtual ~Enc_settings() = default;

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  double getFramesize() const { return Framesize_; }
  void setFramesize(double v) { Framesize_ = v; }
  double getFramerate() const { return Framerate_; }
  void setFramerate(double v) { Framerate_ = v; }
  std::string getProfile() const { return Profile_; }
  void setProfile(std::string v) { Profile_ = std::move(v); }
  double getLPF() const { return LPF_; }
  void setLPF(double v) { LPF_ = v; }
  std::string getOutFileType() const { return OutFileType_; }
  void setOutFileType(std::string v) { OutFileType_ = std::move(v); }
  std::string getChannelOrder() const { return ChannelOrder_; }
  void setChannelOrder(std::string v) { ChannelOrder_ = std::move(v); }
  bool getOutputMonoWavs() const { return OutputMonoWavs_; }
  void setOutputMonoWavs(bool v) { OutputMonoWavs_ = v; }
  bool getOutputMultiWav() const { return OutputMultiWav_; }
  void setOutputMultiWav(bool v) { OutputMultiWav_ = v; }
  bool getOutputFlac() const { return OutputFlac_; }
  void setOutputFlac(bool v) { OutputFlac_ = v; }
  bool getPreRollActivate() const { return PreRollActivate_; }
  void setPreRollActivate(bool v) { PreRollActivate_ = v; }
  double getPreRollTime() const { return PreRollTime_; }
  void setPreRollTime(double v) { PreRollTime_ = v; }
  bool getLdsMeasureOutp() const { return LdsMeasureOutp_; }
  void setLdsMeasureOutp(bool v) { LdsMeasureOutp_ = v; }
  std::int32_t getDiscardTOC() const { return DiscardTOC_; }
  void setDiscardTOC(std::int32_t v) { DiscardTOC_ = v; }

 private:
  double Framesize_ = 0.0;
  double Framerate_ = 0.0;
  std::string Profile_ = "Music";
  // In hertz. Zero, a negative value and NaN are all written as "-", which reads back as 0.
  double LPF_ = 0.0;
  std::string OutFileType_ = "multi channel WAV";
  std::string ChannelOrder_ = "ITU";
  // Nothing here ties the three output flags to OutFileType_ or to each other: setting one leaves
  // the rest as they were.
  bool OutputMonoWavs_ = false;
  bool OutputMultiWav_ = true;
  bool OutputFlac_ = false;
  bool PreRollActivate_ = false;
  double PreRollTime_ = 0.0;
  bool LdsMeasureOutp_ = false;
  // Used as a flag: any non-zero value is written as "on" and read back as 1, so 5 returns as 1.
  std::int32_t DiscardTOC_ = 0;
};

}  // namespace io::swagger::server::model
