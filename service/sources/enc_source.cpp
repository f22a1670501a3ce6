// A source's identity, sessions, files and metadata. Media, elements with
// groups, programmes and layouts, and the state-file object each have a file
// of their own (enc_source_media.cpp, enc_source_elements.cpp,
// enc_source_state.cpp).
#include "service/sources/enc_source.h"

#include "service/core/metadata_list.h"

#include <algorithm>

using io::swagger::server::model::Program_info;

// The list starts with one programme, so code that takes the first programme finds one from
// construction on.
enc_source::enc_source(std::int32_t sourceId, std::int64_t userId) : service_source(sourceId, userId) {
  Program_info program;
  program.setId(0);
  program.setName("default progr");
  programs.push_back(program);
  transport.setSource(this);
}

// Media jobs are stopped while the members they may use still exist; then the transport lets go of
// this object, which it was given as its source in the constructor.
enc_source::~enc_source() {
  cancelMediaJobs();
  transport.setSource(nullptr);
}

void enc_source::notify(source_change kind, std::int32_t elementId, std::int32_t mediaId) {
  if (updateCallback) updateCallback(kind, this, srcId, elementId, mediaId);
}

// Replaces any earlier callback. The element and media ids that notify passes are dropped here, so
// the receiver learns only the kind, the source and its id.
void enc_source::reportChangesTo(change_callback changed) {
  updateCallback = [changed = std::move(changed)](source_change kind, enc_source* source, std::int32_t sourceId,
                                                  std::int32_t, std::int32_t) { changed(kind, source, sourceId); };
}

// ---- identity, sessions and files ----

void enc_source::setName(const std::string& newName) {
  {
    std::lock_guard<std::recursive_mutex> guard(metadataLock);  // state saves read it
    // With id 7, an empty name on an unnamed source gives "On a horse with no name 7"; a later
    // empty name leaves that in place.
    if (!newName.empty())
      name = newName;
    else if (name.empty())
      name = "On a horse with no name " + std::to_string(srcId);
  }
  // Sent even if the name stayed the same, and after the block above has released metadataLock.
  notify(sourceChanged, -1, -1);
}

void enc_source::addSession(std::int32_t sessionId) {
  std::lock_guard<std::mutex> guard(sessionsLock);
  // Sessions form a set, so adding an id twice keeps one entry, and one removal takes it out.
  sessions.insert(sessionId);
  notify(sourceChanged, -1, -1);
}

void enc_source::removeSession(std::int32_t sessionId) {
  std::lock_guard<std::mutex> guard(sessionsLock);
  sessions.erase(sessionId);
  notify(sourceChanged, -1, -1);
}

std::set<std::int32_t> enc_source::getSessions() const {
  std::lock_guard<std::mutex> guard(sessionsLock);
  return sessions;
}

int enc_source::addFile(std::shared_ptr<enc_file> file, std::int32_t mediaId) {
  // A null file is ignored, yet the result is still 0.
  if (!file) return 0;
  bool addedToMedia = false;
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    // No duplicate check: the same file added twice is listed twice. It stays listed even when
    // mediaId matches no medium.
    files.push_back(file);
    file->sourceIds.insert(srcId);
    file->usrId = usrId;
    if (mediaId >= 0) {
      if (const auto media = getMediaElement(mediaId)) {
        media->addFile(file, true);
        addedToMedia = true;
      }
    }
  }
  // Only a file that reached a medium is announced, and only once mediaLock is free.
  if (addedToMedia) notify(sourceChanged, -1, -1);
  return 0;
}

bool enc_source::hasFile(const enc_file* entry) const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  // Compares record addresses, so another record with the same path does not count.
  return std::any_of(files.begin(), files.end(), [entry](const auto& file) { return file.get() == entry; });
}

std::vector<std::shared_ptr<enc_file>> enc_source::filesCopy() const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  // The list is copied but the records are shared, so a caller can walk it without the lock while
  // the source's list changes.
  return files;
}
void enc_source::noteFirstFileFolder(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  // The first non-empty alias wins; later calls change nothing.
  if (!folderAlias.isEmpty()) return;
  const auto slash = path.find_last_of('/');
  // The length slash + 1 keeps the slash: "/in/a.wav" gives "/in/". A path without a slash is kept
  // whole.
  folderAlias = juce::String::fromUTF8((slash == std::string::npos ? path : path.substr(0, slash + 1)).c_str());
}

std::string enc_source::getFolderAlias() const {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  return folderAlias.toStdString();
}

std::string enc_source::getBaseFolder() const {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  return baseFolder.toStdString();
}

// ---- metadata ----

std::vector<io::swagger::server::model::Metadata_kv> enc_source::getMetadata() const {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  return metadata;
}

std::string enc_source::getMetadataValue(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  return metadataValue(metadata, key);
}

// The leading :: picks the free function; inside the class the bare name would find this member,
// which takes other arguments. The same holds for the methods below.
void enc_source::setMetadataValue(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::setMetadataValue(metadata, key, value);
}

void enc_source::addMetadataKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::addMetadataKey(metadata, key);
}

void enc_source::removeMetadataKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::removeMetadataKey(metadata, key);
}

void enc_source::keepMetadataKeys(const std::string& keyList) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::keepMetadataKeys(metadata, keyList);
}

void enc_source::removeEmptyMetadata() {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::removeEmptyMetadata(metadata);
}
