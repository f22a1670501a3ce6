#pragma once

#include "service/core/service_paths.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The application's properties file (the REST port and the initial account).
// It may hold secrets, so its folder is owner-only and the file is kept
// owner-only after every save.
juce::PropertiesFile::Options appPropertiesOptions();

// Opens (or prepares) the properties file of this installation. Throws
// std::runtime_error when its folder cannot be made private.
std::unique_ptr<juce::PropertiesFile> openAppProperties(const service_paths& paths);

// Stores one value, saves at once and keeps the file owner-only.
void storeAppProperty(juce::PropertiesFile& properties, const juce::String& key, const juce::var& value);

inline constexpr int defaultRestPort = 9001;
inline const char* const portPropertyKey = "port";
