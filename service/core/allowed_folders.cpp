/*
 * Decides whether a path may be used on behalf of one user. isAllowedPath turns the request path
 * and each candidate folder into real paths with resolved(), and inside() then compares them part
 * by part. The user's own folder is tried first, then the folders of the environment setting,
 * which is read afresh on each call that gets that far.
 */
#include "service/core/allowed_folders.h"

#include "service/core/users.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The path with every link of its existing part followed and "." and ".."
// resolved; empty when it cannot be resolved.
fs::path resolved(const std::string& path) {
  std::error_code error;
  fs::path full = fs::weakly_canonical(fs::path(path), error);
  if (error) return {};
  return full.lexically_normal();
}

bool inside(const fs::path& path, const fs::path& folder) {
  if (path.empty() || folder.empty()) return false;
  // Compares whole path parts, not text: "/p/usr_70/x" seen from "/p/usr_7" is "../usr_70/x" and
  // is refused, though the text begins alike. The folder itself gives "." and counts as inside.
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string userFolder(const service_paths& paths, std::int64_t usrId) {
  const std::int64_t folderUser = usrId == users::initialAccountId ? 0 : usrId;
  return (fs::path(paths.publicDir) / ("usr_" + std::to_string(folderUser))).string();
}

std::vector<std::string> extraAllowedFolders() {
  std::vector<std::string> folders;
  const char* setting = std::getenv("VES_ALLOWED_DIRS");
  if (setting == nullptr) return folders;
  std::string list(setting);
  std::size_t start = 0;
  while (start <= list.size()) {
    // ":/a::b" gives "/a" and "b". At the last part find() returns npos, which min() cuts to the
    // list's length, so start passes the end and the loop stops.
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

bool isAllowedPath(const service_paths& paths, std::int64_t usrId, const std::string& path) {
  // User 0 must be refused here, because userFolder would give it "usr_0", the initial account's
  // folder.
  if (path.empty() || usrId == 0 || !fs::path(path).is_absolute()) return false;
  const fs::path target = resolved(path);
  if (target.empty()) return false;
  if (inside(target, resolved(userFolder(paths, usrId)))) return true;
  for (const std::string& folder : extraAllowedFolders())
    if (fs::path(folder).is_absolute() && inside(target, resolved(folder))) return true;
  return false;
}
