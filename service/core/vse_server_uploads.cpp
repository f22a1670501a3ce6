#include "service/core/allowed_folders.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"

#include <filesystem>

namespace fs = std::filesystem;

std::shared_ptr<enc_file> vse_server::addSourceFile(std::int32_t sourceId, std::int32_t mediaId, std::int64_t usrId) {
  const auto source = sources.getSource(sourceId, usrId);
  if (!source) return nullptr;
  auto file = std::make_shared<enc_file>();
  file->usrId = source->usrId;
  fileStore.add(file);
  // The source takes its media lock and a file lock of its own: never under the file store's lock.
  source->addFile(file, mediaId);
  saveServerState(*this);
  sources.bumpSourceUpdateCounter(source->srcId, source.get());
  return file;
}

int vse_server::assignUploadPath(const std::shared_ptr<enc_file>& file, const std::string& name) {
  fileStore.assignUploadPath(paths, file, name);
  return 0;
}

int vse_server::assignAlbumArtworkPath(std::int32_t albumId, const std::shared_ptr<enc_file>& file,
                                       const std::string& extension, bool clearFolder) {
  fileStore.assignAlbumArtworkPath(paths, albumId, file, extension, clearFolder);
  return 0;
}

std::shared_ptr<enc_file> vse_server::createTempFile() {
  std::error_code error;
  std::string folder = fs::temp_directory_path(error).string();
  if (error || folder.empty()) folder = "/tmp";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::int32_t number = fileStore.nextTempNumber();
  auto file = std::make_shared<enc_file>();
  file->setPath(folder + "/ves_tmp_" + std::to_string(number) + ".wav");
  return file;
}

bool vse_server::isRegisteredLocalFile(const std::string& path) {
  if (fileStore.isTakenLocalPath(path)) return true;
  for (const auto& source : sources.sourcesAndDraftsCopy()) {
    if (!source) continue;
    for (const auto& file : source->filesCopy()) {
      if (!file) continue;
      std::lock_guard<std::mutex> fields(enc_file::fieldsLock());  // an upload may be changing it
      if (file->path == path && file->status == enc_file::statusLocalFile) return true;
    }
  }
  return false;
}
