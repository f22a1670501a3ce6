// Sources: registry, drafts, copies, edits and change counters.
#include "service/core/source_operations.h"

#include "service/core/vse_server.h"

#include "service/core/server_state.h"

#include "service/core/service_vocabulary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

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

source_operations::source_operations(vse_server& server, source_store& store) : server_(server), store_(store) {}

void source_operations::installSourceCallbacks(service_source& source) {
  source.reportChangesTo([this](source_change kind, service_source* changed, std::int32_t sourceId) {
    onSourceChanged(kind, changed, sourceId);
  });
  source.optionCallback = [this](std::int64_t usrId, int option) {
    return server_.userSettings.getUserGlobalSetting(usrId, option);
  };
}

std::shared_ptr<service_source> source_operations::makeServiceSource(
    std::int32_t id, std::int64_t usrId, const std::vector<io::swagger::server::model::Metatag>& tags) {
  auto source = sourceMaker_ ? sourceMaker_(id, usrId) : nullptr;
  if (!source) return nullptr;
  installSourceCallbacks(*source);
  for (const auto& tag : tags)
    if (tag.getIncluded() != 0) source->addMetadataKey(tag.getId());
  return source;
}

std::vector<std::shared_ptr<service_source>> source_operations::sourcesAndDraftsCopy() {
  return store_.registeredAndDrafts();
}

source_store::maker source_operations::draftMaker() {
  // The tags are asked for only when a draft is made, under the source store's lock.
  return [this](std::int32_t id, std::int64_t usrId) {
    return makeServiceSource(id, usrId, server_.userSettings.getUserMetaTags(usrId));
  };
}

void source_operations::setSourceMaker(source_maker maker) { sourceMaker_ = std::move(maker); }

void source_operations::onSourceChanged(source_change kind, service_source* source, std::int32_t sourceId) {
  // A medium or element about to go ends the source's preview; the
  // programme loudness follows every change of the source's make-up.
  if (kind == sourceMediaRemoved || kind == sourceElementRemoved) server_.preview.stopPlayer(0, sourceId);
  if (source && (kind == sourceMediaRemoved || kind == sourceElementRemoved || kind == sourceProgramsChanged))
    source->calcProgramsLoudness();
  if (kind == sourceMediaLoudnessMeasured) {
    saveServerState(server_);
  } else if (kind == sourceProgramsChanged && source) {
    // Programme changes come in bursts from media workers: one save later,
    // on the message thread, covers them.
    juce::MessageManager::callAsync([this] { saveServerState(server_); });
  }
  bumpSourceUpdateCounter(sourceId, source);
}

std::shared_ptr<service_source> source_operations::makeSourceForRestore(std::int32_t id, std::int64_t usrId) {
  auto source = sourceMaker_ ? sourceMaker_(id, usrId) : nullptr;
  if (source)
    source->optionCallback = [this](std::int64_t user, int option) {
      return server_.userSettings.getUserGlobalSetting(user, option);
    };
  return source;
}

std::int32_t source_operations::addSource(std::shared_ptr<service_source> source) {
  if (!source || !server_.acceptsOwner(source->usrId)) return 0;
  installSourceCallbacks(*source);
  const std::int32_t id = source->srcId;
  store_.put(id, std::move(source));
  return id;
}

void source_operations::bumpSourceUpdateCounter(std::int32_t sourceId, service_source* source) {
  if (sourceId <= 0) {
    store_.bumpDrafts();
    return;
  }
  if (source) {
    ++source->progressCounter;
    return;
  }
  if (const auto registered = getSource(sourceId, 0)) ++registered->progressCounter;
}

std::shared_ptr<service_source> source_operations::createDraftSource(std::int64_t usrId) {
  return store_.draft(usrId, draftMaker());
}

std::shared_ptr<service_source> source_operations::getDraftSource(std::int64_t usrId) {
  return createDraftSource(usrId);
}

std::int32_t source_operations::createSource(std::int64_t usrId) {
  if (!server_.users.hasUserId(usrId)) return 0;
  const auto tags = server_.userSettings.getUserMetaTags(usrId);
  return store_.create(
      usrId, [this, &tags](std::int32_t id, std::int64_t owner) { return makeServiceSource(id, owner, tags); });
}

std::shared_ptr<service_source> source_operations::getSource(std::int32_t id, std::int64_t usrId) {
  return store_.find(id, usrId, draftMaker());
}

std::vector<std::int32_t> source_operations::getSourceIds(std::int64_t usrId) { return store_.ids(usrId); }

int source_operations::deleteSource(std::int32_t id) {
  if (id <= 0 || !store_.contains(id)) return -1;
  if (const auto session = server_.firstSessionUsing([id](const service_session& s) { return s.sourceId() == id; })) {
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
    if (isTemporaryArtwork(*file) || liesInside(file->path, server_.paths.publicDir)) removeReadableFile(file->path);
  }

  // Its media jobs are waited for after the store's lock is gone.
  const std::shared_ptr<service_source> released = store_.take(id);
  saveServerState(server_);
  return 0;
}

std::int32_t source_operations::copySource(std::int64_t usrId, std::int32_t id) {
  if (!server_.users.hasUserId(usrId)) return 0;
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

void source_operations::startSourceEdit(std::int32_t id) {
  const auto source = getSource(id, 0);
  auto workingCopy = sourceMaker_ ? sourceMaker_(id, source ? source->usrId : 0) : nullptr;
  if (!workingCopy) return;
  // The working copy asks for settings but reports no changes until applied.
  workingCopy->optionCallback = [this](std::int64_t usrId, int option) {
    return server_.userSettings.getUserGlobalSetting(usrId, option);
  };
  if (source) {
    juce::DynamicObject::Ptr entry(new juce::DynamicObject());
    source->saveState(*entry);
    workingCopy->restoreState(juce::var(entry.get()));
  }
  // The copy replaced goes after the store's lock is released.
  const std::shared_ptr<service_source> released = store_.putEdit(id, std::move(workingCopy));
}

void source_operations::applySourceEdit(std::int32_t id) {
  // The source replaced goes after the store's lock is released.
  const std::shared_ptr<service_source> released =
      store_.applyEdit(id, [this](service_source& source) { installSourceCallbacks(source); });
}

void source_operations::resetDraftSource(std::int64_t usrId) {
  const auto tags = server_.userSettings.getUserMetaTags(usrId);
  const std::shared_ptr<service_source> released = store_.resetDraft(
      usrId, [this, &tags](std::int32_t id, std::int64_t owner) { return makeServiceSource(id, owner, tags); });
}

std::int32_t source_operations::commitDraftSource(std::int64_t usrId) {
  const std::int32_t id = createSource(usrId);
  if (id == 0) return 0;
  store_.commitDraft(usrId, id, draftMaker(), [this](service_source& source) { installSourceCallbacks(source); });
  return id;
}

std::vector<std::pair<std::int32_t, std::int32_t>> source_operations::getUpdatedSources(std::int64_t usrId) {
  return store_.updates(usrId, draftMaker());
}

std::int32_t source_operations::isFileUsedBySources(const std::string& path) {
  const auto registered = store_.registered();
  // Each file list is read under its source's own lock only.
  for (const auto& [id, source] : registered) {
    if (!source) continue;
    const std::vector<std::string> listed = filePathsOf(*source);
    if (std::find(listed.begin(), listed.end(), path) != listed.end()) return id;
  }
  return 0;
}

void source_operations::recalcEditLoudness(std::int32_t id) {
  if (const auto edit = store_.edit(id)) edit->recalcMediaLoudness();
}
