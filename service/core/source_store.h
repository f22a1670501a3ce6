#pragma once

#include "service/core/service_source.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The service's sources: the registered ones by id, each user's draft and
// the working copies of sources being edited, with the id counter, under
// one lock. The makers and callback installers handed to the operations
// run under it (a maker asks the settings store for the user's meta tags);
// a source's own locks are never taken under it. Operations that replace a
// source hand the one replaced back, so that it goes (and its media jobs are
// waited for) once the lock is released.
class source_store {
 public:
  // Makes a source with this id and owner; may give none.
  using maker = std::function<std::shared_ptr<service_source>(std::int32_t id, std::int64_t usrId)>;
  using installer = std::function<void(service_source&)>;

  // A new source from `make` with the counter plus one as its id; 0 (and
  // the counter unchanged) when `make` gives none.
  std::int32_t create(std::int64_t usrId, const maker& make);
  // For an id of 0 or below: the draft of a user other than 0, made with
  // `makeDraft` on first use. Else the registered source, when the user id
  // is 0 or its owner's.
  std::shared_ptr<service_source> find(std::int32_t id, std::int64_t usrId, const maker& makeDraft);
  // The user's draft, made with `makeDraft` on first use.
  std::shared_ptr<service_source> draft(std::int64_t usrId, const maker& makeDraft);
  bool contains(std::int32_t id) const;
  // Registers a source under `id` (replacing one there).
  void put(std::int32_t id, std::shared_ptr<service_source> source);
  // Takes the source out of the registry (restarting the numbering when it
  // was the last) and hands it over.
  std::shared_ptr<service_source> take(std::int32_t id);
  // The ids of the user's registered sources, ascending.
  std::vector<std::int32_t> ids(std::int64_t usrId) const;
  // Every registered source with its id, in id order.
  std::vector<std::pair<std::int32_t, std::shared_ptr<service_source>>> registered() const;
  // Every registered source, then every draft.
  std::vector<std::shared_ptr<service_source>> registeredAndDrafts() const;
  std::vector<std::shared_ptr<service_source>> drafts() const;
  // (source id, progress counter): first the user's draft as -1 (made with
  // `makeDraft` on first use; user ids above 0 only), then every registered
  // source in id order.
  std::vector<std::pair<std::int32_t, std::int32_t>> updates(std::int64_t usrId, const maker& makeDraft);
  // Raises the progress counter of every draft.
  void bumpDrafts();

  // Working copies. putEdit hands back the copy it replaces.
  std::shared_ptr<service_source> putEdit(std::int32_t id, std::shared_ptr<service_source> copy);
  std::shared_ptr<service_source> edit(std::int32_t id) const;
  // The working copy replaces the registered source (`install` runs on it);
  // a source deleted meanwhile is not brought back. Hands back the source replaced.
  std::shared_ptr<service_source> applyEdit(std::int32_t id, const installer& install);
  // A user who has a draft gets a new one from `make`; hands back the old one.
  std::shared_ptr<service_source> resetDraft(std::int64_t usrId, const maker& make);
  // The user's draft (an empty one from `make` for a user who never opened
  // one) becomes the source `id` and the user gets a fresh draft from `make`
  // (a source `id` deleted in between leaves its place to the draft);
  // `install` runs on the new registered source.
  void commitDraft(std::int64_t usrId, std::int32_t id, const maker& make, const installer& install);

  // The id counter: the last id handed out (0 once every source went).
  std::int32_t counter() const;
  void setCounter(std::int32_t value);
  // Raises the counter to at least `id`.
  void raiseCounter(std::int32_t id);

  // Sizes, for the service's checks and its tests.
  std::size_t count() const;
  std::size_t draftCount() const;
  std::size_t editCount() const;
  bool hasDraft(std::int64_t usrId) const;

 private:
  std::shared_ptr<service_source> draftLocked(std::int64_t usrId, const maker& makeDraft);

  // Recursive: a maker or installer that looks a source up again does not stop.
  mutable std::recursive_mutex lock_;
  std::int32_t counter_ = 0;
  std::map<std::int32_t, std::shared_ptr<service_source>> sources_;
  std::map<std::int64_t, std::shared_ptr<service_source>> drafts_;  // by user
  std::map<std::int32_t, std::shared_ptr<service_source>> edits_;   // working copies by source id
};
