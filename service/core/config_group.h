#pragma once

#include "service/core/enc_config.h"
#include "service/model/conf_group_settings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A named set of configs sharing one block of group settings. The group
// numbers its own configs, independently of the service's stand-alone config
// ids. Held by shared pointer; its config map has a lock of its own, which may
// be taken while the service's config lock is held, never the other way round.
class configGroup {
 public:
  configGroup(std::int32_t id, std::int64_t usrId);

  // Sets the keys of the group's state-file entry on `entry`; the configs are
  // written (and so normalised) under the group lock.
  void toJson(juce::DynamicObject& entry);
  // Replaces owner, id, name and configs with those of `entry` (keys it lacks
  // give 0 or empty) and reads "shared" over the current settings. The config
  // counter becomes the larger of its old value and the largest id read.
  void fromJson(const juce::var& entry);
  // The entry as multi-line JSON text with at most 4 decimal places: the
  // contents of an exported group file.
  std::string toJsonText();
  // Reads a group file over this group, keeping the group's own id. -1 when
  // no file exists at the path; text that is not JSON reads as an empty
  // document.
  int importFromFile(const std::string& path);

  // A new config with the next id of this group and the group's owner.
  std::int32_t createConfig();
  // A new config of this group holding a copy of `config` (used by no
  // session yet); its id, or -1 when there is nothing to copy.
  std::int32_t addConfigCopy(const std::shared_ptr<enc_config>& config);
  std::shared_ptr<enc_config> getConfig(std::int32_t confId) const;
  // The config with the smallest id, or none.
  std::shared_ptr<enc_config> getFirstConfig() const;
  // -1 for an unknown id; deleting the last config restarts the numbering.
  int deleteConfig(std::int32_t confId);
  std::vector<std::int32_t> getConfigIds() const;
  std::int32_t getNewConfigCntr() const;
  // Holds the group's lock while the fields of one of its configs are read
  // or written (the group's state entry is written under the same lock).
  // Not to be held while calling the group's own operations.
  std::unique_lock<std::mutex> lockConfigFields() const { return std::unique_lock<std::mutex>(configsLock); }

  std::int64_t usr_id;
  std::int32_t id;  // -1 for a user's draft group
  std::string name;
  std::set<std::int32_t> sessionIds;  // sessions using this group
  io::swagger::server::model::Conf_group_settings shared;

 private:
  mutable std::mutex configsLock;  // guards configs and NewConfigCntr
  std::map<std::int32_t, std::shared_ptr<enc_config>> configs;
  std::int32_t NewConfigCntr = 0;  // last config id handed out in this group
};
