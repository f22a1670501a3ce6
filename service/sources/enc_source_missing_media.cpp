#include "service/sources/enc_source.h"

#include <filesystem>
#include <system_error>

namespace {

bool onDisk(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

}  // namespace

void enc_source::recheckMissingMedia(const std::set<std::string>& listed) {
  const std::string base = getBaseFolder();  // before the media lock: locks of a source are never nested
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  if (files.empty()) return;
  for (const auto& media : mediaElements) {
    std::lock_guard<std::recursive_mutex> fileGuard(media->fileLock);
    if (media->state != enc_source_media_element::stateFilesMissing || media->files.empty()) continue;
    const std::string first = media->files.front() ? media->files.front()->path : std::string();
    const bool back = base.empty() ? onDisk(first) : listed.count(first) > 0;
    if (back) media->state = enc_source_media_element::stateAccepted;
  }
}

void enc_source::markMissingMedia(const std::set<std::string>& listed, const std::string& scannedFolder) {
  const std::string base = getBaseFolder();  // before the media lock: locks of a source are never nested
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  if (files.empty()) return;
  for (const auto& media : mediaElements) {
    std::lock_guard<std::recursive_mutex> fileGuard(media->fileLock);
    if (media->state != enc_source_media_element::stateAccepted || media->files.empty()) continue;
    bool missing = false;
    if (!base.empty() && media->files.size() <= 1) {
      // A file under a base folder is judged by the scan of that folder only.
      missing = base == scannedFolder && (!media->files.front() || listed.count(media->files.front()->path) == 0);
    } else {
      for (const auto& file : media->files)
        if (!file || !onDisk(file->path)) missing = true;
    }
    if (missing) media->state = enc_source_media_element::stateFilesMissing;
  }
}
