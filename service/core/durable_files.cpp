/*
 * Files and folders are flushed through one open, fsync and close helper, and missing folders are
 * made from the outermost level inwards, each parent flushed before the next level.
 */
#include "service/core/durable_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace {

bool syncPath(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

bool syncFile(const std::filesystem::path& file) { return syncPath(file.c_str(), O_RDONLY); }

bool syncFolder(const std::filesystem::path& folder) {
  // A one-part relative path has an empty parent, which means the current folder.
  return syncPath(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
}

bool createFoldersDurably(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || std::filesystem::is_directory(folder, error)) return !folder.empty();
  const std::filesystem::path parent = folder.parent_path();
  // The root is its own parent, so the comparison ends the recursion. For "a/b/" the parent is
  // "a/b", made first; creating "a/b/" then finds it there.
  if (!parent.empty() && parent != folder && !createFoldersDurably(parent)) return false;
  // Another thread may make the same level meanwhile: that is as good.
  std::filesystem::create_directory(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return false;
  return syncFolder(parent);
}
