#include "service/core/vse_server.h"

#include "service/core/process_runner.h"

#include "service/core/service_vocabulary.h"
#include "service/tables/default_meta_tags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool isQueuedOrEncoding(const service_session& session) {
  const std::int32_t status = session.mEncodingStatus;
  return status == sesStatusQueued || status == sesStatusEncoding;
}

}  // namespace

vse_server::vse_server(service_paths paths_, user_id_key key, initial_account initial)
    : paths(std::move(paths_)),
      users(std::move(key), initial),
      nextCustomLoudnessStandardId(static_cast<std::int32_t>(loudnessStandards.size())),
      shutdownSleep_([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }) {
  users.createUser(initial.name, initial.password);

  // The four encoding threads start here once sessions can be encoded.
  std::printf("\nvse_server INTEL\n");
  std::fflush(stdout);

  findPostActions();
  findFlacEncoder();
  checkMp4box();
}

vse_server::~vse_server() { shutdown(); }

void vse_server::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  stopSessionsAndWait();
  stopMediaJobs();
  // The encoding threads are stopped here once they exist.
}

void vse_server::stopMediaJobs() {
  std::vector<std::shared_ptr<service_source>> all;
  {
    std::lock_guard<std::recursive_mutex> guard(sourceLock);
    for (const auto& entry : sources) all.push_back(entry.second);
  }
  // Waited for without the source lock, which the jobs' own notifications may need.
  for (const auto& source : all) source->cancelMediaJobs();
}

void vse_server::stopSessionsAndWait() {
  const std::vector<std::int32_t> ids = getSessionIds(-1);
  for (const std::int32_t id : ids) stopSession(id);
  // A session that never leaves the queue or its encode holds shut-down
  // up for about a second, no longer.
  constexpr int maxWaits = 100;
  for (const std::int32_t id : ids) {
    const auto session = getSession(id);
    for (int wait = 0; session && wait < maxWaits && isQueuedOrEncoding(*session); ++wait)
      shutdownSleep_(std::chrono::milliseconds(10));
  }
}

void vse_server::setShutdownSleep(std::function<void(std::chrono::milliseconds)> sleep) {
  shutdownSleep_ = std::move(sleep);
}

