#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Batches: the names sessions were given and the folder recorded for each,
// under one lock that is a leaf.
class batch_store {
 public:
  void addName(const std::string& name);
  std::vector<std::string> names() const;             // in text order
  std::string folder(const std::string& name) const;  // "" when none
  // -1 when the batch has this folder already, else stores it and gives 0.
  int setFolder(const std::string& folder, const std::string& name);

 private:
  mutable std::mutex lock_;
  std::set<std::string> names_;
  std::map<std::string, std::string> folders_;  // batch name -> folder
};
