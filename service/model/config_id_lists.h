#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// The ids of a user's configs.
class Configs_obj {
 public:
  Configs_obj() = default;
  Configs_obj(const Configs_obj&) = default;
  Configs_obj& operator=(const Configs_obj&) = default;
  virtual ~Configs_obj() = default;

  // { "configIDs" : [ 1 , 2 ]  }
  std::string toJsonString() const;

  const std::vector<std::int32_t>& getConfigIDs() const { return configIDs_; }
  std::vector<std::int32_t>& getConfigIDs() { return configIDs_; }
  void setConfigIDs(std::vector<std::int32_t> v) { configIDs_ = std::move(v); }

 private:
  std::vector<std::int32_t> configIDs_;
};

// The ids of a user's config groups, under the same key as the config ids.
class ConfigsGroups_obj {
 public:
  ConfigsGroups_obj() = default;
  ConfigsGroups_obj(const ConfigsGroups_obj&) = default;
  ConfigsGroups_obj& operator=(const ConfigsGroups_obj&) = default;
  virtual ~ConfigsGroups_obj() = default;

  // { "configIDs" : [ 1 , 2 ]  }
  std::string toJsonString() const;

  const std::vector<std::int32_t>& getConfigIDs() const { return configIDs_; }
  std::vector<std::int32_t>& getConfigIDs() { return configIDs_; }
  void setConfigIDs(std::vector<std::int32_t> v) { configIDs_ = std::move(v); }

 private:
  std::vector<std::int32_t> configIDs_;
};

}  // namespace io::swagger::server::model
