// The files the service has taken in, under the store's one lock.
#include "service/core/file_store.h"

#include "service/core/durable_files.h"
#include "service/core/upload_names.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Enters one folder level below `parent`, making it when missing.
fs::path enter(const fs::path& parent, const std::string& level) {
  fs::path folder = parent / level;
  static_cast<void>(createFoldersDurably(folder));
  return folder;
}

std::string roleText(std::int32_t role) {
  if (role == 0) return "In_";
  if (role == 1) return "Out_";
  return "?_";
}

}  // namespace

// Entries are only ever added, here and by reserveOutputPath; nothing in the store removes one.
// The count therefore never falls, and a reserved path stays reserved for the life of the store.
void file_store::add(std::shared_ptr<enc_file> file) {
  std::lock_guard<std::mutex> guard(lock_);
  files_.push_back(std::move(file));
}

// The store's lock comes first and the fields lock second, the order snapshot and assignUploadPath
// also use; the reverse order anywhere would allow a deadlock. The mutex is not recursive, so a
// `change` that calls back into the store, even just count(), never gets the lock.
void file_store::update(enc_file& file, const std::function<void(enc_file&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
  change(file);
}

enc_file file_store::snapshot(const enc_file& file) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
  // The returned copy is built before the two guards are released, so no update can change some of
  // its fields halfway through.
  return file;
}

std::size_t file_store::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return files_.size();
}

// The search and the registration happen in one hold of the lock. If the lock were released in
// between, two encodes could find the same candidate free.
std::string file_store::reserveOutputPath(const std::string& path, bool checkDisk) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot counts only after the last separator. "/v1.2/raw" has its dot in a folder name, so it
  // has no extension and its second candidate is "/v1.2/raw-2".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string extension = hasExtension ? path.substr(dot) : std::string();
  const std::string base = hasExtension ? path.substr(0, dot) : path;
  const auto registered = [this](const std::string& candidate) {
    // Reading the path needs only the store's lock, because update and the assign methods change
    // it under that lock. Null entries are skipped.
    return std::any_of(files_.begin(), files_.end(),
                       [&candidate](const std::shared_ptr<enc_file>& file) { return file && file->path == candidate; });
  };
  const auto onDisk = [checkDisk](const std::string& candidate) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // taken. The error_code form keeps a failed query from throwing.
    return checkDisk && fs::exists(fs::symlink_status(candidate, error));
  };
  std::string candidate = path;
  // The limit is tested only once the current candidate proved taken: "-9999" is still tried, and
  // the loop gives up when n reaches 10000.
  for (int n = 2; registered(candidate) || onDisk(candidate); ++n) {
    // Every candidate taken: no path rather than one another encode writes.
    if (n > 9999) return {};
    candidate = base + "-" + std::to_string(n) + extension;
  }
  // This entry is what reserves the path. The encode may not have created its file yet, so a look
  // at the disk alone would give the path out again.
  files_.push_back(std::make_shared<enc_file>(candidate));
  return candidate;
}

void file_store::assignUploadPath(const service_paths& paths, const std::shared_ptr<enc_file>& file,
                                  const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  // The folders' entries reach the disk as they are made: the upload's own
  // flush then covers its file and its name in the last of them.
  fs::path folder = fs::path(userFolder(paths, file->usrId)) / "Sources";
  static_cast<void>(createFoldersDurably(folder));
  if (!file->sourceIds.empty()) folder = enter(folder, "S_" + std::to_string(*file->sourceIds.begin()));
  std::string fileName = safeUploadName(name);
  if (fileName.empty()) {
    // A name refused for its other characters keeps its extension: the
    // readers choose by it, and a FLAC stored as ".wav" never reads.
    const std::string extension = uploadNameExtension(name);
    // For role 0 and channel 1, with three entries registered and no usable extension, this gives
    // "In_3_Ch_1.wav".
    fileName = roleText(file->role) + std::to_string(files_.size()) + "_Ch_" + std::to_string(file->channel) +
               (extension.empty() ? ".wav" : extension);
  }
  // Taken only now, so that readers of entry fields do not wait for the folder work above. If
  // creating a folder throws, the entry still has its old path and name.
  std::lock_guard<std::mutex> fields(enc_file::fieldsLock());
  file->path = (folder / fileName).string();
  file->fileName = fileName;
}

void file_store::assignAlbumArtworkPath(const service_paths& paths, std::int32_t albumId,
                                        const std::shared_ptr<enc_file>& file, const std::string& extension,
                                        bool clearFolder) {
  std::lock_guard<std::mutex> guard(lock_);
  const fs::path folder = fs::path(userFolder(paths, file->usrId)) / "Albums" / ("A_" + std::to_string(albumId));
  static_cast<void>(createFoldersDurably(folder));
  // Runs before the entry gets its new path. The album folder itself stays; subfolders in it go
  // with all they hold, and a failed removal throws with the entry unchanged.
  if (clearFolder)
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  // The extension comes without its dot: "png" gives "artwork.png".
  file->fileName = "artwork." + extension;
  file->path = (folder / file->fileName).string();
}

std::int32_t file_store::nextTempNumber() {
  std::lock_guard<std::mutex> guard(lock_);
  return ++tempFileCounter_;
}

// The test and the record are one step: of two threads taking the same path, exactly one gets
// true. Paths are compared as text, so two spellings of one file count as two paths.
bool file_store::takeLocalPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  return takenLocalPaths_.insert(path).second;
}

// The answer may be out of date once the lock is released; code that wants to claim the path has
// to go by the result of takeLocalPath.
bool file_store::isTakenLocalPath(const std::string& path) const {
  std::lock_guard<std::mutex> guard(lock_);
  return takenLocalPaths_.count(path) != 0;
}

std::size_t file_store::takenLocalPathCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return takenLocalPaths_.size();
}

void file_store::clearTakenLocalPaths() {
  std::lock_guard<std::mutex> guard(lock_);
  takenLocalPaths_.clear();
}
