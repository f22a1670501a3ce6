// Folder aliases under the store's one lock.
#include "service/core/folder_alias_store.h"

void folder_alias_store::set(const std::string& folder, const std::string& alias) {
  std::lock_guard<std::mutex> guard(lock_);
  // The insert succeeds only for an alias not known yet. With "x" standing for "/a", setting "y"
  // for "/a" adds "y", drops "x" from both containers and then stores "y" with "/a".
  if (names_.insert(alias).second) {
    for (auto it = folders_.begin(); it != folders_.end(); ++it)
      if (it->second == folder) {
        // The name has to go first, since it->first dies with the map entry. The break is needed
        // too: erasing invalidates the iterator that the loop would advance.
        names_.erase(it->first);
        folders_.erase(it);
        break;
      }
  }
  folders_[alias] = folder;
}

std::string folder_alias_store::aliasOf(const std::string& folder) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [alias, aliasFolder] : folders_)
    if (aliasFolder == folder) return alias;
  return {};
}

std::string folder_alias_store::folderOf(const std::string& alias) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = folders_.find(alias);
  return found == folders_.end() ? std::string() : found->second;
}

std::vector<std::string> folder_alias_store::aliases() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {names_.begin(), names_.end()};
}

void folder_alias_store::erase(const std::string& alias) {
  std::lock_guard<std::mutex> guard(lock_);
  folders_.erase(alias);
  names_.erase(alias);
}

void folder_alias_store::forEach(
    const std::function<void(const std::string& alias, const std::string& folder)>& onAlias) const {
  std::lock_guard<std::mutex> guard(lock_);
  // The callback runs with the lock held, so it must not call any method of this store: the mutex
  // is not recursive.
  for (const auto& [alias, folder] : folders_) onAlias(alias, folder);
}

bool folder_alias_store::empty() const {
  std::lock_guard<std::mutex> guard(lock_);
  return folders_.empty() && names_.empty();
}
