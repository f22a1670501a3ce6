#include "service/core/durable_files.h"

#include <fcntl.h>
#include <unistd.h>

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
  return syncPath(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
}
