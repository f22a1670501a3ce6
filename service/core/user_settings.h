#pragma once

#include "service/core/settings_store.h"
#include "service/model/global_settings.h"
#include "service/model/output_settings.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/metatag.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The settings the service keeps per user, as requests ask for them:
// parameter defaults, meta tags, custom loudness standards, stored output
// settings and global settings. The data lives in the settings store.
class user_settings {
 public:
  explicit user_settings(settings_store& store) : settingsStore(store) {}

  user_settings(const user_settings&) = delete;
  user_settings& operator=(const user_settings&) = delete;

  void setParamUsrDefault(const std::string& key, const std::string& value);
  std::map<std::string, std::string> paramUsrDefaultsCopy() const;
  void clearParamUsrDefaults();

  // The user's meta tags, or the default list when the user stored none.
  std::vector<io::swagger::server::model::Metatag> getUserMetaTags(std::int64_t usrId);
  // Replaces the tag of the same Id in the user's list (a copy of the
  // defaults on first use); an unknown Id changes nothing.
  void setUserMetaTag(std::int64_t usrId, const io::swagger::server::model::Metatag& tag);
  // Copies Value and Included of the saved tag into the user's tag of the same Id.
  int restoreUserMetaTag(std::int64_t usrId, const io::swagger::server::model::Metatag& tag);

  // Custom loudness standards, ids after the built-in ones.
  std::map<std::int32_t, LoudnessStandardDef> getCustomLoudnessStandards(std::int64_t usrId);
  std::int32_t addCustomLoudnessStandard(std::int64_t usrId, const LoudnessStandardDef& standard);
  // Stores a saved standard under its own id (a free id above the built-in
  // ones); any other id gets the next one. The id used.
  std::int32_t restoreCustomLoudnessStandard(std::int64_t usrId, std::int32_t id, const LoudnessStandardDef& standard);
  // Both act only on an existing standard of the user; true when they did.
  bool updateCustomLoudnessStandard(std::int64_t usrId, std::int32_t id, const LoudnessStandardDef& standard);
  bool deleteCustomLoudnessStandard(std::int64_t usrId, std::int32_t id);

  // Stored output settings. Results as for the other objects: -1 bad
  // arguments or unknown id, -2 owned by another user.
  io::swagger::server::model::Output_settings getOutputSettings(std::int64_t usrId, std::int32_t id);
  // Stores the settings under a known id for their owner (-1 unknown id,
  // -2 another user's) and remembers them as the user's last ones.
  int setOutputSettings(std::int64_t usrId, std::int32_t id,
                        const io::swagger::server::model::Output_settings& settings);
  std::int32_t createOutputSettings(std::int64_t usrId);
  int deleteOutputSettings(std::int64_t usrId, std::int32_t id);
  std::vector<std::int32_t> getOutputSettingsIds(std::int64_t usrId);
  // The owner of stored settings; nothing for an unknown id.
  std::optional<std::int64_t> outputSettingsOwner(std::int32_t id);

  io::swagger::server::model::Global_settings getGlobalSettings(std::int64_t usrId);
  int setGlobalSettings(std::int64_t usrId, const io::swagger::server::model::Global_settings& settings);

  // A source's settings query: 0 CalcLoudnessEnabled, 1 FillMetadataFromSource,
  // 2 ScanVCsrc4DmixGains, others 0. A user without settings gets the defaults stored.
  int getUserGlobalSetting(std::int64_t usrId, int option);

 private:
  settings_store& settingsStore;
};
