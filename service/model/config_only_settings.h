#pragma once

#include <cstdint>
#include <string>

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// The common part of a config (config key "Config").
class Config_only_settings {
 public:
  Config_only_settings() = default;
  Config_only_settings(const Config_only_settings&) = default;
  Config_only_settings& operator=(const Config_only_settings&) = default;
  virtual ~Config_only_settings() = default;

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  bool getUserPreset() const { return UserPreset_; }
  void setUserPreset(bool v) { UserPreset_ = v; }
  std::string getEnc_type() const { return Enc_type_; }
  void setEnc_type(std::string v) { Enc_type_ = std::move(v); }
  std::int32_t getObjectMode() const { return ObjectMode_; }
  void setObjectMode(std::int32_t v) { ObjectMode_ = v; }
  std::string getADM_Program() const { return ADM_Program_; }
  void setADM_Program(std::string v) { ADM_Program_ = std::move(v); }
  LayoutId getRenderingLayout() const { return RenderingLayout_; }
  void setRenderingLayout(LayoutId v) { RenderingLayout_ = v; }
  bool getMetaConfig() const { return MetaConfig_; }
  void setMetaConfig(bool v) { MetaConfig_ = v; }

 private:
  std::string Name_;
  bool UserPreset_ = false;
  std::string Enc_type_;
  std::int32_t ObjectMode_ = 0;
  std::string ADM_Program_;
  LayoutId RenderingLayout_ = layoutMono;
  bool MetaConfig_ = false;
};

}  // namespace io::swagger::server::model
