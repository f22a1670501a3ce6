#pragma once

#include "service/core/album.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The service's albums: the registered ones by id and each user's draft
// (id 0, never registered), with the id counter, under one lock. An album's
// own lock may be taken under it (a new album is named under it), never the
// other way round.
class album_store {
 public:
  // A new album with the counter plus one as its id, named `name` unless that is empty.
  std::int32_t create(std::int64_t usrId, const std::string& name);
  // For an id below 1: the user's draft, made on first use (none for user 0
  // unless `draftForEveryUser`). Else the registered album, when the user
  // id is 0 or its owner's.
  std::shared_ptr<album> select(std::int32_t albumId, std::int64_t usrId, bool draftForEveryUser);
  // Removes the album; removing the last restarts the numbering.
  void erase(std::int32_t albumId);
  // Registers a restored album under its own id (replacing one there).
  std::int32_t put(std::unique_ptr<album> restored);
  // The ids of the user's registered albums, ascending.
  std::vector<std::int32_t> ids(std::int64_t usrId) const;
  // Every registered album in id order.
  std::vector<std::shared_ptr<album>> registered() const;

  // The id counter: the last id handed out (0 once every album went).
  std::int32_t counter() const;
  void setCounter(std::int32_t value);
  // Raises the counter to at least `id`.
  void raiseCounter(std::int32_t id);

  // Sizes, for the service's checks and its tests.
  std::size_t count() const;
  // The user's draft if he has one; none is made.
  std::shared_ptr<album> existingDraft(std::int64_t usrId) const;

 private:
  // Recursive, as it always was: code holding it may look an album up again.
  mutable std::recursive_mutex lock_;
  std::int32_t counter_ = 0;
  std::map<std::int32_t, std::shared_ptr<album>> albums_;
  std::map<std::int64_t, std::shared_ptr<album>> drafts_;  // by user, id 0
};
