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
