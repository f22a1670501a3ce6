// Configs and config groups: registry, drafts, copies and edits.
#include "service/core/vse_server.h"

#include "service/core/server_state.h"

#include "service/core/service_vocabulary.h"

#include <algorithm>
#include <cstdio>

std::int32_t vse_server::createConfigGroup(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  return configStore.createGroup(usrId);
}

std::shared_ptr<configGroup> vse_server::getConfigGroup(std::int32_t id, std::int64_t usrId) {
  return configStore.group(id, usrId);
}

std::vector<std::int32_t> vse_server::getConfigGroupIds(std::int64_t usrId) const {
  return configStore.groupIds(usrId);
}

std::vector<std::string> vse_server::getConfigGroupNames(std::int64_t usrId) const {
  return configStore.groupNames(usrId);
}

std::int32_t vse_server::findConfigGroupByName(std::int64_t usrId, const std::string& name) const {
  return configStore.findGroupByName(usrId, name);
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
  configStore.eraseGroup(id);  // a working copy dies with its group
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
  configStore.putGroupEdit(id, std::move(workingCopy));
}

void vse_server::applyConfigGroupEdit(std::int32_t id) { configStore.applyGroupEdit(id); }

void vse_server::resetDraftConfigGroup(std::int64_t usrId) { configStore.resetDraftGroup(usrId); }

std::int32_t vse_server::commitDraftConfigGroup(std::int64_t usrId) {
  const std::int32_t id = createConfigGroup(usrId);
  if (id == 0) return 0;
  configStore.commitDraftGroup(usrId, id);
  return id;
}

std::int32_t vse_server::createConfig(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  return configStore.createConfig(usrId);
}

std::shared_ptr<enc_config> vse_server::getConfig(std::int32_t id) const { return configStore.config(id); }

std::vector<std::int32_t> vse_server::getConfigIds(std::int64_t usrId) {
  return configStore.configIds(usrId, users.hasUserId(usrId), encTypeVimoCodec);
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
  configStore.eraseConfig(id);
  saveServerState(*this);
  return 0;
}

std::int32_t vse_server::addConfigGroup(std::unique_ptr<configGroup> group) {
  if (!group || !acceptsOwner(group->usr_id)) return 0;
  return configStore.putGroup(std::move(group));
}

std::int32_t vse_server::addConfig(std::unique_ptr<enc_config> config) {
  if (!config || !acceptsOwner(config->usr_id)) return 0;
  return configStore.putConfig(std::move(config));
}
