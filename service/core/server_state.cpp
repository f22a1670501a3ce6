// The state file: one JSON document rewritten after every change that matters
// and read once at start-up.
#include "service/core/server_state.h"

#include "service/core/durable_files.h"
#include "service/core/json_document.h"
#include "service/core/upload_names.h"
#include "service/core/vse_server.h"
#include "service/tables/default_meta_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

using io::swagger::server::model::Global_settings;
using io::swagger::server::model::Metatag;
using io::swagger::server::model::Output_settings;

namespace {

using ObjectPtr = juce::DynamicObject::Ptr;

void report(const std::string& line) {
  std::printf("\nvse_server : %s\n", line.c_str());
  std::fflush(stdout);
}

juce::var entryArray(const std::vector<juce::var>& entries) {
  juce::Array<juce::var> array;
  for (const juce::var& entry : entries) array.add(entry);
  return juce::var(array);
}

// Appends what `write` puts into a fresh object, unless it wrote nothing.
template <class Write>
void addEntry(std::vector<juce::var>& entries, Write write) {
  ObjectPtr entry = new juce::DynamicObject();
  write(*entry);
  if (!entry->getProperties().isEmpty()) entries.emplace_back(entry.get());
}

// A tag is saved only where it differs from the first default of its Id.
bool equalsDefault(const Metatag& tag) {
  for (const Metatag& known : defaultMetaTags.get())
    if (known.getId() == tag.getId())
      return known.getIncluded() == tag.getIncluded() && known.getValue() == tag.getValue();
  return false;
}

juce::var settingsPart(vse_server& server) {
  std::vector<juce::var> outputs, globals, standards;
  server.settingsStore.forEachForSave(
      [&](std::int32_t id, const Output_settings& stored) {
        addEntry(outputs, [&](juce::DynamicObject& e) {
          e.setProperty(stateKey<"out_id">(), id);
          e.setProperty(stateKey<"out_set">(), jsonText(stored.toJsonString()));
        });
      },
      [&](std::int64_t usrId, const Global_settings& settings) {
        addEntry(globals, [&](juce::DynamicObject& e) {
          e.setProperty(stateKey<"usr_id">(), juce::int64(usrId));
          e.setProperty(stateKey<"glob_set">(), jsonText(settings.toJsonString()));
        });
      },
      [&](std::int64_t usrId, const std::map<std::int32_t, LoudnessStandardDef>& custom) {
        std::vector<juce::var> entries;
        for (const auto& entry : custom) {
          const std::int32_t id = entry.first;
          const LoudnessStandardDef& standard = entry.second;
          addEntry(entries, [&](juce::DynamicObject& e) {
            e.setProperty(stateKey<"name">(), jsonText(standard.Name));
            e.setProperty(stateKey<"IL">(), standard.MaxIntegrated);
            e.setProperty(stateKey<"TP">(), standard.MaxTruePeak);
            // The id and the remaining limits, so that a restart gives back the same standard.
            e.setProperty(stateKey<"id">(), id);
            e.setProperty(stateKey<"MinIL">(), standard.MinIntegrated);
            e.setProperty(stateKey<"DialIL">(), standard.MaxIntegratedDialog);
            e.setProperty(stateKey<"MaxST">(), standard.MaxShortTerm);
            e.setProperty(stateKey<"Rsv">(), standard.Reserved);
          });
        }
        addEntry(standards, [&](juce::DynamicObject& e) {
          e.setProperty(stateKey<"usr_id">(), juce::int64(usrId));
          e.setProperty(stateKey<"usr_cust_lds_ar">(), entryArray(entries));
        });
      });
  ObjectPtr part = new juce::DynamicObject();
  part->setProperty(stateKey<"out_settings_ar">(), entryArray(outputs));
  part->setProperty(stateKey<"usr_global_settings">(), entryArray(globals));
  part->setProperty(stateKey<"custom_lds_standards">(), entryArray(standards));
  return juce::var(part.get());
}

juce::var metaTagsPart(vse_server& server) {
  std::vector<juce::var> users;
  server.settingsStore.forEachMetaTagList([&](std::int64_t usrId, const std::vector<Metatag>& tags) {
    juce::Array<juce::var> texts;
    for (const Metatag& tag : tags)
      if (!equalsDefault(tag)) texts.add(jsonText(tag.toStateJsonString()));
    addEntry(users, [&](juce::DynamicObject& e) {
      e.setProperty(stateKey<"usr_id">(), juce::int64(usrId));
      e.setProperty(stateKey<"metatags">(), juce::var(texts));
    });
  });
  return entryArray(users);
}

}  // namespace

