// Configs and config groups: registry, drafts, copies and edits.
#include "service/core/config_operations.h"

#include "service/core/vse_server.h"

#include "service/core/server_state.h"

#include "service/core/service_vocabulary.h"

#include <algorithm>
#include <cstdio>

config_operations::config_operations(vse_server& server, config_store& store, session_store& sessions)
    : server_(server), store_(store), sessions_(sessions) {}

std::optional<std::int32_t> config_operations::firstSessionOf(const std::set<std::int32_t>& sessionIds) {
  // The session operations keep the session ids of configs and groups under the session store's lock.
  return sessions_.firstLinked(sessionIds);
}

std::int32_t config_operations::createConfigGroup(std::int64_t usrId) {
  if (!server_.users.hasUserId(usrId)) return 0;
  return store_.createGroup(usrId);
}

std::int32_t config_operations::createConfigGroup(std::int64_t usrId, std::unique_ptr<configGroup> contents) {
  if (!server_.users.hasUserId(usrId)) return 0;
  return store_.createGroup(usrId, std::move(contents));
}

std::shared_ptr<configGroup> config_operations::getConfigGroup(std::int32_t id, std::int64_t usrId) {
  return store_.group(id, usrId);
}

std::vector<std::int32_t> config_operations::getConfigGroupIds(std::int64_t usrId) const {
  return store_.groupIds(usrId);
}

std::vector<std::string> config_operations::getConfigGroupNames(std::int64_t usrId) const {
  return store_.groupNames(usrId);
}

std::int32_t config_operations::findConfigGroupByName(std::int64_t usrId, const std::string& name) const {
  return store_.findGroupByName(usrId, name);
}

std::int32_t config_operations::copyConfigGroup(std::int64_t usrId, std::int32_t id) {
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
  const config_store::group_fields fields = store_.groupFields(*original);
  const std::string base = fields.name + "_copy";
  std::string name = base;
  // At most 10000 numbered names are tried; the last one is then used as it is.
  for (int n = 2; isTaken(name) && n <= 10001; ++n) name = base + std::to_string(n);

  store_.renameGroup(*copy, name);
  store_.setGroupSettings(*copy, fields.shared);
  for (const std::int32_t confId : original->getConfigIds())
    if (const auto config = original->configSnapshot(confId)) copy->addConfigCopy(config);
  return copyId;
}

int config_operations::deleteConfigGroup(std::int32_t id) {
  const auto group = getConfigGroup(id, 0);  // user 0: registered groups only
  if (!group) return -1;
  if (const auto session = firstSessionOf(group->sessionIds)) {
    std::printf("\nvse_server : can't delete config group (id %d) (still used by session %d)", id, *session);
    std::fflush(stdout);
    return -2;
  }
  store_.eraseGroup(id);  // a working copy dies with its group
  saveServerState(server_);
  return 0;
}

void config_operations::startConfigGroupEdit(std::int32_t id) {
  const auto group = getConfigGroup(id, 0);
  if (!group) {
    std::printf("\nvse_server startConfigGroupEdit : config group with ID = %d does NOT exist !! \n", id);
    std::fflush(stdout);
    return;
  }
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  store_.groupEntry(*group, *entry);
  auto workingCopy = std::make_shared<configGroup>(id, group->usr_id);
  workingCopy->fromJson(juce::var(entry.get()));
  store_.putGroupEdit(id, std::move(workingCopy));
}

void config_operations::applyConfigGroupEdit(std::int32_t id) { store_.applyGroupEdit(id); }

void config_operations::resetDraftConfigGroup(std::int64_t usrId) { store_.resetDraftGroup(usrId); }

std::int32_t config_operations::commitDraftConfigGroup(std::int64_t usrId) {
  const std::int32_t id = createConfigGroup(usrId);
  if (id == 0) return 0;
  store_.commitDraftGroup(usrId, id);
  return id;
}

std::int32_t config_operations::createConfig(std::int64_t usrId) {
  if (!server_.users.hasUserId(usrId)) return 0;
  return store_.createConfig(usrId);
}

std::shared_ptr<enc_config> config_operations::getConfig(std::int32_t id) const { return store_.config(id); }

std::vector<std::int32_t> config_operations::getConfigIds(std::int64_t usrId) {
  return store_.configIds(usrId, server_.users.hasUserId(usrId), encTypeVimoCodec);
}

int config_operations::deleteConfig(std::int32_t id, bool force) {
  const auto config = store_.configSnapshot(id);
  if (!config) return -1;
  if (!force && config->isPreset) {
    if (const auto session = firstSessionOf(config->sessionIds)) {
      std::printf("\nvse_server : can't delete config (id %d) (still used by session %d)", id, *session);
      std::fflush(stdout);
      return -2;
    }
  }
  store_.eraseConfig(id);
  saveServerState(server_);
  return 0;
}

std::int32_t config_operations::addConfigGroup(std::unique_ptr<configGroup> group) {
  if (!group || !server_.acceptsOwner(group->usr_id)) return 0;
  return store_.putGroup(std::move(group));
}

std::int32_t config_operations::addConfig(std::unique_ptr<enc_config> config) {
  if (!config || !server_.acceptsOwner(config->usr_id)) return 0;
  return store_.putConfig(std::move(config));
}
