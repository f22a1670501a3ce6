// A source's media elements.
#include "service/sources/enc_source.h"

#include <algorithm>

// ---- media elements ----

std::set<std::int32_t> enc_source::getMediaIds() const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  std::set<std::int32_t> ids;
  for (const auto& media : mediaElements) ids.insert(media->id);
  return ids;
}

std::shared_ptr<enc_source_media_element> enc_source::getMediaElement(std::int32_t id) const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  const auto found =
      std::find_if(mediaElements.begin(), mediaElements.end(), [id](const auto& media) { return media->id == id; });
  return found == mediaElements.end() ? nullptr : *found;
}

std::int32_t enc_source::addMediaElement(std::int32_t id, std::shared_ptr<enc_file> firstFile) {
  auto media = std::make_shared<enc_source_media_element>();
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    // Automatic ids never repeat one handed out before; restored ids keep
    // the counter at or above every id read.
    if (id < 0)
      id = ++lastMediaId;
    else
      lastMediaId = std::max(lastMediaId, id);
    media->id = id;
    media->owner = this;
    if (firstFile) {
      std::lock_guard<std::recursive_mutex> fileGuard(media->fileLock);
      media->files.push_back(std::move(firstFile));
    }
    mediaElements.push_back(std::move(media));
  }
  notify(sourceChanged, -1, -1);
  return id;
}

void enc_source::removeMediaElement(std::int32_t id) {
  notify(sourceMediaRemoved, -1, id);
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  const auto found =
      std::find_if(mediaElements.begin(), mediaElements.end(), [id](const auto& media) { return media->id == id; });
  if (found == mediaElements.end()) return;
  const std::shared_ptr<enc_source_media_element> media = *found;
  media->cancelJobAndWait();
  {
    std::lock_guard<std::mutex> elementGuard(elementLock);
    if (media->fileType == admFileType) {
      // The elements and groups of an ADM medium were made from it and go with it.
      std::erase_if(elements, [id](const auto& entry) { return entry.second->mediaId == id; });
      std::erase_if(groups, [id](const auto& entry) { return entry.second->mediaId == id; });
    } else {
      for (const auto& [elementId, element] : elements)
        if (element->mediaId == id) element->mediaId = -1;
    }
  }
  mediaElements.erase(std::find(mediaElements.begin(), mediaElements.end(), media));
}

std::vector<std::shared_ptr<enc_source_media_element>> enc_source::mediaElementsCopy() const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  return mediaElements;
}

void enc_source::cancelMediaJobs() {
  // Waited for outside the media lock, so a job that reads the media list
  // while it winds down is not held up.
  for (const auto& media : mediaElementsCopy()) media->cancelJobAndWait();
}

void enc_source::closeAdmMedia() {
  // Element ids first, so that no media element is reached under the element lock.
  std::set<std::int32_t> mediaIds;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    for (const auto& [id, element] : elements)
      if (element->mediaId > 0) mediaIds.insert(element->mediaId);
  }
  for (const std::int32_t mediaId : mediaIds)
    if (const auto media = getMediaElement(mediaId); media && media->fileType == admFileType) media->closeAdmReader();
}

std::int32_t countTocMedia(const enc_source& source) {
  std::lock_guard<std::recursive_mutex> guard(source.mediaLock);
  return static_cast<std::int32_t>(
      std::count_if(source.mediaElements.begin(), source.mediaElements.end(),
                    [](const auto& media) { return media->fileType == enc_source::pqTocFileType; }));
}