juce::var serverStateDocument(vse_server& server) {
  ObjectPtr root = new juce::DynamicObject();
  // The counters change under their stores' locks; each is read under its own.
  root->setProperty(stateKey<"NewSessionCntr">(), server.sessionStore.sessionCounter());
  root->setProperty(stateKey<"NewConfigCntr">(), server.configStore.configCounter());
  root->setProperty(stateKey<"NewSourceCntr">(), server.sourceStore.counter());
  root->setProperty(stateKey<"NewConfigGroupCntr">(), server.configStore.groupCounter());
  root->setProperty(stateKey<"NewAlbumCntr">(), server.albumStore.counter());
  root->setProperty(stateKey<"SessionAddedCntr">(), server.sessionStore.addedCounter());
  const float volumeDb =
      server.preview.playerState.change([](const player_state::state& playing) { return playing.volumeDb; });
  root->setProperty(stateKey<"PlayerVolume_dB">(), static_cast<double>(volumeDb));
  root->setProperty(stateKey<"loudnessStd">(), server.loudnessStd);

  const juce::var settings = settingsPart(server);
  for (const char* key : {"out_settings_ar", "usr_global_settings", "custom_lds_standards"})
    root->setProperty(key, settings[key]);
  root->setProperty(stateKey<"usr_meta_tags">(), metaTagsPart(server));

  std::vector<juce::var> entries;
  {
    // Config fields are written under the store's lock; a group's lock may
    // be taken inside it.
    std::vector<juce::var> groups;
    server.configStore.forEachForSave(
        [&](enc_config& config) { addEntry(entries, [&](juce::DynamicObject& e) { config.toJson(e); }); },
        [&](configGroup& group) { addEntry(groups, [&](juce::DynamicObject& e) { group.toJson(e); }); });
    root->setProperty(stateKey<"configs">(), entryArray(entries));
    root->setProperty(stateKey<"configgroups">(), entryArray(groups));
  }

  entries.clear();
  for (const auto& entry : server.sourceStore.registered())
    if (const auto& source = entry.second) addEntry(entries, [&](juce::DynamicObject& e) { source->saveState(e); });
  root->setProperty(stateKey<"sources">(), entryArray(entries));

  entries.clear();
  for (const auto& draft : server.sourceStore.drafts())
    if (draft) addEntry(entries, [&](juce::DynamicObject& e) { draft->saveState(e); });
  root->setProperty(stateKey<"draftsources">(), entryArray(entries));

  entries.clear();
  for (const auto& session : server.publishedSessions())
    addEntry(entries, [&](juce::DynamicObject& e) { session->saveState(e); });
  root->setProperty(stateKey<"sessions">(), entryArray(entries));

  entries.clear();
  server.folderAliasStore.forEach([&](const std::string& alias, const std::string& folder) {
    addEntry(entries, [&](juce::DynamicObject& e) {
      e.setProperty(stateKey<"anam">(), jsonText(alias));
      e.setProperty(stateKey<"fldr">(), jsonText(folder));
    });
  });
  root->setProperty(stateKey<"folderaliases">(), entryArray(entries));

  entries.clear();
  for (const auto& pair : server.userSettings.paramUsrDefaultsCopy())
    addEntry(entries, [&](juce::DynamicObject& e) {
      e.setProperty(stateKey<"k">(), jsonText(pair.first));
      e.setProperty(stateKey<"v">(), jsonText(pair.second));
    });
  root->setProperty(stateKey<"param_usr_defaults">(), entryArray(entries));

  // The addresses each name logged in from: after a restart its owner there
  // is still no stranger to the login throttle.
  entries.clear();
  for (const auto& known : server.loginAddresses.saved())
    addEntry(entries, [&](juce::DynamicObject& e) {
      e.setProperty(stateKey<"name">(), jsonText(known.name));
      juce::Array<juce::var> addresses;
      for (const std::string& address : known.addresses) addresses.add(jsonText(address));
      e.setProperty(stateKey<"addresses">(), juce::var(addresses));
    });
  root->setProperty(stateKey<"login_addresses">(), entryArray(entries));

  entries.clear();
  for (const auto& saved : server.albumStore.registered())
    if (saved) addEntry(entries, [&](juce::DynamicObject& e) { saved->toJson(e); });
  root->setProperty(stateKey<"albums">(), entryArray(entries));

  // Each user by name and id with a salted digest of its password: whoever
  // signs a name up first after a restart does not take it from its owner.
  entries.clear();
  for (const auto& user : server.users.savedUsers())
    addEntry(entries, [&](juce::DynamicObject& e) {
      e.setProperty(stateKey<"name">(), jsonText(user.name));
      e.setProperty(stateKey<"usr_id">(), juce::int64(user.id));
      e.setProperty(stateKey<"salt">(), juce::String(user.salt));
      e.setProperty(stateKey<"pbkdf2_sha256">(), juce::String(user.digest));
      e.setProperty(stateKey<"rounds">(), juce::int64(user.rounds));
    });
  root->setProperty(stateKey<"users">(), entryArray(entries));

  return juce::var(root.get());
}

