#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>

// JSON documents of the state file and of exported config groups, read and
// written through JUCE's var tree (which keeps object keys in put order).

// Parses a whole document. Text that is not JSON, that nests deeper than
// any document of ours does, or whose strings are not UTF-8, gives an empty
// var: every key read from it then takes its default.
juce::var parseJsonDocument(const std::string& text);

// The state file's form: ill-formed UTF-8 (a hand edit) reads as U+FFFD, as
// every save writes it, instead of losing the whole document.
juce::var parseStateDocument(const std::string& text);

// The text of a document in the form the state file has always had (JUCE's
// JSON::toString with line breaks): two spaces of indent per level, CRLF
// line ends, every character outside printable ASCII as a \u escape, numbers
// as JUCE prints them. Written straight into the string, byte for byte the
// same, without JUCE's stream and the copies out of it: a save writes the
// whole document each time.
std::string jsonDocumentText(const juce::var& document);

// A key of the state file's objects as the Identifier it is set under,
// looked up in JUCE's pool of names once per key (the pool takes a lock and
// searches at every lookup; a save sets thousands of keys):
//   target.setProperty(stateKey<"el_id">(), id);
template <std::size_t N>
struct state_key_name {
  char text[N];
  constexpr state_key_name(const char (&name)[N]) {  // NOLINT: implicit, for the template argument
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

template <state_key_name Name>
const juce::Identifier& stateKey() {
  static const juce::Identifier key(Name.text);
  return key;
}

// UTF-8 text in and out of a var.
juce::var jsonText(const std::string& text);
std::string jsonTextOf(const juce::var& value);

// Reads a key of an object with a default; a missing key, or a value that is
// not an object, gives the default.
std::string readJsonText(const juce::var& object, const char* key, const std::string& fallback = {});
std::int64_t readJsonInt64(const juce::var& object, const char* key, std::int64_t fallback);
std::int32_t readJsonInt(const juce::var& object, const char* key, std::int32_t fallback);
bool readJsonBool(const juce::var& object, const char* key, bool fallback);
// Numbers of a hand-edited file may be anything: what is not a finite number
// reads as 0, and a float beyond the float range saturates.
double readJsonNumber(const juce::var& object, const char* key, double fallback);
float readJsonFloat(const juce::var& object, const char* key, float fallback);

// The same conversions for a value itself (an array element): integers
// truncate and saturate into the 32-bit range.
std::int32_t jsonInt(const juce::var& value);
double jsonNumber(const juce::var& value);
float jsonFloat(const juce::var& value);
