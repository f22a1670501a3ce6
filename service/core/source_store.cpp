// The registry of sources, drafts and working copies, under the store's one lock.
#include "service/core/source_store.h"

#include "service/core/id_counters.h"

#include <algorithm>

using guard_type = std::lock_guard<std::recursive_mutex>;

std::int32_t source_store::create(std::int64_t usrId, const maker& make) {
  guard_type guard(lock_);
  auto source = make(counter_ + 1, usrId);
  if (!source) return 0;
  const std::int32_t id = ++counter_;
  sources_[id] = std::move(source);
  return id;
}

std::shared_ptr<service_source> source_store::draftLocked(std::int64_t usrId, const maker& makeDraft) {
  if (const auto found = drafts_.find(usrId); found != drafts_.end() && found->second) return found->second;
  auto made = makeDraft(0, usrId);
  if (made) drafts_[usrId] = made;
  return made;
}

std::shared_ptr<service_source> source_store::find(std::int32_t id, std::int64_t usrId, const maker& makeDraft) {
  guard_type guard(lock_);
  if (id <= 0) return usrId != 0 ? draftLocked(usrId, makeDraft) : nullptr;
  const auto found = sources_.find(id);
  if (found == sources_.end() || !found->second) return nullptr;
  // A user reaches only his own sources; user 0 is the service itself.
  if (usrId != 0 && found->second->usrId != usrId) return nullptr;
  return found->second;
}

std::shared_ptr<service_source> source_store::draft(std::int64_t usrId, const maker& makeDraft) {
  guard_type guard(lock_);
  return draftLocked(usrId, makeDraft);
}

bool source_store::contains(std::int32_t id) const {
  guard_type guard(lock_);
  return sources_.find(id) != sources_.end();
}

void source_store::put(std::int32_t id, std::shared_ptr<service_source> source) {
  guard_type guard(lock_);
  sources_[id] = std::move(source);
}

std::shared_ptr<service_source> source_store::take(std::int32_t id) {
  guard_type guard(lock_);
  std::shared_ptr<service_source> released;
  if (const auto found = sources_.find(id); found != sources_.end()) released = std::move(found->second);
  eraseRestartingCounter(sources_, counter_, id);
  return released;
}

std::vector<std::int32_t> source_store::ids(std::int64_t usrId) const {
  guard_type guard(lock_);
  std::vector<std::int32_t> ids;
  for (const auto& [id, source] : sources_)
    if (source && source->usrId == usrId) ids.push_back(id);
  return ids;
}

std::vector<std::pair<std::int32_t, std::shared_ptr<service_source>>> source_store::registered() const {
  guard_type guard(lock_);
  return {sources_.begin(), sources_.end()};
}

std::vector<std::shared_ptr<service_source>> source_store::registeredAndDrafts() const {
  guard_type guard(lock_);
  std::vector<std::shared_ptr<service_source>> all;
  for (const auto& entry : sources_) all.push_back(entry.second);
  for (const auto& entry : drafts_) all.push_back(entry.second);
  return all;
}

std::vector<std::shared_ptr<service_source>> source_store::drafts() const {
  guard_type guard(lock_);
  std::vector<std::shared_ptr<service_source>> all;
  for (const auto& entry : drafts_) all.push_back(entry.second);
  return all;
}

std::vector<std::pair<std::int32_t, std::int32_t>> source_store::updates(std::int64_t usrId, const maker& makeDraft) {
  guard_type guard(lock_);
  std::vector<std::pair<std::int32_t, std::int32_t>> updates;
  if (usrId > 0)
    if (const auto made = draftLocked(usrId, makeDraft)) updates.emplace_back(-1, made->progressCounter.load());
  for (const auto& [id, source] : sources_)
    if (source) updates.emplace_back(id, source->progressCounter.load());
  return updates;
}

void source_store::bumpDrafts() {
  guard_type guard(lock_);
  for (const auto& entry : drafts_)
    if (entry.second) ++entry.second->progressCounter;
}

std::shared_ptr<service_source> source_store::putEdit(std::int32_t id, std::shared_ptr<service_source> copy) {
  guard_type guard(lock_);
  std::shared_ptr<service_source>& slot = edits_[id];
  std::shared_ptr<service_source> released = std::move(slot);
  slot = std::move(copy);
  return released;
}

std::shared_ptr<service_source> source_store::edit(std::int32_t id) const {
  guard_type guard(lock_);
  const auto found = edits_.find(id);
  return found == edits_.end() ? nullptr : found->second;
}

std::shared_ptr<service_source> source_store::applyEdit(std::int32_t id, const installer& install) {
  guard_type guard(lock_);
  const auto edit = edits_.find(id);
  const auto registered = sources_.find(id);
  // Putting back a source deleted meanwhile would clash with ids handed out after the delete.
  if (edit == edits_.end() || !edit->second || registered == sources_.end()) return nullptr;
  std::shared_ptr<service_source> released = std::move(registered->second);
  registered->second = edit->second;
  registered->second->srcId = id;
  install(*registered->second);
  return released;
}

std::shared_ptr<service_source> source_store::resetDraft(std::int64_t usrId, const maker& make) {
  guard_type guard(lock_);
  const auto found = drafts_.find(usrId);
  if (found == drafts_.end()) return nullptr;
  std::shared_ptr<service_source> released = std::move(found->second);
  found->second = make(0, usrId);
  return released;
}

void source_store::commitDraft(std::int64_t usrId, std::int32_t id, const maker& make, const installer& install) {
  guard_type guard(lock_);
  draftLocked(usrId, make);  // a user who never opened a draft commits an empty one
  std::shared_ptr<service_source>& registered = sources_[id];
  std::shared_ptr<service_source>& draft = drafts_[usrId];
  std::swap(registered, draft);
  if (!draft)  // the new source was deleted by another request in between
    draft = make(0, usrId);
  registered->srcId = id;
  if (draft) draft->srcId = -1;
  install(*registered);
  ++registered->progressCounter;
}

std::int32_t source_store::counter() const {
  guard_type guard(lock_);
  return counter_;
}

void source_store::setCounter(std::int32_t value) {
  guard_type guard(lock_);
  counter_ = value;
}

void source_store::raiseCounter(std::int32_t id) {
  guard_type guard(lock_);
  counter_ = std::max(counter_, id);
}

std::size_t source_store::count() const {
  guard_type guard(lock_);
  return sources_.size();
}

std::size_t source_store::draftCount() const {
  guard_type guard(lock_);
  return drafts_.size();
}

std::size_t source_store::editCount() const {
  guard_type guard(lock_);
  return edits_.size();
}

bool source_store::hasDraft(std::int64_t usrId) const {
  guard_type guard(lock_);
  return drafts_.count(usrId) != 0;
}