std::string serverStateText(vse_server& server) { return jsonDocumentText(serverStateDocument(server)); }

namespace {

// Writes all of `text` to `fd`; false on the first failed write.
bool writeAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// The file a save writes before it takes the state file's place: the
// state file's name with this ending.
constexpr const char* kSpareEnding = ".spare";

// Opens the spare file empty, owner-only (the file holds the users' password
// digests). Made new as a rule (a save leaves no spare behind): then its
// mode is the owner's alone already. One that is there (a save cut short)
// may be of any mode, another owner's, a link or no file: it is emptied
// and made owner-only, or makes way for a new one.
int openSpare(const std::string& spare) {
  int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && ::fchmod(fd, 0600) == 0) return fd;
  if (fd >= 0) ::close(fd);
  ::unlink(spare.c_str());
  return ::open(spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The new document goes to the spare file beside the old one, reaches the
// disk, and only then takes its place in one step (the rename): a full disk
// or a cut leaves the old file whole, and a save reported written is still
// there after a power cut. The old file leaves with the rename, never
// emptied: a reader that opened the state file before (a restart, a
// backup) holds that inode and reads it whole. A state file that is a link
// is replaced itself, not its target. The folder is made only when the
// spare cannot be made for want of it: a save costs as few calls as it can.
bool writeReplacing(const std::string& path, const std::string& text) {
  const fs::path target(path);
  const std::string spare = path + kSpareEnding;
  int fd = openSpare(spare);
  if (fd < 0 && errno == ENOENT && target.has_parent_path()) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    fd = openSpare(spare);
  }
  if (fd < 0) return false;
  bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  written = written && ::rename(spare.c_str(), path.c_str()) == 0;
  if (!written) {
    ::unlink(spare.c_str());
    return false;
  }
  return syncFolder(target.parent_path());
}

// ---- restore ----

// Reads a settings text of the file into `model`; text that is not JSON
// skips its entry with a line.
template <class Model>
bool readSettingsText(Model& model, const std::string& text, const char* what) {
  try {
    model.fromJsonString(text);
    return true;
  } catch (const std::exception&) {
    report(std::string("state file : skipped ") + what + " that is not JSON");
    return false;
  }
}

const juce::Array<juce::var>* arrayOf(const juce::var& root, const char* key) { return root[key].getArray(); }

bool has(const juce::var& entry, const char* key) {
  const juce::DynamicObject* object = entry.getDynamicObject();
  return object != nullptr && object->hasProperty(key);
}

// Moves an unreadable file aside under the first free name, keeping it for
// whoever wants to look at it.
void keepAside(const std::string& path) {
  std::error_code error;
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = path + ".unreadable" + (n == 0 ? std::string() : std::to_string(n));
    if (fs::exists(aside, error)) continue;
    fs::rename(path, aside, error);
    if (!error) {
      report("state file " + path + " could not be read; kept as " + aside + ", starting empty");
      return;
    }
    break;
  }
  report("state file " + path + " could not be read and could not be moved aside; starting empty");
}

