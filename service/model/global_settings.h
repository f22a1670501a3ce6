#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// A user's switches of the service; any non-zero value counts as on.
class Global_settings {
 public:
  Global_settings() = default;
  Global_settings(const Global_settings&) = default;
  Global_settings& operator=(const Global_settings&) = default;
  virtual ~Global_settings() = default;

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  std::int32_t getCalcLoudnessEnabled() const { return CalcLoudnessEnabled_; }
  void setCalcLoudnessEnabled(std::int32_t v) { CalcLoudnessEnabled_ = v; }
  std::int32_t getFillMetadataFromSource() const { return FillMetadataFromSource_; }
  void setFillMetadataFromSource(std::int32_t v) { FillMetadataFromSource_ = v; }
  std::int32_t getScanVCsrc4DmixGains() const { return ScanVCsrc4DmixGains_; }
  void setScanVCsrc4DmixGains(std::int32_t v) { ScanVCsrc4DmixGains_ = v; }

 private:
  std::int32_t CalcLoudnessEnabled_ = 1;
  std::int32_t FillMetadataFromSource_ = 1;
  std::int32_t ScanVCsrc4DmixGains_ = 0;
};

}  // namespace io::swagger::server::model
