#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Folder aliases: short names clients show for folders on the server, one
// alias per folder, under one lock that is a leaf (nothing is taken under it).
class folder_alias_store {
 public:
  // Setting an alias for a folder that has one replaces the old alias; a
  // known alias is re-pointed. The caller refuses empty texts.
  void set(const std::string& folder, const std::string& alias);
  std::string aliasOf(const std::string& folder) const;  // "" when none
  std::string folderOf(const std::string& alias) const;  // "" when none
  std::vector<std::string> aliases() const;              // in text order
  void erase(const std::string& alias);
  // Walks (alias, folder) in alias order under the lock.
  void forEach(const std::function<void(const std::string& alias, const std::string& folder)>& onAlias) const;
  bool empty() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> folders_;  // alias -> folder
  std::set<std::string> names_;
};