void restoreSettings(vse_server& server, const juce::var& root) {
  if (const auto* entries = arrayOf(root, "usr_global_settings"))
    for (const juce::var& entry : *entries) {
      if (!has(entry, "usr_id") || !has(entry, "glob_set")) continue;
      Global_settings settings;
      if (!readSettingsText(settings, readJsonText(entry, "glob_set"), "global settings")) continue;
      server.userSettings.setGlobalSettings(readJsonInt64(entry, "usr_id", 0), settings);
    }

  server.settingsStore.clearCustomLoudnessStandards();
  if (const auto* users = arrayOf(root, "custom_lds_standards"))
    for (const juce::var& user : *users) {
      if (!has(user, "usr_id") || !has(user, "usr_cust_lds_ar")) continue;
      const std::int64_t usrId = readJsonInt64(user, "usr_id", 0);
      const auto* list = user["usr_cust_lds_ar"].getArray();
      if (list == nullptr) continue;
      for (const juce::var& saved : *list) {
        LoudnessStandardDef standard;
        standard.Name = readJsonText(saved, "name");
        if (standard.Name.empty()) continue;
        standard.MaxIntegrated = readJsonFloat(saved, "IL", 0.0f);
        standard.MaxTruePeak = readJsonFloat(saved, "TP", 0.0f);
        standard.MinIntegrated = readJsonFloat(saved, "MinIL", standard.MinIntegrated);
        standard.MaxIntegratedDialog = readJsonFloat(saved, "DialIL", standard.MaxIntegratedDialog);
        standard.MaxShortTerm = readJsonFloat(saved, "MaxST", standard.MaxShortTerm);
        standard.Reserved = readJsonFloat(saved, "Rsv", standard.Reserved);
        if (has(saved, "id"))
          server.userSettings.restoreCustomLoudnessStandard(usrId, readJsonInt(saved, "id", -1), standard);
        else
          server.userSettings.addCustomLoudnessStandard(usrId, standard);
      }
    }

  if (const auto* users = arrayOf(root, "usr_meta_tags"))
    for (const juce::var& user : *users) {
      if (!has(user, "usr_id") || !has(user, "metatags")) continue;
      const std::int64_t usrId = readJsonInt64(user, "usr_id", 0);
      // A user listed with no differing tags has the defaults as his own list.
      server.settingsStore.ensureMetaTags(usrId);
      if (const auto* texts = user["metatags"].getArray())
        for (const juce::var& text : *texts) {
          Metatag tag;
          if (readSettingsText(tag, jsonTextOf(text), "a meta tag")) server.userSettings.restoreUserMetaTag(usrId, tag);
        }
    }
}

void restoreOutputSettings(vse_server& server, const juce::var& root) {
  const auto* entries = arrayOf(root, "out_settings_ar");
  if (entries == nullptr) return;
  std::int64_t largest = 0;
  for (const juce::var& entry : *entries) {
    if (!has(entry, "out_id") || !has(entry, "out_set")) continue;
    const std::int32_t id = readJsonInt(entry, "out_id", 0);
    Output_settings settings;
    if (!readSettingsText(settings, readJsonText(entry, "out_set"), "output settings")) continue;
    if (settings.getOutSubFolder().empty()) settings.setOutSubFolder(server.paths.publicDir);
    server.settingsStore.restoreOutputSettings(id, settings);
    largest = std::max<std::int64_t>(largest, id);
  }
  server.settingsStore.setNextOutputSettingsId(largest + 1);
}

