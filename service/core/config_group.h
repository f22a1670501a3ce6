#pragma once

#include "service/core/enc_config.h"
#include "service/model/conf_group_settings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Configs by id, as a group and the service keep them.
using config_map = std::map<std::int32_t, std::shared_ptr<enc_config>>;
// A copy of its own of config `id` (none when the map lacks it), and the
// config changed by `change` in place with a copy of the result: what
// readers take, so that what they hold stays whole however the config
// changes after. The caller holds the map's lock.
std::shared_ptr<enc_config> configCopyIn(const config_map& configs, std::int32_t id);
std::shared_ptr<enc_config> changeConfigIn(config_map& configs, std::int32_t id,
                                           const std::function<void(enc_config&)>& change);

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
  // The group's config itself, for set-ups that run before any request does;
  // requests and sessions read configSnapshot().
  std::shared_ptr<enc_config> getConfig(std::int32_t confId) const;
  // A copy of its own of the config as it is now, none for an unknown id.
  std::shared_ptr<enc_config> configSnapshot(std::int32_t confId) const;
  // Applies `change` to the config under the group's lock, where the group's
  // state entry reads it, and gives a snapshot of the result; none (and no
  // change) for an unknown id. `change` must call nothing that locks.
  std::shared_ptr<enc_config> updateConfig(std::int32_t confId, const std::function<void(enc_config&)>& change);
  // A copy of its own of the config with the smallest id, or none.
  std::shared_ptr<enc_config> getFirstConfig() const;
  // -1 for an unknown id; deleting the last config restarts the numbering.
  int deleteConfig(std::int32_t confId);
  std::vector<std::int32_t> getConfigIds() const;
  std::int32_t getNewConfigCntr() const;

  std::int64_t usr_id;
  std::int32_t id;  // -1 for a user's draft group
  std::string name;
  std::set<std::int32_t> sessionIds;  // sessions using this group
  io::swagger::server::model::Conf_group_settings shared;

 private:
  mutable std::mutex configsLock;  // guards configs, their fields and NewConfigCntr
  config_map configs;
  std::int32_t NewConfigCntr = 0;  // last config id handed out in this group
};
