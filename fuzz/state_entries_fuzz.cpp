// Entries of the service's state file. The first byte picks the kind of
// entry, the rest is the file's JSON text. An entry of any content restores
// without crashing or hanging, and an object restored from it writes an entry
// that restores to an object writing the very same entry.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/core/album.h"
#include "service/core/config_group.h"
#include "service/core/enc_config.h"
#include "service/core/json_document.h"
#include "service/session/enc_session.h"
#include "service/sources/enc_file.h"
#include "service/sources/enc_source.h"

namespace {

using vimo::fuzz::check;

// The entry an object writes, as the state file's text.
template <class Write>
std::string entryText(Write write) {
  juce::DynamicObject::Ptr entry = new juce::DynamicObject();
  write(*entry);
  return juce::JSON::toString(juce::var(entry.get()), true).toStdString();
}

// Restores a fresh object from `entry`, then one from what the first wrote,
// and compares what both write.
template <class Make, class Restore, class Write>
void roundTrip(const juce::var& entry, Make make, Restore restore, Write write) {
  auto first = make();
  restore(*first, entry);
  const std::string text = entryText([&](juce::DynamicObject& out) { write(*first, out); });
  if (parseJsonDocument(text).isVoid()) vimo::fuzz::checkEqual("JSON", text, "an entry was written that is not JSON");
  auto second = make();
  restore(*second, parseJsonDocument(text));
  const std::string again = entryText([&](juce::DynamicObject& out) { write(*second, out); });
  vimo::fuzz::checkEqual(text, again, "a restored entry writes differently when restored again");
}

void albumEntry(const juce::var& entry) {
  roundTrip(
      entry, [] { return std::make_unique<album>(1, 1); }, [](album& a, const juce::var& e) { a.fromJson(e); },
      [](album& a, juce::DynamicObject& out) { a.toJson(out); });
}

void configEntry(const juce::var& entry) {
  roundTrip(
      entry, [] { return std::make_unique<enc_config>(1, 1); },
      [](enc_config& c, const juce::var& e) { c.fromJson(e); },
      [](enc_config& c, juce::DynamicObject& out) { c.toJson(out); });
}

void configGroupEntry(const juce::var& entry) {
  roundTrip(
      entry, [] { return std::make_unique<configGroup>(1, 1); },
      [](configGroup& g, const juce::var& e) { g.fromJson(e); },
      [](configGroup& g, juce::DynamicObject& out) { g.toJson(out); });
}

void sourceEntry(const juce::var& entry) {
  roundTrip(
      entry, [] { return std::make_unique<enc_source>(1, 1); },
      [](enc_source& s, const juce::var& e) { s.restoreState(e); },
      [](enc_source& s, juce::DynamicObject& out) { s.saveState(out); });
}

void sessionEntry(const juce::var& entry) {
  roundTrip(
      entry, [] { return std::make_unique<enc_session>(nullptr); },
      [](enc_session& s, const juce::var& e) { s.fromJson(e); },
      [](enc_session& s, juce::DynamicObject& out) { s.toJson(out); });
}

void fileEntry(const juce::var& entry) {
  roundTrip(
      entry, [] { return std::make_unique<enc_file>(); }, [](enc_file& f, const juce::var& e) { f.fromJson(e); },
      [](enc_file& f, juce::DynamicObject& out) { f.toJson(out); });
}

using Check = void (*)(const juce::var&);
constexpr Check kEntries[] = {&albumEntry,  &configEntry,   &configGroupEntry,
                              &sourceEntry, &sessionEntry, &fileEntry};
constexpr std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const juce::var entry = parseJsonDocument(std::string(vimo::fuzz::text(data + 1, size - 1)));
  kEntries[data[0] % kEntryCount](entry);
  return 0;
}