void restoreObjects(vse_server& server, const juce::var& root) {
  std::int32_t topConfig = 0, topGroup = 0, topSource = 0, topAlbum = 0, topSession = 0;

  if (const auto* entries = arrayOf(root, "configs"))
    for (const juce::var& entry : *entries) {
      auto config = std::make_unique<enc_config>(readJsonInt(entry, "conf_id", server.configStore.configCounter()),
                                                 readJsonInt64(entry, "usr_id", 0));
      config->fromJson(entry);
      topConfig = std::max(topConfig, server.configs.addConfig(std::move(config)));
    }

  if (const auto* entries = arrayOf(root, "configgroups"))
    for (const juce::var& entry : *entries) {
      auto group = std::make_unique<configGroup>(readJsonInt(entry, "id", 0), readJsonInt64(entry, "usr_id", 0));
      group->fromJson(entry);
      topGroup = std::max(topGroup, server.configs.addConfigGroup(std::move(group)));
    }

  if (const auto* entries = arrayOf(root, "sources"))
    for (const juce::var& entry : *entries) {
      auto source = server.sources.makeSourceForRestore(readJsonInt(entry, "src_id", server.sourceStore.counter()),
                                                        readJsonInt64(entry, "usr_id", 0));
      if (!source || source->srcId <= 0) continue;
      static_cast<void>(source->restoreState(entry));
      topSource = std::max(topSource, server.sources.addSource(std::move(source)));
    }

  if (const auto* entries = arrayOf(root, "draftsources"))
    for (const juce::var& entry : *entries) {
      const std::int64_t usrId = readJsonInt64(entry, "usr_id", 0);
      if (usrId == 0) continue;
      const std::shared_ptr<service_source> draft = server.sources.createDraftSource(usrId);
      if (!draft) continue;
      static_cast<void>(draft->restoreState(entry));
      draft->srcId = 0;
    }

  if (const auto* entries = arrayOf(root, "albums"))
    for (const juce::var& entry : *entries) {
      auto restored = std::make_unique<album>(readJsonInt(entry, "alb_id", 0), readJsonInt64(entry, "usr_id", 0));
      static_cast<void>(restored->fromJson(entry));
      if (restored->getId() <= 0) continue;
      topAlbum = std::max(topAlbum, server.albums.addAlbum(std::move(restored)));
    }

  // Sessions last: they are linked to the sources, configs, groups and albums above.
  if (const auto* entries = arrayOf(root, "sessions"))
    if (server.sessionFactory().restore)
      for (const juce::var& entry : *entries) {
        auto session = server.sessionFactory().restore(entry);
        if (session && session->id() > 0) topSession = std::max(topSession, server.addSession(std::move(session)));
      }

  // A counter below a restored id would hand that id out again.
  server.configStore.raiseCounters(topConfig, topGroup);
  server.sourceStore.raiseCounter(topSource);
  server.albumStore.raiseCounter(topAlbum);
  server.sessionStore.raiseSessionCounter(topSession);
}

void restoreUsers(vse_server& server, const juce::var& root) {
  if (const auto* entries = arrayOf(root, "users"))
    for (const juce::var& entry : *entries) {
      users::saved_user saved;
      saved.name = readJsonText(entry, "name");
      saved.id = readJsonInt64(entry, "usr_id", 0);
      saved.salt = readJsonText(entry, "salt");
      saved.digest = readJsonText(entry, "pbkdf2_sha256");
      const std::int64_t rounds = readJsonInt64(entry, "rounds", 0);
      saved.rounds = rounds > 0 && rounds <= 0xffffffff ? static_cast<std::uint32_t>(rounds) : 0;
      if (!server.users.restoreUser(saved)) report("state file : skipped a user entry that is not whole or taken");
    }
}

void restoreLists(vse_server& server, const juce::var& root) {
  if (const auto* entries = arrayOf(root, "folderaliases"))
    for (const juce::var& entry : *entries) {
      const std::string alias = readJsonText(entry, "anam");
      const std::string folder = readJsonText(entry, "fldr");
      if (!alias.empty() && !folder.empty()) server.setFolderAlias(folder, alias, true);
    }
  if (const auto* entries = arrayOf(root, "param_usr_defaults"))
    for (const juce::var& entry : *entries) {
      const std::string key = readJsonText(entry, "k");
      const std::string value = readJsonText(entry, "v");
      if (!key.empty() && !value.empty()) server.userSettings.setParamUsrDefault(key, value);
    }
}

