#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "service/model/conf_group_settings.h"

namespace io::swagger::server::model {

// A config group as the config-group resource answers it.
class ConfigGroup_info {
 public:
  ConfigGroup_info() = default;
  ConfigGroup_info(const ConfigGroup_info&) = default;
  ConfigGroup_info& operator=(const ConfigGroup_info&) = default;
  virtual ~ConfigGroup_info() = default;

  // { "Name" : "..." , "Id" : 1 , "Settings" : {...} , "configIDs" : [ ... ]  }
  std::string toJsonString() const;

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  const std::vector<std::int32_t>& getConfigIDs() const { return configIDs_; }
  std::vector<std::int32_t>& getConfigIDs() { return configIDs_; }
  void setConfigIDs(std::vector<std::int32_t> v) { configIDs_ = std::move(v); }
  const Conf_group_settings& getSettings() const { return Settings_; }
  Conf_group_settings& getSettings() { return Settings_; }
  void setSettings(Conf_group_settings v) { Settings_ = std::move(v); }

 private:
  std::int32_t Id_ = 0;
  std::string Name_;
  std::vector<std::int32_t> configIDs_;
  Conf_group_settings Settings_;
};

}  // namespace io::swagger::server::model
