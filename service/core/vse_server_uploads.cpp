#include "service/core/allowed_folders.h"
#include "service/core/server_state.h"
#include "service/core/upload_names.h"
#include "service/core/vse_server.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Enters one folder level below `parent`, making it when missing.
fs::path enter(const fs::path& parent, const std::string& level) {
  fs::path folder = parent / level;
  if (!fs::exists(folder)) fs::create_directory(folder);
  return folder;
}

std::string roleText(std::int32_t role) {
  if (role == 0) return "In_";
  if (role == 1) return "Out_";
  return "?_";
}

}  // namespace

std::shared_ptr<enc_file> vse_server::addSourceFile(std::int32_t sourceId, std::int32_t mediaId, std::int64_t usrId) {
  const auto source = getSource(sourceId, usrId);
  if (!source) return nullptr;
  auto file = std::make_shared<enc_file>();
  file->usrId = source->usrId;
  {
    std::lock_guard<std::mutex> guard(fileLock);
    uploadedFiles.push_back(file);
  }
  // The source takes its media lock and a file lock of its own: never under fileLock.
  source->addFile(file, mediaId);
  saveServerState(*this);
  bumpSourceUpdateCounter(source->srcId, source.get());
  return file;
}

int vse_server::assignUploadPath(const std::shared_ptr<enc_file>& file, const std::string& name) {
  std::lock_guard<std::mutex> guard(fileLock);
  fs::path folder = fs::path(userFolder(paths, file->usrId)) / "Sources";
  fs::create_directories(folder);
  if (!file->sourceIds.empty()) folder = enter(folder, "S_" + std::to_string(*file->sourceIds.begin()));
  std::string fileName = safeUploadName(name);
  if (fileName.empty()) {
    // A name refused for its other characters keeps its extension: the
    // readers choose by it, and a FLAC stored as ".wav" never reads.
    const std::string extension = uploadNameExtension(name);
    fileName = roleText(file->role) + std::to_string(uploadedFiles.size()) + "_Ch_" + std::to_string(file->channel) +
               (extension.empty() ? ".wav" : extension);
  }
  std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
  file->path = (folder / fileName).string();
  file->fileName = fileName;
  return 0;
}

int vse_server::assignAlbumArtworkPath(std::int32_t albumId, const std::shared_ptr<enc_file>& file,
                                       const std::string& extension, bool clearFolder) {
  std::lock_guard<std::mutex> guard(fileLock);
  const fs::path folder = fs::path(userFolder(paths, file->usrId)) / "Albums" / ("A_" + std::to_string(albumId));
  fs::create_directories(folder);
  if (clearFolder)
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  file->fileName = "artwork." + extension;
  file->path = (folder / file->fileName).string();
  return 0;
}

std::shared_ptr<enc_file> vse_server::createTempFile() {
  std::error_code error;
  std::string folder = fs::temp_directory_path(error).string();
  if (error || folder.empty()) folder = "/tmp";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::int32_t number = 0;
  {
    std::lock_guard<std::mutex> guard(fileLock);
    number = ++tempFileCounter;
  }
  auto file = std::make_shared<enc_file>();
  file->setPath(folder + "/ves_tmp_" + std::to_string(number) + ".wav");
  return file;
}

bool vse_server::isRegisteredLocalFile(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(fileLock);
    if (usedLocalFilePaths.count(path) != 0) return true;
  }
  for (const auto& source : sourcesAndDraftsCopy()) {
    if (!source) continue;
    for (const auto& file : source->filesCopy()) {
      if (!file) continue;
      std::lock_guard<std::mutex> fields(enc_file::fieldsLock());  // an upload may be changing it
      if (file->path == path && file->status == enc_file::statusLocalFile) return true;
    }
  }
  return false;
}

void vse_server::recalcEditLoudness(std::int32_t id) {
  std::shared_ptr<service_source> edit;
  {
    std::lock_guard<std::recursive_mutex> guard(sourceLock);
    const auto found = sourceEdits.find(id);
    if (found != sourceEdits.end()) edit = found->second;
  }
  if (edit) edit->recalcMediaLoudness();
}