void restoreLoginAddresses(vse_server& server, const juce::var& root) {
  if (const auto* entries = arrayOf(root, "login_addresses"))
    for (const juce::var& entry : *entries) {
      login_addresses::entry known{readJsonText(entry, "name"), {}};
      if (const auto* addresses = entry["addresses"].getArray())
        for (const juce::var& address : *addresses)
          if (address.isString()) known.addresses.push_back(jsonTextOf(address));
      if (!known.name.empty()) server.loginAddresses.restore(known);
    }
}

// Clears the restore flag however the restore ends.
struct restoring_scope {
  explicit restoring_scope(vse_server& s) : server(s) { server.restoringState = true; }
  ~restoring_scope() { server.restoringState = false; }
  vse_server& server;
};

}  // namespace

namespace {

// The saves this thread asked for, and whether the last one failed.
thread_local std::uint64_t savesOfThisThread = 0;
thread_local bool lastSaveOfThisThreadFailed = false;

bool writeState(vse_server& server);

}  // namespace

state_save_watch::state_save_watch() : before_(savesOfThisThread) {}

bool state_save_watch::failed() const { return savesOfThisThread != before_ && lastSaveOfThisThreadFailed; }

bool saveServerState(vse_server& server) {
  if (server.restoringState) return true;
  const bool written = writeState(server);
  ++savesOfThisThread;
  lastSaveOfThisThreadFailed = !written;
  return written;
}

namespace {

bool writeState(vse_server& server) {
  // Saves that come while one is being written are batched: the next write
  // starts after they asked, so its document holds all their changes, and
  // each of them waits for that one write instead of writing the file once
  // per change. A caller learns whether its own change reached the disk; a
  // later write that succeeded holds it too. Only one write runs at a time,
  // so an earlier moment is never written after a later one. No caller holds
  // a server lock here, so taking them while the text is built cannot
  // deadlock.
  state_saves& saves = server.stateSaves;
  std::unique_lock<std::mutex> guard(saves.lock);
  const std::uint64_t change = ++saves.asked;
  while (saves.written < change && saves.failed < change) {
    if (saves.writing) {
      saves.done.wait(guard);
      continue;
    }
    saves.writing = true;
    const std::uint64_t covered = saves.asked;
    guard.unlock();
    bool written = false;
    try {
      written = writeReplacing(server.paths.stateFilePath, serverStateText(server));
    } catch (const std::exception&) {
      written = false;
    }
    if (!written) report("state file " + server.paths.stateFilePath + " could not be written");
    guard.lock();
    saves.writing = false;
    (written ? saves.written : saves.failed) = covered;
    saves.done.notify_all();
  }
  return saves.written >= change;
}

}  // namespace

void restoreServerState(vse_server& server) {
  // Uploads a stopped service was receiving never completed: their partial
  // files are no file of the state, and would stay forever.
  if (const int removed = removeUploadLeftovers(server.paths.publicDir); removed > 0)
    report("removed " + std::to_string(removed) + " partial upload files of a stopped service");
  const std::string& path = server.paths.stateFilePath;
  std::error_code error;
  if (!fs::exists(path, error)) return;

  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const juce::var root = parseStateDocument(text.str());
  if (root.getDynamicObject() == nullptr) {  // arrays count as objects to isObject()
    in.close();
    keepAside(path);
    return;
  }

  restoreServerStateFrom(server, root);
}

void restoreServerStateFrom(vse_server& server, const juce::var& root) {
  restoring_scope restoring(server);
  server.sessionStore.setCounters(readJsonInt(root, "NewSessionCntr", 0), readJsonInt(root, "SessionAddedCntr", 0));
  server.configStore.setCounters(readJsonInt(root, "NewConfigCntr", 0), readJsonInt(root, "NewConfigGroupCntr", 0));
  server.sourceStore.setCounter(readJsonInt(root, "NewSourceCntr", 0));
  server.albumStore.setCounter(readJsonInt(root, "NewAlbumCntr", 0));
  // The saved volume is heard again, not only reported.
  server.preview.setPlayerVolumeDb(readJsonFloat(root, "PlayerVolume_dB", 0.0f));
  server.loudnessStd = readJsonInt(root, "loudnessStd", 0);

  restoreUsers(server, root);
  restoreSettings(server, root);
  restoreObjects(server, root);
  restoreLists(server, root);
  restoreLoginAddresses(server, root);
  restoreOutputSettings(server, root);
}
