// Settings the service keeps per user: parameter defaults, meta tags and the
// global settings sources ask for.
#include "service/core/vse_server.h"

#include "service/tables/default_meta_tags.h"

namespace {

// These are the numbers callers pass as option. createSession passes a bare 0 to learn whether to
// measure loudness, so renumbering them would change what it asks for.
constexpr int optionCalcLoudness = 0;
constexpr int optionFillMetadata = 1;
constexpr int optionScanDownmixGains = 2;

}  // namespace

// No user id is taken: a default set here is stored by its key alone and is not tied to one user.
void vse_server::setParamUsrDefault(const std::string& key, const std::string& value) {
  settingsStore.setParamDefault(key, value);
}

void vse_server::clearParamUsrDefaults() { settingsStore.clearParamDefaults(); }

// Returned by value, so later changes to the defaults do not show in a map already handed out.
std::map<std::string, std::string> vse_server::paramUsrDefaultsCopy() const { return settingsStore.paramDefaults(); }

std::vector<io::swagger::server::model::Metatag> vse_server::getUserMetaTags(std::int64_t usrId) {
  return settingsStore.metaTags(usrId);
}

// Copies the user's whole settings and picks one field. An unknown option gives 0, which a caller
// cannot tell from a setting that is switched off.
int vse_server::getUserGlobalSetting(std::int64_t usrId, int option) {
  const io::swagger::server::model::Global_settings settings = settingsStore.globalSettings(usrId);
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

void vse_server::setUserMetaTag(std::int64_t usrId, const Metatag& tag) { settingsStore.setMetaTag(usrId, tag); }

// The result is 0 whatever the store did with the tag, so it tells the caller nothing about
// success.
int vse_server::restoreUserMetaTag(std::int64_t usrId, const Metatag& tag) {
  settingsStore.restoreMetaTag(usrId, tag);
  return 0;
}

std::map<std::int32_t, LoudnessStandardDef> vse_server::getCustomLoudnessStandards(std::int64_t usrId) {
  return settingsStore.customLoudnessStandards(usrId);
}

std::int32_t vse_server::addCustomLoudnessStandard(std::int64_t usrId, const LoudnessStandardDef& standard) {
  return settingsStore.addCustomLoudnessStandard(usrId, standard);
}

// Returns the id actually used, which differs from the one asked for when that is taken or built
// in. A caller holding references to the old id must go by the result.
std::int32_t vse_server::restoreCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                                       const LoudnessStandardDef& standard) {
  return settingsStore.restoreCustomLoudnessStandard(usrId, id, standard);
}

// False when the id is not one of this user's standards, for example when it belongs to another
// user.
bool vse_server::updateCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                              const LoudnessStandardDef& standard) {
  return settingsStore.updateCustomLoudnessStandard(usrId, id, standard);
}

bool vse_server::deleteCustomLoudnessStandard(std::int64_t usrId, std::int32_t id) {
  return settingsStore.deleteCustomLoudnessStandard(usrId, id);
}

// User 0 gets a default object without the store being asked, so no entry can arise for him.
Output_settings vse_server::getOutputSettings(std::int64_t usrId, std::int32_t id) {
  if (usrId == 0) return {};
  return settingsStore.outputSettings(usrId, id);
}

// Gives 0 when stored, -1 for an id that does not exist and -2 for settings of another user.
int vse_server::setOutputSettings(std::int64_t usrId, std::int32_t id, const Output_settings& settings) {
  return settingsStore.setOutputSettings(usrId, id, settings);
}

std::int32_t vse_server::createOutputSettings(std::int64_t usrId) { return settingsStore.createOutputSettings(usrId); }

// User 0 and ids below 1 are turned away before the store is asked, with the same -1 an unknown id
// gets.
int vse_server::deleteOutputSettings(std::int64_t usrId, std::int32_t id) {
  if (id <= 0 || usrId == 0) return -1;
  return settingsStore.deleteOutputSettings(usrId, id);
}

std::vector<std::int32_t> vse_server::getOutputSettingsIds(std::int64_t usrId) {
  return settingsStore.outputSettingsIds(usrId);
}

// Empty when nobody owns the id, so a caller can tell a missing entry from one that belongs to
// another user.
std::optional<std::int64_t> vse_server::outputSettingsOwner(std::int32_t id) {
  return settingsStore.outputSettingsOwner(id);
}

Global_settings vse_server::getGlobalSettings(std::int64_t usrId) { return settingsStore.globalSettings(usrId); }

int vse_server::setGlobalSettings(std::int64_t usrId, const Global_settings& settings) {
  settingsStore.setGlobalSettings(usrId, settings);
  return 0;
}
