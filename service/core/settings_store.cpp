// Settings kept per user, each family under its own lock.
#include "service/core/settings_store.h"

#include "service/tables/default_meta_tags.h"

#include <algorithm>

settings_store::settings_store() : nextCustomLoudnessStandardId_(static_cast<std::int32_t>(loudnessStandards.size())) {}

settings_store::Output_settings settings_store::outputSettings(std::int64_t usrId, std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  if (const auto found = outputSettings_.find(id); found != outputSettings_.end()) return found->second;
  if (id != 0) return {};
  Output_settings& shared = outputSettings_[0];
  shared.setId(0);
  shared.setUsrId(usrId);
  return shared;
}

int settings_store::setOutputSettings(std::int64_t usrId, std::int32_t id, const Output_settings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = outputSettings_.find(id);
  if (found == outputSettings_.end()) return -1;
  if (found->second.getUsrId() != usrId) return -2;
  lastOutputSettings_[usrId] = settings;
  found->second = settings;
  found->second.setId(id);
  found->second.setUsrId(usrId);
  return 0;
}

std::int32_t settings_store::createOutputSettings(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto id = static_cast<std::int32_t>(nextOutputSettingsId_++);
  Output_settings& created = outputSettings_[id];
  created = Output_settings();
  created.setId(id);
  created.setUsrId(usrId);
  return id;
}

int settings_store::deleteOutputSettings(std::int64_t usrId, std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = outputSettings_.find(id);
  if (found == outputSettings_.end()) return -1;
  if (found->second.getUsrId() != usrId) return -2;
  outputSettings_.erase(found);
  return 0;
}

std::vector<std::int32_t> settings_store::outputSettingsIds(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::int32_t> ids;
  for (const auto& [id, settings] : outputSettings_)
    if (settings.getUsrId() == usrId) ids.push_back(id);
  return ids;
}

std::optional<std::int64_t> settings_store::outputSettingsOwner(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = outputSettings_.find(id);
  if (found == outputSettings_.end()) return std::nullopt;
  return found->second.getUsrId();
}

void settings_store::restoreOutputSettings(std::int32_t id, const Output_settings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  outputSettings_[id] = settings;
}

void settings_store::setNextOutputSettingsId(std::int64_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  nextOutputSettingsId_ = id;
}

std::int64_t settings_store::nextOutputSettingsId() const {
  std::lock_guard<std::mutex> guard(lock_);
  return nextOutputSettingsId_;
}

void settings_store::rememberLastOutputSettings(std::int64_t usrId, const Output_settings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  lastOutputSettings_[usrId] = settings;
}

std::optional<settings_store::Output_settings> settings_store::lastOutputSettings(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = lastOutputSettings_.find(usrId);
  if (found == lastOutputSettings_.end()) return std::nullopt;
  return found->second;
}

void settings_store::clearOutputSettings() {
  std::lock_guard<std::mutex> guard(lock_);
  outputSettings_.clear();
}

settings_store::Global_settings settings_store::globalSettings(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(lock_);
  return globalSettings_[usrId];
}

void settings_store::setGlobalSettings(std::int64_t usrId, const Global_settings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  Global_settings& stored = globalSettings_[usrId];
  stored.setCalcLoudnessEnabled(settings.getCalcLoudnessEnabled());
  stored.setFillMetadataFromSource(settings.getFillMetadataFromSource());
  stored.setScanVCsrc4DmixGains(settings.getScanVCsrc4DmixGains());
}

int settings_store::calcLoudnessEnabled(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = globalSettings_.find(usrId);
  return found == globalSettings_.end() ? 1 : found->second.getCalcLoudnessEnabled();
}

bool settings_store::hasGlobalSettings(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(lock_);
  return globalSettings_.count(usrId) != 0;
}

std::map<std::int32_t, LoudnessStandardDef> settings_store::customLoudnessStandards(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(lock_);
  return customLoudnessStandards_[usrId];
}

std::int32_t settings_store::addCustomLoudnessStandard(std::int64_t usrId, const LoudnessStandardDef& standard) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::int32_t id = nextCustomLoudnessStandardId_++;
  customLoudnessStandards_[usrId][id] = standard;
  return id;
}

