// Settings the service keeps per user: parameter defaults, meta tags and the
// global settings sources ask for.
#include "service/core/user_settings.h"

#include "service/tables/default_meta_tags.h"

namespace {

// Callers pass these numbers as plain ints, so renumbering one changes the answer to an existing
// query.
constexpr int optionCalcLoudness = 0;
constexpr int optionFillMetadata = 1;
constexpr int optionScanDownmixGains = 2;

}  // namespace

// Takes no user id: despite the name, these defaults are shared by everyone who uses the same
// store.
void user_settings::setParamUsrDefault(const std::string& key, const std::string& value) {
  settingsStore.setParamDefault(key, value);
}

void user_settings::clearParamUsrDefaults() { settingsStore.clearParamDefaults(); }

// Returns a map of its own, so changing it does not touch the store.
std::map<std::string, std::string> user_settings::paramUsrDefaultsCopy() const { return settingsStore.paramDefaults(); }

std::vector<io::swagger::server::model::Metatag> user_settings::getUserMetaTags(std::int64_t usrId) {
  return settingsStore.metaTags(usrId);
}

int user_settings::getUserGlobalSetting(std::int64_t usrId, int option) {
  // Fetches the user's whole settings object first, even for an option that turns out to be
  // unknown.
  const io::swagger::server::model::Global_settings settings = settingsStore.globalSettings(usrId);
  switch (option) {
    case optionCalcLoudness:
      return settings.getCalcLoudnessEnabled();
    case optionFillMetadata:
      return settings.getFillMetadataFromSource();
    case optionScanDownmixGains:
      return settings.getScanVCsrc4DmixGains();
    default:
      // An unknown option reads the same as a setting that is 0; the caller cannot tell them
      // apart.
      return 0;
  }
}

namespace {

using io::swagger::server::model::Global_settings;
using io::swagger::server::model::Metatag;
using io::swagger::server::model::Output_settings;

}  // namespace

void user_settings::setUserMetaTag(std::int64_t usrId, const Metatag& tag) { settingsStore.setMetaTag(usrId, tag); }

// The result is 0 whether or not a tag was changed, since the store reports nothing back here.
int user_settings::restoreUserMetaTag(std::int64_t usrId, const Metatag& tag) {
  settingsStore.restoreMetaTag(usrId, tag);
  return 0;
}

std::map<std::int32_t, LoudnessStandardDef> user_settings::getCustomLoudnessStandards(std::int64_t usrId) {
  return settingsStore.customLoudnessStandards(usrId);
}

std::int32_t user_settings::addCustomLoudnessStandard(std::int64_t usrId, const LoudnessStandardDef& standard) {
  return settingsStore.addCustomLoudnessStandard(usrId, standard);
}

// The returned id can differ from the one passed in, so callers that refer to the standard must go
// on with the result.
std::int32_t user_settings::restoreCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                                          const LoudnessStandardDef& standard) {
  return settingsStore.restoreCustomLoudnessStandard(usrId, id, standard);
}

bool user_settings::updateCustomLoudnessStandard(std::int64_t usrId, std::int32_t id,
                                                 const LoudnessStandardDef& standard) {
  return settingsStore.updateCustomLoudnessStandard(usrId, id, standard);
}

bool user_settings::deleteCustomLoudnessStandard(std::int64_t usrId, std::int32_t id) {
  return settingsStore.deleteCustomLoudnessStandard(usrId, id);
}

Output_settings user_settings::getOutputSettings(std::int64_t usrId, std::int32_t id) {
  // User id 0 stands for no user, as in users::checkUser; it gets default-constructed settings and
  // the store is not asked.
  if (usrId == 0) return {};
  return settingsStore.outputSettings(usrId, id);
}

// The arguments go on unchecked, and the store's result code comes back as it is.
int user_settings::setOutputSettings(std::int64_t usrId, std::int32_t id, const Output_settings& settings) {
  return settingsStore.setOutputSettings(usrId, id, settings);
}

std::int32_t user_settings::createOutputSettings(std::int64_t usrId) {
  return settingsStore.createOutputSettings(usrId);
}

int user_settings::deleteOutputSettings(std::int64_t usrId, std::int32_t id) {
  // Ids of 0 or below and user 0 are refused before the store is reached, with the same -1 as an
  // unknown id.
  if (id <= 0 || usrId == 0) return -1;
  return settingsStore.deleteOutputSettings(usrId, id);
}

std::vector<std::int32_t> user_settings::getOutputSettingsIds(std::int64_t usrId) {
  return settingsStore.outputSettingsIds(usrId);
}

// Asks by id alone, so a caller can find the owner before it knows which user to act for.
std::optional<std::int64_t> user_settings::outputSettingsOwner(std::int32_t id) {
  return settingsStore.outputSettingsOwner(id);
}

Global_settings user_settings::getGlobalSettings(std::int64_t usrId) { return settingsStore.globalSettings(usrId); }

// Reports 0 in every case; there is no failure code to test for.
int user_settings::setGlobalSettings(std::int64_t usrId, const Global_settings& settings) {
  settingsStore.setGlobalSettings(usrId, settings);
  return 0;
}
