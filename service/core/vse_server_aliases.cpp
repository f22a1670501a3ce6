// Folder aliases: short names clients show for folders on the server.
#include "service/core/vse_server.h"

#include "service/core/server_state.h"

int vse_server::setFolderAlias(const std::string& folder, const std::string& alias, bool doNotSave) {
  if (folder.empty() || alias.empty()) return -1;
  folderAliasStore.set(folder, alias);
  if (!doNotSave) saveServerState(*this);
  return 0;
}

std::string vse_server::getFolderAlias(const std::string& folder) { return folderAliasStore.aliasOf(folder); }

std::string vse_server::getFolderAliasPath(const std::string& alias) { return folderAliasStore.folderOf(alias); }

std::vector<std::string> vse_server::getFolderAliases() { return folderAliasStore.aliases(); }

int vse_server::deleteFolderAlias(const std::string& alias) {
  if (alias.empty()) return -1;
  folderAliasStore.erase(alias);
  saveServerState(*this);
  return 0;
}
