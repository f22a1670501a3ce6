// Settings the service keeps per user: parameter defaults, meta tags and the
// global settings sources ask for.
#include "service/core/vse_server.h"

#include "service/tables/default_meta_tags.h"

namespace {

constexpr int optionCalcLoudness = 0;
constexpr int optionFillMetadata = 1;
constexpr int optionScanDownmixGains = 2;

}  // namespace

void vse_server::setParamUsrDefault(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(paramDefaultsLock);
  paramUsrDefaults[key] = value;
}

void vse_server::clearParamUsrDefaults() {
  std::lock_guard<std::mutex> guard(paramDefaultsLock);
  paramUsrDefaults.clear();
}

std::map<std::string, std::string> vse_server::paramUsrDefaultsCopy() const {
  std::lock_guard<std::mutex> guard(paramDefaultsLock);
  return paramUsrDefaults;
}

std::vector<io::swagger::server::model::Metatag> vse_server::getUserMetaTags(std::int64_t usrId) {
  std::lock_guard<std::recursive_mutex> guard(metaTagLock);
  const auto own = userMetaTags.find(usrId);
  return own != userMetaTags.end() ? own->second : defaultMetaTags.get();
}

int vse_server::getUserGlobalSetting(std::int64_t usrId, int option) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const io::swagger::server::model::Global_settings& settings = globalSettings[usrId];
  switch (option) {
    case optionCalcLoudness:
      return settings.getCalcLoudnessEnabled();
    case optionFillMetadata:
      return settings.getFillMetadataFromSource();
    case optionScanDownmixGains:
      return settings.getScanVCsrc4DmixGains();
    default:
      return 0;
  }
}

namespace {

using io::swagger::server::model::Global_settings;
using io::swagger::server::model::Metatag;
using io::swagger::server::model::Output_settings;

}  // namespace

void vse_server::setUserMetaTag(std::int64_t usrId, const Metatag& tag) {
  std::lock_guard<std::recursive_mutex> guard(metaTagLock);
  auto [own, added] = userMetaTags.try_emplace(usrId);
  if (added) own->second = defaultMetaTags.get();
  for (Metatag& existing : own->second)
    if (existing.getId() == tag.getId()) {
      existing = tag;
      return;
    }
}

int vse_server::restoreUserMetaTag(std::int64_t usrId, const Metatag& tag) {
  std::lock_guard<std::recursive_mutex> guard(metaTagLock);
  auto [own, added] = userMetaTags.try_emplace(usrId);
  if (added) own->second = defaultMetaTags.get();
  for (Metatag& existing : own->second)
    if (existing.getId() == tag.getId()) {
      existing.setIncluded(tag.getIncluded());
      existing.setValue(tag.getValue());
    }
  return 0;
}

std::map<std::int32_t, LoudnessStandardDef> vse_server::getCustomLoudnessStandards(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  return customLoudnessStandards[usrId];
}

std::int32_t vse_server::addCustomLoudnessStandard(std::int64_t usrId, const LoudnessStandardDef& standard) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const std::int32_t id = nextCustomLoudnessStandardId++;
  customLoudnessStandards[usrId][id] = standard;
  return id;
}

std::int32_t vse_server::restoreCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                                       const LoudnessStandardDef& standard) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  bool taken = id < static_cast<std::int32_t>(loudnessStandards.size());
  for (const auto& [user, standards] : customLoudnessStandards) taken = taken || standards.count(id) != 0;
  if (taken) id = nextCustomLoudnessStandardId;
  nextCustomLoudnessStandardId = std::max(nextCustomLoudnessStandardId, id + 1);
  customLoudnessStandards[usrId][id] = standard;
  return id;
}

bool vse_server::updateCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                              const LoudnessStandardDef& standard) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const auto own = customLoudnessStandards.find(usrId);
  if (own == customLoudnessStandards.end()) return false;
  const auto found = own->second.find(id);
  if (found == own->second.end()) return false;
  found->second = standard;
  return true;
}

bool vse_server::deleteCustomLoudnessStandard(std::int64_t usrId, std::int32_t id) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const auto own = customLoudnessStandards.find(usrId);
  return own != customLoudnessStandards.end() && own->second.erase(id) != 0;
}

Output_settings vse_server::getOutputSettings(std::int64_t usrId, std::int32_t id) {
  if (usrId == 0) return {};
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  if (const auto found = outputSettings.find(id); found != outputSettings.end()) return found->second;
  if (id != 0) return {};
  Output_settings& shared = outputSettings[0];
  shared.setId(0);
  shared.setUsrId(usrId);
  return shared;
}

int vse_server::setOutputSettings(std::int64_t usrId, std::int32_t id, const Output_settings& settings) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const auto found = outputSettings.find(id);
  if (found == outputSettings.end()) return -1;
  if (found->second.getUsrId() != usrId) return -2;
  lastOutputSettings[usrId] = settings;
  found->second = settings;
  found->second.setId(id);
  found->second.setUsrId(usrId);
  return 0;
}

std::int32_t vse_server::createOutputSettings(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const auto id = static_cast<std::int32_t>(nextOutputSettingsId++);
  Output_settings& created = outputSettings[id];
  created = Output_settings();
  created.setId(id);
  created.setUsrId(usrId);
  return id;
}

int vse_server::deleteOutputSettings(std::int64_t usrId, std::int32_t id) {
  if (id <= 0 || usrId == 0) return -1;
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const auto found = outputSettings.find(id);
  if (found == outputSettings.end()) return -1;
  if (found->second.getUsrId() != usrId) return -2;
  outputSettings.erase(found);
  return 0;
}

std::vector<std::int32_t> vse_server::getOutputSettingsIds(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  std::vector<std::int32_t> ids;
  for (const auto& [id, settings] : outputSettings)
    if (settings.getUsrId() == usrId) ids.push_back(id);
  return ids;
}

std::optional<std::int64_t> vse_server::outputSettingsOwner(std::int32_t id) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  const auto found = outputSettings.find(id);
  if (found == outputSettings.end()) return std::nullopt;
  return found->second.getUsrId();
}

Global_settings vse_server::getGlobalSettings(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  return globalSettings[usrId];
}

int vse_server::setGlobalSettings(std::int64_t usrId, const Global_settings& settings) {
  std::lock_guard<std::mutex> guard(globalSettingsLock);
  Global_settings& stored = globalSettings[usrId];
  stored.setCalcLoudnessEnabled(settings.getCalcLoudnessEnabled());
  stored.setFillMetadataFromSource(settings.getFillMetadataFromSource());
  stored.setScanVCsrc4DmixGains(settings.getScanVCsrc4DmixGains());
  return 0;
}
