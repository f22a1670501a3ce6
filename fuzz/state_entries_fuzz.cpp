// Entries of the service's state file. The first byte picks the kind of
// entry ("S" a whole state document, any other byte one object's entry), the
// rest is the file's JSON text. An entry of any content restores without
// crashing or hanging, and an object (or service) restored from it writes an
// entry that restores to one writing the very same entry.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "service/core/album.h"
#include "service/core/config_group.h"
#include "service/core/enc_config.h"
#include "service/core/enc_file.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/session/enc_session_factory.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"

namespace {

using vimo::fuzz::check;

// The entry an object writes, as the state file's text.
template <class Write>
std::string entryText(Write write) {
  juce::DynamicObject::Ptr entry = new juce::DynamicObject();
  write(*entry);
  return juce::JSON::toString(juce::var(entry.get()), true).toStdString();
}

// Restores a fresh object (made by `make`) from `entry`, then one from what
// the first wrote, and compares what both write.
template <auto restore, auto write, class Make>
void roundTrip(const juce::var& entry, Make make) {
  auto first = make();
  // Some restores report what the entry lacks (missing files, say); the round
  // trip compares what is written, not that verdict.
  static_cast<void>(((*first).*restore)(entry));
  const std::string text = entryText([&](juce::DynamicObject& out) { ((*first).*write)(out); });
  if (parseJsonDocument(text).isVoid()) vimo::fuzz::checkEqual("JSON", text, "an entry was written that is not JSON");
  auto second = make();
  static_cast<void>(((*second).*restore)(parseJsonDocument(text)));
  const std::string again = entryText([&](juce::DynamicObject& out) { ((*second).*write)(out); });
  vimo::fuzz::checkEqual(text, again, "a restored entry writes differently when restored again");
}

template <class Entry, auto restore, auto write>
void kind(const juce::var& entry) {
  roundTrip<restore, write>(entry, [] { return std::make_unique<Entry>(1, 1); });
}

// Sessions restore against a service (batch names, sources); one without
// any source, in the scratch folder, serves every input.
vse_server& service() {
  static vse_server* const server = [] {
    auto* made =
        new vse_server(service_paths::under(vimo::fuzz::scratch().path()),
                       user_id_key(std::vector<unsigned char>(32, 3)), initial_account{"admin", "pw", "token"});
    made->setShutdownSleep([](std::chrono::milliseconds) {});
    return made;
  }();
  return *server;
}

void sessionEntry(const juce::var& entry) {
  roundTrip<&enc_session::fromJson, &enc_session::toJson>(entry,
                                                          [] { return std::make_unique<enc_session>(&service()); });
}

void fileEntry(const juce::var& entry) {
  roundTrip<&enc_file::fromJson, &enc_file::toJson>(entry, [] { return std::make_unique<enc_file>(); });
}

// A whole state document: read into a fresh service, written, read into
// another fresh service and written again gives the same document.
std::unique_ptr<vse_server> freshService(const std::string& folder) {
  auto made = std::make_unique<vse_server>(service_paths::under(folder), user_id_key(std::vector<unsigned char>(32, 3)),
                                           initial_account{"admin", "pw", "token"});
  made->setShutdownSleep([](std::chrono::milliseconds) {});
  useEncSources(*made);
  useEncSessions(*made);
  return made;
}

void stateDocument(const juce::var& root) {
  const std::string folder = vimo::fuzz::scratch().path() + "/state";
  std::string first;
  {
    auto service = freshService(folder);
    restoreServerStateFrom(*service, root);
    first = serverStateText(*service);
  }
  if (parseJsonDocument(first).isVoid()) vimo::fuzz::checkEqual("JSON", first, "a state was written that is not JSON");
  auto service = freshService(folder);
  restoreServerStateFrom(*service, parseJsonDocument(first));
  vimo::fuzz::checkEqual(first, serverStateText(*service), "a restored state writes differently when restored again");
}

using Check = void (*)(const juce::var&);
constexpr Check kEntries[] = {
    &kind<album, &album::fromJson, &album::toJson>,
    &kind<enc_config, &enc_config::fromJson, &enc_config::toJson>,
    &kind<configGroup, &configGroup::fromJson, &configGroup::toJson>,
    &kind<enc_source, &enc_source::restoreState, &enc_source::saveState>,
    &sessionEntry,
    &fileEntry,
};
// Whole documents have a first byte of their own, so that the other kinds
// keep the first bytes of their corpus inputs.
constexpr std::uint8_t kStateDocument = 'S';
constexpr std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const juce::var entry = parseJsonDocument(std::string(vimo::fuzz::text(data + 1, size - 1)));
  if (data[0] == kStateDocument)
    stateDocument(entry);
  else
    kEntries[data[0] % kEntryCount](entry);
  return 0;
}
