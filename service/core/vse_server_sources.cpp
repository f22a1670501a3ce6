// Sources: registry, drafts, copies, edits and change counters.
#include "service/core/vse_server.h"

#include "service/core/server_state.h"

#include "service/core/service_vocabulary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Source change reports that save the state.
constexpr int sourceMediaRemovedKind = 1;
constexpr int sourceElementRemovedKind = 2;
constexpr int sourceLoudnessMeasuredKind = 3;
constexpr int sourceProgramsChangedKind = 6;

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

void vse_server::installSourceCallbacks(service_source& source) {
  source.reportChangesTo(
      [this](int kind, service_source* changed, std::int32_t sourceId) { onSourceChanged(kind, changed, sourceId); });
  source.optionCallback = [this](std::int64_t usrId, int option) {
    return userSettings.getUserGlobalSetting(usrId, option);
  };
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
  return sourceStore.registeredAndDrafts();
}

source_store::maker vse_server::draftMaker() {
  // The tags are asked for only when a draft is made, under the source store's lock.
  return [this](std::int32_t id, std::int64_t usrId) {
    return makeServiceSource(id, usrId, userSettings.getUserMetaTags(usrId));
  };
}

void vse_server::setSourceMaker(source_maker maker) { sourceMaker_ = std::move(maker); }

void vse_server::onSourceChanged(int kind, service_source* source, std::int32_t sourceId) {
  // A medium or element about to go ends the source's preview; the
  // programme loudness follows every change of the source's make-up.
  if (kind == sourceMediaRemovedKind || kind == sourceElementRemovedKind) preview.stopPlayer(0, sourceId);
  if (source &&
      (kind == sourceMediaRemovedKind || kind == sourceElementRemovedKind || kind == sourceProgramsChangedKind))
    source->calcProgramsLoudness();
  if (kind == sourceLoudnessMeasuredKind) {
    saveServerState(*this);
  } else if (kind == sourceProgramsChangedKind && source) {
    // Programme changes come in bursts from media workers: one save later,
    // on the message thread, covers them.
    juce::MessageManager::callAsync([this] { saveServerState(*this); });
  }
  bumpSourceUpdateCounter(sourceId, source);
}

std::shared_ptr<service_source> vse_server::makeSourceForRestore(std::int32_t id, std::int64_t usrId) {
  auto source = sourceMaker_ ? sourceMaker_(id, usrId) : nullptr;
  if (source)
    source->optionCallback = [this](std::int64_t user, int option) {
      return userSettings.getUserGlobalSetting(user, option);
    };
  return source;
}

std::int32_t vse_server::addSource(std::shared_ptr<service_source> source) {
  if (!source || !acceptsOwner(source->usrId)) return 0;
  installSourceCallbacks(*source);
  const std::int32_t id = source->srcId;
  sourceStore.put(id, std::move(source));
  return id;
}

void vse_server::bumpSourceUpdateCounter(std::int32_t sourceId, service_source* source) {
  if (sourceId <= 0) {
    sourceStore.bumpDrafts();
    return;
  }
  if (source) {
    ++source->progressCounter;
    return;
  }
  if (const auto registered = getSource(sourceId, 0)) ++registered->progressCounter;
}

std::shared_ptr<service_source> vse_server::createDraftSource(std::int64_t usrId) {
  return sourceStore.draft(usrId, draftMaker());
}

std::shared_ptr<service_source> vse_server::getDraftSource(std::int64_t usrId) { return createDraftSource(usrId); }

std::int32_t vse_server::createSource(std::int64_t usrId) {
  if (!users.hasUserId(usrId)) return 0;
  const auto tags = userSettings.getUserMetaTags(usrId);
  return sourceStore.create(
      usrId, [this, &tags](std::int32_t id, std::int64_t owner) { return makeServiceSource(id, owner, tags); });
}

std::shared_ptr<service_source> vse_server::getSource(std::int32_t id, std::int64_t usrId) {
  return sourceStore.find(id, usrId, draftMaker());
}

std::vector<std::int32_t> vse_server::getSourceIds(std::int64_t usrId) { return sourceStore.ids(usrId); }

int vse_server::deleteSource(std::int32_t id) {
  if (id <= 0 || !sourceStore.contains(id)) return -1;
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
    // A local file the user registered is his even inside his folder of the public folder.
    if (!file || file->status == enc_file::statusLocalFile || stillListed.count(file->path) != 0) continue;
    // Uploads live in the public folder; anything else the user pointed to is his.
    if (isTemporaryArtwork(*file) || liesInside(file->path, paths.publicDir)) removeReadableFile(file->path);
  }

  // Its media jobs are waited for after the store's lock is gone.
  const std::shared_ptr<service_source> released = sourceStore.take(id);
  saveServerState(*this);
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
  copy->copyMeasuredLoudness(*original);
  return copyId;
}

void vse_server::startSourceEdit(std::int32_t id) {
  const auto source = getSource(id, 0);
  auto workingCopy = sourceMaker_ ? sourceMaker_(id, source ? source->usrId : 0) : nullptr;
  if (!workingCopy) return;
  // The working copy asks for settings but reports no changes until applied.
  workingCopy->optionCallback = [this](std::int64_t usrId, int option) {
    return userSettings.getUserGlobalSetting(usrId, option);
  };
  if (source) {
    juce::DynamicObject::Ptr entry(new juce::DynamicObject());
    source->saveState(*entry);
    workingCopy->restoreState(juce::var(entry.get()));
  }
  // The copy replaced goes after the store's lock is released.
  const std::shared_ptr<service_source> released = sourceStore.putEdit(id, std::move(workingCopy));
}

void vse_server::applySourceEdit(std::int32_t id) {
  // The source replaced goes after the store's lock is released.
  const std::shared_ptr<service_source> released =
      sourceStore.applyEdit(id, [this](service_source& source) { installSourceCallbacks(source); });
}

void vse_server::resetDraftSource(std::int64_t usrId) {
  const auto tags = userSettings.getUserMetaTags(usrId);
  const std::shared_ptr<service_source> released = sourceStore.resetDraft(
      usrId, [this, &tags](std::int32_t id, std::int64_t owner) { return makeServiceSource(id, owner, tags); });
}

std::int32_t vse_server::commitDraftSource(std::int64_t usrId) {
  const std::int32_t id = createSource(usrId);
  if (id == 0) return 0;
  sourceStore.commitDraft(usrId, id, draftMaker(), [this](service_source& source) { installSourceCallbacks(source); });
  return id;
}

std::vector<std::pair<std::int32_t, std::int32_t>> vse_server::getUpdatedSources(std::int64_t usrId) {
  return sourceStore.updates(usrId, draftMaker());
}

std::int32_t vse_server::isFileUsedBySources(const std::string& path) {
  const auto registered = sourceStore.registered();
  // Each file list is read under its source's own lock only.
  for (const auto& [id, source] : registered) {
    if (!source) continue;
    const std::vector<std::string> listed = filePathsOf(*source);
    if (std::find(listed.begin(), listed.end(), path) != listed.end()) return id;
  }
  return 0;
}