void vse_server::findPostActions() {
  std::error_code ec;
  if (!fs::is_directory(paths.postActionsDir, ec)) return;
  for (fs::directory_iterator entry(paths.postActionsDir, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    postActions[name] = entry->path().string();
  }
}

void vse_server::getPostActionNames(std::vector<std::string>& names) const {
  for (const auto& action : postActions) names.push_back(action.first);
}

std::string vse_server::getPostActionPath(const std::string& name) const {
  const auto found = postActions.find(name);
  return found == postActions.end() ? std::string() : found->second;
}

bool vse_server::findFlacEncoder() {
  const char* path = std::getenv("PATH");
  if (!path || !*path) {
    std::printf("Error: Could not retrieve PATH environment variable\n");
    return false;
  }
  const std::string found = findExecutable("flac");
  if (found.empty()) return false;
  std::printf("FLAC encoder found at %s\n", found.c_str());
  std::lock_guard<std::mutex> guard(toolsLock);
  flacEncoderPath = found;
  return true;
}

std::string vse_server::getFlacEncoderPath() const {
  std::lock_guard<std::mutex> guard(toolsLock);
  return flacEncoderPath;
}

void vse_server::checkMp4box() {
  const std::string tool = findExecutable(paths.mp4boxPath);
  if (tool.empty()) {
    std::printf("\nMP4Box binary NOT FOUND at %s!\n", paths.mp4boxPath.c_str());
    std::fflush(stdout);
    mp4boxAvailable = false;
    return;
  }
  mp4boxAvailable = true;
  // Only shows that the tool starts; what it prints, on either stream, is not needed.
  std::fflush(stdout);
  std::string printed;
  if (!runProcessCapture({tool, "-version"}, printed, 64 * 1024, true))
    std::printf("\nMP4Box at %s does not start\n", tool.c_str());
}

void vse_server::setParamUsrDefault(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(paramDefaultsLock);
  paramUsrDefaults[key] = value;
}

std::map<std::string, std::string> vse_server::paramUsrDefaultsCopy() const {
  std::lock_guard<std::mutex> guard(paramDefaultsLock);
  return paramUsrDefaults;
}

void vse_server::clearUsedLocalFilePaths() {
  std::lock_guard<std::mutex> guard(usedLocalFilePathsLock);
  usedLocalFilePaths.clear();
}

// ---- configs and config groups ----

namespace {

// A new object takes the counter plus one as its id; the counter keeps the last id handed out.
template <typename Object, typename Map>
std::int32_t storeWithNextId(Map& objects, std::int32_t& counter, std::int64_t usrId) {
  const std::int32_t id = ++counter;
  objects[id] = std::make_shared<Object>(id, usrId);
  return id;
}

// Deleting the last object of a kind starts its numbering again at 1.
template <typename Map>
void eraseRestartingCounter(Map& objects, std::int32_t& counter, std::int32_t id) {
  objects.erase(id);
  if (objects.empty()) counter = 0;
}

}  // namespace

std::optional<std::int32_t> vse_server::firstSessionOf(const std::set<std::int32_t>& sessionIds) {
  // The session operations keep the session ids of configs and groups under sessionLock.
  std::lock_guard<std::mutex> guard(sessionLock);
  if (sessionIds.empty()) return std::nullopt;
  return *sessionIds.begin();
}

std::int32_t vse_server::createConfigGroup(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  std::lock_guard<std::mutex> guard(configLock);
  return storeWithNextId<configGroup>(configGroups, NewConfigGroupCntr, usrId);
}

std::shared_ptr<configGroup> vse_server::getDraftConfigGroup(std::int64_t usrId) {
  auto& draft = draftConfigGroups[usrId];
  if (!draft) draft = std::make_shared<configGroup>(-1, usrId);
  return draft;
}

std::shared_ptr<configGroup> vse_server::getConfigGroup(std::int32_t id, std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(configLock);
  if (id <= 0 && usrId != 0) return getDraftConfigGroup(usrId);
  const auto found = configGroups.find(id);
  return found == configGroups.end() ? nullptr : found->second;
}

std::vector<std::int32_t> vse_server::getConfigGroupIds(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(configLock);
  std::vector<std::int32_t> ids;
  for (const auto& [id, group] : configGroups)
    if (group->usr_id == usrId) ids.push_back(id);
  return ids;
}

std::vector<std::string> vse_server::getConfigGroupNames(std::int64_t usrId) const {
  std::lock_guard<std::mutex> guard(configLock);
  std::vector<std::string> names;
  for (const auto& [id, group] : configGroups)
    if (group->usr_id == usrId) names.push_back(group->name);
  return names;
}

std::int32_t vse_server::findConfigGroupByName(std::int64_t usrId, const std::string& name) const {
  std::lock_guard<std::mutex> guard(configLock);
  for (const auto& [id, group] : configGroups)
    if (group->usr_id == usrId && group->name == name) return id;
  return -1;
}

std::int32_t vse_server::copyConfigGroup(std::int64_t usrId, std::int32_t id) {
  const std::int32_t copyId = createConfigGroup(usrId);
  if (copyId == 0)  // id 0 would fetch the user's draft group
    return -1;
  const auto copy = getConfigGroup(copyId, usrId);
  const auto original = getConfigGroup(id, usrId);
  if (!copy || !original) return -1;

  const std::vector<std::string> taken = getConfigGroupNames(usrId);
  const auto isTaken = [&taken](const std::string& candidate) {
    return std::find(taken.begin(), taken.end(), candidate) != taken.end();
  };
  const std::string base = original->name + "_copy";
  std::string name = base;
  // At most 10000 numbered names are tried; the last one is then used as it is.
  for (int n = 2; isTaken(name) && n <= 10001; ++n) name = base + std::to_string(n);

  copy->name = name;
  copy->shared = original->shared;
  for (const std::int32_t confId : original->getConfigIds())
    if (const auto config = original->getConfig(confId)) copy->addConfigCopy(config);
  return copyId;
}

int vse_server::deleteConfigGroup(std::int32_t id) {
  const auto group = getConfigGroup(id, 0);  // user 0: registered groups only
  if (!group) return -1;
  if (const auto session = firstSessionOf(group->sessionIds)) {
    std::printf("\nvse_server : can't delete config group (id %d) (still used by session %d)", id, *session);
    std::fflush(stdout);
    return -2;
  }
  std::lock_guard<std::mutex> guard(configLock);
  eraseRestartingCounter(configGroups, NewConfigGroupCntr, id);
  return 0;
}

void vse_server::startConfigGroupEdit(std::int32_t id) {
  const auto group = getConfigGroup(id, 0);
  if (!group) {
    std::printf("\nvse_server startConfigGroupEdit : config group with ID = %d does NOT exist !! \n", id);
    std::fflush(stdout);
    return;
  }
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  group->toJson(*entry);
  auto workingCopy = std::make_shared<configGroup>(id, group->usr_id);
  workingCopy->fromJson(juce::var(entry.get()));
  std::lock_guard<std::mutex> guard(configLock);
  configGroupEdits[id] = std::move(workingCopy);
}

void vse_server::applyConfigGroupEdit(std::int32_t id) {
  std::lock_guard<std::mutex> guard(configLock);
  const auto edit = configGroupEdits.find(id);
  const auto registered = configGroups.find(id);
  if (edit == configGroupEdits.end() || !edit->second || registered == configGroups.end() || !registered->second)
    return;
  registered->second = edit->second;
  registered->second->id = id;
}

void vse_server::resetDraftConfigGroup(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(configLock);
  const auto found = draftConfigGroups.find(usrId);
  if (found != draftConfigGroups.end()) found->second = std::make_shared<configGroup>(-1, usrId);
}

std::int32_t vse_server::commitDraftConfigGroup(std::int64_t usrId) {
  const std::int32_t id = createConfigGroup(usrId);
  if (id == 0) return 0;
  std::lock_guard<std::mutex> guard(configLock);
  // A user who never opened a draft commits a fresh, empty one.
  std::shared_ptr<configGroup> draft = getDraftConfigGroup(usrId);
  std::shared_ptr<configGroup>& registered = configGroups[id];
  if (!registered)  // deleted by another request in between
    registered = std::make_shared<configGroup>(id, usrId);
  std::swap(registered, draftConfigGroups[usrId]);
  registered->id = id;
  draftConfigGroups[usrId]->id = -1;
  return id;
}

std::int32_t vse_server::createConfig(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  std::lock_guard<std::mutex> guard(configLock);
  return storeWithNextId<enc_config>(configs, NewConfigCntr, usrId);
}

std::shared_ptr<enc_config> vse_server::getConfig(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(configLock);
  const auto found = configs.find(id);
  return found == configs.end() ? nullptr : found->second;
}

std::vector<std::int32_t> vse_server::getConfigIds(std::int64_t usrId) {
  {
    std::lock_guard<std::mutex> guard(configLock);
    std::vector<std::int32_t> ids;
    for (const auto& [id, config] : configs)
      if (config->usr_id == usrId) ids.push_back(id);
    if (!ids.empty()) return ids;
  }
  const std::int32_t id = createConfig(usrId);
  if (id == 0) return {};
  if (const auto config = getConfig(id)) config->enc_type = encTypeVimoCodec;
  return {id};
}

int vse_server::deleteConfig(std::int32_t id, bool force) {
  const auto config = getConfig(id);
  if (!config) return -1;
  if (!force && config->isPreset) {
    if (const auto session = firstSessionOf(config->sessionIds)) {
      std::printf("\nvse_server : can't delete config (id %d) (still used by session %d)", id, *session);
      std::fflush(stdout);
      return -2;
    }
  }
  std::lock_guard<std::mutex> guard(configLock);
  eraseRestartingCounter(configs, NewConfigCntr, id);
  return 0;
}

std::int32_t vse_server::addConfigGroup(std::unique_ptr<configGroup> group) {
  if (!group || !users.hasUserId(group->usr_id)) return 0;
  const std::int32_t id = group->id;
  std::lock_guard<std::mutex> guard(configLock);
  configGroups[id] = std::move(group);
  return id;
}

std::int32_t vse_server::addConfig(std::unique_ptr<enc_config> config) {
  if (!config || !users.hasUserId(config->usr_id)) return 0;
  const std::int32_t id = config->conf_id;
  std::lock_guard<std::mutex> guard(configLock);
  configs[id] = std::move(config);
  return id;
}

std::vector<io::swagger::server::model::Metatag> vse_server::getUserMetaTags(std::int64_t usrId) {
  std::lock_guard<std::recursive_mutex> guard(metaTagLock);
  const auto own = userMetaTags.find(usrId);
  return own != userMetaTags.end() ? own->second : defaultMetaTags.get();
}

std::shared_ptr<album> vse_server::selectAlbum(std::int32_t albumId, std::int64_t usrId, bool draftForEveryUser) {
  std::lock_guard<std::recursive_mutex> guard(albumLock);
  if (albumId < 1) {
    if (usrId == 0 && !draftForEveryUser) return nullptr;
    auto& draft = draftAlbums[usrId];
    if (!draft) draft = std::make_shared<album>(0, usrId);
    return draft;
  }
  const auto it = albums.find(albumId);
  if (it == albums.end()) return nullptr;
  // A user reaches only his own albums; user 0 is the service itself.
  if (usrId != 0 && it->second->getUserId() != usrId) return nullptr;
  return it->second;
}

std::int32_t vse_server::createAlbum(std::int64_t usrId, const std::string& name) {
  if (!users.hasUserId(usrId)) return 0;
  std::lock_guard<std::recursive_mutex> guard(albumLock);
  const std::int32_t id = storeWithNextId<album>(albums, NewAlbumCntr, usrId);
  if (!name.empty()) albums[id]->setName(name);
  return id;
}

std::int32_t vse_server::copyAlbum(std::int64_t usrId, std::int32_t albumId) {
  if (!users.hasUserId(usrId)) return 0;
  const auto original = albumId >= 1 ? selectAlbum(albumId, usrId, false) : nullptr;
  if (!original) return -1;
  const std::int32_t id = createAlbum(usrId, "");
  const auto copy = selectAlbum(id, 0, false);
  if (id <= 0 || !copy) return id;
  // The saved form carries every field, tracks and metadata included.
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  original->toJson(*entry);
  copy->fromJson(juce::var(entry.get()));
  copy->setId(id);
  copy->setName(copy->getName() + "_copy");
  return id;
}

int vse_server::deleteAlbum(std::int32_t albumId, std::int64_t usrId) {
  const auto target = albumId >= 1 ? selectAlbum(albumId, usrId, false) : nullptr;
  if (!target || target->getUserId() != usrId) return -1;
  if (firstSessionUsing([albumId](const service_session& session) { return session.mAlbumId == albumId; })) return -2;

  namespace fs = std::filesystem;
  // The first account's files live under "usr_0".
  const std::int64_t folderUser = usrId == users::initialAccountId ? 0 : usrId;
  const fs::path folder =
      fs::path(paths.publicDir) / ("usr_" + std::to_string(folderUser)) / "Albums" / ("A_" + std::to_string(albumId));
  if (fs::exists(folder)) fs::remove_all(folder);

  std::lock_guard<std::recursive_mutex> guard(albumLock);
  eraseRestartingCounter(albums, NewAlbumCntr, albumId);
  return 0;
}

std::shared_ptr<album> vse_server::getAlbum(std::int32_t albumId, std::int64_t usrId) {
  return selectAlbum(albumId, usrId, false);
}

std::vector<std::int32_t> vse_server::getAlbumIds(std::int64_t usrId) {
  std::lock_guard<std::recursive_mutex> guard(albumLock);
  std::vector<std::int32_t> ids;
  for (const auto& [id, entry] : albums)
    if (entry->getUserId() == usrId) ids.push_back(id);
  return ids;
}

std::vector<album_track> vse_server::getAlbumTracks(std::int32_t albumId, std::int64_t usrId) {
  const auto target = selectAlbum(albumId, usrId, true);
  return target ? target->getTracks() : std::vector<album_track>();
}

int vse_server::setAlbumTracks(std::int32_t albumId, std::vector<album_track> tracks, std::int64_t usrId) {
  const auto target = selectAlbum(albumId, usrId, true);
  if (!target) return -1;
  const bool wasEmpty = target->getTracks().empty();
  target->setTracks(tracks);
  // Sources are looked up with no album lock held.
  const auto tags = wasEmpty ? getUserMetaTags(usrId) : std::vector<io::swagger::server::model::Metatag>();
  target->setTracks(completeAlbumTracks(*target, std::move(tracks), wasEmpty, tags,
                                        [&](std::int32_t sourceId) { return albumTrackSource(sourceId, usrId); }));
  return 0;
}

std::optional<album_track_source> vse_server::albumTrackSource(std::int32_t sourceId, std::int64_t usrId) {
  const auto source = getSource(sourceId, usrId);
  if (!source) return std::nullopt;
  album_track_source found;
  // A source without a sample rate has no length in seconds to offer.
  if (source->sampleRate > 0.0f)
    found.lengthSeconds = static_cast<float>(source->getLongestMedia()) / source->sampleRate;
  found.metadata = source->getMetadata();
  return found;
}

std::int32_t vse_server::addAlbum(std::unique_ptr<album> restored) {
  if (!restored || !users.hasUserId(restored->getUserId())) return 0;
  const std::int32_t id = restored->getId();
  std::lock_guard<std::recursive_mutex> guard(albumLock);
  albums[id] = std::move(restored);
  return id;
}

// ---- sources ----

namespace {

constexpr int optionCalcLoudness = 0;
constexpr int optionFillMetadata = 1;
constexpr int optionScanDownmixGains = 2;

// True when `path` names something below `folder` (compared after resolving
// "." and ".." in both texts, so "<folder>/../x" and "<folder>2/x" are outside).
bool liesInside(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  fs::path base = fs::path(folder).lexically_normal();
  if (!base.has_filename()) base = base.parent_path();
  const fs::path relative = fs::path(path).lexically_normal().lexically_relative(base);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Temporary artwork pictures are the service's own, wherever they were put.
bool isTemporaryArtwork(const enc_file& file) {
  return file.type == fileTypeImage && file.path.find(".webp") != std::string::npos &&
         file.path.find("temp_") != std::string::npos;
}

std::vector<std::string> filePathsOf(const service_source& source) {
  std::vector<std::string> paths;
  for (const auto& file : source.filesCopy())
    if (file) paths.push_back(file->path);
  return paths;
}

// Deletes a file that can be read; one that cannot be opened is left alone.
void removeReadableFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return;
  }
  fs::remove(path, ec);
}

}  // namespace

