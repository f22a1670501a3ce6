// Configs and config groups: registry, drafts, copies and edits.
#include "service/core/vse_server.h"

#include "service/core/server_state.h"

#include "service/core/id_counters.h"
#include "service/core/service_vocabulary.h"

#include <algorithm>
#include <cstdio>

std::int32_t vse_server::createConfigGroup(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  std::lock_guard<std::mutex> guard(configLock);
  return storeWithNextId<configGroup>(configGroups, NewConfigGroupCntr, usrId);
}

std::shared_ptr<configGroup> vse_server::getDraftConfigGroup(std::int64_t usrId) {
  auto& draft = draftConfigGroups[usrId];
  if (!draft) draft = std::make_shared<configGroup>(-1, usrId);
  return draft;
}

std::shared_ptr<configGroup> vse_server::getConfigGroup(std::int32_t id, std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(configLock);
  if (id <= 0 && usrId != 0) return getDraftConfigGroup(usrId);
  const auto found = configGroups.find(id);
  return found == configGroups.end() ? nullptr : found->second;
}

std::vector<std::int32_t> vse_server::getConfigGroupIds(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(configLock);
  std::vector<std::int32_t> ids;
  for (const auto& [id, group] : configGroups)
    if (group->usr_id == usrId) ids.push_back(id);
  return ids;
}

std::vector<std::string> vse_server::getConfigGroupNames(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(configLock);
  std::vector<std::string> names;
  for (const auto& [id, group] : configGroups)
    if (group->usr_id == usrId) names.push_back(group->name);
  return names;
}

std::int32_t vse_server::findConfigGroupByName(std::int64_t usrId, const std::string& name) const {
  std::lock_guard<std::mutex> guard(configLock);
  for (const auto& [id, group] : configGroups)
    if (group->usr_id == usrId && group->name == name) return id;
  return -1;
}

std::int32_t vse_server::copyConfigGroup(std::int64_t usrId, std::int32_t id) {
  const std::int32_t copyId = createConfigGroup(usrId);
  if (copyId == 0)  // id 0 would fetch the user's draft group
    return -1;
  const auto copy = getConfigGroup(copyId, usrId);
  const auto original = getConfigGroup(id, usrId);
  if (!copy || !original) return -1;

  const std::vector<std::string> taken = getConfigGroupNames(usrId);
  const auto isTaken = [&taken](const std::string& candidate) {
    return std::find(taken.begin(), taken.end(), candidate) != taken.end();
  };
  const std::string base = original->name + "_copy";
  std::string name = base;
  // At most 10000 numbered names are tried; the last one is then used as it is.
  for (int n = 2; isTaken(name) && n <= 10001; ++n) name = base + std::to_string(n);

  copy->name = name;
  copy->shared = original->shared;
  for (const std::int32_t confId : original->getConfigIds())
    if (const auto config = original->getConfig(confId)) copy->addConfigCopy(config);
  return copyId;
}

int vse_server::deleteConfigGroup(std::int32_t id) {
  const auto group = getConfigGroup(id, 0);  // user 0: registered groups only
  if (!group) return -1;
  if (const auto session = firstSessionOf(group->sessionIds)) {
    std::printf("\nvse_server : can't delete config group (id %d) (still used by session %d)", id, *session);
    std::fflush(stdout);
    return -2;
  }
  {
    std::lock_guard<std::mutex> guard(configLock);
    eraseRestartingCounter(configGroups, NewConfigGroupCntr, id);
    configGroupEdits.erase(id);  // a working copy dies with its group
  }
  saveServerState(*this);
  return 0;
}

void vse_server::startConfigGroupEdit(std::int32_t id) {
  const auto group = getConfigGroup(id, 0);
  if (!group) {
    std::printf("\nvse_server startConfigGroupEdit : config group with ID = %d does NOT exist !! \n", id);
    std::fflush(stdout);
    return;
  }
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  group->toJson(*entry);
  auto workingCopy = std::make_shared<configGroup>(id, group->usr_id);
  workingCopy->fromJson(juce::var(entry.get()));
  std::lock_guard<std::mutex> guard(configLock);
  configGroupEdits[id] = std::move(workingCopy);
}

