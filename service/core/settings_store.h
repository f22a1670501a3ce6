#pragma once

#include "service/model/global_settings.h"
#include "service/model/output_settings.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/metatag.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the service keeps per user besides his objects: stored output
// settings (and each user's last ones), global settings and custom loudness
// standards under one lock; meta tags under a second and parameter defaults
// under a third. Each is a leaf: no other lock is taken under any of them,
// and none of the three under another.
class settings_store {
 public:
  using Output_settings = io::swagger::server::model::Output_settings;
  using Global_settings = io::swagger::server::model::Global_settings;
  using Metatag = io::swagger::server::model::Metatag;

  settings_store();

  // Stored output settings. Results: -1 bad arguments or unknown id, -2 owned by another user.
  // The settings of a known id; id 0 (the shared settings, made on first use)
  // is given the caller as owner; anything else unknown gives empty settings.
  Output_settings outputSettings(std::int64_t usrId, std::int32_t id);
  int setOutputSettings(std::int64_t usrId, std::int32_t id, const Output_settings& settings);
  std::int32_t createOutputSettings(std::int64_t usrId);
  int deleteOutputSettings(std::int64_t usrId, std::int32_t id);
  std::vector<std::int32_t> outputSettingsIds(std::int64_t usrId) const;
  std::optional<std::int64_t> outputSettingsOwner(std::int32_t id) const;
  // Stores restored settings under their id (the next id then follows the largest).
  void restoreOutputSettings(std::int32_t id, const Output_settings& settings);
  void setNextOutputSettingsId(std::int64_t id);
  std::int64_t nextOutputSettingsId() const;
  // The settings a user's session was last given.
  void rememberLastOutputSettings(std::int64_t usrId, const Output_settings& settings);
  std::optional<Output_settings> lastOutputSettings(std::int64_t usrId) const;
  // Forgets every stored output setting (the numbering stays).
  void clearOutputSettings();

  // Global settings; a user without any gets the defaults stored on first ask.
  Global_settings globalSettings(std::int64_t usrId);
  // Copies the three flags.
  void setGlobalSettings(std::int64_t usrId, const Global_settings& settings);
  // CalcLoudnessEnabled, 1 for a user without global settings (nothing stored).
  int calcLoudnessEnabled(std::int64_t usrId) const;
  // Whether a user has global settings stored.
  bool hasGlobalSettings(std::int64_t usrId) const;

  // Custom loudness standards, ids after the built-in ones.
  std::map<std::int32_t, LoudnessStandardDef> customLoudnessStandards(std::int64_t usrId);
  std::int32_t addCustomLoudnessStandard(std::int64_t usrId, const LoudnessStandardDef& standard);
  std::int32_t restoreCustomLoudnessStandard(std::int64_t usrId, std::int32_t id, const LoudnessStandardDef& standard);
  bool updateCustomLoudnessStandard(std::int64_t usrId, std::int32_t id, const LoudnessStandardDef& standard);
  bool deleteCustomLoudnessStandard(std::int64_t usrId, std::int32_t id);
  void clearCustomLoudnessStandards();
  std::int32_t nextCustomLoudnessStandardId() const;

  // Walks the stored output settings, the global settings and the custom
  // standards, each in key order, under one hold of the lock (the state
  // save writes them so).
  void forEachForSave(
      const std::function<void(std::int32_t, const Output_settings&)>& onOutput,
      const std::function<void(std::int64_t, const Global_settings&)>& onGlobal,
      const std::function<void(std::int64_t, const std::map<std::int32_t, LoudnessStandardDef>&)>& onStandards) const;
  // Whether nothing at all is stored (a fresh service).
  bool empty() const;

  // Meta tags: the user's, or the default list when he stored none.
  std::vector<Metatag> metaTags(std::int64_t usrId) const;
  // Sets the user's list (tests and the restore of a list of only defaults).
  void setMetaTags(std::int64_t usrId, std::vector<Metatag> tags);
  // Gives a user without a list of his own the defaults as his list.
  void ensureMetaTags(std::int64_t usrId);
  // Replaces the tag of the same Id (in a copy of the defaults on first use).
  void setMetaTag(std::int64_t usrId, const Metatag& tag);
  // Copies Value and Included into the user's tag of the same Id.
  void restoreMetaTag(std::int64_t usrId, const Metatag& tag);
  // Walks every user's list in user order.
  void forEachMetaTagList(const std::function<void(std::int64_t, const std::vector<Metatag>&)>& onUser) const;
  bool hasMetaTags() const;

  // Parameter defaults by key.
  void setParamDefault(const std::string& key, const std::string& value);
  std::map<std::string, std::string> paramDefaults() const;
  void clearParamDefaults();

 private:
  mutable std::mutex lock_;  // the output, global and loudness settings and both counters
  std::int64_t nextOutputSettingsId_ = 1;
  std::map<std::int32_t, Output_settings> outputSettings_;
  std::map<std::int64_t, Output_settings> lastOutputSettings_;  // by user
  std::map<std::int64_t, Global_settings> globalSettings_;      // by user
  // By user, then by standard id; custom ids continue after the built-in ones.
  std::map<std::int64_t, std::map<std::int32_t, LoudnessStandardDef>> customLoudnessStandards_;
  std::int32_t nextCustomLoudnessStandardId_;

  mutable std::mutex tagLock_;                                 // userMetaTags_
  std::map<std::int64_t, std::vector<Metatag>> userMetaTags_;  // by user

  mutable std::mutex paramLock_;  // paramDefaults_
  std::map<std::string, std::string> paramDefaults_;
};
