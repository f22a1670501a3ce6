#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// JSON documents of the state file and of exported config groups, read and
// written through JUCE's var tree (which keeps object keys in put order).

// Parses a whole document. Text that is not JSON, or that nests deeper than
// any document of ours does, gives an empty var: every key read from it then
// takes its default.
juce::var parseJsonDocument(const std::string& text);

// UTF-8 text in and out of a var.
juce::var jsonText(const std::string& text);
std::string jsonTextOf(const juce::var& value);

// Reads a key of an object with a default; a missing key, or a value that is
// not an object, gives the default.
std::string readJsonText(const juce::var& object, const char* key, const std::string& fallback = {});
std::int64_t readJsonInt64(const juce::var& object, const char* key, std::int64_t fallback);
std::int32_t readJsonInt(const juce::var& object, const char* key, std::int32_t fallback);
bool readJsonBool(const juce::var& object, const char* key, bool fallback);