std::int32_t settings_store::restoreCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                                           const LoudnessStandardDef& standard) {
  std::lock_guard<std::mutex> guard(lock_);
  bool taken = id < static_cast<std::int32_t>(loudnessStandards.size());
  for (const auto& [user, standards] : customLoudnessStandards_) taken = taken || standards.count(id) != 0;
  if (taken) id = nextCustomLoudnessStandardId_;
  nextCustomLoudnessStandardId_ = std::max(nextCustomLoudnessStandardId_, id + 1);
  customLoudnessStandards_[usrId][id] = standard;
  return id;
}

bool settings_store::updateCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                                  const LoudnessStandardDef& standard) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto own = customLoudnessStandards_.find(usrId);
  if (own == customLoudnessStandards_.end()) return false;
  const auto found = own->second.find(id);
  if (found == own->second.end()) return false;
  found->second = standard;
  return true;
}

bool settings_store::deleteCustomLoudnessStandard(std::int64_t usrId, std::int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto own = customLoudnessStandards_.find(usrId);
  return own != customLoudnessStandards_.end() && own->second.erase(id) != 0;
}

void settings_store::clearCustomLoudnessStandards() {
  std::lock_guard<std::mutex> guard(lock_);
  customLoudnessStandards_.clear();
}

std::int32_t settings_store::nextCustomLoudnessStandardId() const {
  std::lock_guard<std::mutex> guard(lock_);
  return nextCustomLoudnessStandardId_;
}

void settings_store::forEachForSave(
    const std::function<void(std::int32_t, const Output_settings&)>& onOutput,
    const std::function<void(std::int64_t, const Global_settings&)>& onGlobal,
    const std::function<void(std::int64_t, const std::map<std::int32_t, LoudnessStandardDef>&)>& onStandards) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [id, settings] : outputSettings_) onOutput(id, settings);
  for (const auto& [usrId, settings] : globalSettings_) onGlobal(usrId, settings);
  for (const auto& [usrId, standards] : customLoudnessStandards_) onStandards(usrId, standards);
}

bool settings_store::empty() const {
  bool settingsEmpty = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    settingsEmpty = outputSettings_.empty() && lastOutputSettings_.empty() && globalSettings_.empty() &&
                    customLoudnessStandards_.empty();
  }
  return settingsEmpty && !hasMetaTags() && paramDefaults().empty();
}

std::vector<settings_store::Metatag> settings_store::metaTags(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(tagLock_);
  const auto own = userMetaTags_.find(usrId);
  return own != userMetaTags_.end() ? own->second : defaultMetaTags.get();
}

void settings_store::setMetaTags(std::int64_t usrId, std::vector<Metatag> tags) {
  std::lock_guard<std::mutex> guard(tagLock_);
  userMetaTags_[usrId] = std::move(tags);
}

void settings_store::ensureMetaTags(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(tagLock_);
  auto [own, added] = userMetaTags_.try_emplace(usrId);
  if (added) own->second = defaultMetaTags.get();
}

void settings_store::setMetaTag(std::int64_t usrId, const Metatag& tag) {
  std::lock_guard<std::mutex> guard(tagLock_);
  auto [own, added] = userMetaTags_.try_emplace(usrId);
  if (added) own->second = defaultMetaTags.get();
  for (Metatag& existing : own->second)
    if (existing.getId() == tag.getId()) {
      existing = tag;
      return;
    }
}

void settings_store::restoreMetaTag(std::int64_t usrId, const Metatag& tag) {
  std::lock_guard<std::mutex> guard(tagLock_);
  auto [own, added] = userMetaTags_.try_emplace(usrId);
  if (added) own->second = defaultMetaTags.get();
  for (Metatag& existing : own->second)
    if (existing.getId() == tag.getId()) {
      existing.setIncluded(tag.getIncluded());
      existing.setValue(tag.getValue());
    }
}

void settings_store::forEachMetaTagList(
    const std::function<void(std::int64_t, const std::vector<Metatag>&)>& onUser) const {
  std::lock_guard<std::mutex> guard(tagLock_);
  for (const auto& [usrId, tags] : userMetaTags_) onUser(usrId, tags);
}

bool settings_store::hasMetaTags() const {
  std::lock_guard<std::mutex> guard(tagLock_);
  return !userMetaTags_.empty();
}

void settings_store::setParamDefault(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(paramLock_);
  paramDefaults_[key] = value;
}

std::map<std::string, std::string> settings_store::paramDefaults() const {
  std::lock_guard<std::mutex> guard(paramLock_);
  return paramDefaults_;
}

void settings_store::clearParamDefaults() {
  std::lock_guard<std::mutex> guard(paramLock_);
  paramDefaults_.clear();
}
