// Batch names and folders under the store's one lock.
#include "service/core/batch_store.h"

void batch_store::addName(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  names_.insert(name);
}

std::vector<std::string> batch_store::names() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Copied while the lock is held, so the caller can walk the list while other threads add names.
  return {names_.begin(), names_.end()};
}

std::string batch_store::folder(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = folders_.find(name);
  return found == folders_.end() ? std::string() : found->second;
}

int batch_store::setFolder(const std::string& folder, const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string& stored = folders_[name];
  // An unknown name has just got an empty entry from operator[], so it falls through and is
  // stored. Setting "/a" twice for one batch gives 0, then -1.
  if (!stored.empty() && stored == folder) return -1;
  stored = folder;
  return 0;
}
