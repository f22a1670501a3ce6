// The registry of configs and config groups, under the store's one lock.
#include "service/core/config_store.h"

#include "service/core/id_counters.h"

#include <algorithm>
#include <utility>

std::int32_t config_store::createGroup(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(lock_);
  return storeWithNextId<configGroup>(groups_, groupCounter_, usrId);
}

std::int32_t config_store::createGroup(std::int64_t usrId, std::unique_ptr<configGroup> contents) {
  if (!contents) return createGroup(usrId);
  std::lock_guard<std::mutex> guard(lock_);
  const std::int32_t id = ++groupCounter_;
  contents->id = id;
  contents->usr_id = usrId;
  groups_[id] = std::move(contents);
  return id;
}

std::shared_ptr<configGroup> config_store::draftGroupLocked(std::int64_t usrId) {
  auto& draft = draftGroups_[usrId];
  if (!draft) draft = std::make_shared<configGroup>(-1, usrId);
  return draft;
}

std::shared_ptr<configGroup> config_store::group(std::int32_t id, std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(lock_);
  if (id <= 0 && usrId != 0) return draftGroupLocked(usrId);
  const auto found = groups_.find(id);
  return found == groups_.end() ? nullptr : found->second;
}

std::vector<std::int32_t> config_store::groupIds(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::int32_t> ids;
  for (const auto& [id, group] : groups_)
    if (group->usr_id == usrId) ids.push_back(id);
  return ids;
}

std::vector<std::string> config_store::groupNames(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> names;
  for (const auto& [id, group] : groups_)
    if (group->usr_id == usrId) names.push_back(group->name);
  return names;
}

std::int32_t config_store::findGroupByName(std::int64_t usrId, const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [id, group] : groups_)
    if (group->usr_id == usrId && group->name == name) return id;
  return -1;
}

void config_store::eraseGroup(std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  eraseRestartingCounter(groups_, groupCounter_, id);
  groupEdits_.erase(id);  // a working copy dies with its group
}

std::int32_t config_store::putGroup(std::unique_ptr<configGroup> group) {
  const std::int32_t id = group->id;
  std::lock_guard<std::mutex> guard(lock_);
  groups_[id] = std::move(group);
  return id;
}

void config_store::putGroupEdit(std::int32_t id, std::shared_ptr<configGroup> copy) {
  std::lock_guard<std::mutex> guard(lock_);
  groupEdits_[id] = std::move(copy);
}

std::shared_ptr<configGroup> config_store::groupEdit(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = groupEdits_.find(id);
  return found == groupEdits_.end() ? nullptr : found->second;
}

void config_store::applyGroupEdit(std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto edit = groupEdits_.find(id);
  const auto registered = groups_.find(id);
  if (edit == groupEdits_.end() || !edit->second || registered == groups_.end() || !registered->second) return;
  registered->second = edit->second;
  registered->second->id = id;
}

void config_store::resetDraftGroup(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = draftGroups_.find(usrId);
  if (found != draftGroups_.end()) found->second = std::make_shared<configGroup>(-1, usrId);
}

void config_store::commitDraftGroup(std::int64_t usrId, std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  // A user who never opened a draft commits a fresh, empty one.
  std::shared_ptr<configGroup> draft = draftGroupLocked(usrId);
  std::shared_ptr<configGroup>& registered = groups_[id];
  if (!registered)  // deleted by another request in between
    registered = std::make_shared<configGroup>(id, usrId);
  std::swap(registered, draftGroups_[usrId]);
  registered->id = id;
  draftGroups_[usrId]->id = -1;
}

config_store::group_fields config_store::groupFields(const configGroup& group) const {
  std::lock_guard<std::mutex> guard(lock_);
  return {group.name, group.id, group.shared};
}

void config_store::setGroupSettings(configGroup& group,
                                    const io::swagger::server::model::Conf_group_settings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  group.shared = settings;
}

void config_store::renameGroup(configGroup& group, const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  group.name = name;
}

void config_store::groupEntry(configGroup& group, juce::DynamicObject& entry) {
  std::lock_guard<std::mutex> guard(lock_);
  group.toJson(entry);
}

std::string config_store::groupText(configGroup& group) {
  std::lock_guard<std::mutex> guard(lock_);
  return group.toJsonText();
}

std::int32_t config_store::createConfig(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(lock_);
  return storeWithNextId<enc_config>(configs_, configCounter_, usrId);
}

std::shared_ptr<enc_config> config_store::config(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = configs_.find(id);
  return found == configs_.end() ? nullptr : found->second;
}

std::shared_ptr<enc_config> config_store::configSnapshot(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  return configCopyIn(configs_, id);
}

std::shared_ptr<enc_config> config_store::updateConfig(std::int32_t id,
                                                       const std::function<void(enc_config&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  return changeConfigIn(configs_, id, change);
}

std::vector<std::int32_t> config_store::configIds(std::int64_t usrId, bool makeFirst, encoder_type firstType) {
  // Looked for and made under one hold of the lock: a save or another
  // request sees the new config only once it is whole, and two first
  // requests of one user make one config, not two.
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::int32_t> ids;
  for (const auto& [id, config] : configs_)
    if (config->usr_id == usrId) ids.push_back(id);
  if (!ids.empty() || !makeFirst) return ids;
  const std::int32_t id = storeWithNextId<enc_config>(configs_, configCounter_, usrId);
  configs_[id]->enc_type = firstType;
  return {id};
}

void config_store::eraseConfig(std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  eraseRestartingCounter(configs_, configCounter_, id);
}

std::int32_t config_store::putConfig(std::unique_ptr<enc_config> config) {
  const std::int32_t id = config->conf_id;
  std::lock_guard<std::mutex> guard(lock_);
  configs_[id] = std::move(config);
  return id;
}

std::int32_t config_store::configCounter() const {
  std::lock_guard<std::mutex> guard(lock_);
  return configCounter_;
}

std::int32_t config_store::groupCounter() const {
  std::lock_guard<std::mutex> guard(lock_);
  return groupCounter_;
}

void config_store::setCounters(std::int32_t configs, std::int32_t groups) {
  std::lock_guard<std::mutex> guard(lock_);
  configCounter_ = configs;
  groupCounter_ = groups;
}

void config_store::raiseCounters(std::int32_t configs, std::int32_t groups) {
  std::lock_guard<std::mutex> guard(lock_);
  configCounter_ = std::max(configCounter_, configs);
  groupCounter_ = std::max(groupCounter_, groups);
}

void config_store::forEachForSave(const std::function<void(enc_config&)>& onConfig,
                                  const std::function<void(configGroup&)>& onGroup) {
  // Config fields are written under this lock; a group's lock may be taken inside it.
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& entry : configs_)
    if (entry.second) onConfig(*entry.second);
  for (const auto& entry : groups_)
    if (entry.second) onGroup(*entry.second);
}

std::size_t config_store::configCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return configs_.size();
}

std::size_t config_store::groupCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return groups_.size();
}

std::size_t config_store::draftGroupCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return draftGroups_.size();
}

std::size_t config_store::groupEditCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return groupEdits_.size();
}

bool config_store::hasDraftGroup(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  return draftGroups_.count(usrId) != 0;
}