std::optional<std::int32_t> vse_server::firstSessionUsing(const std::function<bool(const service_session&)>& uses) {
  std::lock_guard<std::mutex> guard(sessionLock);
  for (const auto& [id, session] : sessions)
    if (session && uses(*session)) return id;
  return std::nullopt;
}

void vse_server::installSourceCallbacks(service_source& source) {
  source.reportChangesTo(
      [this](service_source* changed, std::int32_t sourceId) { onSourceChanged(changed, sourceId); });
  source.optionCallback = [this](std::int64_t usrId, int option) { return getUserGlobalSetting(usrId, option); };
}

std::shared_ptr<service_source> vse_server::makeServiceSource(
    std::int32_t id, std::int64_t usrId, const std::vector<io::swagger::server::model::Metatag>& tags) {
  auto source = sourceMaker_ ? sourceMaker_(id, usrId) : nullptr;
  if (!source) return nullptr;
  installSourceCallbacks(*source);
  for (const auto& tag : tags)
    if (tag.getIncluded() != 0) source->addMetadataKey(tag.getId());
  return source;
}

std::vector<std::shared_ptr<service_source>> vse_server::sourcesAndDraftsCopy() {
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  std::vector<std::shared_ptr<service_source>> all;
  for (const auto& entry : sources) all.push_back(entry.second);
  for (const auto& entry : draftSources) all.push_back(entry.second);
  return all;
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

void vse_server::setSourceMaker(source_maker maker) { sourceMaker_ = std::move(maker); }

void vse_server::onSourceChanged(service_source* source, std::int32_t sourceId) {
  bumpSourceUpdateCounter(sourceId, source);
}

void vse_server::bumpSourceUpdateCounter(std::int32_t sourceId, service_source* source) {
  if (sourceId <= 0) {
    std::lock_guard<std::recursive_mutex> guard(sourceLock);
    for (const auto& entry : draftSources)
      if (entry.second) ++entry.second->progressCounter;
    return;
  }
  if (source) {
    ++source->progressCounter;
    return;
  }
  if (const auto registered = getSource(sourceId, 0)) ++registered->progressCounter;
}

std::shared_ptr<service_source> vse_server::createDraftSource(std::int64_t usrId) {
  if (const auto found = draftSources.find(usrId); found != draftSources.end() && found->second) return found->second;
  auto draft = makeServiceSource(0, usrId, getUserMetaTags(usrId));
  if (draft) draftSources[usrId] = draft;
  return draft;
}

std::shared_ptr<service_source> vse_server::getDraftSource(std::int64_t usrId) { return createDraftSource(usrId); }

std::int32_t vse_server::createSource(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  const auto tags = getUserMetaTags(usrId);
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  auto source = makeServiceSource(NewSourceCntr + 1, usrId, tags);
  if (!source) return 0;
  const std::int32_t id = ++NewSourceCntr;
  sources[id] = std::move(source);
  return id;
}

std::shared_ptr<service_source> vse_server::getSource(std::int32_t id, std::int64_t usrId) {
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  if (id <= 0) return usrId != 0 ? getDraftSource(usrId) : nullptr;
  const auto found = sources.find(id);
  if (found == sources.end() || !found->second) return nullptr;
  // A user reaches only his own sources; user 0 is the service itself.
  if (usrId != 0 && found->second->usrId != usrId) return nullptr;
  return found->second;
}

std::vector<std::int32_t> vse_server::getSourceIds(std::int64_t usrId) {
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  std::vector<std::int32_t> ids;
  for (const auto& [id, source] : sources)
    if (source && source->usrId == usrId) ids.push_back(id);
  return ids;
}

int vse_server::deleteSource(std::int32_t id) {
  {
    std::lock_guard<std::recursive_mutex> guard(sourceLock);
    if (id <= 0 || sources.find(id) == sources.end()) return -1;
  }
  if (const auto session = firstSessionUsing([id](const service_session& s) { return s.mSourceId == id; })) {
    std::printf("\nvse_server : can't delete source (id %d) (still used by session %d)", id, *session);
    std::fflush(stdout);
    return -2;
  }
  const auto source = getSource(id, 0);
  if (!source) return -3;

  // Paths that other sources (copies among them) still list are kept for them.
  std::set<std::string> stillListed;
  for (const auto& other : sourcesAndDraftsCopy())
    if (other && other != source)
      for (const std::string& path : filePathsOf(*other)) stillListed.insert(path);
  for (const auto& file : source->filesCopy()) {
    if (!file || stillListed.count(file->path) != 0) continue;
    // Uploads live in the public folder; anything else the user pointed to is his.
    if (isTemporaryArtwork(*file) || liesInside(file->path, paths.publicDir)) removeReadableFile(file->path);
  }

  std::shared_ptr<service_source> released;  // its media jobs are waited for after the lock is gone
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  if (const auto found = sources.find(id); found != sources.end()) released = std::move(found->second);
  eraseRestartingCounter(sources, NewSourceCntr, id);
  return 0;
}

std::int32_t vse_server::copySource(std::int64_t usrId, std::int32_t id) {
  if (!users.hasUserId(usrId)) return 0;
  const auto original = id >= 1 ? getSource(id, usrId) : nullptr;
  if (!original) return -1;
  const std::int32_t copyId = createSource(usrId);
  const auto copy = copyId > 0 ? getSource(copyId, 0) : nullptr;
  if (!copy) return copyId;
  // The saved form carries elements, media, files, programmes and metadata.
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  original->saveState(*entry);
  copy->restoreState(juce::var(entry.get()));
  copy->setName(copy->name + "_copy");
  return copyId;
}

void vse_server::startSourceEdit(std::int32_t id) {
  const auto source = getSource(id, 0);
  auto workingCopy = sourceMaker_ ? sourceMaker_(id, source ? source->usrId : 0) : nullptr;
  if (!workingCopy) return;
  // The working copy asks for settings but reports no changes until applied.
  workingCopy->optionCallback = [this](std::int64_t usrId, int option) { return getUserGlobalSetting(usrId, option); };
  if (source) {
    juce::DynamicObject::Ptr entry(new juce::DynamicObject());
    source->saveState(*entry);
    workingCopy->restoreState(juce::var(entry.get()));
  }
  std::shared_ptr<service_source> released;
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  std::shared_ptr<service_source>& slot = sourceEdits[id];
  released = std::move(slot);
  slot = std::move(workingCopy);
}

void vse_server::applySourceEdit(std::int32_t id) {
  std::shared_ptr<service_source> released;
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  const auto edit = sourceEdits.find(id);
  const auto registered = sources.find(id);
  // Putting back a source deleted meanwhile would clash with ids handed out after the delete.
  if (edit == sourceEdits.end() || !edit->second || registered == sources.end()) return;
  released = std::move(registered->second);
  registered->second = edit->second;
  registered->second->srcId = id;
  installSourceCallbacks(*registered->second);
}

void vse_server::resetDraftSource(std::int64_t usrId) {
  const auto tags = getUserMetaTags(usrId);
  std::shared_ptr<service_source> released;
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  const auto found = draftSources.find(usrId);
  if (found == draftSources.end()) return;
  released = std::move(found->second);
  found->second = makeServiceSource(0, usrId, tags);
}

std::int32_t vse_server::commitDraftSource(std::int64_t usrId) {
  const std::int32_t id = createSource(usrId);
  if (id == 0) return 0;
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  getDraftSource(usrId);  // a user who never opened a draft commits an empty one
  std::shared_ptr<service_source>& registered = sources[id];
  std::shared_ptr<service_source>& draft = draftSources[usrId];
  std::swap(registered, draft);
  if (!draft)  // the new source was deleted by another request in between
    draft = makeServiceSource(0, usrId, getUserMetaTags(usrId));
  registered->srcId = id;
  if (draft) draft->srcId = -1;
  installSourceCallbacks(*registered);
  ++registered->progressCounter;
  return id;
}

std::vector<std::pair<std::int32_t, std::int32_t>> vse_server::getUpdatedSources(std::int64_t usrId) {
  std::lock_guard<std::recursive_mutex> guard(sourceLock);
  std::vector<std::pair<std::int32_t, std::int32_t>> updates;
  if (usrId > 0)
    if (const auto draft = getDraftSource(usrId)) updates.emplace_back(-1, draft->progressCounter.load());
  for (const auto& [id, source] : sources)
    if (source) updates.emplace_back(id, source->progressCounter.load());
  return updates;
}

std::int32_t vse_server::isFileUsedBySources(const std::string& path) {
  std::vector<std::pair<std::int32_t, std::shared_ptr<service_source>>> registered;
  {
    std::lock_guard<std::recursive_mutex> guard(sourceLock);
    registered.assign(sources.begin(), sources.end());
  }
  // Each file list is read under its source's own lock only.
  for (const auto& [id, source] : registered) {
    if (!source) continue;
    const std::vector<std::string> listed = filePathsOf(*source);
    if (std::find(listed.begin(), listed.end(), path) != listed.end()) return id;
  }
  return 0;
}

// ---- sessions and batches ----

std::int32_t vse_server::addSession(std::unique_ptr<service_session> session) {
  if (!session || !users.hasUserId(session->mUserId)) return 0;
  const std::int32_t id = session->mSessionId;
  std::lock_guard<std::mutex> guard(sessionLock);
  sessions[id] = std::move(session);
  return id;
}

std::shared_ptr<service_session> vse_server::getSession(std::int32_t id) {
  std::lock_guard<std::mutex> guard(sessionLock);
  const auto found = sessions.find(id);
  return found == sessions.end() ? nullptr : found->second;
}

std::vector<std::int32_t> vse_server::getSessionIds(std::int64_t usrId) {
  std::lock_guard<std::mutex> guard(sessionLock);
  std::vector<std::int32_t> ids;
  for (const auto& [id, session] : sessions)
    if (usrId < 0 || session->mUserId == usrId) ids.push_back(id);
  return ids;
}

void vse_server::markSessionUpdated(std::int32_t id) {
  if (const auto session = getSession(id)) ++session->mUpdateCounter;
}

std::vector<std::pair<std::int32_t, std::int32_t>> vse_server::getSessionUpdates() {
  std::lock_guard<std::mutex> guard(sessionLock);
  std::vector<std::pair<std::int32_t, std::int32_t>> updates;
  updates.reserve(sessions.size());
  for (const auto& [id, session] : sessions) updates.emplace_back(id, session->mUpdateCounter.load());
  return updates;
}

int vse_server::pauseSession(std::int32_t id) {
  const auto session = getSession(id);
  if (!session) return 1;
  if (isQueuedOrEncoding(*session)) {
    sessionQueue.requestPause(id);
    ++session->mUpdateCounter;
  }
  return 0;
}

int vse_server::stopSession(std::int32_t id) {
  const auto session = getSession(id);
  if (!session) return 1;
  if (isQueuedOrEncoding(*session)) {
    sessionQueue.requestStop(id);
    ++session->mUpdateCounter;
  }
  return 0;
}

std::shared_ptr<enc_file> vse_server::getSessionOutputFile(std::int32_t id, std::int32_t index) {
  const auto session = getSession(id);
  if (!session) return nullptr;
  const auto& files = session->mFiles;
  const auto withIndex = [&files](std::int32_t wanted) -> std::shared_ptr<enc_file> {
    const auto found =
        std::find_if(files.begin(), files.end(), [wanted](const auto& file) { return file->channel == wanted; });
    return found == files.end() ? nullptr : *found;
  };
  if (index >= 0) return withIndex(index);
  for (const auto& file : files) {
    std::error_code ec;
    if (!file->path.empty() && fs::is_regular_file(file->path, ec)) return file;
  }
  return withIndex(0);
}

std::vector<std::string> vse_server::getBatchNames() {
  std::lock_guard<std::mutex> guard(batchLock);
  return {batchNames.begin(), batchNames.end()};
}

std::string vse_server::getBatchFolder(const std::string& name) {
  std::lock_guard<std::mutex> guard(batchLock);
  const auto found = batchFolders.find(name);
  return found == batchFolders.end() ? std::string() : found->second;
}

int vse_server::setBatchFolder(const std::string& folder, const std::string& name) {
  std::lock_guard<std::mutex> guard(batchLock);
  std::string& stored = batchFolders[name];
  if (!stored.empty() && stored == folder) return -1;
  stored = folder;
  return 0;
}
