// The registry of albums and drafts, under the store's one lock.
#include "service/core/album_store.h"

#include "service/core/id_counters.h"

#include <algorithm>

using guard_type = std::lock_guard<std::recursive_mutex>;

// Every method holds the recursive lock while it touches the two maps or the counter, so the three
// change together. Registered albums and drafts stay apart: create, put and erase work on the
// first, and select turns to the drafts for ids below 1. Albums leave as shared pointers, so one
// that is erased lives on while a caller holds it, and what a caller does with it runs outside
// this lock.
std::int32_t album_store::create(std::int64_t usrId, const std::string& name) {
  guard_type guard(lock_);
  const std::int32_t id = storeWithNextId<album>(albums_, counter_, usrId);
  if (!name.empty()) albums_[id]->setName(name);
  return id;
}

std::shared_ptr<album> album_store::select(std::int32_t albumId, std::int64_t usrId, bool draftForEveryUser) {
  guard_type guard(lock_);
  if (albumId < 1) {
    if (usrId == 0 && !draftForEveryUser) return nullptr;
    // A new user's slot starts as a null pointer and is filled under the same lock, so two callers
    // cannot make two drafts.
    auto& draft = drafts_[usrId];
    if (!draft) draft = std::make_shared<album>(0, usrId);
    return draft;
  }
  const auto it = albums_.find(albumId);
  if (it == albums_.end()) return nullptr;
  // A user reaches only his own albums; user 0 is the service itself.
  if (usrId != 0 && it->second->getUserId() != usrId) return nullptr;
  return it->second;
}

void album_store::erase(std::int32_t albumId) {
  guard_type guard(lock_);
  eraseRestartingCounter(albums_, counter_, albumId);
}

std::int32_t album_store::put(std::unique_ptr<album> restored) {
  // Read first, because the move below empties the pointer.
  const std::int32_t id = restored->getId();
  guard_type guard(lock_);
  albums_[id] = std::move(restored);
  return id;
}

std::vector<std::int32_t> album_store::ids(std::int64_t usrId) const {
  guard_type guard(lock_);
  std::vector<std::int32_t> ids;
  for (const auto& [id, entry] : albums_)
    if (entry->getUserId() == usrId) ids.push_back(id);
  return ids;
}

std::vector<std::shared_ptr<album>> album_store::registered() const {
  guard_type guard(lock_);
  std::vector<std::shared_ptr<album>> all;
  for (const auto& entry : albums_) all.push_back(entry.second);
  return all;
}

std::int32_t album_store::counter() const {
  guard_type guard(lock_);
  return counter_;
}

void album_store::setCounter(std::int32_t value) {
  guard_type guard(lock_);
  counter_ = value;
}

void album_store::raiseCounter(std::int32_t id) {
  guard_type guard(lock_);
  // Never lowers: from 5, an id of 3 leaves 5 and an id of 9 gives 9.
  counter_ = std::max(counter_, id);
}

std::size_t album_store::count() const {
  guard_type guard(lock_);
  return albums_.size();
}

std::shared_ptr<album> album_store::existingDraft(std::int64_t usrId) const {
  guard_type guard(lock_);
  const auto found = drafts_.find(usrId);
  return found == drafts_.end() ? nullptr : found->second;
}
