#include "service/core/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::runtime_error fileError(const std::string& what, const std::string& path, int err) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

bool readWhole(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  return true;
}

}  // namespace

void ensurePrivateFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) throw std::runtime_error("cannot create folder " + folder);
  if (::chmod(folder.c_str(), S_IRWXU) != 0) throw fileError("cannot restrict folder", folder, errno);
}

void makeOwnerOnly(const std::string& file) {
  if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT)
    throw fileError("cannot restrict file", file, errno);
}

std::string readOrCreatePrivateFile(const std::string& file, const std::function<std::string()>& makeContents) {
  std::string contents;
  if (readWhole(file, contents)) {
    makeOwnerOnly(file);
    return contents;
  }

  contents = makeContents();
  const std::string temp = file + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw fileError("cannot create", temp, errno);
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw fileError("cannot write", temp, err);
    }
    written += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);

  // link() never replaces: when another process won the race, its file is the one.
  const int linked = ::link(temp.c_str(), file.c_str());
  const int err = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (err == EEXIST && readWhole(file, contents)) return contents;
    throw fileError("cannot create", file, err);
  }
  return contents;
}

bool restrictPublicFolders(const std::string& publicDir) {
  std::error_code ec;
  if (publicDir.empty() || !fs::is_directory(publicDir, ec)) return true;
  bool restricted = ::chmod(publicDir.c_str(), S_IRWXU) == 0;
  for (const auto& entry : fs::directory_iterator(publicDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("usr_", 0) == 0 && entry.is_directory(ec))
      restricted = ::chmod(entry.path().c_str(), S_IRWXU) == 0 && restricted;
  }
  return restricted && !ec;
}