void vse_server::applyConfigGroupEdit(std::int32_t id) {
  std::lock_guard<std::mutex> guard(configLock);
  const auto edit = configGroupEdits.find(id);
  const auto registered = configGroups.find(id);
  if (edit == configGroupEdits.end() || !edit->second || registered == configGroups.end() || !registered->second)
    return;
  registered->second = edit->second;
  registered->second->id = id;
}

void vse_server::resetDraftConfigGroup(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(configLock);
  const auto found = draftConfigGroups.find(usrId);
  if (found != draftConfigGroups.end()) found->second = std::make_shared<configGroup>(-1, usrId);
}

std::int32_t vse_server::commitDraftConfigGroup(std::int64_t usrId) {
  const std::int32_t id = createConfigGroup(usrId);
  if (id == 0) return 0;
  std::lock_guard<std::mutex> guard(configLock);
  // A user who never opened a draft commits a fresh, empty one.
  std::shared_ptr<configGroup> draft = getDraftConfigGroup(usrId);
  std::shared_ptr<configGroup>& registered = configGroups[id];
  if (!registered)  // deleted by another request in between
    registered = std::make_shared<configGroup>(id, usrId);
  std::swap(registered, draftConfigGroups[usrId]);
  registered->id = id;
  draftConfigGroups[usrId]->id = -1;
  return id;
}

std::int32_t vse_server::createConfig(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  std::lock_guard<std::mutex> guard(configLock);
  return storeWithNextId<enc_config>(configs, NewConfigCntr, usrId);
}

std::shared_ptr<enc_config> vse_server::getConfig(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(configLock);
  const auto found = configs.find(id);
  return found == configs.end() ? nullptr : found->second;
}

std::vector<std::int32_t> vse_server::getConfigIds(std::int64_t usrId) {
  const bool known = users.hasUserId(usrId);
  // Looked for and made under one hold of the lock: a save or another
  // request sees the new config only once it is whole, and two first
  // requests of one user make one config, not two.
  std::lock_guard<std::mutex> guard(configLock);
  std::vector<std::int32_t> ids;
  for (const auto& [id, config] : configs)
    if (config->usr_id == usrId) ids.push_back(id);
  if (!ids.empty() || !known) return ids;
  const std::int32_t id = storeWithNextId<enc_config>(configs, NewConfigCntr, usrId);
  configs[id]->enc_type = encTypeVimoCodec;
  return {id};
}

int vse_server::deleteConfig(std::int32_t id, bool force) {
  const auto config = getConfig(id);
  if (!config) return -1;
  if (!force && config->isPreset) {
    if (const auto session = firstSessionOf(config->sessionIds)) {
      std::printf("\nvse_server : can't delete config (id %d) (still used by session %d)", id, *session);
      std::fflush(stdout);
      return -2;
    }
  }
  {
    std::lock_guard<std::mutex> guard(configLock);
    eraseRestartingCounter(configs, NewConfigCntr, id);
  }
  saveServerState(*this);
  return 0;
}

std::int32_t vse_server::addConfigGroup(std::unique_ptr<configGroup> group) {
  if (!group || !acceptsOwner(group->usr_id)) return 0;
  const std::int32_t id = group->id;
  std::lock_guard<std::mutex> guard(configLock);
  configGroups[id] = std::move(group);
  return id;
}

std::int32_t vse_server::addConfig(std::unique_ptr<enc_config> config) {
  if (!config || !acceptsOwner(config->usr_id)) return 0;
  const std::int32_t id = config->conf_id;
  std::lock_guard<std::mutex> guard(configLock);
  configs[id] = std::move(config);
  return id;
}
