/*
 * Keeps one group of encoder configurations and converts it to and from JSON. The map of configs
 * and the id counter change together under configsLock. Readers can take the live object or a copy
 * made under the lock, and updateConfig edits in place and returns such a copy. The free functions
 * configCopyIn and changeConfigIn do the map work and take no lock themselves.
 */
#include "service/core/config_group.h"

#include "service/core/json_document.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

configGroup::configGroup(std::int32_t id_, std::int64_t usrId) : usr_id(usrId), id(id_) {}

void configGroup::toJson(juce::DynamicObject& entry) {
  entry.setProperty("usr_id", static_cast<juce::int64>(usr_id));
  entry.setProperty("id", id);
  entry.setProperty("name", jsonText(name));
  juce::var configEntries;
  {
    // One lock spans the counter and the configs, so the saved counter fits the saved list even
    // while others create configs.
    std::lock_guard<std::mutex> guard(configsLock);
    entry.setProperty("NewConfigCntr", NewConfigCntr);
    configEntries = juce::var(juce::Array<juce::var>());
    for (const auto& [confId, config] : configs) {
      juce::DynamicObject::Ptr configEntry(new juce::DynamicObject());
      config->toJson(*configEntry);
      configEntries.append(juce::var(configEntry.get()));
    }
  }
  entry.setProperty("configs", configEntries);
  // The shared settings are stored as JSON text inside a JSON string, which is why fromJson has to
  // parse them a second time.
  entry.setProperty("shared", jsonText(shared.toJsonString()));
}

void configGroup::fromJson(const juce::var& entry) {
  usr_id = readJsonInt64(entry, "usr_id", 0);
  id = readJsonInt(entry, "id", 0);
  name = readJsonText(entry, "name");

  std::lock_guard<std::mutex> guard(configsLock);
  configs.clear();
  const juce::var configEntries = entry.getProperty("configs", juce::var());
  if (const auto* elements = configEntries.getArray()) {
    for (const juce::var& element : *elements) {
      const std::int32_t confId = readJsonInt(element, "conf_id", NewConfigCntr);
      const std::int64_t owner = readJsonInt64(element, "usr_id", 0);
      // The counter only rises here: with the counter at 2 and loaded ids 4 and 3 it ends at 4,
      // and the next new config gets 5. Without this a new config could take the id of a loaded
      // one.
      if (confId > NewConfigCntr) NewConfigCntr = confId;
      auto config = std::make_shared<enc_config>(confId, owner);
      config->fromJson(element);
      // When an id occurs twice, the later element replaces the earlier one.
      configs[confId] = std::move(config);
    }
  }

  const std::string sharedText = readJsonText(entry, "shared");
  if (!sharedText.empty()) {
    try {
      shared.fromJsonString(sharedText);
    } catch (const std::exception&) {
      std::printf("\nvse_server : config group settings are not valid JSON, kept as they were");
      std::fflush(stdout);
    }
  }
}

std::string configGroup::toJsonText() {
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  toJson(*entry);
  return juce::JSON::toString(juce::var(entry.get()), false, 4).toStdString();
}

int configGroup::importFromFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return -1;
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // fromJson overwrites the id with the one in the file, so this group's own id is saved first and
  // put back after the import.
  const std::int32_t ownId = id;
  fromJson(parseJsonDocument(text));
  id = ownId;
  return 0;
}

std::int32_t configGroup::createConfig() {
  std::lock_guard<std::mutex> guard(configsLock);
  // Counts up before use, so a counter of 0 gives the first config id 1.
  const std::int32_t confId = ++NewConfigCntr;
  configs[confId] = std::make_shared<enc_config>(confId, usr_id);
  std::printf("\nvse_server : config created : user id = %lld   config id = %d", static_cast<long long>(usr_id),
              confId);
  std::fflush(stdout);
  return confId;
}

std::int32_t configGroup::addConfigCopy(const std::shared_ptr<enc_config>& config) {
  if (!config) return -1;
  // createConfig takes configsLock itself and the lock is not recursive, so it must be called
  // before the guard below. In the gap another thread may delete the new config, hence the second
  // lookup.
  const std::int32_t confId = createConfig();
  std::lock_guard<std::mutex> guard(configsLock);
  const auto created = configs.find(confId);
  if (created == configs.end())  // deleted by another request in between
    return -1;
  enc_config& copy = *created->second;
  copy.assign(*config);
  // Set after assign so that the copy carries the id it is stored under. Its session list starts
  // empty, as the sessions belong to the original.
  copy.conf_id = confId;
  copy.sessionIds.clear();
  return confId;
}

std::shared_ptr<enc_config> configGroup::getConfig(std::int32_t confId) const {
  std::lock_guard<std::mutex> guard(configsLock);
  const auto found = configs.find(confId);
  // Hands out the live object, and the lock ends with this call. Use configSnapshot to read a
  // stable state and updateConfig to change one under the lock.
  return found == configs.end() ? nullptr : found->second;
}

std::shared_ptr<enc_config> configCopyIn(const config_map& configs, std::int32_t id) {
  const auto found = configs.find(id);
  // The caller must hold the lock that guards the map while the copy is made.
  return found == configs.end() || !found->second ? nullptr : std::make_shared<enc_config>(*found->second);
}

std::shared_ptr<enc_config> changeConfigIn(config_map& configs, std::int32_t id,
                                           const std::function<void(enc_config&)>& change) {
  const auto found = configs.find(id);
  if (found == configs.end() || !found->second) return nullptr;
  // Runs under the group's lock when called from updateConfig, so the change must not call a
  // method of the group that locks. The copy returned shows the state right after this change.
  change(*found->second);
  return std::make_shared<enc_config>(*found->second);
}

std::shared_ptr<enc_config> configGroup::configSnapshot(std::int32_t confId) const {
  std::lock_guard<std::mutex> guard(configsLock);
  return configCopyIn(configs, confId);
}

std::shared_ptr<enc_config> configGroup::updateConfig(std::int32_t confId,
                                                      const std::function<void(enc_config&)>& change) {
  std::lock_guard<std::mutex> guard(configsLock);
  return changeConfigIn(configs, confId, change);
}

std::shared_ptr<enc_config> configGroup::getFirstConfig() const {
  std::lock_guard<std::mutex> guard(configsLock);
  return configs.empty() ? nullptr : configCopyIn(configs, configs.begin()->first);
}

int configGroup::deleteConfig(std::int32_t confId) {
  std::lock_guard<std::mutex> guard(configsLock);
  if (configs.erase(confId) == 0) return -1;
  // Numbering restarts only when the group is empty: after deleting 3 of 1, 2 and 3 the next id is
  // 4, after deleting all of them it is 1.
  if (configs.empty()) NewConfigCntr = 0;
  return 0;
}

std::vector<std::int32_t> configGroup::getConfigIds() const {
  std::lock_guard<std::mutex> guard(configsLock);
  std::vector<std::int32_t> ids;
  ids.reserve(configs.size());
  for (const auto& entry : configs) ids.push_back(entry.first);
  return ids;
}

std::int32_t configGroup::getNewConfigCntr() const {
  std::lock_guard<std::mutex> guard(configsLock);
  return NewConfigCntr;
}
