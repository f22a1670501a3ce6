// Folder aliases: short names clients show for folders on the server.
#include "service/core/vse_server.h"

#include "service/core/server_state.h"

int vse_server::setFolderAlias(const std::string& folder, const std::string& alias, bool doNotSave) {
  if (folder.empty() || alias.empty()) return -1;
  {
    std::lock_guard<std::mutex> guard(folderAliasLock);
    if (folderAliasNames.insert(alias).second) {
      for (auto it = folderAliases.begin(); it != folderAliases.end(); ++it)
        if (it->second == folder) {
          folderAliasNames.erase(it->first);
          folderAliases.erase(it);
          break;
        }
    }
    folderAliases[alias] = folder;
  }
  if (!doNotSave) saveServerState(*this);
  return 0;
}

std::string vse_server::getFolderAlias(const std::string& folder) {
  std::lock_guard<std::mutex> guard(folderAliasLock);
  for (const auto& [alias, aliasFolder] : folderAliases)
    if (aliasFolder == folder) return alias;
  return {};
}

std::string vse_server::getFolderAliasPath(const std::string& alias) {
  std::lock_guard<std::mutex> guard(folderAliasLock);
  const auto found = folderAliases.find(alias);
  return found == folderAliases.end() ? std::string() : found->second;
}

std::vector<std::string> vse_server::getFolderAliases() {
  std::lock_guard<std::mutex> guard(folderAliasLock);
  return {folderAliasNames.begin(), folderAliasNames.end()};
}

int vse_server::deleteFolderAlias(const std::string& alias) {
  if (alias.empty()) return -1;
  {
    std::lock_guard<std::mutex> guard(folderAliasLock);
    folderAliases.erase(alias);
    folderAliasNames.erase(alias);
  }
  saveServerState(*this);
  return 0;
}
