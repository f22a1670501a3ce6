#include "service/core/app_properties.h"

#include "service/core/private_files.h"

juce::PropertiesFile::Options appPropertiesOptions() {
  juce::PropertiesFile::Options options;
  options.applicationName = "Vimo-3D_EncoderService";
  options.filenameSuffix = ".xml";
  options.folderName = "Vimo3D";
  options.osxLibrarySubFolder = "Application Support";
  options.commonToAllUsers = true;
  options.ignoreCaseOfKeyNames = false;
  options.doNotSave = false;
  options.millisecondsBeforeSaving = 0;
  options.storageFormat = juce::PropertiesFile::storeAsXML;
  options.processLock = nullptr;
  return options;
}

std::unique_ptr<juce::PropertiesFile> openAppProperties(const service_paths& paths) {
  // The toolkit would put an all-users file under /var on Linux; the
  // service keeps it in the user's configuration folder instead.
  ensurePrivateFolder(paths.settingsDir);
  auto properties =
      std::make_unique<juce::PropertiesFile>(juce::File(juce::String(paths.propertiesFile())), appPropertiesOptions());
  makeOwnerOnly(paths.propertiesFile());
  return properties;
}

void storeAppProperty(juce::PropertiesFile& properties, const juce::String& key, const juce::var& value) {
  properties.setValue(key, value);  // saved at once (no saving delay)
  properties.saveIfNeeded();
  makeOwnerOnly(properties.getFile().getFullPathName().toStdString());
}
